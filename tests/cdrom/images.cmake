# Tests that make disc images in-process with the mkdisc builder (and run the program once).
quenvar_add_test(test_cdrom_images
  ${CMAKE_CURRENT_LIST_DIR}/disc_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chd_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_fixture.cpp
  LIBS quenvar_mkdisc_lib)
add_dependencies(test_cdrom_images quenvar-mkdisc)
target_compile_definitions(test_cdrom_images PRIVATE QUENVAR_MKDISC_PATH="$<TARGET_FILE:quenvar-mkdisc>")

# CHD images against chdman (tests that need the tool skip without it) and a chdman-made fixture.
quenvar_add_test(test_cdrom_chdman
  ${CMAKE_CURRENT_LIST_DIR}/chdman_interop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_fixture.cpp
  LIBS quenvar_mkdisc_lib)
