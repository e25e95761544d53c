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
  ${CMAKE_SOURCE_DIR}/platform/common/files.cpp ${CMAKE_SOURCE_DIR}/platform/common/text.cpp)
relinst_dos_program(dos_harness ${DOS_TEST_OUT}/HARNESS.EXE HarnessMain
  ${DOS_TEST_DIR}/harness.cpp ${DOS_TEST_DIR}/keys.cpp)

relinst_python_cases(SCRIPT ${DOS_TEST_DIR}/dos_tests.py LABEL dos TIMEOUT 300 CASES
  "dos_platform_check=PlatformCheck.test_services_and_dac"
  "dos_demo_harness=Installer.test_demo_through_harness"
  "dos_demo_bios_keys=Installer.test_demo_with_stuffed_bios_keys"
  "dos_full_index_word_coded=Installer.test_full_index_with_word_coded_entry_and_refused_drive"
  "dos_short_payload=Installer.test_short_payload"
  "dos_ctrl_break=Installer.test_ctrl_break_at_the_prompt"
  "dos_read_only_name=Installer.test_read_only_packaged_name"
  "dos_trace_equals_host=Trace.test_dos_trace_equals_host_trace"
  "dos_screenshots=Screenshots.test_prompt_and_end")
# The real window on a virtual display: alone, so a busy machine does not starve it.
if(TEST dos_screenshots)
  set_tests_properties(dos_screenshots PROPERTIES RUN_SERIAL TRUE)
endif()
