# A player's game built into a program: game.toml -> quenvar-game-translate (the EXE from [game] exe or
# rom, else the BOOT file of the first disc's SYSTEM.CNF) -> the game's generated units -> a program.
#
#   quenvar_game_units(LIBRARY GAME_TOML path [STEM name] [PARTS n] [DEPENDS target...])
#       -> static library LIBRARY of the game's units (PARTS sources of translated functions, filled as
#          far as the game needs, so that one compile stays well under 1 GB), LIBRARY_whole, and the
#          target LIBRARY_translate that runs the first stage alone.
#   quenvar_game_program(NAME UNITS library)
#       -> the program NAME: the runtime, the built-in BIOS and that game.
include_guard(GLOBAL)
include(QuenvarGuest)

# Compiles of translated units at once: QUENVAR_GAME_JOBS when set (scripts/build-game -j), else one per
# core, no more than the memory holds at 1 GB each.
set(QUENVAR_GAME_JOBS "" CACHE STRING "translated units compiled at once (empty: from the cores and free memory)")
function(quenvar_generated_job_pool out)
  get_property(jobs GLOBAL PROPERTY QUENVAR_GENERATED_JOBS)
  if(NOT jobs)
    if(QUENVAR_GAME_JOBS MATCHES "^[1-9][0-9]*$")
      set(jobs ${QUENVAR_GAME_JOBS})
      set(why "as asked")
    else()
      if(QUENVAR_GAME_JOBS)
        message(WARNING "QUENVAR_GAME_JOBS=${QUENVAR_GAME_JOBS} is not a number above 0; ignored")
      endif()
      cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
      cmake_host_system_information(RESULT free_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
      math(EXPR jobs "${free_mb} / 1024")
      if(jobs GREATER cores)
        set(jobs ${cores})
      endif()
      if(jobs LESS 1)
        set(jobs 1)
      endif()
      set(why "${cores} cores, ${free_mb} MB free")
    endif()
    set_property(GLOBAL APPEND PROPERTY JOB_POOLS quenvar_generated=${jobs})
    set_property(GLOBAL PROPERTY QUENVAR_GENERATED_JOBS ${jobs})
    message(STATUS "quenvar: translated units compile ${jobs} at once (${why})")
  endif()
  set(${out} ${jobs} PARENT_SCOPE)
endfunction()

function(quenvar_game_units library)
  cmake_parse_arguments(G "" "GAME_TOML;STEM;PARTS" "DEPENDS" ${ARGN})
  if(NOT G_GAME_TOML)
    message(FATAL_ERROR "quenvar_game_units(${library}): GAME_TOML is required")
  endif()
  get_filename_component(toml ${G_GAME_TOML} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
  if(NOT G_STEM)
    set(G_STEM QuenvarGame)
  endif()
  if(NOT G_PARTS)
    set(G_PARTS 64)
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/${G_STEM})
  quenvar_translated_sources(sources ${out} ${G_STEM} ${G_PARTS})
  # The game's name (the window title) goes with the units; the count of units with code and the
  # compile stamps are for the progress lines, which start again at every translation.
  list(APPEND sources ${out}/${G_STEM}_title.cpp)
  add_custom_command(
    OUTPUT ${sources}
    BYPRODUCTS ${out}/${G_STEM}_units
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}/compiled
    COMMAND $<TARGET_FILE:quenvar-game-translate> ${toml} --stem ${G_STEM} --out ${out} --parts ${G_PARTS}
            --depfile ${out}/${G_STEM}.d
    DEPENDS quenvar-game-translate $<TARGET_FILE:quenvar-game-translate> ${toml} ${G_DEPENDS}
    DEPFILE ${out}/${G_STEM}.d
    COMMENT "Reading ${toml} and translating its game"
    VERBATIM)
  add_custom_target(${library}_translate DEPENDS ${sources})
  add_library(${library} STATIC ${sources})
  target_link_libraries(${library} PUBLIC quenvar_core)
  add_dependencies(${library} ${library}_translate)
  add_library(${library}_whole INTERFACE)
  target_link_libraries(${library}_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE OFF JOB_POOL_COMPILE quenvar_generated)
  quenvar_generated_options(opt EXE)
  target_compile_options(${library} PRIVATE ${opt} -g0 -Wno-unused-label -Wno-unused-variable -Wno-address)
  quenvar_generated_job_pool(jobs)
  # A line per tenth of the units with code: "compiling K/U units (P%)".
  set(launcher ${PROJECT_SOURCE_DIR}/cmake/unit_progress.sh ${out}/${G_STEM}_units ${out}/compiled)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  set_target_properties(${library} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
endfunction()

function(quenvar_game_program name)
  cmake_parse_arguments(P "" "UNITS" "" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/host/main.cpp)
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive quenvar_core -Wl,--no-whole-archive
                        quenvar_bios_units_whole ${P_UNITS}_whole)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# quenvar_game_install(PROGRAM [TOOLCHAIN dir]): what a game's build installs: its program in bin/, the
# BIOS image in share/quenvar/ (the installed program copies it into its runtime folder), and, for a
# build on an imported runtime, that runtime's overlay toolchain beside the program (a build of its
# own installs its own from tools/codegen).
function(quenvar_game_install program)
  cmake_parse_arguments(I "" "TOOLCHAIN" "" ${ARGN})
  if(NOT TARGET ${program})
    return()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION bin)
  if(QUENVAR_BIOS_ROM)
    install(FILES ${QUENVAR_BIOS_ROM} DESTINATION share/quenvar)
  endif()
  if(I_TOOLCHAIN)
    install(DIRECTORY ${I_TOOLCHAIN}/ DESTINATION bin/overlay_toolchain USE_SOURCE_PERMISSIONS)
  endif()
endfunction()
