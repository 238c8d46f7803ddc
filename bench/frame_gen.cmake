# A generated frame against a real one of the same scene, in a window under its own Xvfb.
add_executable(bench_frame_gen ${CMAKE_CURRENT_LIST_DIR}/frame_gen_main.cpp
                               ${PROJECT_SOURCE_DIR}/tests/host/xvfb_relaunch.cpp)
target_link_libraries(bench_frame_gen PRIVATE quenvar_core)
