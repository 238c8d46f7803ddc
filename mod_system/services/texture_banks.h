// Texture banks: plugin-owned 16-bit images the OpenGL renderer draws instead of VRAM textures, named
// by a bank number carried in spare bytes of a texture packet built in a texture-packet arena.
#pragma once

#include <cstdint>

extern "C" {

typedef void (*ModTextureBankResolver)(unsigned bank, int* width, int* height);

int psx_mod_set_texture_bank_batching(int enabled);
int mod_texture_bank_batchable(int bank_selected, int mask_checking, int batch_mode);
void psx_mod_set_texture_bank_resolver(ModTextureBankResolver resolver);
// width 1..1024, height 1..512; a filled bank is never replaced (identical content is accepted).
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t* pixels);
// The bank's pixels, or null while it is empty (the resolver is asked once to fill it).
const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height);

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t len, uint32_t align);
uint32_t mod_texture_packet_bank(uint32_t source_addr, const uint32_t* words, int word_count);
// The "1PTH" trailer behind a texture packet: three perspective weights and three precise vertices.
int mod_texture_packet_precision(uint32_t source_addr, float* weights3, float* positions6);

}  // extern "C"
