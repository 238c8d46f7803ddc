# The demo game headless without mods, then with a plan of 200 disc writes and 10 function-entry
# hooks: the run's time with mods as a multiple of the time without (target below 1.02).
if(TARGET quenvar_demo_session)
  add_executable(bench_demo_mods ${CMAKE_CURRENT_LIST_DIR}/demo_mods_main.cpp)
  target_link_libraries(bench_demo_mods PRIVATE quenvar_demo_session)
  target_compile_definitions(bench_demo_mods PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}")
endif()
