# The fault sweep: the whole installer once per (call kind, n) with that call failing,
# compared with the recorded table tests/sweep/fault_sweep.txt.
add_executable(fault_sweep_tests ${CMAKE_SOURCE_DIR}/tests/sweep/fault_sweep_test.cpp)
target_link_libraries(fault_sweep_tests PRIVATE relinst_script GTest::gtest_main)
target_include_directories(fault_sweep_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(fault_sweep_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "RELINST_SOURCE=${CMAKE_SOURCE_DIR}" LABELS sweep)

# The damage sweep: one package changed byte by byte and cut at many lengths, each case
# run through the installer on the script front end and through relpack's verify, in
# one process.
add_executable(damage_sweep ${CMAKE_SOURCE_DIR}/tests/sweep/damage_sweep_test.cpp)
target_link_libraries(damage_sweep PRIVATE relinst_script relpack_lib GTest::gtest_main)
target_include_directories(damage_sweep PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(damage_sweep DISCOVERY_TIMEOUT 60 PROPERTIES LABELS sweep TIMEOUT 300)
