// GPU register state, VRAM, reset and display scan-out (display description, 24-bit staging,
// displayed-pixel readers).
#include <cstdlib>
#include <cstring>

#include "gpu/dma/dma.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gr_backend.h"
#include "gpu/vram_dirty.h"
#include "gpu/widescreen_hooks.h"

namespace gpu_core {

// Holds the shared GPU registers and VRAM, puts them into their reset state, and turns the display
// registers into pixels for a presenter. gpu_get_display_info works out the visible rectangle from
// the register values, and the pixel and row readers then take that description together with
// VRAM. 15-bit pixels go through an optional colour table that is built on first use, while 24-bit
// rows are read as packed bytes. gpu_depth24_stage_scanout combines the row reader with the upload
// limit to fill a whole frame.
GpuRegs g;
uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
// Kept apart from g.video_mode because a reset sets that to 0; gpu_init puts this value back
// afterwards.
int32_t s_power_on_video_mode = 0;
SplitTrace split_trace_this;
// Ticks since each side was last seen, stopping at 255, which is also the starting value.
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
DrawOffsetStats doff_this = {kDoffMinInit, kDoffMaxInit, 0};
// Takes over doff_this at a vertical blank only if something was counted, so it keeps the latest
// non-empty statistics.
DrawOffsetStats doff_last = {kDoffMinInit, kDoffMaxInit, 0};
GpuCounters counters;
int32_t ws_fb_base[4];
int32_t ws_fb_n = 0;

namespace {
int s_screen_kind_cfg = 0;
ColorLut* s_screen_lut = nullptr;
// Separate from the pointer because a null table is also a valid finished result, which must not
// cause a rebuild for every pixel.
bool s_screen_lut_init = false;
}  // namespace

void reset_draw_stats() {
    doff_this = {kDoffMinInit, kDoffMaxInit, 0};
}

}  // namespace gpu_core

using namespace gpu_core;

