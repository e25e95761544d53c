# relpack web in headless Chromium: the folder it writes for a DOS package, served from
# 127.0.0.1, typed through to the end on both emulator cores. Needs the DOS build (the
# packages) and the npm packages scripts/install-deps puts in build/web-deps.
if(NOT COMMAND relinst_dos_program)
  return()
endif()

relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/web/web_tests.py LABEL web TIMEOUT 120)
