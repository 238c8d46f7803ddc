# Guest programs: MIPS sources built with Debian's mipsel cross compiler into a PS-X EXE or a raw
# 512 KiB ROM, then translated by quenvar-codegen into a static library of generated units.
#
#   quenvar_guest_image(NAME KIND EXE|ROM SOURCES src... [LINKER_SCRIPT file] [FLAGS flag...])
#       -> ${NAME}.exe or ${NAME}.rom, ${NAME}.elf and ${NAME}.sym (defined symbols, as nm prints them) in the
#          current binary dir; target guest_image_${NAME}; variable ${NAME}_IMAGE = the image path.
#   quenvar_translate(LIBRARY STEM IMAGE path KIND EXE|ROM [SYMBOLS file] [SEEDS file] [IMAGE_DESC file]
#                     [PARTS n] [DEPENDS target...])
#       -> static library LIBRARY of ${STEM}_full.cpp and ${STEM}_dispatch.cpp, generated into
#          ${CMAKE_BINARY_DIR}/generated/${STEM} (never into the source tree), and LIBRARY_whole, the
#          same linked whole: the runtime reaches a dispatch unit only through weak references, so a
#          program that names none of its symbols itself must link LIBRARY_whole.
#
# QUENVAR_GUEST_TOOLCHAIN is FALSE when the cross compiler is missing; callers skip guest parts then.
include_guard(GLOBAL)

