# A translated guest program that reads the pad through the serial port's registers.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(pad_guest KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/pad_guest.c)
  quenvar_translate(guest_pad_guest STEM PadGuest IMAGE ${pad_guest_IMAGE} KIND EXE
                    SYMBOLS ${pad_guest_SYMBOLS} DEPENDS guest_image_pad_guest)
  quenvar_add_test(test_sio_pad_guest ${CMAKE_CURRENT_LIST_DIR}/pad_guest_host.cpp LIBS guest_pad_guest)
  target_include_directories(test_sio_pad_guest PRIVATE ${PROJECT_SOURCE_DIR}/tests/guest)
  target_compile_definitions(test_sio_pad_guest PRIVATE PAD_GUEST_EXE="${pad_guest_IMAGE}"
                                                        PAD_GUEST_SYMBOLS="${pad_guest_SYMBOLS}")
endif()
