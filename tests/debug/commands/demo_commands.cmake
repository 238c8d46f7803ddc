# The debug command table asked of a headless run of our demo game, through a real socket.
if(TARGET quenvar_demo_units AND TARGET quenvar_bios_units)
  quenvar_add_test(test_debug_demo_commands ${CMAKE_CURRENT_LIST_DIR}/family_reply_keys_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/bad_input_sweep_cases.cpp
                   LIBS quenvar_demo_session)
  target_compile_definitions(test_debug_demo_commands PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}")
endif()
