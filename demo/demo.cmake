# The demo package, built by relpack from demo.lst: build/demo/DEMO from the host stub, and
# build/demo/DEMO.EXE from the DOS stub when that is part of the build.

# The files that demo.lst packs: the last word of each "file" line, beside the list.
set(DEMO_LIST ${CMAKE_SOURCE_DIR}/demo/demo.lst)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DEMO_LIST})
file(STRINGS ${DEMO_LIST} demo_file_lines REGEX "^file[ \t]")
set(DEMO_SOURCES)
foreach(line ${demo_file_lines})
  string(REGEX REPLACE ".*[ \t]" "" source "${line}")
  list(APPEND DEMO_SOURCES ${CMAKE_SOURCE_DIR}/demo/${source})
endforeach()
set(DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
# Every file stamped with the release date and time, as releases are: the same package
# from every checkout.
set(DEMO_RELEASE --releaser DEMOCREW --date 31-08-97 --time 00:14 --stamp)

add_custom_command(OUTPUT ${DEMO_DIR}/DEMO
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
  COMMAND relpack build ${DEMO_LIST} -o ${DEMO_DIR}/DEMO
    --stub $<TARGET_FILE:relinst> ${DEMO_RELEASE}
  DEPENDS relpack relinst ${DEMO_LIST} ${DEMO_SOURCES}
  COMMENT "Packing the host demo package build/demo/DEMO")
set(DEMO_OUTPUTS ${DEMO_DIR}/DEMO)
if(TARGET relinst_exe)
  add_custom_command(OUTPUT ${DEMO_DIR}/DEMO.EXE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
    COMMAND relpack build ${DEMO_LIST} -o ${DEMO_DIR}/DEMO.EXE
      --stub ${CMAKE_BINARY_DIR}/relinst.exe ${DEMO_RELEASE}
    DEPENDS relpack relinst_exe ${CMAKE_BINARY_DIR}/relinst.linked ${DEMO_LIST} ${DEMO_SOURCES}
    COMMENT "Packing the DOS demo package build/demo/DEMO.EXE")
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/DEMO.EXE)
endif()
add_custom_target(demo ALL DEPENDS ${DEMO_OUTPUTS})
