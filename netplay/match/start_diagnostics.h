// Opt-in traces of the Start button along its path (PSX_START_BISECT*, PSX_START_CONSUMER), so an
// offline and an online run can be compared line by line. Each switch is on only for the exact value
// "1", read once; the lines go to standard error.
#pragma once

#include <cstdint>

extern "C" {

int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
// sdl, cap, deb, sio: negative "na", else 0/1.
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim);
int psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(uint32_t slot, uint32_t sim, uint16_t buttons);

}  // extern "C"

// Forgets every cached switch and counter (tests only).
void start_diagnostics_reset_for_test();
