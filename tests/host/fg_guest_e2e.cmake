# Frame generation on a console program of our own (tests/guest/fg_scene.c), through the program's
# --game with the render thread, in windows of the test's own X server.
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM AND DEFINED fg_scene_IMAGE)
  quenvar_add_test(test_host_fg_guest_e2e ${CMAKE_CURRENT_LIST_DIR}/fg_guest_e2e_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/xvfb_relaunch.cpp LIBS quenvar_mkdisc_lib)
  add_dependencies(test_host_fg_guest_e2e quenvar guest_image_fg_scene)
  target_include_directories(test_host_fg_guest_e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_host_fg_guest_e2e PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                             QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}" FG_SCENE_EXE="${fg_scene_IMAGE}")
endif()
