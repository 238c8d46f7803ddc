# A game of the tests built as a player's game is: its EXE on a disc made with quenvar-mkdisc, a
# game.toml that names the disc and no EXE, no seeds and no symbols, and the CMake route of
# -DQUENVAR_GAME (the same functions) into a program of its own.
if(TARGET quenvar AND TARGET quenvar_bios_units AND TARGET quenvar-game-translate AND QUENVAR_GUEST_TOOLCHAIN)
  include(QuenvarGame)
  set(own_game_dir ${CMAKE_BINARY_DIR}/tests/own_game)
  quenvar_guest_image(tty_line KIND EXE SOURCES ${PROJECT_SOURCE_DIR}/tests/guest/tty_line.c)
  quenvar_make_disc(TARGET own_game_disc CUE ${own_game_dir}/TtyLine.cue VOLUME TTY_LINE BOOT TTYLINE.EXE
                    FILES TTYLINE.EXE=${tty_line_IMAGE} DEPENDS guest_image_tty_line)
  file(WRITE ${own_game_dir}/licenses/quenvar-LICENSE "A game of the Quenvar tests.\n")
  # No seeds and no symbols: the translator finds the code from the entry.
  file(WRITE ${own_game_dir}/game.toml
       "[game]\nname = \"Quenvar Test Game\"\nid = \"QNVR-00002\"\ndisc = \"TtyLine.cue\"\n\n[recompiler]\n")
  quenvar_game_units(own_game_units GAME_TOML ${own_game_dir}/game.toml STEM OwnGame PARTS 2 DEPENDS own_game_disc)
  quenvar_game_program(quenvar-own-game UNITS own_game_units)

  quenvar_add_test(test_host_own_game ${CMAKE_CURRENT_LIST_DIR}/own_game_cases.cpp LIBS quenvar_mkdisc_lib)
  add_dependencies(test_host_own_game quenvar quenvar-own-game quenvar-game-translate quenvar_bios_rom)
  target_compile_definitions(test_host_own_game PRIVATE
                             QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                             OWN_GAME_PROGRAM_PATH="$<TARGET_FILE:quenvar-own-game>"
                             GAME_TRANSLATE_PATH="$<TARGET_FILE:quenvar-game-translate>"
                             QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}"
                             OWN_GAME_DIR="${own_game_dir}"
                             OWN_GAME_EXE="${tty_line_IMAGE}")
endif()
