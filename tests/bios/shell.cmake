# The built-in BIOS shell's idle screen, headless: pictures at fixed frames and the VBlank cadence.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_bios_shell ${CMAKE_CURRENT_LIST_DIR}/shell_cases.cpp LIBS quenvar_bios_units_whole)
  target_compile_definitions(test_bios_shell PRIVATE QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
endif()
