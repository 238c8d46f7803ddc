# The widescreen engine's tests live in tests/gpu/widescreen/: one program per *_test.cpp there.
file(GLOB widescreen_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/widescreen*_test.cpp)
foreach(src IN LISTS widescreen_tests)
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "_test$" "" stem ${stem})
  if(NOT TARGET test_gpu_widescreen_${stem})
    quenvar_add_test(test_gpu_widescreen_${stem} ${src})
  endif()
endforeach()
