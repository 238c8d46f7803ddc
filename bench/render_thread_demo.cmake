# The demo game through OpenGL with the render thread off and on, in a window under its own Xvfb (the
# program relaunches itself through xvfb-run): the emulation thread's busy time per frame.
if(TARGET quenvar_demo_session)
  add_executable(bench_render_thread_demo ${CMAKE_CURRENT_LIST_DIR}/render_thread_demo_main.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/host/xvfb_relaunch.cpp)
  target_link_libraries(bench_render_thread_demo PRIVATE quenvar_demo_session)
  target_include_directories(bench_render_thread_demo PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
  target_compile_definitions(bench_render_thread_demo PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}"
                                                              QUENVAR_DEMO_EXE_PATH="${QUENVAR_DEMO_EXE}"
                                                              QUENVAR_DEMO_GAME_PATH="${QUENVAR_DEMO_GAME}")
endif()
