# Save and load of a running BIOS shell session: milliseconds for the raw and the compressed forms.
if(TARGET quenvar_test_machine)
  add_executable(bench_savestate ${CMAKE_CURRENT_LIST_DIR}/savestate_session.cpp)
  target_link_libraries(bench_savestate PRIVATE quenvar_test_machine GTest::gtest)
  target_include_directories(bench_savestate PRIVATE ${PROJECT_SOURCE_DIR}/tests/savestate)
endif()
