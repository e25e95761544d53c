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
  ${DOS_TEST_DIR}/platform_check.cpp ${CMAKE_SOURCE_DIR}/tests/platform/contract_cases.cpp
  ${CMAKE_SOURCE_DIR}/platform/dos/destination_extras.cpp
  ${CMAKE_SOURCE_DIR}/platform/common/console.cpp
  ${CMAKE_SOURCE_DIR}/platform/common/files.cpp ${CMAKE_SOURCE_DIR}/platform/common/text.cpp)
# The harness's assembly refers to its C data by name, which the whole-program step
# cannot see: the harness is compiled as an ordinary object.
set_source_files_properties(${DOS_TEST_DIR}/harness.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
relinst_dos_program(dos_harness ${DOS_TEST_OUT}/HARNESS.EXE HarnessMain
  ${DOS_TEST_DIR}/harness.cpp ${CMAKE_SOURCE_DIR}/tests/common/key_script.cpp)

relinst_python_cases(SCRIPT ${DOS_TEST_DIR}/dos_tests.py LABEL dos TIMEOUT 300)
# The real window on a virtual display: alone, so a busy machine does not starve it.
if(TEST dos.Screenshots.test_prompt_and_end)
  set_tests_properties(dos.Screenshots.test_prompt_and_end PROPERTIES RUN_SERIAL TRUE)
endif()

# VMODE.COM: a flat COM program from one assembly file, for the video-mode cases.
set(VMODE_OBJ ${CMAKE_CURRENT_BINARY_DIR}/video_mode.o)
add_custom_command(OUTPUT ${DOS_TEST_OUT}/VMODE.COM
  COMMAND ${CMAKE_CXX_COMPILER} -m32 -c -x assembler-with-cpp ${DOS_TEST_DIR}/video_mode.S
    -o ${VMODE_OBJ}
  COMMAND ld -m elf_i386 -Ttext 0x100 -e _start --oformat binary ${VMODE_OBJ}
    -o ${DOS_TEST_OUT}/VMODE.COM
  DEPENDS ${DOS_TEST_DIR}/video_mode.S
  COMMENT "Assembling VMODE.COM")
add_custom_target(dos_video_mode ALL DEPENDS ${DOS_TEST_OUT}/VMODE.COM)
