# The CD-ROM, disc and memory-card command families over a drive reading a disc made by the builder.
quenvar_add_test(test_debug_device_commands ${CMAKE_CURRENT_LIST_DIR}/device_commands_cases.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../../cdrom/disc_fixture.cpp
                 LIBS quenvar_mkdisc_lib)
