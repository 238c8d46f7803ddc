# The module loader's tests load real native libraries: a current module and a stale one.
foreach(kind good stale)
  add_library(fake_bios_module_${kind} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/core/fake_bios_module.cpp)
  target_include_directories(fake_bios_module_${kind} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(fake_bios_module_${kind} PRIVATE FAKE_MODULE_CRC=0x8D8CB7E4u)
endforeach()
target_compile_definitions(fake_bios_module_good PRIVATE FAKE_MODULE_HASH=0x1B6950CBu)
target_compile_definitions(fake_bios_module_stale PRIVATE FAKE_MODULE_HASH=0x12345678u)
quenvar_add_test(test_core_bios_modules ${CMAKE_CURRENT_SOURCE_DIR}/core/bios_modules_cases.cpp)
add_dependencies(test_core_bios_modules fake_bios_module_good fake_bios_module_stale)
target_compile_definitions(test_core_bios_modules PRIVATE
  FAKE_MODULE_GOOD="$<TARGET_FILE:fake_bios_module_good>"
  FAKE_MODULE_STALE="$<TARGET_FILE:fake_bios_module_stale>")
