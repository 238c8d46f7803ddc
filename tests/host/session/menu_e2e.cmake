# The in-game menu over the running demo in a window: the program under test is started inside the
# test's own X server (xvfb_relaunch) and driven with synthetic key presses.
if(TARGET quenvar AND TARGET quenvar_demo_units)
  quenvar_add_test(test_host_menu_e2e ${CMAKE_CURRENT_LIST_DIR}/menu_e2e_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/../xvfb_relaunch.cpp)
  add_dependencies(test_host_menu_e2e quenvar)
  target_include_directories(test_host_menu_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
  target_compile_definitions(test_host_menu_e2e PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                             DEMO_DIR="${CMAKE_BINARY_DIR}/demo"
                             QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
endif()
