# The run-time code pipeline end to end: a translated guest program loads a code blob from a disc,
# runs it interpreted, the capture is written, the compile tool builds a native library, and the
# next run calls the blob natively.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen AND TARGET quenvar-overlay-compile)
  quenvar_guest_image(overlay_blob KIND ROM LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/overlay_blob.ld
                      SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_blob.c)
  quenvar_guest_image(overlay_load KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_load.c)
  quenvar_translate(guest_overlay_load STEM OverlayLoad IMAGE ${overlay_load_IMAGE} KIND EXE
                    SYMBOLS ${overlay_load_SYMBOLS} DEPENDS guest_image_overlay_load)
  quenvar_add_test(test_guest_overlay_load ${CMAKE_CURRENT_LIST_DIR}/overlay_load_host.cpp
                   LIBS guest_overlay_load quenvar_mkdisc_lib)
  # The native library resolves the runtime's services against the test program, as against quenvar.
  set_target_properties(test_guest_overlay_load PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(test_guest_overlay_load guest_image_overlay_blob quenvar-overlay-compile)
  target_include_directories(test_guest_overlay_load PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_overlay_load PRIVATE
    OVERLAY_LOAD_EXE="${overlay_load_IMAGE}" OVERLAY_LOAD_SYMBOLS="${overlay_load_SYMBOLS}"
    OVERLAY_BLOB="${overlay_blob_IMAGE}" OVERLAY_TOOL="$<TARGET_FILE:quenvar-overlay-compile>")
endif()
