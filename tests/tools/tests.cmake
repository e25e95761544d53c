# relinst-script: the stub on the script front end (benchmarks, screen traces, the
# comparison with DOS). Stamped like the terminal stub so relpack can patch it.
add_executable(relinst-script ${CMAKE_SOURCE_DIR}/tests/tools/script_stub.cpp
  ${CMAKE_SOURCE_DIR}/tests/common/key_script.cpp)
target_link_libraries(relinst-script PRIVATE relinst_script)
target_include_directories(relinst-script PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(relinst-script PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(NOT RELINST_SANITIZE)
  set_property(TARGET relinst-script PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  # As the terminal stub: the C++ runtime linked in, for its resident memory, and no
  # symbol table.
  target_link_options(relinst-script PRIVATE -static-libstdc++ -static-libgcc -s)
endif()
add_custom_command(TARGET relinst-script POST_BUILD
  COMMAND relpack stamp $<TARGET_FILE:relinst-script>
  COMMENT "Stamping the script stub's payload offset")

# docs/format.md against relpack: a reader written from the document alone.
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/tools/format_test.py LABEL format TIMEOUT 120)

# The layout as drawn: includes only downward (but the listed exceptions), one header a
# name, the backend contract ticked whole; and the check itself finds each fault planted.
if(Python3_FOUND)
  add_test(NAME layers.check COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/layers_check.py
    ${CMAKE_SOURCE_DIR})
  add_test(NAME layers.self_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/layers_check.py
    --self-test)
  set_tests_properties(layers.check layers.self_test PROPERTIES LABELS layers)
endif()

# README.md's exit-code table against the one list of failure codes.
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/tools/error_table_test.py LABEL errors TIMEOUT 30)
