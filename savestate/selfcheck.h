// The determinism self-check: at intervals it snapshots the machine at a safe PC, records the pad
// input and device digests of the next frames, reloads the snapshot and re-runs those frames with the
// recorded input three times, comparing the digests frame by frame. Switched on by PSX_RB_SELFCHECK.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    SELFCHECK_FIRST_WINDOW = 900,
    SELFCHECK_ARM_FRAMES = 10,
    SELFCHECK_MAX_SPAN = 120,
    SELFCHECK_PAD_SLOTS = 8,
    SELFCHECK_PARTS_TEXT = 128,
};

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2, uint8_t axis3,
                            int type);
int psx_selfcheck_mash_override(uint16_t* out_word);
void psx_selfcheck_finish_frame(int busy);
void psx_selfcheck_flush_load(void);

}  // extern "C"

namespace savestate_detail {

struct SelfcheckSettings {
    uint32_t interval = 600, span = 32, prime = 1, mash_rate = 75, mash_seed = 12648430;
    bool fault = false, mash = false;
};
// The settings from the PSX_RB_SELFCHECK_* values (null = unset), each clamped to its range.
SelfcheckSettings selfcheck_settings(const char* interval, const char* span, const char* fault, const char* prime,
                                     const char* mash, const char* mash_rate, const char* mash_seed);
// Whether PSX_RB_SELFCHECK's value switches the check on.
bool selfcheck_switch_on(const char* value);
// Starts the check with these settings and the first window at `first_window` (PSX_RB_SELFCHECK
// itself is not read); false without the deterministic scheduler.
bool selfcheck_start(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const SelfcheckSettings& settings,
                     uint32_t first_window);
// Switches the check off and frees what it holds.
void selfcheck_stop();
// Windows passed and failed so far.
uint32_t selfcheck_windows_passed();
uint32_t selfcheck_windows_failed();

}  // namespace savestate_detail
