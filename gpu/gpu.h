// The emulated GPU: GP0/GP1 ports, GPUSTAT/GPUREAD, VRAM, display scan-out and the VBlank tick.
#pragma once

#include <cstdint>

extern "C" {

enum { GPU_VRAM_WIDTH = 1024, GPU_VRAM_HEIGHT = 512, GPU_VRAM_BYTES = GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * 2 };

// Display scan-out description.
struct GpuDisplayInfo {
    int32_t x, y;          // display origin in VRAM
    int32_t width;         // visible width in pixels, at most 640
    int32_t height;        // visible height in output lines
    int32_t frame_height;  // output frame height (24-bit: 240/288, doubled when interlaced)
    int32_t pad_top;       // 24-bit only: output lines above the picture
    int32_t skip_top;      // 24-bit only: display-range lines skipped in VRAM
    int32_t y_offset;      // picture centre offset from the standard centre, in lines
    int32_t depth24;
    int32_t disabled;
};

// ---- set-up ----
void gpu_init(void);
void gpu_set_power_on_video_mode(int pal);
void gpu_reset_state(int clear_vram);
uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);

// ---- ports (word accesses routed by the I/O decode) ----
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
// Guest address of the next GP0 word (-1 when unknown); set by feeders that know it.
void gpu_set_gp0_source(uint32_t guest_addr);
// Words lying one after another in guest memory from `first_addr` on, taken as gpu_set_gp0_source
// and gpu_write_gp0 would take them one at a time, up to and including the first word that completes
// a command (or all `count`); returns how many were taken, at least 1 when `count` is not 0.
uint32_t gpu_write_gp0_run(const uint32_t* words, uint32_t count, uint32_t first_addr);
int gp0_command_word_count(uint8_t command);
int gpu_gp0_command_word_count(uint32_t command);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

// ---- display ----
void gpu_get_display_info(GpuDisplayInfo* out);
int gpu_display_is_depth24(void);
void gpu_get_crtc_debug(int* h_start, int* h_end, int* v_start, int* v_end, int* hres1, int* hres2);
int gpu_set_screen_kind(int kind);
void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                              uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);

// ---- 24-bit display ----
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_depth24_upload_span_reset(void);
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t count);
void gpu_depth24_present_row(const GpuDisplayInfo* info, int line, uint32_t* out, int count);
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int stride, int trailing);

// ---- VBlank and the presenter ----
typedef void (*GpuVblankCallback)(void);
void gpu_set_vblank_callback(GpuVblankCallback fn);
void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);

// ---- GP0 word ring (no ring behind it in this build) ----
void gpu_gp0_ring_set_frozen(int frozen);
uint32_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_dump_frame(uint32_t* out, uint32_t capacity);
uint32_t gpu_gp0_ring_max_words(void);
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);

}  // extern "C"
