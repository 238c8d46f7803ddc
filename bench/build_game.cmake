# bench_build_game: scripts/build-game timed on a synthetic game of 10,000 instructions, as a player
# runs it on a checkout whose runtime is built (this build folder). Run it by hand.
if(TARGET quenvar_mkdisc_lib AND TARGET quenvar-game-translate AND NOT QUENVAR_GAME)
  add_executable(bench_build_game ${CMAKE_CURRENT_LIST_DIR}/build_game_main.cpp)
  target_link_libraries(bench_build_game PRIVATE quenvar_mkdisc_lib)
  target_include_directories(bench_build_game PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
  target_compile_definitions(bench_build_game PRIVATE QUENVAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                      QUENVAR_BINARY_DIR="${PROJECT_BINARY_DIR}")
endif()
