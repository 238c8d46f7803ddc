# The demo's title plugin, linked into its tests by name (the program links it when it carries the
# demo's code).
if(TARGET quenvar_demo_title)
  quenvar_add_test(test_mod_system_demo_title ${CMAKE_CURRENT_LIST_DIR}/demo_title_cases.cpp LIBS quenvar_demo_title)
endif()
