# Test images written from the format rules, shared by this folder's tests. The image tests also see
# every decoder call (stb_load_spy.h).
add_library(hd_textures_test_images STATIC ${CMAKE_CURRENT_LIST_DIR}/image_fixtures.cpp)
target_link_libraries(hd_textures_test_images PUBLIC quenvar_core)
foreach(test_name test_hd_textures_texture_image test_hd_textures_beetle_decode test_hd_textures_beetle_pack
                  test_hd_textures_beetle_tracking test_hd_textures_beetle_match test_hd_textures_duck_pack
                  test_hd_textures_duck_config test_hd_textures_duck_tracking test_hd_textures_duck_match
                  test_hd_textures_duck_dump_writer test_hd_textures_duck_dump test_hd_textures_duck_worker
                  test_hd_textures_hd_session test_hd_textures_hd_composition
                  test_hd_textures_session_threads)
  if(TARGET ${test_name})
    target_link_libraries(${test_name} PRIVATE hd_textures_test_images)
  endif()
endforeach()
foreach(test_name test_hd_textures_texture_image test_hd_textures_beetle_decode test_hd_textures_duck_worker)
  if(TARGET ${test_name})
    target_sources(${test_name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stb_load_spy.cpp)
    target_link_options(${test_name} PRIVATE -Wl,--wrap=stbi_load_from_memory)
  endif()
endforeach()
# The match tests see every hash the pack starts (xxh3_spy.h).
if(TARGET test_hd_textures_duck_match)
  target_sources(test_hd_textures_duck_match PRIVATE ${CMAKE_CURRENT_LIST_DIR}/xxh3_spy.cpp)
  target_link_options(test_hd_textures_duck_match PRIVATE -Wl,--wrap=XXH3_64bits_reset)
endif()
# The dump tests control the writer's file calls (fs_fault_spy.h).
foreach(test_name test_hd_textures_duck_dump_writer test_hd_textures_duck_dump)
  if(TARGET ${test_name})
    target_sources(${test_name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fs_fault_spy.cpp)
    target_link_options(${test_name} PRIVATE -Wl,--wrap=open -Wl,--wrap=fwrite -Wl,--wrap=link)
  endif()
endforeach()
