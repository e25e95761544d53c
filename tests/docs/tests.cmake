# The documents' examples, run against this build: a figure that a change moves shows up
# here, and `tests/docs/doc_examples.py write` writes the new one.
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/docs/doc_examples.py LABEL docs TIMEOUT 120)
