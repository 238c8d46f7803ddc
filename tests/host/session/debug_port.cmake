# The debug command server started by the game description's [runtime] debug_port, in the program.
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM AND DEFINED QUENVAR_DEMO_GAME)
  quenvar_add_test(test_host_debug_port ${CMAKE_CURRENT_LIST_DIR}/debug_port_cases.cpp)
  add_dependencies(test_host_debug_port quenvar quenvar_demo_game)
  target_compile_definitions(test_host_debug_port PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                                                          QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}"
                                                          QUENVAR_DEMO_GAME="${QUENVAR_DEMO_GAME}")
endif()
