# The weak references the quenvar program leaves undefined, against the list kept beside this file.
if(TARGET quenvar)
  quenvar_add_test(test_host_program_links ${CMAKE_CURRENT_LIST_DIR}/program_links_cases.cpp)
  add_dependencies(test_host_program_links quenvar)
  target_compile_definitions(test_host_program_links PRIVATE
                             QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                             QUENVAR_WEAK_LIST="${CMAKE_CURRENT_LIST_DIR}/undefined_weak_symbols.txt")
endif()
