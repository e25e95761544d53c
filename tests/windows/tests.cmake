# The Windows stub under wine: in a tmux pane (a real console) and without one; each case
# is one ctest test driven by windows_tests.py, skipped (77) without wine or the stub.
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/windows/windows_tests.py LABEL windows TIMEOUT 300)
