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
# What translated code costs to build: machine code and compile time per guest instruction of the
# BIOS and of the benchmark guest, compiled again with the build's own command lines, then a synthetic
# game of 150,000 instructions built on 8 jobs (minutes: run by hand, not by the tests).
if(TARGET bench_cpu_guest_units AND TARGET quenvar_bios_units)
  set(gen ${CMAKE_BINARY_DIR}/generated)
  # name|report|units|targets: the size and compile targets are the BIOS's and a game's; the benchmark
  # guest is a few hot loops laid out for speed (copied loops, registers held in locals), so its
  # figures are printed for what they are.
  set(images "BIOS|${gen}/QuenvarBIOS/QuenvarBIOS_report.txt|${gen}/QuenvarBIOS/QuenvarBIOS_full.cpp|targets")
  string(APPEND images "@benchmark guest|${gen}/BenchCpu/BenchCpu_report.txt|${gen}/BenchCpu/BenchCpu_full.cpp|")
  add_executable(bench_codegen_build ${CMAKE_CURRENT_LIST_DIR}/codegen_build_main.cpp)
  add_dependencies(bench_codegen_build bench_cpu_guest_units quenvar_bios_units quenvar-codegen)
  # The synthetic game compiles with a game unit's command line (the benchmark guest's).
  target_compile_definitions(bench_codegen_build PRIVATE COMPILE_COMMANDS="${CMAKE_BINARY_DIR}/compile_commands.json"
                                                         CODEGEN_IMAGES="${images}"
                                                         CODEGEN_TOOL="$<TARGET_FILE:quenvar-codegen>"
                                                         GAME_UNIT_LIKE="${gen}/BenchCpu/BenchCpu_full.cpp")
  target_include_directories(bench_codegen_build PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
