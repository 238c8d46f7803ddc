# The quenvar program itself, run as a child process on our BIOS without a disc (headless, and in a
# window under its own Xvfb).
if(TARGET quenvar AND DEFINED QUENVAR_BIOS_ROM)
  quenvar_add_test(test_host_program ${CMAKE_CURRENT_LIST_DIR}/program_cases.cpp WHOLE_SHARDS 4
                   ${CMAKE_CURRENT_LIST_DIR}/../cdrom/disc_fixture.cpp LIBS quenvar_mkdisc_lib)
  target_include_directories(test_host_program PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../cdrom)
  add_dependencies(test_host_program quenvar)
  target_compile_definitions(test_host_program PRIVATE QUENVAR_PROGRAM_PATH="$<TARGET_FILE:quenvar>"
                                                       QUENVAR_BIOS_ROM_PATH="${QUENVAR_BIOS_ROM}"
                                                       QUENVAR_CMAKE_COMMAND="${CMAKE_COMMAND}")
  if(DEFINED kernel_habits_IMAGE)
    target_compile_definitions(test_host_program PRIVATE KERNEL_HABITS_EXE="${kernel_habits_IMAGE}")
    add_dependencies(test_host_program guest_image_kernel_habits)
  endif()
  if(DEFINED port_habits_IMAGE)
    target_compile_definitions(test_host_program PRIVATE PORT_HABITS_EXE="${port_habits_IMAGE}")
    target_include_directories(test_host_program PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../guest)
    add_dependencies(test_host_program guest_image_port_habits)
  endif()
  # The kernel's guest programs (tests/bios/kernel.cmake), through --disc; the files program ends by
  # exit and leaves the screen to the shell, so it is not among them.
  set(kernel_programs "")
  foreach(family startup exceptions strings cd gpu card events devices unresolved memctrl autoack mdec)
    if(DEFINED kernel_${family}_IMAGE)
      string(APPEND kernel_programs "{\"${family}\", \"${kernel_${family}_IMAGE}\"},")
      add_dependencies(test_host_program guest_image_kernel_${family})
    endif()
  endforeach()
  if(DEFINED kernel_ttyin_IMAGE)
    target_compile_definitions(test_host_program PRIVATE KERNEL_TTYIN_EXE="${kernel_ttyin_IMAGE}")
    add_dependencies(test_host_program guest_image_kernel_ttyin)
  endif()
  if(kernel_programs)
    target_compile_definitions(test_host_program PRIVATE "QUENVAR_KERNEL_PROGRAMS=${kernel_programs}")
  endif()
  # The installed-run test installs the build: everything it installs must exist first.
  add_dependencies(test_host_program quenvar-codegen quenvar-mkdisc quenvar-mkmovie quenvar_bios_rom)
endif()
