# Disc resolution against disc images made in-process with the mkdisc builder.
quenvar_add_test(test_host_disc_resolve
  ${CMAKE_CURRENT_LIST_DIR}/disc_resolve_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../cdrom/disc_fixture.cpp
  LIBS quenvar_mkdisc_lib)
target_include_directories(test_host_disc_resolve PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../cdrom)

# The launcher's verification callbacks, with disc images from the same builder.
quenvar_add_test(test_host_launcher_verify
  ${CMAKE_CURRENT_LIST_DIR}/launcher_verify_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../cdrom/disc_fixture.cpp
  LIBS quenvar_mkdisc_lib)
target_include_directories(test_host_launcher_verify PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../cdrom)
if(DEFINED QUENVAR_DEMO_CUE)
  target_compile_definitions(test_host_launcher_verify PRIVATE QUENVAR_DEMO_CUE="${QUENVAR_DEMO_CUE}")
  add_dependencies(test_host_launcher_verify quenvar_demo_disc)
endif()

# Which BIOS and which disc a session takes, with fake backends and images from the same builder.
quenvar_add_test(test_host_session_choice
  ${CMAKE_CURRENT_LIST_DIR}/session_choice_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../cdrom/disc_fixture.cpp
  LIBS quenvar_mkdisc_lib)
target_include_directories(test_host_session_choice PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../cdrom)
