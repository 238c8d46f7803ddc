# The launcher pages in a real window under Xvfb: the run loop, Play, the smoke-frame limit, the font
# builds and the mod commit job.
quenvar_add_test(test_launcher_pages_window
  ${CMAKE_CURRENT_LIST_DIR}/pages_window_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../host/xvfb_relaunch.cpp)
target_include_directories(test_launcher_pages_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../host
  ${CMAKE_CURRENT_LIST_DIR}/..)
