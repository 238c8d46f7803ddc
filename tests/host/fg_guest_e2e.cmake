# Frame generation on a console program of our own (tests/guest/fg_scene.c), through the program's
# --game with the render thread, in windows of the test's own X server. The wide case runs the
# program with one plugin more (tests/host/fg_wide_program.cpp), which an installed mod switches on
# to ask for a 16:9 display, and the scene built with a mesh wide enough to reach the margins,
# flipping at ten frames a second.
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM AND DEFINED fg_scene_IMAGE)
  quenvar_guest_image(fg_wide_scene KIND EXE SOURCES ${PROJECT_SOURCE_DIR}/tests/guest/fg_scene.c
                      FLAGS -DMESH_X0=-1400 -DMESH_DX=350 -DFRAME_VBLANKS=6)
  # The program as host/main.cpp links it (see the top CMakeLists.txt), with the plugin's main.
  add_executable(quenvar_fg_wide ${CMAKE_CURRENT_LIST_DIR}/fg_wide_program.cpp)
  target_link_libraries(quenvar_fg_wide PRIVATE -Wl,--whole-archive quenvar_core -Wl,--no-whole-archive)
  set_target_properties(quenvar_fg_wide PROPERTIES ENABLE_EXPORTS ON)
  if(TARGET quenvar_generated)
    target_link_libraries(quenvar_fg_wide PRIVATE quenvar_generated)
  endif()

  quenvar_add_test(test_host_fg_guest_e2e ${CMAKE_CURRENT_LIST_DIR}/fg_guest_e2e_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/xvfb_relaunch.cpp LIBS quenvar_mkdisc_lib)
  add_dependencies(test_host_fg_guest_e2e quenvar quenvar_fg_wide guest_image_fg_scene guest_image_fg_wide_scene)
  target_include_directories(test_host_fg_guest_e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_host_fg_guest_e2e PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                             QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}" FG_SCENE_EXE="${fg_scene_IMAGE}"
                             FG_WIDE_PROGRAM_PATH="$<TARGET_FILE:quenvar_fg_wide>"
                             FG_WIDE_SCENE_EXE="${fg_wide_scene_IMAGE}")
endif()
