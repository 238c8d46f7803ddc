# A trivial render pass through the OpenGL renderer at 2x on a booted machine, under its own Xvfb (the
# program relaunches itself through xvfb-run).
if(TARGET quenvar_test_machine)
  add_executable(bench_gl_pass ${CMAKE_CURRENT_LIST_DIR}/gl_pass_main.cpp
                               ${PROJECT_SOURCE_DIR}/tests/host/xvfb_relaunch.cpp)
  target_link_libraries(bench_gl_pass PRIVATE quenvar_test_machine)
endif()
