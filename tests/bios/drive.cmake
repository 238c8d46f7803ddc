# The CD-ROM drive and its DMA channel driven as console programs drive them: one guest program per
# behaviour, booted from a disc through our BIOS with its translated code in force, and through the
# program's --disc (interpreted). The host side is drive_cases.cpp.
if(TARGET quenvar_bios_units AND QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM)
  foreach(prog drive_dma_dry drive_stream_restart drive_status)
    quenvar_guest_image(${prog} KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/${prog}.c)
    string(MAKE_C_IDENTIFIER "Drive_${prog}" stem)
    quenvar_translate(guest_${prog} STEM ${stem} IMAGE ${${prog}_IMAGE} KIND EXE
                      SYMBOLS ${${prog}_SYMBOLS} DEPENDS guest_image_${prog})
    quenvar_add_test(test_bios_${prog} ${CMAKE_CURRENT_LIST_DIR}/drive_cases.cpp PREFIX "${prog}."
                     LIBS quenvar_test_machine guest_${prog}_whole quenvar_mkdisc_lib)
    target_compile_definitions(test_bios_${prog} PRIVATE PROGRAM_EXE="${${prog}_IMAGE}" PROGRAM_NAME="${prog}"
                               QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>" QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}")
    target_include_directories(test_bios_${prog} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    add_dependencies(test_bios_${prog} quenvar quenvar_bios_rom)
  endforeach()
endif()
