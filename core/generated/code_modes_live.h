// The mode word's inputs that come and go between two full reckonings (core/generated/code_modes.h) are kept
// as well, so that a body's read-back after a call that touched none of them is a few compares: the
// device service flag, a body's accumulator and depth, the interrupt lines, a running transfer and
// the SR the bus watches. Each writer of one calls psx_modes_live_changed, which moves the
// generation with a count of its own: where every move since the last full reckoning was a live one,
// the rare and steady bits stand and only the live part is reckoned again. SR and CAUSE, which guest
// code writes directly, are compared instead, and so is the idle detector's store tracking.
// tests/core/code_modes_test.cpp looks for writers that forget.
#pragma once
#include <cstdint>

extern "C" {
// Moves the generation and counts the move as a live one.
void psx_modes_live_changed(void);
// The live moves counted so far.
uint32_t psx_modes_live_count(void);
}
