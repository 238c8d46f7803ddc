# The kernel's services, one guest program per family, each booted from a disc through our BIOS,
# translated and interpreted. A program's host-side checks of what it leaves are in <name>_effects.inc.
if(TARGET quenvar_bios_units AND QUENVAR_GUEST_TOOLCHAIN)
  foreach(family startup exceptions strings files cd gpu card events tty devices unresolved memctrl autoack ttyin mdec)
    set(prog kernel_${family})
    quenvar_guest_image(${prog} KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/${prog}.c)
    string(MAKE_C_IDENTIFIER "Kernel_${family}" stem)
    quenvar_translate(guest_${prog} STEM ${stem} IMAGE ${${prog}_IMAGE} KIND EXE
                      SYMBOLS ${${prog}_SYMBOLS} DEPENDS guest_image_${prog})
    quenvar_add_test(test_bios_${prog} ${CMAKE_CURRENT_LIST_DIR}/kernel_services_cases.cpp PREFIX "${family}."
                     LIBS quenvar_test_machine guest_${prog}_whole quenvar_mkdisc_lib)
    target_compile_definitions(test_bios_${prog} PRIVATE PROGRAM_EXE="${${prog}_IMAGE}" PROGRAM_NAME="${family}"
                               PROGRAM_SIDE_EFFECTS="${prog}_effects.inc" QUENVAR_BIOS_SYM_PATH="${QUENVAR_BIOS_SYMBOLS}")
    target_include_directories(test_bios_${prog} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  endforeach()
  # The devices program finds a worn frame on the first card (the second frame of its first block).
  target_compile_definitions(test_bios_kernel_devices PRIVATE PROGRAM_WORN_SECTOR=65)
endif()
