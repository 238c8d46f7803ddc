# The cube guest program: translated, run against the core with the GPU, VRAM hashed.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(gte_cube KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cube.S)
  quenvar_translate(guest_gte_cube STEM GteCube IMAGE ${gte_cube_IMAGE} KIND EXE
                    SYMBOLS ${gte_cube_SYMBOLS} DEPENDS guest_image_gte_cube)
  quenvar_add_test(test_gte_cube ${CMAKE_CURRENT_LIST_DIR}/cube_host.cpp LIBS guest_gte_cube)
  target_include_directories(test_gte_cube PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../guest)
  target_compile_definitions(test_gte_cube PRIVATE GTE_CUBE_EXE="${gte_cube_IMAGE}"
                                                  GTE_CUBE_SYMBOLS="${gte_cube_SYMBOLS}")
endif()
