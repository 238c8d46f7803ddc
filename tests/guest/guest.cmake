# Small guest programs, built by the cross compiler, translated by quenvar-codegen and run headless.
include(QuenvarGuest)

# A guest test program, and its twin (tests named Finished.*) on the same units translated
# FINISHED_TOO, where blocks often finish on the record: it must see exactly the same. LIBS are the
# translated libraries (their _finished forms go to the twin), OTHER the rest.
function(guest_test_twice name source)
  cmake_parse_arguments(G "" "" "LIBS;OTHER;DEFS" ${ARGN})
  foreach(variant IN ITEMS "" _finished)
    set(prefix "")
    if(variant)
      set(prefix "Finished.")
    endif()
    set(libs)
    foreach(lib IN LISTS G_LIBS)
      if(lib MATCHES "_whole$")
        string(REGEX REPLACE "_whole$" "${variant}_whole" lib ${lib})
      else()
        set(lib ${lib}${variant})
      endif()
      list(APPEND libs ${lib})
    endforeach()
    quenvar_add_test(${name}${variant} ${source} LIBS ${libs} ${G_OTHER} PREFIX "${prefix}")
    target_include_directories(${name}${variant} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    target_compile_definitions(${name}${variant} PRIVATE ${G_DEFS})
  endforeach()
endfunction()

# An assembly program NAME.S translated whole (and FINISHED_TOO) under STEM, and its host test
# NAME_host.cpp run on both: the test sees NAME_EXE, NAME_SYMBOLS and NAME_UNIT (the whole unit's
# source), NAME in capitals.
function(guest_translated_exe_test name stem)
  quenvar_guest_image(${name} KIND EXE SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.S)
  quenvar_translate(guest_${name} STEM ${stem} IMAGE ${${name}_IMAGE} KIND EXE
                    SYMBOLS ${${name}_SYMBOLS} DEPENDS guest_image_${name} FINISHED_TOO)
  string(TOUPPER ${name} macro)
  guest_test_twice(test_guest_${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}_host.cpp LIBS guest_${name}_whole
                   DEFS ${macro}_EXE="${${name}_IMAGE}" ${macro}_SYMBOLS="${${name}_SYMBOLS}"
                        ${macro}_UNIT="${CMAKE_BINARY_DIR}/generated/${stem}/${stem}_full.cpp")
endfunction()
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(cpu_cases KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpu_cases.S)
  quenvar_translate(guest_cpu_cases STEM CpuCases IMAGE ${cpu_cases_IMAGE} KIND EXE
                    SYMBOLS ${cpu_cases_SYMBOLS} DEPENDS guest_image_cpu_cases FINISHED_TOO)
  guest_test_twice(test_guest_cpu_cases ${CMAKE_CURRENT_LIST_DIR}/cpu_cases_host.cpp LIBS guest_cpu_cases
                   DEFS CPU_CASES_EXE="${cpu_cases_IMAGE}" CPU_CASES_SYMBOLS="${cpu_cases_SYMBOLS}")
endif()

if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(trap_rom KIND ROM LINKER_SCRIPT ${QUENVAR_GUEST_DIR}/rom.ld
                      SOURCES ${CMAKE_CURRENT_LIST_DIR}/trap_rom.S)
  quenvar_translate(guest_trap_rom STEM TrapRom IMAGE ${trap_rom_IMAGE} KIND ROM
                    SYMBOLS ${trap_rom_SYMBOLS} DEPENDS guest_image_trap_rom)
  quenvar_add_test(test_guest_bios_traps ${CMAKE_CURRENT_LIST_DIR}/bios_traps_host.cpp
                   LIBS guest_trap_rom_whole)
  target_compile_definitions(test_guest_bios_traps PRIVATE TRAP_ROM="${trap_rom_IMAGE}"
                             TRAP_ROM_UNIT="${CMAKE_BINARY_DIR}/generated/TrapRom/TrapRom_full.cpp")
endif()

if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(c_cases KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/c_cases_start.c ${CMAKE_CURRENT_LIST_DIR}/c_cases.c)
  quenvar_translate(guest_c_cases STEM CCases IMAGE ${c_cases_IMAGE} KIND EXE
                    SYMBOLS ${c_cases_SYMBOLS} DEPENDS guest_image_c_cases FINISHED_TOO)
  # The guest names its symbols after the game unit's; the native copy of the cases is renamed.
  add_library(c_cases_native STATIC ${CMAKE_CURRENT_LIST_DIR}/c_cases.c)
  guest_test_twice(test_guest_c_cases ${CMAKE_CURRENT_LIST_DIR}/c_cases_host.cpp LIBS guest_c_cases OTHER c_cases_native
                   DEFS C_CASES_EXE="${c_cases_IMAGE}" C_CASES_SYMBOLS="${c_cases_SYMBOLS}")
endif()

if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(irq_dma_run KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/irq_dma_run.c)
  quenvar_translate(guest_irq_dma_run STEM IrqDmaRun IMAGE ${irq_dma_run_IMAGE} KIND EXE
                    SYMBOLS ${irq_dma_run_SYMBOLS} DEPENDS guest_image_irq_dma_run FINISHED_TOO)
  guest_test_twice(test_guest_irq_dma_run ${CMAKE_CURRENT_LIST_DIR}/irq_dma_run_host.cpp LIBS guest_irq_dma_run_whole
                   DEFS IRQ_DMA_RUN_EXE="${irq_dma_run_IMAGE}" IRQ_DMA_RUN_SYMBOLS="${irq_dma_run_SYMBOLS}")
endif()

# Translated without symbols: the translator must find every function of these programs by itself.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(discover_cases KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/discover_cases_start.S
                      ${CMAKE_CURRENT_LIST_DIR}/discover_cases.c)
  quenvar_translate(guest_discover_cases STEM DiscoverCases IMAGE ${discover_cases_IMAGE} KIND EXE
                    DEPENDS guest_image_discover_cases)
  add_library(discover_cases_native STATIC ${CMAKE_CURRENT_LIST_DIR}/discover_cases.c)
  quenvar_add_test(test_guest_discover_cases ${CMAKE_CURRENT_LIST_DIR}/discover_cases_host.cpp
                   LIBS guest_discover_cases discover_cases_native)
  target_include_directories(test_guest_discover_cases PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_discover_cases PRIVATE DISCOVER_CASES_EXE="${discover_cases_IMAGE}"
                                                               DISCOVER_CASES_SYMBOLS="${discover_cases_SYMBOLS}")

  quenvar_translate(guest_c_cases_bare STEM CCasesBare IMAGE ${c_cases_IMAGE} KIND EXE DEPENDS guest_image_c_cases)
  quenvar_add_test(test_guest_c_cases_bare ${CMAKE_CURRENT_LIST_DIR}/c_cases_host.cpp
                   LIBS guest_c_cases_bare c_cases_native)
  target_include_directories(test_guest_c_cases_bare PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_c_cases_bare PRIVATE C_CASES_EXE="${c_cases_IMAGE}"
                                                             C_CASES_SYMBOLS="${c_cases_SYMBOLS}")
