# The fault sweep: the whole installer once per (call kind, n) with that call failing,
# compared with the recorded table tests/sweep/fault_sweep.txt.
add_executable(fault_sweep_tests ${CMAKE_SOURCE_DIR}/tests/sweep/fault_sweep_test.cpp)
target_link_libraries(fault_sweep_tests PRIVATE relinst_script GTest::gtest_main)
target_include_directories(fault_sweep_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(fault_sweep_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "RELINST_SOURCE=${CMAKE_SOURCE_DIR}" LABELS sweep)
