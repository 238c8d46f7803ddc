// What the execution core calls in the geometry coprocessor (COP2): the register moves and commands
// the finisher of generated blocks replays, and the precise-geometry note of a stored register.
// gte/ defines them (gte/gte.h).
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

uint32_t gte_read_data(CPUState* cpu, uint32_t reg);                 // MFC2, and what SWC2 stores
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);                 // CFC2
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);    // MTC2, LWC2
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);    // CTC2
void gte_execute(CPUState* cpu, uint32_t command_word);
void gte_precision_store_word(uint32_t address, uint32_t reg, uint32_t ignored);

}  // extern "C"
