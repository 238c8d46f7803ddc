# The worker and dumping tests once more under ThreadSanitizer: the pack's sources, the image front and
# what they need, built apart from quenvar_core with -fsanitize=thread (the whole program is not built so).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
check_cxx_source_compiles("int main() { return 0; }" QUENVAR_HAVE_TSAN)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QUENVAR_HAVE_TSAN AND NOT QUENVAR_SANITIZE)
  pkg_check_modules(DUCK_TSAN_WEBP REQUIRED IMPORTED_TARGET libwebp)
  pkg_check_modules(DUCK_TSAN_XXHASH REQUIRED IMPORTED_TARGET libxxhash)
  file(GLOB duck_tsan_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/hd_textures/duck_pack/*.cpp)
  # duck_tsan_test(NAME test.cpp [spy.cpp wrapped-symbol...])
  function(duck_tsan_test name test spy)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${test} ${CMAKE_CURRENT_LIST_DIR}/${spy}
      ${CMAKE_CURRENT_LIST_DIR}/image_fixtures.cpp ${duck_tsan_sources}
      ${PROJECT_SOURCE_DIR}/hd_textures/image/texture_image.cpp ${PROJECT_SOURCE_DIR}/common/checksum.cpp
      ${PROJECT_SOURCE_DIR}/common/paths.cpp ${PROJECT_SOURCE_DIR}/host/present/stb_image_impl.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=thread)
    foreach(symbol IN LISTS ARGN)
      target_link_options(${name} PRIVATE -Wl,--wrap=${symbol})
    endforeach()
    target_link_libraries(${name} PRIVATE PkgConfig::DUCK_TSAN_WEBP PkgConfig::DUCK_TSAN_XXHASH ZLIB::ZLIB
      Threads::Threads GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    # Any report fails the run.
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
  endfunction()
  duck_tsan_test(test_hd_textures_duck_worker_tsan duck_worker_test.cpp stb_load_spy.cpp stbi_load_from_memory)
  duck_tsan_test(test_hd_textures_duck_dump_tsan duck_dump_test.cpp fs_fault_spy.cpp open fwrite link)

  # The whole session, fed and asked from a render thread of the test's own.
  file(GLOB_RECURSE session_tsan_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/hd_textures/*.cpp)
  add_executable(test_hd_textures_session_threads_tsan ${CMAKE_CURRENT_LIST_DIR}/session_threads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_fixtures.cpp ${session_tsan_sources} ${PROJECT_SOURCE_DIR}/common/checksum.cpp
    ${PROJECT_SOURCE_DIR}/common/paths.cpp ${PROJECT_SOURCE_DIR}/host/present/stb_image_impl.cpp)
  target_include_directories(test_hd_textures_session_threads_tsan PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(test_hd_textures_session_threads_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(test_hd_textures_session_threads_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_hd_textures_session_threads_tsan PRIVATE PkgConfig::DUCK_TSAN_WEBP PkgConfig::DUCK_TSAN_XXHASH
    ZLIB::ZLIB Threads::Threads GTest::gtest GTest::gtest_main)
  add_test(NAME test_hd_textures_session_threads_tsan COMMAND test_hd_textures_session_threads_tsan)
  set_tests_properties(test_hd_textures_session_threads_tsan PROPERTIES TIMEOUT 600
                       ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
