// Host services for plugins: guest calls, blocks into guest RAM, private SPU voices, SPU uploads and
// image loads into VRAM. Each refuses (returns 0) inside a host-output scope.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
// The call runs on a frozen guest clock unless it needs more than cycle_budget cycles (0: no
// budget); *charged is 1 when its cycles counted after all.
uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint64_t cycle_budget, int* charged);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint64_t cycle_budget,
                                              int* charged, uint64_t* cycles);

int psx_mod_dma_write_ram(uint32_t addr, const void* data, uint32_t len, int32_t log_tag);
int psx_mod_host_write_ram(uint32_t addr, const void* data, uint32_t len);

int psx_mod_spu_sample_bank(uint32_t bank, const uint8_t* data, uint32_t len);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode);
int psx_mod_spu_private_voice_stop(uint32_t mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
uint32_t psx_mod_spu_private_voice_active(void);
int psx_mod_spu_upload(uint32_t spu_addr, uint32_t ram_addr, uint32_t len, int stop_after);

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t ram_addr);

}  // extern "C"
