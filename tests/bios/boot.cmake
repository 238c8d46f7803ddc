# Boot of the translated built-in BIOS from the reset vector, headless.
if(TARGET quenvar_bios_units)
  quenvar_add_test(test_bios_boot ${CMAKE_CURRENT_LIST_DIR}/boot_cases.cpp LIBS quenvar_test_machine)
  target_compile_definitions(test_bios_boot PRIVATE QUENVAR_BIOS_SYM_PATH="${QUENVAR_BIOS_SYMBOLS}")
endif()

# Disc boot: a guest program on discs made in-process, booted through the translated BIOS.
if(TARGET quenvar_bios_units AND QUENVAR_GUEST_TOOLCHAIN)
  quenvar_guest_image(bios_services KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_services.c)
  quenvar_translate(guest_bios_services STEM BiosServices IMAGE ${bios_services_IMAGE} KIND EXE
                    SYMBOLS ${bios_services_SYMBOLS} DEPENDS guest_image_bios_services)
  quenvar_add_test(test_bios_disc_boot ${CMAKE_CURRENT_LIST_DIR}/disc_boot_cases.cpp
                   LIBS quenvar_test_machine guest_bios_services_whole quenvar_mkdisc_lib)
  target_compile_definitions(test_bios_disc_boot PRIVATE BIOS_SERVICES_EXE="${bios_services_IMAGE}")
endif()

# Memory-card saves through the kernel's "bu00:" services, over two starts of the console.
if(TARGET quenvar_bios_units AND QUENVAR_GUEST_TOOLCHAIN)
  quenvar_guest_image(card_files KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_files.c)
  quenvar_translate(guest_card_files STEM CardFiles IMAGE ${card_files_IMAGE} KIND EXE
                    SYMBOLS ${card_files_SYMBOLS} DEPENDS guest_image_card_files)
  quenvar_add_test(test_bios_card_files ${CMAKE_CURRENT_LIST_DIR}/card_files_cases.cpp
                   LIBS quenvar_test_machine guest_card_files_whole quenvar_mkdisc_lib)
  target_compile_definitions(test_bios_card_files PRIVATE CARD_FILES_EXE="${card_files_IMAGE}")
endif()
