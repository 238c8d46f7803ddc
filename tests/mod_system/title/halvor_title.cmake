# The title plugin is linked into its tests only (a program links it when built for its title).
quenvar_add_test(test_mod_system_halvor_title ${CMAKE_CURRENT_LIST_DIR}/halvor_title_cases.cpp LIBS quenvar_title_plugin)
