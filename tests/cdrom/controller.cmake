# The CD-ROM controller driven through its registers against discs made with the mkdisc builder.
quenvar_add_test(test_cdrom_controller
  ${CMAKE_CURRENT_LIST_DIR}/controller_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_reading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_dma.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_fixture.cpp
  LIBS quenvar_mkdisc_lib)
