# The BIOS shell through the OpenGL renderer and the software rasterizer, in a window under its own
# Xvfb (the program relaunches itself through xvfb-run).
if(TARGET quenvar_test_machine)
  add_executable(bench_gl_shell ${CMAKE_CURRENT_LIST_DIR}/gl_shell_main.cpp
                                ${PROJECT_SOURCE_DIR}/tests/host/xvfb_relaunch.cpp)
  target_link_libraries(bench_gl_shell PRIVATE quenvar_test_machine)
endif()
