// Guest cycle scale: a divisor (1..64) that makes every instruction and memory access charge 1/d of
// its cycles while device timing stays as it is, optionally only behind the mod gate and up to 8
// conditions on guest RAM checked once per VBlank. It derives the 16.16 factor the charges use.
#pragma once

#include <cstdint>

extern "C" {

constexpr uint32_t PSX_GCS_MAX_DIVISOR = 64;
constexpr uint32_t PSX_GCS_MAX_RAM_GATES = 8;

typedef uint32_t (*PsxGcsRamReader)(uint32_t addr, uint32_t size);

void psx_guest_cycle_scale_set(uint32_t divisor);
void psx_guest_cycle_scale_set_gated(int32_t gated);
void psx_guest_cycle_scale_gate_open(int32_t open);
void psx_mod_set_guest_cycle_scale_gate(int32_t open);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);
void psx_guest_cycle_scale_snapshot(uint32_t* frac, uint32_t* mod_gate_open, uint32_t* ram_gate_open);
void psx_guest_cycle_scale_restore(uint32_t frac, uint32_t mod_gate_open, uint32_t ram_gate_open);

}  // extern "C"
