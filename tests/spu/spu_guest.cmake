# The SPU driven by a translated guest program: DMA upload and key-on.
include(QuenvarGuest)
if(QUENVAR_GUEST_TOOLCHAIN AND TARGET quenvar-codegen)
  quenvar_guest_image(spu_dma_voice KIND EXE SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/guest/spu_dma_voice.c)
  quenvar_translate(guest_spu_dma_voice STEM SpuDmaVoice IMAGE ${spu_dma_voice_IMAGE} KIND EXE
                    SYMBOLS ${spu_dma_voice_SYMBOLS} DEPENDS guest_image_spu_dma_voice)
  quenvar_add_test(test_spu_guest_voice ${CMAKE_CURRENT_LIST_DIR}/spu_guest_voice_host.cpp LIBS guest_spu_dma_voice)
  target_include_directories(test_spu_guest_voice PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/guest)
  target_compile_definitions(test_spu_guest_voice PRIVATE SPU_DMA_VOICE_EXE="${spu_dma_voice_IMAGE}"
                                                          SPU_DMA_VOICE_SYMBOLS="${spu_dma_voice_SYMBOLS}")
endif()
