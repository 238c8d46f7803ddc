# A built runtime shared by games' builds.
#
# A build of the whole tree (build/, after scripts/demo or scripts/test) writes
# QuenvarRuntimeTargets.cmake: its runtime library, the built-in BIOS's units and the game's
# translator, as targets another build can import (quenvar_export_runtime). A game's build with
# -DQUENVAR_RUNTIME=that folder (quenvar_import_runtime) then compiles only the game's translated units
# and links the program against that runtime: neither the demo's code nor anything else of that
# build goes into the program.
include_guard(GLOBAL)

set(QUENVAR_RUNTIME_EXPORTS quenvar_core quenvar_mips quenvar_bios_units quenvar-game-translate)

function(quenvar_export_runtime)
  foreach(target IN LISTS QUENVAR_RUNTIME_EXPORTS)
    if(NOT TARGET ${target})
      return()
    endif()
  endforeach()
  export(TARGETS ${QUENVAR_RUNTIME_EXPORTS} FILE ${CMAKE_BINARY_DIR}/QuenvarRuntimeTargets.cmake)
endfunction()

# Sets QUENVAR_BIOS_ROM and QUENVAR_OVERLAY_TOOLCHAIN to the runtime's and defines its targets. Refuses a
# runtime of another checkout and one whose library carries what a game's program must not (the title
# plugin) or that needs other link options (the sanitizers).
function(quenvar_import_runtime dir)
  get_filename_component(dir ${dir} ABSOLUTE)
  set(targets ${dir}/QuenvarRuntimeTargets.cmake)
  if(NOT EXISTS ${dir}/CMakeCache.txt OR NOT EXISTS ${targets})
    message(FATAL_ERROR "QUENVAR_RUNTIME: ${dir} holds no built runtime (no QuenvarRuntimeTargets.cmake); build "
                        "it first (scripts/demo) or leave QUENVAR_RUNTIME empty to build one here")
  endif()
  load_cache(${dir} READ_WITH_PREFIX rt_ CMAKE_HOME_DIRECTORY QUENVAR_BIOS_ROM QUENVAR_OVERLAY_TOOLCHAIN
             QUENVAR_SANITIZE QUENVAR_TITLE_PLUGIN)
  get_filename_component(theirs "${rt_CMAKE_HOME_DIRECTORY}" REALPATH)
  get_filename_component(ours "${PROJECT_SOURCE_DIR}" REALPATH)
  if(NOT theirs STREQUAL ours)
    message(FATAL_ERROR "QUENVAR_RUNTIME: ${dir} is a build of ${rt_CMAKE_HOME_DIRECTORY}, not of ${PROJECT_SOURCE_DIR}")
  endif()
  if(rt_QUENVAR_SANITIZE OR rt_QUENVAR_TITLE_PLUGIN)
    message(FATAL_ERROR "QUENVAR_RUNTIME: ${dir} is built with QUENVAR_SANITIZE or QUENVAR_TITLE_PLUGIN; a game's "
                        "program takes a plain runtime")
  endif()
  # What the runtime library links besides the toolkits the top level finds.
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
  pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
  include(${targets})
  add_library(quenvar_bios_units_whole INTERFACE)
  target_link_libraries(quenvar_bios_units_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,quenvar_bios_units>")
  # A program of the build tree finds its BIOS image and overlay toolchain beside itself.
  get_filename_component(rom_name ${rt_QUENVAR_BIOS_ROM} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${rom_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${rt_QUENVAR_BIOS_ROM} ${CMAKE_BINARY_DIR}/${rom_name}
    DEPENDS ${rt_QUENVAR_BIOS_ROM})
  add_custom_target(quenvar_bios_rom ALL DEPENDS ${CMAKE_BINARY_DIR}/${rom_name})
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/overlay_toolchain)
    file(CREATE_LINK ${rt_QUENVAR_OVERLAY_TOOLCHAIN} ${CMAKE_BINARY_DIR}/overlay_toolchain SYMBOLIC)
  endif()
  set(QUENVAR_BIOS_ROM ${rt_QUENVAR_BIOS_ROM} PARENT_SCOPE)
  set(QUENVAR_OVERLAY_TOOLCHAIN ${rt_QUENVAR_OVERLAY_TOOLCHAIN} PARENT_SCOPE)
  message(STATUS "quenvar: the game links against the runtime built in ${dir}")
endfunction()
