# The debug command server against the built-in BIOS shell running headless, through a real socket.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_debug_server_session ${CMAKE_CURRENT_LIST_DIR}/server_session_cases.cpp
                   LIBS quenvar_bios_units_whole)
  target_compile_definitions(test_debug_server_session PRIVATE QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
endif()
