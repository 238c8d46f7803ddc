# The in-game menu drawn by its provider on a real OpenGL context: the program relaunches itself
# under xvfb-run.
quenvar_add_test(test_launcher_menu_window
  ${CMAKE_CURRENT_LIST_DIR}/menu_window_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../host/xvfb_relaunch.cpp)
target_include_directories(test_launcher_menu_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