endif()

if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(cd_read KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_read.c)
  quenvar_translate(guest_cd_read STEM CdRead IMAGE ${cd_read_IMAGE} KIND EXE
                    SYMBOLS ${cd_read_SYMBOLS} DEPENDS guest_image_cd_read)
  quenvar_add_test(test_guest_cd_read ${CMAKE_CURRENT_LIST_DIR}/cd_read_host.cpp LIBS guest_cd_read quenvar_mkdisc_lib)
  target_include_directories(test_guest_cd_read PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_cd_read PRIVATE CD_READ_EXE="${cd_read_IMAGE}"
                                                        CD_READ_SYMBOLS="${cd_read_SYMBOLS}")

  # Waits that poll one device register each, run translated and interpreted.
  quenvar_guest_image(poll_loops KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/poll_loops.c)
  quenvar_translate(guest_poll_loops STEM PollLoops IMAGE ${poll_loops_IMAGE} KIND EXE
                    SYMBOLS ${poll_loops_SYMBOLS} DEPENDS guest_image_poll_loops)
  quenvar_add_test(test_guest_poll_loops ${CMAKE_CURRENT_LIST_DIR}/poll_loops_host.cpp LIBS guest_poll_loops)
  target_include_directories(test_guest_poll_loops PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_poll_loops PRIVATE POLL_LOOPS_EXE="${poll_loops_IMAGE}"
                                                           POLL_LOOPS_SYMBOLS="${poll_loops_SYMBOLS}")
endif()

# A PS-X EXE booted from a disc through our BIOS, run translated and wholly interpreted.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen AND TARGET quenvar_bios_units)
  quenvar_guest_image(draw_exe KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_exe.c)
  quenvar_translate(guest_draw_exe STEM DrawExe IMAGE ${draw_exe_IMAGE} KIND EXE
                    SYMBOLS ${draw_exe_SYMBOLS} DEPENDS guest_image_draw_exe)
  quenvar_add_test(test_guest_disc_boot ${CMAKE_CURRENT_LIST_DIR}/disc_boot_host.cpp
                   LIBS guest_draw_exe_whole quenvar_test_machine quenvar_mkdisc_lib)
  target_include_directories(test_guest_disc_boot PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_disc_boot PRIVATE DRAW_EXE="${draw_exe_IMAGE}")

  # Devices driven in the orders console programs use, booted from a disc both ways.
  quenvar_guest_image(device_order KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_order.c)
  quenvar_translate(guest_device_order STEM DeviceOrder IMAGE ${device_order_IMAGE} KIND EXE
                    SYMBOLS ${device_order_SYMBOLS} DEPENDS guest_image_device_order)
  quenvar_add_test(test_guest_device_order ${CMAKE_CURRENT_LIST_DIR}/device_order_host.cpp
                   LIBS guest_device_order_whole quenvar_test_machine quenvar_mkdisc_lib)
  target_include_directories(test_guest_device_order PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_device_order PRIVATE DEVICE_ORDER_EXE="${device_order_IMAGE}")
