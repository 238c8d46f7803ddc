# Renderer tests that need an OpenGL context: their programs relaunch themselves under xvfb-run.
foreach(name context coherence dynres_step draw_compare present seam_draw bloom_marks sampling render_thread)
  quenvar_add_test(test_render_gl_${name}
    ${CMAKE_CURRENT_LIST_DIR}/${name}_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/xvfb_relaunch.cpp)
endforeach()
