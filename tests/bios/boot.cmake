# Boot of the translated built-in BIOS from the reset vector, headless.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_bios_boot ${CMAKE_CURRENT_LIST_DIR}/boot_cases.cpp LIBS quenvar_bios_units_whole)
  target_compile_definitions(test_bios_boot PRIVATE QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}"
                                                    QUENVAR_BIOS_SYM_PATH="${QUENVAR_BIOS_SYMBOLS}")
endif()
