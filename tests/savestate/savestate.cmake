# Snapshots, slots, the ring and rewind over a machine that runs the translated BIOS shell headless.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_savestate_machine ${CMAKE_CURRENT_LIST_DIR}/snapshot_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/slot_cases.cpp ${CMAKE_CURRENT_LIST_DIR}/rewind_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/digest_cases.cpp ${CMAKE_CURRENT_LIST_DIR}/overlay_cases.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/selfcheck_cases.cpp LIBS quenvar_test_machine)
endif()
