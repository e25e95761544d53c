# Fuzz targets (libFuzzer under ASan and UBSan). Only in a build configured by
# scripts/fuzz: clang, -DRELINST_FUZZ=ON and the sanitizers on every library the targets
# link, so the ordinary g++ build never sees them.
option(RELINST_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(NOT RELINST_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "RELINST_FUZZ needs clang++ (libFuzzer)")
endif()

set(FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
add_custom_target(fuzz_targets)
# relinst_fuzz_target(<name> <library> <sources...>): fuzz_<name> beside the build's tools.
function(relinst_fuzz_target name library)
  add_executable(fuzz_${name} ${ARGN})
  target_link_libraries(fuzz_${name} PRIVATE ${library})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets fuzz_${name})
endfunction()

relinst_fuzz_target(list_file relpack_lib ${FUZZ_DIR}/list_file.cpp)
relinst_fuzz_target(picture relpack_lib ${FUZZ_DIR}/picture.cpp)
relinst_fuzz_target(package relpack_lib ${FUZZ_DIR}/package.cpp)
relinst_fuzz_target(inflate relpack_lib ${FUZZ_DIR}/inflate.cpp)
relinst_fuzz_target(expand_path relinst_script ${FUZZ_DIR}/expand_path.cpp)
relinst_fuzz_target(terminal_keys relinst_terminal_io ${FUZZ_DIR}/terminal_keys.cpp)
relinst_fuzz_target(line_editor relinst_script ${FUZZ_DIR}/line_editor.cpp)
relinst_fuzz_target(line_editor_keys relinst_script ${FUZZ_DIR}/line_editor_keys.cpp)
relinst_fuzz_target(index_check relinst_script ${FUZZ_DIR}/index_check.cpp)
relinst_fuzz_target(entry_stream relinst_script ${FUZZ_DIR}/entry_stream.cpp)
