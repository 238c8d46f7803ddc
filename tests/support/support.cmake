# Shared fixtures of the test programs.
if(TARGET quenvar_bios_units)
  add_library(quenvar_test_machine STATIC ${CMAKE_CURRENT_LIST_DIR}/booted_machine.cpp)
  target_link_libraries(quenvar_test_machine PUBLIC quenvar_core quenvar_bios_units_whole)
  target_include_directories(quenvar_test_machine PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(quenvar_test_machine PRIVATE QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
endif()
