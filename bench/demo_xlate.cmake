# The demo game headless without translation tables, with tables loaded but matching nothing, and
# with translation and capture active: each run's time as a multiple of the first (targets below
# 1.01 idle and 1.03 active).
if(TARGET quenvar_demo_session)
  add_executable(bench_demo_xlate ${CMAKE_CURRENT_LIST_DIR}/demo_xlate_main.cpp)
  target_link_libraries(bench_demo_xlate PRIVATE quenvar_demo_session)
  target_compile_definitions(bench_demo_xlate PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}")
endif()
