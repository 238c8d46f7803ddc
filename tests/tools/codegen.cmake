# Unit tests of the translator itself (decoder, images, discovery, emitted tables, command line).
if(TARGET quenvar_codegen_lib)
  quenvar_add_test(test_tools_codegen
    ${CMAKE_CURRENT_LIST_DIR}/codegen_decode_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_image_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_discover_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_search_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_cli_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_text_out_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_hash_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen_addr_set_cases.cpp
    LIBS quenvar_codegen_lib)
  target_compile_definitions(test_tools_codegen PRIVATE QUENVAR_CODEGEN_EXE="$<TARGET_FILE:quenvar-codegen>")
  add_dependencies(test_tools_codegen quenvar-codegen)
endif()

# Our own images, searched without their symbol lists (built by bios/ and tests/guest).
find_program(QUENVAR_MIPS_READELF mipsel-linux-gnu-readelf)
if(TARGET quenvar_codegen_lib AND QUENVAR_MIPS_READELF AND QUENVAR_BIOS_SYMBOLS AND c_cases_IMAGE
   AND discover_cases_IMAGE)
  quenvar_add_test(test_tools_codegen_bare_images ${CMAKE_CURRENT_LIST_DIR}/codegen_bare_images_cases.cpp
                   LIBS quenvar_codegen_lib)
  target_compile_definitions(test_tools_codegen_bare_images PRIVATE
    QUENVAR_MIPS_READELF="${QUENVAR_MIPS_READELF}"
    QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}" QUENVAR_BIOS_SYMBOLS_PATH="${QUENVAR_BIOS_SYMBOLS}"
    C_CASES_EXE_PATH="${c_cases_IMAGE}" C_CASES_SYMBOLS_PATH="${c_cases_SYMBOLS}"
    DISCOVER_CASES_EXE_PATH="${discover_cases_IMAGE}" DISCOVER_CASES_SYMBOLS_PATH="${discover_cases_SYMBOLS}")
  add_dependencies(test_tools_codegen_bare_images quenvar_bios_rom guest_image_c_cases guest_image_discover_cases)
endif()
