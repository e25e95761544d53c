# relpack web in headless Chromium: the folder it writes for a DOS package, served from
# 127.0.0.1, typed through to the end on both emulator cores. Needs the DOS build (the
# packages) and the npm packages scripts/install-deps puts in build/web-deps.
if(NOT COMMAND relinst_dos_program)
  return()
endif()

relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/web/web_tests.py LABEL web TIMEOUT 120 CASES
  "web_demo_dosbox=WebPage.test_demo_dosbox"
  "web_demo_dosbox_x=WebPage.test_demo_dosbox_x"
  "web_25_entries_dosbox=WebPage.test_25_entries_dosbox"
  "web_25_entries_dosbox_x=WebPage.test_25_entries_dosbox_x"
  "web_refusals=Refusals.test_refusals")
