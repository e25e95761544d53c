# The DOS build on FreeDOS in QEMU (label freedos): the boot floppy of this folder, the
# harness and contract programs of tests/dos. Without QEMU the cases report themselves
# skipped.
if(NOT COMMAND relinst_dos_program)
  return()
endif()

relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/freedos/freedos_tests.py LABEL freedos
  TIMEOUT 240)
