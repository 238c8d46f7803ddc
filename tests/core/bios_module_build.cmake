# A BIOS module built by the program's own toolchain (the build script and our translator) from a
# synthetic image, then loaded and run. The test program exports its symbols, as the program does,
# for the module to reach the runtime.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar_overlay_toolchain AND TARGET quenvar_bios_units)
  quenvar_guest_image(module_rom KIND ROM LINKER_SCRIPT ${QUENVAR_GUEST_DIR}/rom.ld
                      SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_rom.S)
  quenvar_add_test(test_core_bios_module_build ${CMAKE_CURRENT_LIST_DIR}/bios_module_build_cases.cpp
                   LIBS quenvar_test_machine)
  set_target_properties(test_core_bios_module_build PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(test_core_bios_module_build quenvar_overlay_toolchain guest_image_module_rom fake_bios_module_stale)
  target_compile_definitions(test_core_bios_module_build PRIVATE
    MODULE_ROM="${module_rom_IMAGE}" OVERLAY_TOOLCHAIN="${QUENVAR_OVERLAY_TOOLCHAIN}"
    QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}" FAKE_MODULE_STALE="$<TARGET_FILE:fake_bios_module_stale>")
endif()
