# The overlay compile tool: its capture reader and its refusals of bad input.
if(TARGET quenvar-overlay-compile)
  quenvar_add_test(test_tools_overlay_compile ${CMAKE_CURRENT_LIST_DIR}/overlay_compile_cases.cpp
                   LIBS quenvar_codegen_lib)
  target_compile_definitions(test_tools_overlay_compile PRIVATE
    OVERLAY_TOOL="$<TARGET_FILE:quenvar-overlay-compile>")
  add_dependencies(test_tools_overlay_compile quenvar-overlay-compile)
endif()
