// Which of the 512 VRAM rows changed since the last clear (for consumers that mirror VRAM).
// Tracking is off until switched on; while off, every query answers "all rows dirty".
#pragma once

#include <cstdint>

extern "C" {

// Read by VRAM writers before they mark a row.
extern int g_psx_vram_dirty_tracking;

int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int first, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

}  // extern "C"
