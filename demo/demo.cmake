# The demo package, built by relpack from demo.lst: build/demo/DEMO from the host stub, and
# build/demo/DEMO.EXE from the DOS stub when that is part of the build.
file(GLOB_RECURSE DEMO_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/demo/release/*)
set(DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
set(DEMO_RELEASE --releaser DEMOCREW --date 31-08-97 --time 00:14)

set(DEMO_OUTPUTS)
if(TARGET relinst)
  add_custom_command(OUTPUT ${DEMO_DIR}/DEMO
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
    COMMAND relpack build ${CMAKE_SOURCE_DIR}/demo/demo.lst -o ${DEMO_DIR}/DEMO
      --stub $<TARGET_FILE:relinst> ${DEMO_RELEASE}
    DEPENDS relpack relinst ${CMAKE_SOURCE_DIR}/demo/demo.lst ${DEMO_SOURCES}
    COMMENT "Packing the host demo package build/demo/DEMO")
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/DEMO)
endif()
if(TARGET relinst_exe)
  add_custom_command(OUTPUT ${DEMO_DIR}/DEMO.EXE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
    COMMAND relpack build ${CMAKE_SOURCE_DIR}/demo/demo.lst -o ${DEMO_DIR}/DEMO.EXE
      --stub ${CMAKE_BINARY_DIR}/relinst.exe ${DEMO_RELEASE}
    DEPENDS relpack relinst_exe ${CMAKE_BINARY_DIR}/relinst.linked ${CMAKE_SOURCE_DIR}/demo/demo.lst
      ${DEMO_SOURCES}
    COMMENT "Packing the DOS demo package build/demo/DEMO.EXE")
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/DEMO.EXE)
endif()
if(DEMO_OUTPUTS)
  add_custom_target(demo ALL DEPENDS ${DEMO_OUTPUTS})
endif()
