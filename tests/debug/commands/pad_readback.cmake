# Input injected through the debug server, read back by the translated guest pad driver of tests/sio,
# which is defined after this folder: the rule runs once the whole tests folder has been read.
function(quenvar_debug_pad_readback_test)
  if(TARGET guest_pad_guest)
    quenvar_add_test(test_debug_pad_readback ${PROJECT_SOURCE_DIR}/tests/debug/commands/pad_readback_cases.cpp LIBS guest_pad_guest)
    target_include_directories(test_debug_pad_readback PRIVATE ${PROJECT_SOURCE_DIR}/tests/guest)
    target_compile_definitions(test_debug_pad_readback PRIVATE PAD_GUEST_EXE="${pad_guest_IMAGE}"
                                                               PAD_GUEST_SYMBOLS="${pad_guest_SYMBOLS}")
  endif()
endfunction()
cmake_language(DEFER CALL quenvar_debug_pad_readback_test)
