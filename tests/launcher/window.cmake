# The launcher window and gamepads under Xvfb: the sources relaunch the program through xvfb-run.
quenvar_add_test(test_launcher_window
  ${CMAKE_CURRENT_LIST_DIR}/window_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../host/xvfb_relaunch.cpp)
target_include_directories(test_launcher_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../host ${CMAKE_CURRENT_LIST_DIR})
