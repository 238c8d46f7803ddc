# The built-in demo (our BIOS shell, no disc) run headless by the program itself: frames per second
# from its "[BENCH]" line, as a ratio of real time.
if(TARGET quenvar)
  add_executable(bench_host_demo ${CMAKE_CURRENT_LIST_DIR}/host_demo_main.cpp)
  add_dependencies(bench_host_demo quenvar)
  target_compile_definitions(bench_host_demo PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>")
endif()
