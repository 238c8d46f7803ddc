# The decode benchmark writes its PNGs with the test fixtures.
if(TARGET bench_hd_decode AND TARGET hd_textures_test_images)
  target_link_libraries(bench_hd_decode PRIVATE hd_textures_test_images)
endif()
