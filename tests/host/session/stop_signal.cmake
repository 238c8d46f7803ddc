# Stop signals sent to the quenvar program at random moments, headless and in windows under an X
# server of the test's own.
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM)
  quenvar_add_test(test_host_stop_signal ${CMAKE_CURRENT_LIST_DIR}/stop_signal_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/../xvfb_relaunch.cpp)
  add_dependencies(test_host_stop_signal quenvar)
  target_compile_definitions(test_host_stop_signal PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                                                           QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
endif()
