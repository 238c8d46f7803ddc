// Rewind: a raw snapshot every few frames into a snapshot ring with a thumbnail each, and a browser
// that seeks to one and loads it; loading drops every newer snapshot.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    REWIND_DEFAULT_INTERVAL = 15,
    REWIND_DEFAULT_FMV_INTERVAL = 4,
    REWIND_MAX_FMV_INTERVAL = 16,
    REWIND_MAX_ENV_INTERVAL = 60,
    REWIND_DEFAULT_DEPTH = 50,
    REWIND_MAX_DEPTH = 200,
    REWIND_MIN_ENV_DEPTH = 4,
    REWIND_REPEAT_FIRST_MS = 280,
    REWIND_REPEAT_NEXT_MS = 70,
    REWIND_SLIDE_MS = 180,
};

void psx_rewind_set_enabled(int flag);
void psx_rewind_set_interval(int frames);
void psx_rewind_set_depth(int count);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
uint32_t psx_rewind_snap_count(void);
int psx_rewind_title_blocked(void);
float psx_rewind_slide(void);
int psx_rewind_needs_present(void);
void psx_rewind_set_title_blocked(int flag);
void psx_rewind_note_frame(void);
int psx_rewind_toggle(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
void psx_rewind_move(int delta);
void psx_rewind_accept(void);
void psx_rewind_cancel(void);
int psx_rewind_present_tick(uint32_t now_ms);
// The browser's selection (0 = oldest) and the tick of each held thumbnail, for the panel.
int psx_rewind_selected(void);
uint32_t psx_rewind_tick_at(int index);
uint32_t psx_rewind_frame_counter(void);
// Whether rewind is wanted, configured and has its ring (the gamepad shortcut asks).
extern int32_t g_rewind_enabled;

}  // extern "C"

namespace savestate_detail {

uint32_t rewind_snap_interval(uint32_t frames);  // 30, else the nearest of 1, 4, 8, 12, 15; ties take the smaller
uint32_t rewind_snap_depth(uint32_t count);      // nearest of 50, 100, 150, 200; ties take the smaller

struct RewindPrefs {
    bool enabled_set = false, interval_set = false, depth_set = false;
    int enabled = 0, interval = 0, depth = 0;
};
struct RewindSettings {
    bool enabled;
    uint32_t interval, fmv_interval, depth;
};
// The settings in force from the preferences and the PSX_REWIND* variables (null = not set).
RewindSettings rewind_resolve(const RewindPrefs& prefs, const char* env_rewind, const char* env_interval,
                              const char* env_fmv, const char* env_depth);
// The 128x96 thumbnail of held snapshot `index` (0 = oldest), or null.
const uint32_t* rewind_thumb_at(int index);
// True once after anything the panel shows has changed.
bool rewind_take_panel_dirty();

// Whether a capture is due after `frames_since` frames (has_last false: none taken yet).
bool rewind_capture_due(bool has_last, uint32_t frames_since, uint32_t interval, uint32_t fmv_interval,
                        bool fmv_playing);

}  // namespace savestate_detail