endif()

# The GPU, DMA and SPU ports driven as console programs drive them, booted from a disc both ways;
# translated without symbols, as a game's EXE is.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen AND TARGET quenvar_bios_units)
  quenvar_guest_image(port_habits KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/port_habits.c)
  quenvar_translate(guest_port_habits STEM PortHabits IMAGE ${port_habits_IMAGE} KIND EXE
                    DEPENDS guest_image_port_habits)
  quenvar_add_test(test_guest_port_habits ${CMAKE_CURRENT_LIST_DIR}/port_habits_host.cpp
                   LIBS guest_port_habits_whole quenvar_test_machine quenvar_mkdisc_lib)
  target_include_directories(test_guest_port_habits PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_port_habits PRIVATE PORT_HABITS_EXE="${port_habits_IMAGE}")
endif()

# A program written as console programs are, booted from a disc through our BIOS with its code
# translated; tests/host runs the same EXE interpreted through the program's --disc.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen AND TARGET quenvar_bios_units)
  quenvar_guest_image(kernel_habits KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel_habits.c)
  quenvar_translate(guest_kernel_habits STEM KernelHabits IMAGE ${kernel_habits_IMAGE} KIND EXE
                    SYMBOLS ${kernel_habits_SYMBOLS} DEPENDS guest_image_kernel_habits)
  quenvar_add_test(test_guest_kernel_habits ${CMAKE_CURRENT_LIST_DIR}/kernel_habits_host.cpp
                   LIBS guest_kernel_habits_whole quenvar_test_machine quenvar_mkdisc_lib)
  target_include_directories(test_guest_kernel_habits PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../bios)
  target_compile_definitions(test_guest_kernel_habits PRIVATE KERNEL_HABITS_EXE="${kernel_habits_IMAGE}")
endif()

# Runs of zero words inside functions, one call each in the unit.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  guest_translated_exe_test(zero_run ZeroRun)
endif()

# A loop that loses its instruction-cache lines on every pass.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  guest_translated_exe_test(icache_miss IcacheMiss)
endif()

# Tight loops in the shapes where their second copy in the unit could go wrong.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  guest_translated_exe_test(loop_copies LoopCopies)
endif()

# A program that uploads one texture and tiles the screen with it every frame; tests/host runs it
# through the program's --disc with a texture pack beside the disc.
if(QUENVAR_GUEST_TOOLCHAIN)
  quenvar_guest_image(textured_screen KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/textured_screen.c)
endif()

# A GTE scene culled at the screen edges, widened by the widescreen engine while interpreted.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar_bios_units)
  quenvar_guest_image(ws_scene KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_scene.c)
  quenvar_add_test(test_guest_ws_scene ${CMAKE_CURRENT_LIST_DIR}/ws_scene_host.cpp
                   LIBS quenvar_test_machine quenvar_mkdisc_lib)
  add_dependencies(test_guest_ws_scene guest_image_ws_scene)
  target_include_directories(test_guest_ws_scene PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(test_guest_ws_scene PRIVATE WS_SCENE_EXE="${ws_scene_IMAGE}"
                                                         WS_SCENE_SYMBOLS="${ws_scene_SYMBOLS}")
endif()

# A mesh turned by the GTE at 30 frames a second under a HUD sprite; tests/host runs it through the
# program's --game with the render thread and frame generation.
if(QUENVAR_GUEST_TOOLCHAIN)
  quenvar_guest_image(fg_scene KIND EXE SOURCES ${CMAKE_CURRENT_LIST_DIR}/fg_scene.c)
endif()

# Loops whose work crosses instruction-cache line starts, their lines missing or hitting.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  guest_translated_exe_test(line_starts LineStarts)
endif()

# Cache-flush loops running cached with the cache isolated, clearing their own lines' tags.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  guest_translated_exe_test(flush_lines FlushLines)
endif()

# Lines of code whose tag and valid bits the guest writes, then runs.
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  guest_translated_exe_test(tag_lines TagLines)
endif()
