# The movie encoder: its DCT against a floating-point one, and its movies through our MDEC.
if(TARGET quenvar_mkmovie_lib)
  quenvar_add_test(test_tools_mkmovie ${CMAKE_CURRENT_LIST_DIR}/mkmovie_cases.cpp LIBS quenvar_mkmovie_lib)
endif()
