# Guest program timed by its own root counter, translated by quenvar-codegen and run headless.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(guest_timing KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/guest_timing.S)
  quenvar_translate(guest_timing_units STEM GuestTiming IMAGE ${guest_timing_IMAGE} KIND EXE
                    SYMBOLS ${guest_timing_SYMBOLS} DEPENDS guest_image_guest_timing)
  quenvar_add_test(test_core_guest_timing ${CMAKE_CURRENT_LIST_DIR}/guest_timing_host.cpp LIBS guest_timing_units)
  target_include_directories(test_core_guest_timing PRIVATE ${PROJECT_SOURCE_DIR}/tests/guest)
  target_compile_definitions(test_core_guest_timing PRIVATE GUEST_TIMING_EXE="${guest_timing_IMAGE}"
                                                            GUEST_TIMING_SYMBOLS="${guest_timing_SYMBOLS}")
endif()
