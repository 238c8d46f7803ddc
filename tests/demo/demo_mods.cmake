# The demo game with a mod plan committed before it boots: executable writes at its entry.
if(TARGET quenvar_demo_units AND TARGET quenvar_bios_units)
  quenvar_add_test(test_demo_mods ${CMAKE_CURRENT_LIST_DIR}/demo_mods_cases.cpp LIBS quenvar_demo_session)
  target_compile_definitions(test_demo_mods PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}"
                                                    QUENVAR_DEMO_CHD="${QUENVAR_DEMO_CHD}"
                                                    QUENVAR_DEMO_EXE_FILE="${QUENVAR_DEMO_EXE}")
endif()
