# The interpreter benchmark: the translated-code benchmark's guest run through the interpreter.
if(TARGET bench_cpu_guest_units)
  add_executable(bench_cpu_interpreted ${CMAKE_CURRENT_LIST_DIR}/cpu_interpreted.cpp)
  target_link_libraries(bench_cpu_interpreted PRIVATE bench_cpu_guest_units quenvar_core)
  target_compile_definitions(bench_cpu_interpreted PRIVATE BENCH_EXE="${bench_cpu_guest_IMAGE}")
endif()
