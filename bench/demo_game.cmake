# The demo game from its disc, headless and unpaced, scripted through the play state: fps as a
# multiple of real time (59.94); then the program itself on the same game, headless.
if(TARGET quenvar_demo_session AND TARGET quenvar)
  add_executable(bench_demo_game ${CMAKE_CURRENT_LIST_DIR}/demo_game_main.cpp)
  target_link_libraries(bench_demo_game PRIVATE quenvar_demo_session)
  add_dependencies(bench_demo_game quenvar)
  target_compile_definitions(bench_demo_game PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}"
                             QUENVAR_DEMO_GAME="${QUENVAR_DEMO_GAME}" QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>")
endif()
