// Pieces of the bus shared by its own files (memory map, set-up, I/O decode); not for other modules.
#pragma once
#include <stdint.h>

// The isolated store itself: lockstep mark, instruction-cache tag write, scratchpad mirror bytes.
void bus_isolated_cache_write(uint32_t addr, uint32_t value, uint32_t size);
bool bus_sr_isolated();
uint8_t* bus_bios_rom();
uint8_t* bus_scratchpad();
// True when the loaded ROM is the image whose relocated kernel the store filters recognise.
bool bus_bios_is_known_relocating_image();
// Guest frames so far, for the watch records.
uint64_t bus_frame_count();

// The instruction-cache model's isolated-store entry.
extern "C" void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value);
