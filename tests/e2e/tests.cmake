# End-to-end runs of the host stub in a real terminal (tmux) and the golden screen trace
# of a scripted demo run; each case is one ctest test driven by e2e.py.
relinst_python_cases(SCRIPT ${CMAKE_SOURCE_DIR}/tests/e2e/e2e.py LABEL e2e TIMEOUT 120 CASES
  "e2e_demo_terminal=Demo.test_demo_installs_in_a_terminal"
  "e2e_word_coded_25_entries=Demo.test_word_coded_entry_and_25_entries"
  "e2e_bare_stub=BareStub.test_alone_it_has_an_empty_payload"
  "e2e_short_payload=BareStub.test_short_payload_is_refused"
  "e2e_signal_breaks=BareStub.test_a_sound_package_goes_on_and_a_signal_breaks"
  "e2e_terminal_size=BareStub.test_needs_a_terminal_of_80x25"
  "e2e_demo_trace=Trace.test_demo_trace_matches_the_golden_one")
