# The ring and present-queue tests once more under ThreadSanitizer: their sources and the tests only,
# so that every access they make is instrumented. Not in the AddressSanitizer build (the two do not mix).
include(CheckCXXSourceCompiles)
if(NOT QUENVAR_SANITIZE)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
  check_cxx_source_compiles("int main() { return 0; }" QUENVAR_HAVE_TSAN)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
if(QUENVAR_HAVE_TSAN AND NOT QUENVAR_SANITIZE)
  add_executable(test_render_gl_rt_ring_tsan ${CMAKE_CURRENT_LIST_DIR}/rt_ring_test.cpp
                                             ${PROJECT_SOURCE_DIR}/render_gl/threads/rt_ring.cpp)
  target_include_directories(test_render_gl_rt_ring_tsan PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(test_render_gl_rt_ring_tsan PRIVATE -fsanitize=thread -O1 -g)
  target_link_options(test_render_gl_rt_ring_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_render_gl_rt_ring_tsan PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME test_render_gl_rt_ring_tsan COMMAND test_render_gl_rt_ring_tsan)
  set_tests_properties(test_render_gl_rt_ring_tsan PROPERTIES TIMEOUT 600
                       ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
if(QUENVAR_HAVE_TSAN AND NOT QUENVAR_SANITIZE)
  add_executable(test_render_gl_pt_queue_tsan ${CMAKE_CURRENT_LIST_DIR}/pt_queue_test.cpp
                                              ${PROJECT_SOURCE_DIR}/render_gl/threads/pt_queue.cpp
                                              ${PROJECT_SOURCE_DIR}/render_gl/threads/rt_ring.cpp)
  target_include_directories(test_render_gl_pt_queue_tsan PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(test_render_gl_pt_queue_tsan PRIVATE -fsanitize=thread -O1 -g)
  target_link_options(test_render_gl_pt_queue_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_render_gl_pt_queue_tsan PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME test_render_gl_pt_queue_tsan COMMAND test_render_gl_pt_queue_tsan)
  set_tests_properties(test_render_gl_pt_queue_tsan PROPERTIES TIMEOUT 600
                       ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
