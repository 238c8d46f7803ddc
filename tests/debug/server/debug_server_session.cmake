# The debug command server against the built-in BIOS shell running headless, through a real socket.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_debug_server_session ${CMAKE_CURRENT_LIST_DIR}/server_session_cases.cpp
                   LIBS quenvar_test_machine)
endif()
