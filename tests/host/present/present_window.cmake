# The presenter in a real window under Xvfb: its sources relaunch the program through xvfb-run.
quenvar_add_test(test_host_present_window
  ${CMAKE_CURRENT_LIST_DIR}/present_window_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../xvfb_relaunch.cpp)
