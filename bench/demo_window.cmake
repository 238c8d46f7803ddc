# The demo game in a window under Xvfb with the default renderer and settings: its frame rate and the
# frames shown late per 1,000.
if(TARGET quenvar AND TARGET quenvar_demo_game)
  add_executable(bench_demo_window ${CMAKE_CURRENT_LIST_DIR}/demo_window_main.cpp)
  add_dependencies(bench_demo_window quenvar quenvar_demo_game)
  target_compile_definitions(bench_demo_window PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                                                       QUENVAR_DEMO_GAME_PATH="${QUENVAR_DEMO_GAME}")
endif()