find_program(QUENVAR_MIPS_CC mipsel-linux-gnu-gcc)
find_program(QUENVAR_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(QUENVAR_MIPS_NM mipsel-linux-gnu-nm)
if(EXISTS "${QUENVAR_MIPS_CC}" AND EXISTS "${QUENVAR_MIPS_OBJCOPY}" AND EXISTS "${QUENVAR_MIPS_NM}")
  set(QUENVAR_GUEST_TOOLCHAIN TRUE CACHE INTERNAL "mipsel cross compiler present")
else()
  set(QUENVAR_GUEST_TOOLCHAIN FALSE CACHE INTERNAL "mipsel cross compiler present")
  message(STATUS "quenvar: mipsel cross compiler not found (scripts/setup installs it); "
                 "guest programs, the BIOS and their tests are skipped")
endif()

# Cache variables: the functions below are called from many directories.
set(QUENVAR_GUEST_DIR ${CMAKE_CURRENT_LIST_DIR}/guest CACHE INTERNAL "")
set(QUENVAR_GUEST_CFLAGS
  -march=r3000 -mno-abicalls -fno-pic -G0 -nostdlib -ffreestanding -msoft-float -fno-builtin
  -mno-check-zero-division -O2 -Wall -static -Wl,--build-id=none -Wl,--no-dynamic-linker CACHE INTERNAL "")

function(quenvar_guest_image name)
  cmake_parse_arguments(G "" "KIND;LINKER_SCRIPT" "SOURCES;FLAGS" ${ARGN})
  if(NOT G_KIND MATCHES "^(EXE|ROM)$")
    message(FATAL_ERROR "quenvar_guest_image(${name}): KIND must be EXE or ROM")
  endif()
  if(NOT G_LINKER_SCRIPT)
    if(G_KIND STREQUAL "ROM")
      message(FATAL_ERROR "quenvar_guest_image(${name}): a ROM needs its LINKER_SCRIPT")
    endif()
    set(G_LINKER_SCRIPT ${QUENVAR_GUEST_DIR}/exe.ld)
  endif()
  set(sources "")
  foreach(src IN LISTS G_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  string(TOLOWER ${G_KIND} ext)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(elf ${dir}/${name}.elf)
  set(image ${dir}/${name}.${ext})
  set(sym ${dir}/${name}.sym)
  if(G_KIND STREQUAL "ROM")
    set(objcopy_args -O binary)  # the linker script fills the ROM to 512 KiB
  else()
    set(objcopy_args -O binary)
  endif()
  # The headers the sources include are dependencies too (a depfile of every source's includes), so
  # a changed guest header rebuilds the image instead of leaving a stale one.
  add_custom_command(
    OUTPUT ${elf} ${image} ${sym}
    COMMAND ${QUENVAR_MIPS_CC} ${QUENVAR_GUEST_CFLAGS} ${G_FLAGS} -MM -MT ${elf} ${sources} > ${elf}.d
    COMMAND ${QUENVAR_MIPS_CC} ${QUENVAR_GUEST_CFLAGS} ${G_FLAGS} -T ${G_LINKER_SCRIPT} ${sources} -o ${elf}
    COMMAND ${QUENVAR_MIPS_OBJCOPY} ${objcopy_args} ${elf} ${image}
    COMMAND ${QUENVAR_MIPS_NM} --defined-only ${elf} > ${sym}
    DEPENDS ${sources} ${G_LINKER_SCRIPT}
    DEPFILE ${elf}.d
    COMMENT "Guest ${G_KIND} ${name}"
    VERBATIM)
  add_custom_target(guest_image_${name} DEPENDS ${image} ${sym})
  set(${name}_IMAGE ${image} PARENT_SCOPE)
  set(${name}_SYMBOLS ${sym} PARENT_SCOPE)
endfunction()

# The optimisation of translated units (the module is included once, so this is a function).
# With GCC: -O1 and the -O2 passes that the translated code's speed depends on (redundancy
# elimination of the record's loads and stores, the RTL clean-ups, block layout (with hot and cold
# parts for game code), store merging): two thirds of -O2's compile work at its speed. VRP, IPA,
# code hoisting, scheduling and tail merging are the rest of -O2; they cost a third of the work for
# no measurable speed. No variable tracking for code without debug info. Jump threading (the RTL
# pass and the dominator walk's) copies the straight-line credit and charge paths of a body many
# times over for no gain. The BIOS (KIND ROM) is built for size: the simple block layout, which
# copies no blocks, and no partial redundancy elimination on trees, which lengthens the bodies'
# straight runs. Together they take about 4 % off its code and add half a per cent to the demo's
# host instructions; game code, built for speed, would run about 4 % more of them. The BIOS also
# goes without points-to analysis and RTL dead store elimination, which leave its code byte for byte
# as it is, and without load motion in the RTL redundancy elimination (0.07 % more code, the same
# host instructions): 7 % off its compile time together. Leaving out the whole RTL redundancy
# elimination would take 11 % off, but its code would run 6 % more host instructions. The BIOS is
# not split into hot and cold parts: its code is 0.5 % smaller so (no far jumps between the parts),
# and runs the same host instructions. Nor does it turn branches into selects (phiopt) or sink
# statements into the branches that use them: 0.8 % off its code and 0.1 % off the host
# instructions of the demo's benchmark run, at the same compile time.
function(quenvar_generated_options out kind)
  if(kind STREQUAL "ROM")
    set(build_for -freorder-blocks-algorithm=simple -fno-tree-pta -fno-gcse-lm -fno-dse
        -fno-ssa-phiopt -fno-tree-sink)
  else()
    set(build_for -ftree-pre -freorder-blocks-algorithm=stc -freorder-blocks-and-partition)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(opts
        -O1 ${build_for} -fgcse -fstrict-aliasing -fcaller-saves -fexpensive-optimizations -fcse-follow-jumps -flra-remat
        -fpeephole2 -fcrossjumping
        -fstore-merging -foptimize-sibling-calls -ftree-switch-conversion -fhoist-adjacent-loads
        -fno-thread-jumps -fno-tree-dominator-opts -fno-var-tracking -fno-var-tracking-assignments
        # No red zone: the body's written-out helper call (guest_abi.h) pushes its return address. The
        # call is for helpers that keep every register, as GCC builds them (core/generated/rare.h).
        $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:-mno-red-zone>
        $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:-DQUENVAR_GENERATED_NO_RED_ZONE>)
  elseif(QUENVAR_SANITIZE)
    # Clang at -O2 spends over 15 CPU minutes on a kernel test program's unit that -O1 builds in one;
    # the sanitizer build (the one clang builds here) waits for dozens of such units.
    set(opts -O1)
  else()
    set(opts -O2)
  endif()
  # Sanitizer builds (scripts/test --sanitize): the translated units are left uninstrumented. Under
  # ASan and UBSan clang spent over 19 CPU minutes on the BIOS's unit at -O2 and over 13 at -O1
  # (neither had finished), 3.4 at -O0 (whose code then runs far slower in every machine test), and
  # 2.5 without them; the unit is built twice (with its finished twin) and every machine test waits
  # for it. The runtime those units call, and every test, stay under the sanitizers.
  if(QUENVAR_SANITIZE)
    list(APPEND opts -fno-sanitize=all)
  endif()
  set(${out} ${opts} PARENT_SCOPE)
endfunction()

# The sources a translation into `parts` units writes to `dir`: the first unit, the dispatch table and
# one more file per further unit.
function(quenvar_translated_sources out_var dir stem parts)
  set(sources ${dir}/${stem}_full.cpp ${dir}/${stem}_dispatch.cpp)
  if(parts GREATER 1)
    math(EXPR last "${parts} - 1")
    foreach(i RANGE 1 ${last})
      list(APPEND sources ${dir}/${stem}_full_p${i}.cpp)
    endforeach()
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

function(quenvar_translate library)
  cmake_parse_arguments(T "FINISHED_TOO" "STEM;IMAGE;KIND;SYMBOLS;SEEDS;IMAGE_DESC;PARTS" "DEPENDS" ${ARGN})
  if(NOT T_PARTS)
    set(T_PARTS 1)
  endif()
  if(NOT T_KIND MATCHES "^(EXE|ROM)$")
    message(FATAL_ERROR "quenvar_translate(${library}): KIND must be EXE or ROM")
  endif()
  string(TOLOWER ${T_KIND} kind)
  set(out ${CMAKE_BINARY_DIR}/generated/${T_STEM})
  set(args --${kind} ${T_IMAGE} --stem ${T_STEM} --out ${out})
  set(deps ${T_IMAGE} quenvar-codegen ${T_DEPENDS})
  foreach(opt SYMBOLS SEEDS IMAGE_DESC)
    if(T_${opt})
      string(TOLOWER ${opt} flag)
      string(REPLACE "_" "-" flag ${flag})
      list(APPEND args --${flag} ${T_${opt}})
      list(APPEND deps ${T_${opt}})
    endif()
  endforeach()
  # Big images compile in parallel: PARTS sources of translated functions besides the first.
  quenvar_translated_sources(sources ${out} ${T_STEM} ${T_PARTS})
  list(APPEND args --parts ${T_PARTS})
  add_custom_command(
    OUTPUT ${sources}
    COMMAND $<TARGET_FILE:quenvar-codegen> ${args}
    DEPENDS ${deps}
    COMMENT "Translating ${T_STEM}"
    VERBATIM)
  add_library(${library} STATIC ${sources})
  target_link_libraries(${library} PUBLIC quenvar_core)
  add_library(${library}_whole INTERFACE)
  target_link_libraries(${library}_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  # Translated code goes into the program itself, never into a shared object: position-dependent
  # code reaches the runtime's globals directly instead of through the GOT.
  set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  quenvar_generated_options(opt ${T_KIND})
  target_compile_options(${library} PRIVATE ${opt} -g0 -Wno-unused-label -Wno-unused-variable -Wno-address)
  # FINISHED_TOO: the same units once more as ${library}_finished, where every third block start,
  # line fetch, load and store takes its rare road, so that blocks run on the record outside the body
  # (psx_gen_finish) from every kind of site. A test run on them must see exactly what it sees on the
  # ordinary units.
  if(T_FINISHED_TOO)
    add_library(${library}_finished STATIC EXCLUDE_FROM_ALL ${sources})
    target_link_libraries(${library}_finished PUBLIC quenvar_core)
    set_target_properties(${library}_finished PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_definitions(${library}_finished PRIVATE QUENVAR_FINISH_OFTEN)
    target_compile_options(${library}_finished PRIVATE ${opt} -g0 -Wno-unused-label -Wno-unused-variable -Wno-address)
    add_library(${library}_finished_whole INTERFACE)
    target_link_libraries(${library}_finished_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}_finished>")
  endif()
endfunction()
