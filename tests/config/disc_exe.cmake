# game.toml naming a disc and no EXE: the loader takes the disc's boot file (discs made in-process, and
# an ISO made by genisoimage when it is installed).
quenvar_add_test(test_config_disc_exe ${CMAKE_CURRENT_LIST_DIR}/disc_exe_cases.cpp LIBS quenvar_mkdisc_lib)
