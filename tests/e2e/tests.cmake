# End-to-end runs of the host stub in a real terminal (tmux) and the golden screen trace
# of a scripted demo run; each case is one ctest test driven by e2e.py.
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/e2e/e2e.py LABEL e2e TIMEOUT 120)
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/e2e/hazards.py LABEL e2e TIMEOUT 240)
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/e2e/crafted.py LABEL e2e TIMEOUT 240)
