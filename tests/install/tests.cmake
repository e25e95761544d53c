# relpack installed: cmake --install into a new prefix, the Debian package unpacked into an
# empty root, the manual pages and the completion file. Each case is one ctest test.
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/install/install_tests.py LABEL install TIMEOUT 300)
