# Unit tests of the translator itself (decoder, images, discovery, emitted tables, command line).
if(TARGET quenvar_codegen_lib)
  quenvar_add_test(test_tools_codegen
    ${CMAKE_CURRENT_LIST_DIR}/codegen_decode_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_image_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_discover_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_cli_cases.cpp
    LIBS quenvar_codegen_lib)
  target_compile_definitions(test_tools_codegen PRIVATE QUENVAR_CODEGEN_EXE="$<TARGET_FILE:quenvar-codegen>")
  add_dependencies(test_tools_codegen quenvar-codegen)
endif()
