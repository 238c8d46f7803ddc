# Textured draws through the OpenGL renderer with a texture pack open and without, in a window under
# its own Xvfb (the program relaunches itself through xvfb-run).
add_executable(bench_hd_draw ${CMAKE_CURRENT_LIST_DIR}/hd_draw_main.cpp ${PROJECT_SOURCE_DIR}/tests/host/xvfb_relaunch.cpp)
target_link_libraries(bench_hd_draw PRIVATE quenvar_core)
