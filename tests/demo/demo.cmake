# The demo game end to end: booted from its disc (bin/cue and CHD) through our BIOS, steered by a
# scripted pad. The session code is shared with the bench.
if(TARGET quenvar_demo_units AND TARGET quenvar_bios_units)
  add_library(quenvar_demo_session STATIC ${CMAKE_CURRENT_LIST_DIR}/demo_session.cpp)
  target_link_libraries(quenvar_demo_session PUBLIC quenvar_core quenvar_demo_units_whole quenvar_test_machine)
  target_include_directories(quenvar_demo_session PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(quenvar_demo_session PRIVATE QUENVAR_DEMO_EXE_PATH="${QUENVAR_DEMO_EXE}"
                                                          QUENVAR_DEMO_MUSIC_PATH="${QUENVAR_DEMO_MUSIC}"
                                                          QUENVAR_DEMO_GAME_PATH="${QUENVAR_DEMO_GAME}")
  add_dependencies(quenvar_demo_session quenvar_demo_game)
  quenvar_add_test(test_demo_game ${CMAKE_CURRENT_LIST_DIR}/demo_game_cases.cpp LIBS quenvar_demo_session)
  target_compile_definitions(test_demo_game PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}"
                                                    QUENVAR_DEMO_CHD="${QUENVAR_DEMO_CHD}")
endif()
