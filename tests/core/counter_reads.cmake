# Guest program that reads a root counter as timing programs do, translated and interpreted.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(counter_reads KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/counter_reads.S)
  quenvar_translate(counter_reads_units STEM CounterReads IMAGE ${counter_reads_IMAGE} KIND EXE
                    SYMBOLS ${counter_reads_SYMBOLS} DEPENDS guest_image_counter_reads)
  quenvar_add_test(test_core_counter_reads ${CMAKE_CURRENT_LIST_DIR}/counter_reads_host.cpp LIBS counter_reads_units)
  target_include_directories(test_core_counter_reads PRIVATE ${PROJECT_SOURCE_DIR}/tests/guest)
  target_compile_definitions(test_core_counter_reads PRIVATE COUNTER_READS_EXE="${counter_reads_IMAGE}"
                                                             COUNTER_READS_SYMBOLS="${counter_reads_SYMBOLS}")
endif()
