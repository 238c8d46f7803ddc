# The BIOS shell through the OpenGL renderer and the software rasterizer, in a window under its own
# Xvfb (the program relaunches itself through xvfb-run).
if(TARGET quenvar_test_machine)
  add_executable(bench_gl_shell ${CMAKE_CURRENT_LIST_DIR}/gl_shell_main.cpp
                                ${PROJECT_SOURCE_DIR}/tests/host/xvfb_relaunch.cpp)
  target_link_libraries(bench_gl_shell PRIVATE quenvar_test_machine)
endif()
# A counting layer for the OpenGL benchmarks (GL calls, their time and fragments per frame), loaded
# ahead of the driver with LD_PRELOAD; see its source for the use.
add_library(gl_shell_counts MODULE ${CMAKE_CURRENT_LIST_DIR}/gl_shell_counts.cpp)
target_include_directories(gl_shell_counts PRIVATE ${SDL2_INCLUDE_DIRS})
target_link_libraries(gl_shell_counts PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(gl_shell_counts PROPERTIES PREFIX "lib")
