# The translated-code CPU benchmark: a cross-compiled guest workload translated into the program.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(bench_cpu_guest KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpu_guest.c)
  quenvar_translate(bench_cpu_guest_units STEM BenchCpu IMAGE ${bench_cpu_guest_IMAGE} KIND EXE
                    SYMBOLS ${bench_cpu_guest_SYMBOLS} DEPENDS guest_image_bench_cpu_guest)
  add_executable(bench_cpu_translated ${CMAKE_CURRENT_LIST_DIR}/cpu_translated.cpp)
  target_link_libraries(bench_cpu_translated PRIVATE bench_cpu_guest_units quenvar_codegen_lib quenvar_core)
  target_compile_definitions(bench_cpu_translated PRIVATE BENCH_EXE="${bench_cpu_guest_IMAGE}")
endif()
