# The disc-read benchmark: the guest reader of tests/guest translated into the program.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(bench_cd_read_guest KIND EXE SOURCES ${PROJECT_SOURCE_DIR}/tests/guest/cd_read.c)
  quenvar_translate(bench_cd_read_units STEM BenchCdRead IMAGE ${bench_cd_read_guest_IMAGE} KIND EXE
                    SYMBOLS ${bench_cd_read_guest_SYMBOLS} DEPENDS guest_image_bench_cd_read_guest)
  add_executable(bench_cd_read_translated ${CMAKE_CURRENT_LIST_DIR}/cd_read_translated.cpp)
  target_link_libraries(bench_cd_read_translated PRIVATE bench_cd_read_units quenvar_mkdisc_lib quenvar_core)
  target_compile_definitions(bench_cd_read_translated PRIVATE BENCH_CD_EXE="${bench_cd_read_guest_IMAGE}")
endif()
