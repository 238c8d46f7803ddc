# A present with and without bloom through the OpenGL renderer, in a window under its own Xvfb (the
# program relaunches itself through xvfb-run).
if(TARGET quenvar_test_machine)
  add_executable(bench_gl_bloom ${CMAKE_CURRENT_LIST_DIR}/gl_bloom_main.cpp
                                ${PROJECT_SOURCE_DIR}/tests/host/xvfb_relaunch.cpp)
  target_link_libraries(bench_gl_bloom PRIVATE quenvar_test_machine)
endif()
