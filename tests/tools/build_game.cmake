# scripts/build-game as a player runs it, on the runtime of this build: games of our own (the test
# game's EXE on discs made here) built, run and installed, and bad inputs refused before anything is
# compiled.
if(TARGET quenvar-game-translate AND TARGET quenvar_bios_units AND TARGET quenvar_mkdisc_lib AND DEFINED tty_line_IMAGE
   AND NOT QUENVAR_SANITIZE AND NOT QUENVAR_GAME)
  quenvar_add_test(test_tools_build_game ${CMAKE_CURRENT_LIST_DIR}/build_game_cases.cpp LIBS quenvar_mkdisc_lib)
  add_dependencies(test_tools_build_game quenvar-game-translate quenvar_bios_units quenvar_bios_rom guest_image_tty_line)
  if(TARGET quenvar_overlay_toolchain)
    add_dependencies(test_tools_build_game quenvar_overlay_toolchain)
  endif()
  find_program(QUENVAR_CHDMAN chdman)
  target_compile_definitions(test_tools_build_game PRIVATE
                             TTY_LINE_EXE="${tty_line_IMAGE}"
                             CHDMAN_PATH="${QUENVAR_CHDMAN}")
endif()
