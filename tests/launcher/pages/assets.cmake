# The pictures drawn at build time, read back by the page tests.
if(TARGET quenvar_assets)
  add_dependencies(test_launcher_page_parts quenvar_assets)
  target_compile_definitions(test_launcher_page_parts PRIVATE QUENVAR_FLAG_SHEET="${QUENVAR_FLAG_SHEET}")
endif()
