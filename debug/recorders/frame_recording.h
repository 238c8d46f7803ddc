// Per-frame recording for the debug server: a ten-minute frame history, a ring of the last 64
// displayed VRAM images, a fingerprint ring, and the capture mark that freezes them. A host calls
// debug_server_record_frame once per presented frame; nothing in the program does so yet.
#pragma once

#include <cstdint>

#include "gpu/gpu.h"

extern "C" {

constexpr uint32_t DEBUG_FRAME_HISTORY = 36000;
constexpr uint32_t DEBUG_DISPLAY_RING = 64;
constexpr uint32_t DEBUG_FP_RING = 32768;
constexpr uint32_t DEBUG_SNAPSHOT_WINDOWS = 4;
constexpr uint32_t DEBUG_SNAPSHOT_BYTES = 128;
constexpr uint64_t DEBUG_FP_SEED = 0x14650FB0739D0383ull;

struct FrameHistoryRecord {
    uint32_t frame;
    int32_t verify;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t sr, cause, epc;
    uint32_t i_stat, i_mask;
    int16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    char last_func[32];
    uint32_t snapshot_addrs[DEBUG_SNAPSHOT_WINDOWS];
    uint8_t snapshot[DEBUG_SNAPSHOT_WINDOWS][DEBUG_SNAPSHOT_BYTES];
};

struct DisplayRingEntry {
    uint32_t frame;
    uint8_t valid;
    GpuDisplayInfo info;
    uint16_t* pixels;  // 1024 x 512
};

struct FingerprintEntry {
    uint32_t frame;
    uint64_t words[9];  // wr, pc, wc, ws, mmio, mc, sp, sc, qc
    uint64_t cycle;
};

void debug_server_record_frame(void);
void debug_server_capture_mark(void);
void debug_server_note_savestate_loaded(void);
void debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);

// Readers and set-up for the commands, the freeze dump and the server's start-up.
int debug_frame_history_alloc(void);  // 1 when the history exists afterwards
FrameHistoryRecord* debug_frame_history(void);
uint64_t debug_history_count(void);
void debug_history_reset(void);
// The record of frame f, or none when f is outside the ring or its slot holds another frame.
const FrameHistoryRecord* debug_frame_find(uint64_t f, int* mismatch);
void debug_snapshot_set(unsigned slot, uint32_t addr);
uint32_t debug_snapshot_addr(unsigned slot);
int debug_snapshot_active(unsigned slot);
void debug_snapshots_clear(void);

const DisplayRingEntry* debug_display_ring(void);  // none before the image block exists
int debug_display_ring_started(void);
uint64_t debug_fp_total(void);
uint32_t debug_fp_head(void);
const FingerprintEntry* debug_fp_entry(uint32_t slot);
void debug_fp_reset(void);
void debug_fp_set_reset_on_load(int on);
int debug_fp_reset_on_load(void);
const uint64_t* debug_fp_words(void);

int debug_capture_frozen(void);
void debug_capture_release(void);
uint64_t debug_capture_mark_frame(void);
uint64_t debug_capture_mark_count(void);
const char* debug_capture_wide_path(void);
int debug_capture_wide_ok(void);

}  // extern "C"
