# The virtual disc read through the CD-ROM's disc layer, over discs made with the mkdisc builder.
quenvar_add_test(test_mod_system_virtual_disc
  ${CMAKE_CURRENT_LIST_DIR}/virtual_disc_cases.cpp
  LIBS quenvar_mkdisc_lib)
