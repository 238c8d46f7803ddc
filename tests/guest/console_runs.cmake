# Programs that run code where no translated function covers it, as console programs do: a loader
# that copies a second program into RAM with plain stores and enters it with Exec, and the
# instructions and fetches the CPU traps. Each boots from a disc through our translated BIOS with its
# code translated and interpreted (the kernel services' harness of tests/bios), and through the
# program's --disc: the demo's program, which interprets it, and a program built with the loader as
# its game.
if(TARGET quenvar_bios_units AND QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  set(kernel_tests ${CMAKE_CURRENT_LIST_DIR}/../bios)
  quenvar_guest_image(exec_child KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/exec_child.c
                      FLAGS -I${kernel_tests} -Wl,--defsym=QUENVAR_LOAD_ADDRESS=0x80030000)
  quenvar_guest_image(exec_parent KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/exec_parent.c
                      FLAGS -I${kernel_tests} -DEXEC_CHILD_EXE="${exec_child_IMAGE}")
  # The loader carries the second program whole (.incbin): it is built again when that one changes.
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/exec_parent.elf APPEND DEPENDS ${exec_child_IMAGE})
  quenvar_guest_image(cpu_traps KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpu_traps.c FLAGS -I${kernel_tests})
  quenvar_guest_image(gte_timing KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/gte_timing.c FLAGS -I${kernel_tests})
  quenvar_guest_image(quad_widths KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/quad_widths.c FLAGS -I${kernel_tests})
  foreach(prog exec_parent cpu_traps quad_widths)
    string(MAKE_C_IDENTIFIER "Console_${prog}" stem)
    quenvar_translate(guest_${prog} STEM ${stem} IMAGE ${${prog}_IMAGE} KIND EXE
                      SYMBOLS ${${prog}_SYMBOLS} DEPENDS guest_image_${prog})
    quenvar_add_test(test_guest_${prog} ${kernel_tests}/kernel_services_cases.cpp PREFIX "${prog}."
                     LIBS quenvar_test_machine guest_${prog}_whole quenvar_mkdisc_lib)
    target_compile_definitions(test_guest_${prog} PRIVATE PROGRAM_EXE="${${prog}_IMAGE}" PROGRAM_NAME="${prog}"
                               PROGRAM_SIDE_EFFECTS="${prog}_effects.inc")
    target_include_directories(test_guest_${prog} PRIVATE ${kernel_tests} ${CMAKE_CURRENT_LIST_DIR})
  endforeach()

  if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM AND TARGET quenvar-game-translate)
    include(QuenvarGame)
    set(exec_game_dir ${CMAKE_BINARY_DIR}/tests/exec_game)
    quenvar_make_disc(TARGET exec_game_disc CUE ${exec_game_dir}/Exec.cue VOLUME EXEC BOOT EXEC.EXE
                      FILES EXEC.EXE=${exec_parent_IMAGE} DEPENDS guest_image_exec_parent)
    file(WRITE ${exec_game_dir}/licenses/quenvar-LICENSE "A game of the Quenvar tests.\n")
    file(WRITE ${exec_game_dir}/game.toml "[game]\nname = \"Quenvar Exec Test\"\ndisc = \"Exec.cue\"\n\n[recompiler]\n")
    quenvar_game_units(exec_game_units GAME_TOML ${exec_game_dir}/game.toml STEM ExecGame PARTS 1
                       DEPENDS exec_game_disc)
    quenvar_game_program(quenvar-exec-game UNITS exec_game_units)

    quenvar_add_test(test_guest_console_runs ${CMAKE_CURRENT_LIST_DIR}/console_runs_host.cpp WHOLE_SHARDS 2 LIBS quenvar_mkdisc_lib)
    add_dependencies(test_guest_console_runs quenvar quenvar-exec-game quenvar_bios_rom exec_game_disc
                     guest_image_cpu_traps guest_image_gte_timing guest_image_quad_widths)
    target_compile_definitions(test_guest_console_runs PRIVATE
                               QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                               EXEC_GAME_PROGRAM_PATH="$<TARGET_FILE:quenvar-exec-game>"
                               QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}"
                               EXEC_GAME_DISC="${exec_game_dir}/Exec.cue"
                               CPU_TRAPS_EXE="${cpu_traps_IMAGE}" GTE_TIMING_EXE="${gte_timing_IMAGE}"
                               QUAD_WIDTHS_EXE="${quad_widths_IMAGE}")
  endif()
endif()
