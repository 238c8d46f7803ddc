# Discovery without symbols over our BIOS and a synthetic executable.
if(TARGET quenvar_codegen_lib AND QUENVAR_BIOS_ROM)
  add_executable(bench_discover ${CMAKE_CURRENT_LIST_DIR}/discover_images.cpp)
  target_link_libraries(bench_discover PRIVATE quenvar_codegen_lib quenvar_core)
  target_compile_definitions(bench_discover PRIVATE BENCH_BIOS_ROM="${QUENVAR_BIOS_ROM}"
                                                    BENCH_BIOS_SYMBOLS="${QUENVAR_BIOS_SYMBOLS}")
  add_dependencies(bench_discover quenvar_bios_rom)
endif()
