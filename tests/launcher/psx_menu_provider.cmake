# The in-game menu's provider, with the title plugin's rows among its cases.
quenvar_add_test(test_launcher_psx_menu_provider ${CMAKE_CURRENT_LIST_DIR}/psx_menu_provider_cases.cpp LIBS quenvar_title_plugin)
