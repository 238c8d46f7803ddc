# The quenvar program reaching the launcher, run as a child process (under its own Xvfb where a
# window opens).
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM)
  quenvar_add_test(test_launcher_program ${CMAKE_CURRENT_LIST_DIR}/program_cases.cpp)
  add_dependencies(test_launcher_program quenvar)
  target_compile_definitions(test_launcher_program PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                                                           QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}"
                                                           QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}"
                                                           QUENVAR_DEMO_GAME="${QUENVAR_DEMO_GAME}")
  foreach(needed quenvar_demo_disc quenvar_demo_game quenvar_assets)
    if(TARGET ${needed})
      add_dependencies(test_launcher_program ${needed})
    endif()
  endforeach()
endif()
