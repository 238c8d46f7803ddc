# A texture pack on a console program of our own (tests/guest/textured_screen.c), through the
# program's --disc and --game, in windows of the test's own X server.
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM AND DEFINED textured_screen_IMAGE)
  quenvar_add_test(test_host_hd_guest_e2e ${CMAKE_CURRENT_LIST_DIR}/hd_guest_e2e_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/xvfb_relaunch.cpp LIBS quenvar_mkdisc_lib)
  add_dependencies(test_host_hd_guest_e2e quenvar guest_image_textured_screen)
  target_include_directories(test_host_hd_guest_e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_host_hd_guest_e2e PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                             QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}" TEXTURED_SCREEN_EXE="${textured_screen_IMAGE}")
endif()
