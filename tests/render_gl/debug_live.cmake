# The debug server's renderer families answering live on a real OpenGL window.
# Render passes there run on a booted machine.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_render_gl_debug_live ${CMAKE_CURRENT_LIST_DIR}/debug_live_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/../host/xvfb_relaunch.cpp LIBS quenvar_test_machine)
endif()
