# The built-in BIOS shell's idle screen, headless: pictures at fixed frames and the VBlank cadence.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_bios_shell ${CMAKE_CURRENT_LIST_DIR}/shell_cases.cpp LIBS quenvar_test_machine)
  # The same pictures and cadence with the BIOS's blocks often finished on the record.
  quenvar_add_test(test_bios_shell_finished ${CMAKE_CURRENT_LIST_DIR}/shell_cases.cpp LIBS quenvar_test_machine_finished
                   PREFIX "Finished.")
endif()