namespace {

// The PSX_SCREEN environment variable overrides the configured kind when its name is recognised;
// an unknown name leaves the configured kind in force. Kind 0 needs no table.
void rebuild_screen_lut() {
    if (s_screen_lut) color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    s_screen_lut_init = true;
    int kind = s_screen_kind_cfg;
    if (const char* env = std::getenv("PSX_SCREEN")) {
        int k = kind;
        if (screen_kind_from_name(env, &k)) kind = k;
    }
    if (kind == 0) return;
    ColorLutParams p{kind, -1.0f, 0};
    s_screen_lut = color_lut_create(&p);
    // A table that changes nothing is dropped, so that pixels take the plain shift path.
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

// Rows wrap at 512, so a display that starts near the bottom of VRAM continues at the top.
inline const uint8_t* vram_row_bytes(const uint16_t* v, uint32_t row) {
    return reinterpret_cast<const uint8_t*>(v + (row & 511u) * GPU_VRAM_WIDTH);
}

}  // namespace

extern "C" {

// The bus, the I/O decode and the device service reach the GPU ports and the DMA controller only
// through weak references, which do not pull units out of the library. These strong references keep
// every unit of the GPU in a program that initialises it.
__attribute__((used)) const void* const gpu_linked_units[] = {
    (const void*)&gpu_write_gp0,    (const void*)&gpu_write_gp1,     (const void*)&gpu_read_gpustat,
    (const void*)&gpu_read_gpuread, (const void*)&gpu_vblank_tick,   (const void*)&gpu_snapshot_read,
    (const void*)&dma_init,         (const void*)&dma_advance,       (const void*)&dma_snapshot_read,
    (const void*)&dma_debug_get_state,
};

// With clear_vram 0 the pixels survive and only registers and renderer state are reset.
void gpu_reset_state(int clear_vram) {
    ws_gpu_reset_hook();
    if (clear_vram) {
        std::memset(vram, 0, sizeof(vram));
        // The memset writes VRAM directly, so the whole of it has to be reported as changed here.
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);

    g.gp0_state = GP0_IDLE;
    g.gp0_words_collected = g.gp0_words_needed = 0;
    std::memset(g.gp0_cmd_buf, 0, sizeof(g.gp0_cmd_buf));
    g.gp0_next_source_addr = g.gp0_cmd_source_addr = 0xFFFFFFFFu;
    g.polyline_color = 0;
    g.polyline_prev_x = g.polyline_prev_y = 0;
    g.polyline_prev_c = 0;
    g.polyline_semi_trans = g.polyline_has_prev = 0;
    g.vram_write_x = g.vram_write_y = g.vram_write_w = g.vram_write_h = 0;
    g.vram_write_col = g.vram_write_row = 0;
    g.vram_write_remaining = 0;
    g.vram_read_active = 0;
    g.vram_read_x = g.vram_read_y = g.vram_read_w = g.vram_read_h = 0;
    g.vram_read_col = g.vram_read_row = 0;

    g.texpage_x = g.texpage_y = g.semi_transparency = g.texpage_colors = 0;
    g.dither_enabled = g.draw_to_display = g.reverse_flag = 0;
    g.texture_disable &= kTextureDisableAllowed;  // a reset leaves GP1 09's permission
    g.set_mask_bit = g.check_mask_bit = 0;
    g.interlace_field = 0;
    gr_set_dither(0);
    g.draw_area_left = g.draw_area_top = g.draw_area_right = g.draw_area_bottom = 0;
    g.draw_offset_x = g.draw_offset_y = 0;
    g.texture_window_value = 0;

    split_trace_this = SplitTrace{};
    split_recent_left_age = split_recent_right_age = 255;
    split_recent_display_w = split_recent_display_h = 0;

    g.hres1 = g.hres2 = g.vres = 0;
    g.video_mode = 0;
    // Video timing keeps its own setting, so it is told whenever video_mode changes.
    gpu_nb::video_timing_set_pal(0);
    g.display_depth = 0;
    g.vertical_interlace = 0;
    g.display_disabled = 1;
    g.irq1_flag = 0;
    g.dma_direction = 0;
    g.lcf = 0;

    g.display_area_x = g.display_area_y = 0;
    g.h_display_x1 = 0x200;
    g.h_display_x2 = 0xC00;
    g.v_display_y1 = 16;
    g.v_display_y2 = 256;

    g.gpuread_latch = 0;
    g.gpustat_poll_count = 0;
    ws_gpu_reset_fmv_and_hold();

    g.d24_upload_x1 = g.d24_present_hold = g.d24_present_skip = g.d24_prev_disp_h = 0;
    // The backend's fresh state clips to the whole VRAM; it must clip to the registers' (empty) area,
    // as it does after a state load.
    gr_set_draw_area(g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom);
}

void gpu_init(void) {
    // Cleared before the reset, which would otherwise keep the permission bit from earlier use.
    g.texture_disable = 0;
    gpu_reset_state(1);
    g.video_mode = s_power_on_video_mode;
    gpu_nb::video_timing_set_pal(g.video_mode);
}

// Takes effect at once as well as at the next gpu_init. Any non-zero argument is stored as 1.
void gpu_set_power_on_video_mode(int pal) {
    s_power_on_video_mode = pal != 0;
    g.video_mode = s_power_on_video_mode;
    gpu_nb::video_timing_set_pal(g.video_mode);
}

uint16_t* gpu_get_vram(void) { return vram; }
uint16_t* gpu_get_vram_ptr(void) { return vram; }
uint32_t gpu_get_vram_bytes(void) { return GPU_VRAM_BYTES; }

void gpu_get_display_info(GpuDisplayInfo* out) {
    if (!out) return;
    out->x = g.display_area_x;
    out->y = g.display_area_y;
    out->depth24 = g.display_depth & 1;
    out->disabled = g.display_disabled;

    int clocks, nominal;
    // hres2 takes precedence, and hres1 is then ignored.
    if (g.hres2) {
        clocks = 7;
        nominal = 368;
    } else {
        static const int kClocks[4] = {10, 8, 5, 4};
        static const int kWidths[4] = {256, 320, 512, 640};
        clocks = kClocks[g.hres1 & 3];
        nominal = kWidths[g.hres1 & 3];
    }
    int width = nominal;
    const uint32_t hx1 = (uint32_t)g.h_display_x1, hx2 = (uint32_t)g.h_display_x2;
    if (hx2 > hx1) {
        // Converts clocks to pixels and rounds to the nearest multiple of 4. At 8 clocks per
        // pixel, a range of 2552 gives 319, then 321, then 320. Tiny ranges would round to 0, so
        // they become 4.
        width = (int)(((hx2 - hx1) / (uint32_t)clocks + 2) & ~3u);
        if (width == 0) width = 4;
    }
    out->width = width < 640 ? width : 640;

    const bool pal = g.video_mode != 0;
    int visible, frame, pad, skip, offset;
    const uint32_t vy1 = (uint32_t)g.v_display_y1, vy2 = (uint32_t)g.v_display_y2;
    // An empty or reversed vertical range falls back to a plain 240-line picture.
    if (vy2 <= vy1) {
        visible = 240;
        frame = 240;
        pad = skip = offset = 0;
    } else {
        // First visible line and end limit of the standard: 20 to 308 for PAL (288 lines), 16 to
        // 256 otherwise (240 lines).
        const int o = pal ? 20 : 16;
        const int limit = pal ? 308 : 256;
        frame = pal ? 288 : 240;
        const int y1 = g.v_display_y1, y2 = g.v_display_y2;
        const int start = y1 > o ? y1 : o;
        int end = y2 > o ? y2 : o;
        if (end > limit) end = limit;
        if (end <= start) {
            visible = pad = skip = offset = 0;
        } else {
            visible = end - start;
            pad = start - o;
            // Counts source lines that lie above the visible window. For a non-PAL range of 8 to
            // 248, start is 16, 232 lines are visible, pad is 0 and skip is 8.
            skip = o - y1 > 0 ? o - y1 : 0;
            // Twice the distance of the picture's centre from the nominal centre: a non-PAL range
            // of 32 to 256 gives 288 - 272 = 16, so an offset of 8 lines.
            const int16_t sum = (int16_t)(start + end - (pal ? 326 : 272));
            offset = (int16_t)(sum / 2);
        }
    }
    // The vertical registers count lines of a single field, so the tall mode doubles each count.
    // The offset is doubled separately at the end.
    if (g.vres) {
        visible *= 2;
        frame *= 2;
        pad *= 2;
        skip *= 2;
    }
    // In 15-bit mode the frame is just the visible lines. In 24-bit mode the frame keeps its
    // standard height and the picture is placed inside it with padding.
    if (!out->depth24) {
        out->height = visible < 512 ? visible : 512;
        out->frame_height = out->height;
        out->pad_top = out->skip_top = 0;
    } else {
        out->frame_height = frame;
        out->pad_top = pad < frame ? pad : frame;
        if (pad < frame) {
            // Limits the picture to what remains below the padding, so pad_top plus height does
            // not exceed frame_height.
            const int room = frame - out->pad_top;
            out->height = visible < room ? visible : room;
        } else {
            out->height = 0;
        }
        out->skip_top = skip;
    }
    out->y_offset = g.vres ? offset * 2 : offset;
}

int gpu_display_is_depth24(void) { return g.display_depth & 1; }

void gpu_get_crtc_debug(int* h_start, int* h_end, int* v_start, int* v_end, int* hres1, int* hres2) {
    if (h_start) *h_start = g.h_display_x1;
    if (h_end) *h_end = g.h_display_x2;
    if (v_start) *v_start = g.v_display_y1;
    if (v_end) *v_end = g.v_display_y2;
    if (hres1) *hres1 = g.hres1;
    if (hres2) *hres2 = g.hres2;
}

// Kinds outside 0 to 3 become 0. A change only marks the colour table as stale; the next 15-bit
// pixel read rebuilds it.
int gpu_set_screen_kind(int kind) {
    if (kind < 0 || kind > 3) kind = 0;
    if (kind != s_screen_kind_cfg) s_screen_lut_init = false;
    s_screen_kind_cfg = kind;
    return kind;
}

// Missing VRAM or description gives black, and each output pointer may be null.
void gpu_display_pixel_rgb_in(const uint16_t* v, const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* gr,
                              uint8_t* b) {
    uint8_t rr = 0, gg = 0, bb = 0;
    if (v && info) {
        if (info->depth24) {
            // Byte offset within the row: three bytes per pixel, but two per unit of info->x, so x
            // 10 with an origin of 4 gives 38. The limit of 2045 keeps all three bytes inside the
            // 2048-byte row; beyond it the pixel is black.
            const uint32_t d = 3u * (uint32_t)x + 2u * ((uint32_t)info->x & 0x3FF);
            if (d <= 2045) {
                const uint8_t* row = vram_row_bytes(v, (uint32_t)(y + info->y));
                rr = row[d];
                gg = row[d + 1];
                bb = row[d + 2];
            }
        } else {
            // Unlike the 24-bit path, 15-bit reads wrap at the right edge as well as at the
            // bottom.
            const uint32_t px = (uint32_t)(x + info->x) & 1023u;
            const uint32_t py = (uint32_t)(y + info->y) & 511u;
            const uint16_t p = v[py * GPU_VRAM_WIDTH + px];
            if (!s_screen_lut_init) rebuild_screen_lut();
            if (s_screen_lut) {
                color_lut_map555(s_screen_lut, p, &rr, &gg, &bb);
            } else {
                rr = (uint8_t)((p << 3) & 0xF8);
                gg = (uint8_t)((p >> 2) & 0xF8);
                bb = (uint8_t)((p >> 7) & 0xF8);
            }
        }
    }
    if (r) *r = rr;
    if (gr) *gr = gg;
    if (b) *b = bb;
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* gr, uint8_t* b) {
    gpu_display_pixel_rgb_in(vram, info, x, y, r, gr, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t r, gr, b;
    gpu_display_pixel_rgb_in(vram, info, x, y, &r, &gr, &b);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)gr << 8 | b;
}

// ---- 24-bit display ----

int gpu_depth24_present_hold_tick(void) { return g.d24_present_skip; }

void gpu_depth24_on_savestate_loaded(void) {
    g.d24_present_hold = 0;
    g.d24_present_skip = 0;
}

// With the span at 0, gpu_depth24_rgb_limit returns 0 for a non-zero count in 24-bit mode.
void gpu_depth24_upload_span_reset(void) { g.d24_upload_x1 = 0; }

// Number of whole 24-bit pixels from column x to the end of the uploaded span, at most count. With
// x 0 and a span end of 480 there are 960 bytes, so 320 pixels. Outside 24-bit mode count comes
// back unchanged.
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t count) {
    if (count == 0 || !(g.display_depth & 1)) return count;
    x &= 1023u;
    const uint32_t x1 = (uint32_t)g.d24_upload_x1;
    if (x >= x1) return 0;
    const uint32_t d = (x1 - x) * 2;
    if (d <= 3) return 0;
    const uint32_t n = d / 3;
    return n < count ? n : count;
}

void gpu_depth24_present_row(const GpuDisplayInfo* info, int line, uint32_t* out, int count) {
    if (!info || !out || count <= 0) return;
    const uint32_t b = ((uint32_t)info->x * 2) & 0x7FE;
    // Whole pixels left before the row ends: 682 from byte 0, and 1 from byte 2044. Byte 2046
    // needs its own case because the unsigned subtraction would wrap.
    const int n = (b == 2046) ? 0 : (int)((2045 - b) / 3 + 1);
    const uint8_t* row = vram_row_bytes(vram, (uint32_t)(line + info->y));
    const int k_end = n < count ? n : count;
    for (int k = 0; k < k_end; ++k) {
        const uint8_t* p = row + b + 3 * k;
        out[k] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    for (int k = k_end; k < count; ++k) out[k] = 0xFF000000u;
}

// The stride is in pixels, and out must hold stride times frame_height of them. Returns the number
// of picture rows written, not counting padding.
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int stride, int trailing) {
    if (!out || !info || stride <= 0 || info->frame_height <= 0) return 0;
    const size_t total = (size_t)stride * (size_t)info->frame_height;
    // Filling everything first leaves the padding and any rows below the picture black.
    for (size_t i = 0; i < total; ++i) out[i] = 0xFF000000u;
    if (info->pad_top >= info->frame_height) return 0;
    int rows = info->frame_height - info->pad_top;
    if (info->height < rows) rows = info->height;
    if (rows < 0) rows = 0;
    for (int i = 0; i < rows; ++i)
        gpu_depth24_present_row(info, info->skip_top + i, out + (size_t)(info->pad_top + i) * stride, stride);
    if (trailing > 0 && trailing < stride && stride > 7 && rows > 0) {
        const int h = (g.display_depth & 1) ? (int)gpu_depth24_rgb_limit((uint32_t)info->x, (uint32_t)stride) : stride;
        // Blanks the right edge from the end of the uploaded data, or from the last trailing
        // columns if that comes first. With stride 320 and trailing 8, a limit of 300 starts at
        // 300, while limits of 320 or 0 start at 312.
        const int start = (h > 0 && h < stride - trailing) ? h : stride - trailing;
        for (int i = 0; i < rows; ++i) {
            uint32_t* row = out + (size_t)(info->pad_top + i) * stride;
            for (int c = start; c < stride; ++c) row[c] = 0xFF000000u;
        }
    }
    return rows;
}

}  // extern "C"
