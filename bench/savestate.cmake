# Save and load of a running BIOS shell session: milliseconds for the raw and the compressed forms.
if(TARGET quenvar_bios_units)
  add_executable(bench_savestate ${CMAKE_CURRENT_LIST_DIR}/savestate_session.cpp)
  target_link_libraries(bench_savestate PRIVATE quenvar_core quenvar_bios_units_whole)
  target_include_directories(bench_savestate PRIVATE ${PROJECT_SOURCE_DIR}/tests/savestate)
  target_link_libraries(bench_savestate PRIVATE GTest::gtest)
  target_compile_definitions(bench_savestate PRIVATE QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
endif()
