# The demo's cover, drawn at build time where the launcher looks for one.
if(TARGET quenvar_demo_cover)
  quenvar_add_test(test_launcher_demo_cover ${CMAKE_CURRENT_LIST_DIR}/demo_cover_cases.cpp)
  add_dependencies(test_launcher_demo_cover quenvar_demo_cover)
  target_compile_definitions(test_launcher_demo_cover PRIVATE QUENVAR_DEMO_COVER="${QUENVAR_DEMO_COVER}")
endif()
