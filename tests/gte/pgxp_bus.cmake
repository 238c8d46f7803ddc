# The bus with precise geometry's store note linked in, as the program links it (the bus only refers
# to the note weakly, which alone would not pull it out of the library).
quenvar_add_test(test_gte_pgxp_bus ${CMAKE_CURRENT_LIST_DIR}/pgxp_bus_cases.cpp)
target_link_options(test_gte_pgxp_bus PRIVATE -Wl,--undefined=pgxp_invalidate_word)
