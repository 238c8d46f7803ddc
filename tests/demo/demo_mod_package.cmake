# The demo game with a mod package installed as a player installs it (a ZIP through the launcher's
# mod provider), then the program run over it from the outside, in a window under its own Xvfb.
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM AND TARGET quenvar_demo_units)
  quenvar_add_test(test_demo_mod_package ${CMAKE_CURRENT_LIST_DIR}/demo_mod_package_cases.cpp)
  add_dependencies(test_demo_mod_package quenvar quenvar_demo_game quenvar_bios_rom)
  target_compile_definitions(test_demo_mod_package PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                                                           QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}"
                                                           QUENVAR_DEMO_GAME_FILE="${QUENVAR_DEMO_GAME}"
                                                           QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}"
                                                           QUENVAR_DEMO_EXE_FILE="${QUENVAR_DEMO_EXE}")
endif()
