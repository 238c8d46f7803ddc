# Tests that make disc images in-process with the mkdisc builder (and run the program once).
quenvar_add_test(test_cdrom_images
  ${CMAKE_CURRENT_LIST_DIR}/disc_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chd_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_fixture.cpp
  LIBS quenvar_mkdisc_lib)
add_dependencies(test_cdrom_images quenvar-mkdisc)
target_compile_definitions(test_cdrom_images PRIVATE QUENVAR_MKDISC_PATH="$<TARGET_FILE:quenvar-mkdisc>")
