// Guest memory for plugins and title code: reads and writes that respect the host-output scope, the
// two mod arenas (1 MiB at 0x9F000000, 8 MiB the GPU's DMA walk reaches at 0x80800000) and the GPU
// packet key shared by the bus, the GP0 path and the widescreen engine.
#pragma once

#include <cstdint>

extern "C" {

uint32_t psx_mod_read_byte(uint32_t addr);
uint32_t psx_mod_read_half(uint32_t addr);
uint32_t psx_mod_read_word(uint32_t addr);
void psx_mod_write_byte(uint32_t addr, uint32_t value);
void psx_mod_write_half(uint32_t addr, uint32_t value);
void psx_mod_write_word(uint32_t addr, uint32_t value);
// A word store into code: the translated code at the address is dropped too.
void psx_mod_write_code_word(uint32_t addr, uint32_t value);

// Side-effect-free reads of RAM, scratchpad and ROM (anything else reads 0): what a host-output
// hook sees of the guest.
uint32_t ho_peek_word(uint32_t addr);
uint32_t ho_peek_half(uint32_t addr);
uint32_t ho_peek_byte(uint32_t addr);
// 1 when the running plugin may not change the shared game (a host-output plugin during an
// own-view netplay session).
int mod_host_output_write_blocked(void);

// Bump allocators; 0 on failure (and, for the first two, inside a host-output scope).
uint32_t psx_mod_alloc_guest_memory(uint32_t len, uint32_t align);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t len, uint32_t align);
uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);

// Identity of a GPU packet address: 0x800000.. for a word of the used GPU-DMA arena, else the
// word's offset in RAM folded by the mirror mask.
uint32_t psx_gpu_packet_key(uint32_t addr);
// Where the linked-list walk reads a 24-bit DMA address: an arena offset above 0x800000 or a RAM
// offset.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);
// 1 when [addr, addr + len) lies in the used part of the GPU-DMA arena.
int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t len);

}  // extern "C"
