# DOS programs of the emulator tests (built with the DOS toolchain) and the DOSBox runs
# that ctest drives through dos_tests.py. Without dosbox the runs report themselves
# skipped.
if(NOT COMMAND relinst_dos_program)
  return()
endif()

set(DOS_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/dos)
set(DOS_TEST_OUT ${CMAKE_BINARY_DIR}/dos)
file(MAKE_DIRECTORY ${DOS_TEST_OUT})

relinst_dos_program(dos_platform_check ${DOS_TEST_OUT}/CHECK.EXE PlatformCheck
  ${DOS_TEST_DIR}/platform_check.cpp ${CMAKE_SOURCE_DIR}/platform/common/console.cpp
  ${CMAKE_SOURCE_DIR}/platform/common/files.cpp)
relinst_dos_program(dos_harness ${DOS_TEST_OUT}/HARNESS.EXE HarnessMain
  ${DOS_TEST_DIR}/harness.cpp ${DOS_TEST_DIR}/keys.cpp)

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
  message(STATUS "DOSBox tests not registered: no python3")
  return()
endif()

# ctest name -> dos_tests.py case
set(DOS_CASES
  "dos_platform_check=PlatformCheck.test_services_and_dac"
  "dos_demo_harness=Installer.test_demo_through_harness"
  "dos_demo_bios_keys=Installer.test_demo_with_stuffed_bios_keys"
  "dos_full_index_word_coded=Installer.test_full_index_with_word_coded_entry_and_refused_drive"
  "dos_short_payload=Installer.test_short_payload"
  "dos_ctrl_break=Installer.test_ctrl_break_at_the_prompt"
  "dos_read_only_name=Installer.test_read_only_packaged_name"
  "dos_trace_equals_host=Trace.test_dos_trace_equals_host_trace"
  "dos_screenshots=Screenshots.test_prompt_and_end")
foreach(entry ${DOS_CASES})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 case)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${DOS_TEST_DIR}/dos_tests.py ${case})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS dos
    ENVIRONMENT "RELINST_SOURCE=${CMAKE_SOURCE_DIR};RELINST_BUILD=${CMAKE_BINARY_DIR}")
endforeach()
