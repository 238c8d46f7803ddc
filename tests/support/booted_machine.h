// The machine the program starts, for headless tests: our BIOS ROM on the bus, a fresh CPU record on
// it at the reset vector, every device reset, the software rasterizer drawing, and the translated BIOS
// active. Tests that need more (a pad, memory cards, a text image) set it up after the boot.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cpu_state.h"

// Boots the machine with `disc` in the drive (nullptr: an empty drive). False when the BIOS backend
// refuses the ROM.
bool boot_machine(CPUState& cpu, const char* disc = nullptr);

// Tells code tracking about the PS-X EXE (header and text) the booted disc runs, as a session does:
// its text window guards compiled code, and with `translated` its text as built is registered, so
// its translated code may run; without it all of it runs interpreted.
void guard_exe_text(const std::vector<uint8_t>& exe, bool translated);
