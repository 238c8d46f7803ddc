# Renderer tests that need an OpenGL context: their programs relaunch themselves under xvfb-run.
foreach(name context coherence dynres_step draw_compare present seam_draw bloom_marks sampling render_thread wide
    frame_gen hd_replacement postfx interp banks xr_copy warm)
  quenvar_add_test(test_render_gl_${name}
    ${CMAKE_CURRENT_LIST_DIR}/${name}_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/xvfb_relaunch.cpp)
endforeach()
# The warm-up's test counts the driver's code modules through a definition of its own, which the driver
# reaches only when the program offers it.
target_link_options(test_render_gl_warm PRIVATE -Wl,--export-dynamic-symbol=LLVMModuleCreateWithNameInContext)
# The render thread against the emulation thread alone over the BIOS shell.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_render_gl_render_thread_differential
    ${CMAKE_CURRENT_LIST_DIR}/render_thread_differential_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/xvfb_relaunch.cpp
    LIBS quenvar_test_machine)
  # Render transactions, stereo pairs and in-between generations on a booted machine.
  quenvar_add_test(test_render_gl_txn
    ${CMAKE_CURRENT_LIST_DIR}/txn_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/xvfb_relaunch.cpp
    LIBS quenvar_test_machine)
  target_compile_definitions(test_render_gl_txn PRIVATE QUENVAR_BIOS_SYM_PATH="${QUENVAR_BIOS_SYMBOLS}")
endif()
