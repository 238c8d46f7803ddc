// State shared by the GPU core's own files (ports, drawing, display, snapshot, diagnostics).
// Not for other modules: they use gpu/gpu.h.
#pragma once

#include <cstdint>

#include "gpu/gpu.h"

extern "C" {
// Nonzero when the triangle of vertices a, 1 and b exceeds the GPU's spans.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b);
// Nonzero when the box of the first n vertices lies wholly outside the (widened) drawing area.
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys, int n);
}

namespace gpu_core {

enum Gp0PortState : int32_t {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_POLYLINE_FLAT = 3,
    GP0_POLYLINE_SHADED = 4,
};

constexpr int kCmdBufWords = 16;
constexpr int kFatalTextBytes = 96;

// texture_disable: bit 0 is GPUSTAT bit 15, E1's bit 11 where GP1 09 allows it; bit 1 is that
// permission, kept in the same word so that the snapshot keeps its layout.
constexpr int32_t kTextureDisableAllowed = 2;

struct GpuRegs {
    // Drawing mode (E1)
    int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    int32_t dither_enabled, draw_to_display, texture_disable, reverse_flag;
    // Mask (E6), texture window (E2)
    int32_t set_mask_bit, check_mask_bit;
    int32_t texture_window_value;
    // Drawing area and offset (E3-E5)
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    // Display control (GP1)
    int32_t display_area_x, display_area_y;
    int32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled;
    int32_t irq1_flag, dma_direction;
    // Field
    int32_t lcf, interlace_field;
    // Read-back
    uint32_t gpuread_latch;
    int32_t vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    // GP0 assembly
    int32_t gp0_state;
    uint32_t gp0_cmd_buf[kCmdBufWords];
    int32_t gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
    uint16_t polyline_color;
    int32_t polyline_prev_x, polyline_prev_y;
    uint16_t polyline_prev_c;
    int32_t polyline_semi_trans, polyline_has_prev;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;
    int32_t gpustat_poll_count;
    // 24-bit display tracking
    int32_t d24_upload_x1, d24_present_hold, d24_present_skip, d24_prev_disp_h;
};

// Split-screen detection record (per frame and recent).
struct SplitTrace {
    uint8_t left_seen, right_seen;
    uint16_t display_w, display_h;
};

struct DrawOffsetStats {
    int32_t min_y, max_y, count;
};

struct GpuCounters {
    uint64_t gp0_write_count;
    uint32_t gp0_opcode_count[256];
    uint64_t nop, fill, draw, env, copy;
};

extern GpuRegs g;
extern uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
extern int32_t s_power_on_video_mode;
extern SplitTrace split_trace_this;
extern uint8_t split_recent_left_age, split_recent_right_age;
extern uint16_t split_recent_display_w, split_recent_display_h;
extern DrawOffsetStats doff_this, doff_last;
extern GpuCounters counters;
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;

constexpr int32_t kDoffMinInit = 0x7FFFFFFF;
constexpr int32_t kDoffMaxInit = -2147483647;  // 0x80000001

inline uint16_t color15(uint32_t word) {
    return (uint16_t)(((word >> 3) & 0x1F) | (((word >> 11) & 0x1F) << 5) | (((word >> 19) & 0x1F) << 10));
}

inline int32_t sext11(uint32_t v) { return (int32_t)((v & 0x7FF) ^ 0x400) - 0x400; }

// Reports an unknown or unimplemented command and stops; never returns.
[[noreturn]] void fatal_command(const char* fmt, uint32_t command, uint32_t word);

void parse_vertex(uint32_t word, int32_t* x, int32_t* y);
void gp0_execute_command();
void gp0_dispatch_command(uint8_t command);
void gp0_dispatch_draw(uint8_t command);
void gp0_commit_cpu_to_vram();
void split_trace_note_draw_area();
void reset_draw_stats();

// Diagnostics recording (gpu_diag.cpp)
void diag_upload_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void diag_upload_word(uint32_t word);
void diag_upload_close();
void diag_read_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void diag_read_value(uint32_t value, bool ended);
void diag_shaded_quad(const int32_t* xs, const int32_t* ys, const uint32_t* colors);
bool texture_correction_enabled();
// Perspective-texture correction counters: attempts, corrected, correction off, no source, no depth.
extern uint64_t s_texcorr[5];

// Precise-vertex and perspective hints for the next triangle (gpu_precision.cpp).
void prepare_precise_triangle(int w0, int w1, int w2, const int32_t* xs, const int32_t* ys);
void prepare_texture_triangle(int w0, int w1, int w2);
void texture_correction_sync_pgxp(bool on);

}  // namespace gpu_core
