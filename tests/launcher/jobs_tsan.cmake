# The setup jobs again under ThreadSanitizer: the model and job sources compiled apart with
# -fsanitize=thread (the rest of the runtime is not needed), so a race between the worker and the
# window's thread, or a close that does not wait, fails the test.
include(CheckCXXSourceRuns)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=thread")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=thread")
check_cxx_source_runs("#include <thread>\nint main(){std::thread t([]{});t.join();return 0;}" QUENVAR_TSAN_RUNS)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QUENVAR_TSAN_RUNS AND NOT QUENVAR_SANITIZE)
  file(GLOB launcher_model_sources ${PROJECT_SOURCE_DIR}/launcher/model/*.cpp)
  list(FILTER launcher_model_sources EXCLUDE REGEX "launcher_players\\.cpp$")  # reaches the card files of sio/
  add_executable(test_launcher_jobs_tsan ${CMAKE_CURRENT_LIST_DIR}/jobs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/gates_test.cpp
    ${launcher_model_sources} ${PROJECT_SOURCE_DIR}/launcher/setup/launcher_jobs.cpp ${PROJECT_SOURCE_DIR}/common/checksum.cpp
    ${PROJECT_SOURCE_DIR}/launcher/bindings/ini_files.cpp ${PROJECT_SOURCE_DIR}/launcher/services/digests.cpp
    ${PROJECT_SOURCE_DIR}/launcher/services/rom_patch.cpp
    ${PROJECT_SOURCE_DIR}/config/safe_file.cpp ${PROJECT_SOURCE_DIR}/cdrom/disc/sha1.cpp)
  target_include_directories(test_launcher_jobs_tsan PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(test_launcher_jobs_tsan PRIVATE -fsanitize=thread)
  target_link_options(test_launcher_jobs_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_launcher_jobs_tsan PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME test_launcher_jobs_tsan COMMAND test_launcher_jobs_tsan)
  set_tests_properties(test_launcher_jobs_tsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66" TIMEOUT 300)
endif()
