# Shared fixtures of the test programs.
if(TARGET quenvar_bios_units)
  # The _finished machine runs the BIOS units whose blocks often finish on the record
  # (quenvar_translate FINISHED_TOO), for the twins of tests that must see the same.
  foreach(variant IN ITEMS "" _finished)
    add_library(quenvar_test_machine${variant} STATIC ${CMAKE_CURRENT_LIST_DIR}/booted_machine.cpp)
    target_link_libraries(quenvar_test_machine${variant} PUBLIC quenvar_core quenvar_bios_units${variant}_whole)
    target_include_directories(quenvar_test_machine${variant} PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(quenvar_test_machine${variant} PRIVATE QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
  endforeach()
  set_target_properties(quenvar_test_machine_finished PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
