# The OpenGL renderer probe of the quality tiers on a real context under Xvfb.
quenvar_add_test(test_host_quality_probe
  ${CMAKE_CURRENT_LIST_DIR}/quality_probe_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../xvfb_relaunch.cpp)
