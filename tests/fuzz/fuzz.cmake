# Fuzz targets, one per reader of outside input, built when the compiler has libFuzzer (clang; the
# sanitizer build uses it when installed). Each runs for a given time over its seed corpus, which the
# program's own writers make at build time:
#   build-asan/tests/fuzz/fuzz_<name> -max_total_time=<seconds> build-asan/tests/fuzz/corpus/<name> \
#       build-asan/tests/fuzz/seeds/<name>
# The sanitizer run includes a short run of each (the Fuzz.<name> tests).
if(NOT QUENVAR_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  return()
endif()
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] QUENVAR_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT QUENVAR_HAVE_LIBFUZZER)
  message(STATUS "libFuzzer not found: no fuzz targets")
  return()
endif()

# Coverage feedback from the readers themselves.
target_compile_options(quenvar_core PRIVATE -fsanitize=fuzzer-no-link)

set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
set(QUENVAR_FUZZ_SECONDS 10 CACHE STRING "Length of each fuzz target's run in the sanitizer suite")

add_executable(fuzz_make_seeds ${CMAKE_CURRENT_LIST_DIR}/make_seeds.cpp)
target_link_libraries(fuzz_make_seeds PRIVATE quenvar_mkdisc_lib quenvar_core)
# Whole machine-state snapshots need the machine the savestate tests boot (our translated BIOS).
set(fuzz_machine_targets)
if(TARGET quenvar_bios_units)
  set(fuzz_machine_targets boot_state)
  target_link_libraries(fuzz_make_seeds PRIVATE quenvar_test_machine)
  target_compile_definitions(fuzz_make_seeds PRIVATE QUENVAR_FUZZ_MACHINE=1)
endif()
add_custom_command(OUTPUT ${fuzz_dir}/seeds.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${fuzz_dir}/seeds
  COMMAND fuzz_make_seeds ${fuzz_dir}/seeds
  COMMAND ${CMAKE_COMMAND} -E touch ${fuzz_dir}/seeds.stamp
  DEPENDS fuzz_make_seeds
  COMMENT "Writing the fuzz seed corpus")
add_custom_target(fuzz_seeds ALL DEPENDS ${fuzz_dir}/seeds.stamp)

foreach(name toml cue chd iso9660 ps_exe gpu_snapshot dma_snapshot spu_snapshot spu_cd_snapshot cdrom_snapshot
             mdec_snapshot sio_snapshot mod_memory_snapshot debug_request guest_io ${fuzz_machine_targets}
             memcard_file sio_port mod_packages mod_archive)
  add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
  target_link_libraries(fuzz_${name} PRIVATE quenvar_core)
  if(name STREQUAL "cdrom_snapshot" OR name STREQUAL "guest_io")
    target_link_libraries(fuzz_${name} PRIVATE quenvar_mkdisc_lib)  # the disc it reads is built at start
  endif()
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${fuzz_dir})
  add_dependencies(fuzz_${name} fuzz_seeds)
  add_test(NAME Fuzz.${name}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzzer.sh $<TARGET_FILE:fuzz_${name}> ${fuzz_dir}/corpus/${name}
            ${fuzz_dir}/seeds/${name} ${QUENVAR_FUZZ_SECONDS} ${fuzz_dir}/crashes/${name})
  set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT 120)
endforeach()

# The debug request target's dictionary: every command name of the table and every argument key the
# handlers read, quoted as a request writes them. run_fuzzer.sh passes a <fuzzer>.dict beside a fuzzer.
file(READ ${PROJECT_SOURCE_DIR}/debug/commands/command_list.h command_list)
string(REGEX MATCHALL "X\\(\"[a-z0-9_]+\"" command_names "${command_list}")
file(GLOB_RECURSE handler_sources ${PROJECT_SOURCE_DIR}/debug/*.cpp)
set(argument_keys)
foreach(src IN LISTS handler_sources)
  file(READ ${src} handler_text)
  string(REGEX MATCHALL "\\(line, \"[a-z0-9_]+\"" keys "${handler_text}")
  list(APPEND argument_keys ${keys})
endforeach()
set(dict_text "# Written by tests/fuzz/fuzz.cmake from debug/commands/command_list.h and the handlers' argument keys.\n")
string(APPEND dict_text "\"{\\\"cmd\\\":\\\"\"\n\"\\\"id\\\":\"\n\"\\\":\\\"\"\n\"\\\",\\\"\"\n\"0x\"\n\"-1\"\n\"4294967296\"\n\"2147483647\"\n\"-2147483648\"\n\"9223372036854775807\"\n\"-9223372036854775808\"\n\"18446744073709551615\"\n\"99999999999999999999\"\n\"../\"\n\"/tmp/\"\n\"\\\\\"\n")
foreach(entry IN LISTS command_names)
  string(REGEX REPLACE "^X\\(\"([a-z0-9_]+)\"$" "\\1" word "${entry}")
  string(APPEND dict_text "\"\\\"${word}\\\"\"\n")
endforeach()
list(REMOVE_DUPLICATES argument_keys)
foreach(entry IN LISTS argument_keys)
  string(REGEX REPLACE "^\\(line, \"([a-z0-9_]+)\"$" "\\1" word "${entry}")
  string(APPEND dict_text "\"\\\"${word}\\\":\"\n")
endforeach()
file(WRITE ${fuzz_dir}/fuzz_debug_request.dict "${dict_text}")

if(TARGET fuzz_boot_state)
  target_link_libraries(fuzz_boot_state PRIVATE quenvar_test_machine)
endif()
