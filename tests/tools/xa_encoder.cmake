# The XA-ADPCM encoder of quenvar-mkdisc: its files decoded by a reference decoder and by the drive's.
if(TARGET quenvar_mkdisc_lib)
  quenvar_add_test(test_tools_xa_encoder ${CMAKE_CURRENT_LIST_DIR}/xa_encoder_cases.cpp LIBS quenvar_mkdisc_lib)
endif()
