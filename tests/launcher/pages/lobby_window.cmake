# The lobby room in the launcher's real window under Xvfb, over a fake room table.
quenvar_add_test(test_launcher_lobby_window
  ${CMAKE_CURRENT_LIST_DIR}/lobby_window_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../host/xvfb_relaunch.cpp)
target_include_directories(test_launcher_lobby_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../host
  ${CMAKE_CURRENT_LIST_DIR}/..)
