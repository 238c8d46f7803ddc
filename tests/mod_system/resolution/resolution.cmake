# The resolution and donor tests read the demo game's EXE and disc when this build makes them.
if(TARGET quenvar_demo_game)
  foreach(t test_mod_system_mod_media test_mod_system_mod_resolution)
    if(TARGET ${t})
      target_compile_definitions(${t} PRIVATE QUENVAR_DEMO_EXE="${QUENVAR_DEMO_EXE}" QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}"
                                              QUENVAR_DEMO_CHD="${QUENVAR_DEMO_CHD}")
      add_dependencies(${t} quenvar_demo_game)
    endif()
  endforeach()
endif()
