// GP1 display control, GPUSTAT and GPUREAD.
#include <cstdlib>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen_hooks.h"

using namespace gpu_core;

namespace {

// GP1 command words update the display fields of the shared record g, and the two read functions
// turn that record back into what the guest sees. gpu_write_gp1 selects a command from bits 24-29
// and hands the longer ones to helpers. gpu_read_gpuread returns the latch filled by the info
// commands, unless a VRAM read is open; then it takes two pixels per call and overwrites the latch
// with them. gpu_read_gpustat packs the fields into one word and also counts polls, which can
// raise an interrupt when the poll hack is on.
constexpr int kPollHackThreshold = 1000;
int s_pollhack = -1;  // -1 unread, 0 off, 1 on
uint64_t s_pollhack_raises = 0;

// Holds up to four distinct x positions, oldest first. A known x returns early without moving, so
// the order is that of first arrival. With 0, 320, 640, 704 stored, adding 512 leaves 320, 640,
// 704, 512.
void remember_frame_buffer(int32_t x) {
    for (int i = 0; i < ws_fb_n; ++i)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n < 4) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    for (int i = 0; i < 3; ++i) ws_fb_base[i] = ws_fb_base[i + 1];
    ws_fb_base[3] = x;
}

void gp1_display_enable(uint32_t word) {
    const int32_t off = (int32_t)(word & 1);
    // Only the change from on to off clears the margins. The test needs the old flag, so it must
    // run before the store below; a repeated "off" word clears nothing.
    if (off && !g.display_disabled && ws_clear_reveal_configured() && ws_mode == 2 && ws_fb_n > 0)
        for (int i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
    g.display_disabled = off;
}

void gp1_vertical_range(uint32_t word) {
    const int32_t y1 = (int32_t)(word & 0x3FF);
    const int32_t y2 = (int32_t)((word >> 10) & 0x3FF);
    // A reversed range counts as height 0, not as a negative one. For word 0x07040010, y1 is 16,
    // y2 is 256 and h is 240.
    const int32_t h = y2 >= y1 ? y2 - y1 : 0;
    // A stored height of 0 means that no range has been seen yet, so the first one never counts as
    // a change.
    if ((g.display_depth & 1) && g.d24_prev_disp_h != 0 && h != g.d24_prev_disp_h) {
        g.d24_upload_x1 = 0;
        g.d24_present_hold = 3;
    }
    g.v_display_y1 = y1;
    g.v_display_y2 = y2;
    // An empty range is not remembered: after 240, 0, 240 the last step compares equal and starts
    // no new hold.
    if (y2 > y1) g.d24_prev_disp_h = h;
}

void gp1_display_mode(uint32_t word) {
    g.hres1 = (int32_t)(word & 3);
    g.vres = (int32_t)((word >> 2) & 1);
    g.video_mode = (int32_t)((word >> 3) & 1);
    gpu_nb::video_timing_set_pal(g.video_mode);
    const int32_t depth = (int32_t)((word >> 4) & 1);
    // Compare before storing, or a depth change would never be noticed.
    if (depth != g.display_depth) g.d24_upload_x1 = 0;
    g.display_depth = depth;
    g.vertical_interlace = (int32_t)((word >> 5) & 1);
    // This field feeds GPUSTAT bit 13, so leaving interlace must not keep an old value there.
    if (!g.vertical_interlace) g.interlace_field = 0;
    g.hres2 = (int32_t)((word >> 6) & 1);
    g.reverse_flag = (int32_t)((word >> 7) & 1);
}

void gp1_info(uint32_t word) {
    switch (word & 0xF) {
        case 2: g.gpuread_latch = (uint32_t)g.texture_window_value; break;
        case 3: g.gpuread_latch = (uint32_t)(g.draw_area_top << 10 | g.draw_area_left); break;
        case 4: g.gpuread_latch = (uint32_t)(g.draw_area_bottom << 10 | g.draw_area_right); break;
        case 5:
            // Offsets can be negative, so each is cut to 11 bits; without the masks the sign bits
            // of x would overwrite y. Offsets of -1 and -1 give 0x3FFFFF.
            g.gpuread_latch = (((uint32_t)g.draw_offset_y << 11) & 0x3FF800u) | ((uint32_t)g.draw_offset_x & 0x7FFu);
            break;
        case 7: g.gpuread_latch = 2; break;
        case 8: g.gpuread_latch = 0; break;
        default: break;  // 0, 1, 6, 9-15 keep the latch
    }
}

// GP1 09: whether GP0 E1's bit 11 may disable textures; it takes effect at the next E1.
void allow_texture_disable(bool allowed) {
    // Bit 0 survives, so GPUSTAT bit 15 does not change here: a value of 1 becomes 3 when allowed
    // and returns to 1 when revoked.
    g.texture_disable = (g.texture_disable & 1) | (allowed ? kTextureDisableAllowed : 0);
}

bool pollhack_enabled() {
    // The environment is consulted once, at the first call; later changes to the variable have no
    // effect. Only the first character counts.
    if (s_pollhack < 0) {
        const char* v = std::getenv("PSX_POLLHACK_VBLANK");
        s_pollhack = (v && v[0] == '1') ? 1 : 0;
    }
    return s_pollhack == 1;
}

// Next pixel of the VRAM-to-CPU read; ends the read after its last pixel.
uint16_t read_next_pixel() {
    // Coordinates wrap at the VRAM edges: start x 1020 with column 6 reads x 2.
    const uint32_t x = ((uint32_t)g.vram_read_x + g.vram_read_col) & 1023u;
    const uint32_t y = ((uint32_t)g.vram_read_y + g.vram_read_row) & 511u;
    const uint16_t p = gr_vram_read((int)x, (int)y);
    // The counters step after the fetch, so once the last pixel is taken the row equals the
    // height, which is how gpu_read_gpuread detects the end.
    if (++g.vram_read_col >= g.vram_read_w) {
        g.vram_read_col = 0;
        ++g.vram_read_row;
    }
    return p;
}

// The GPU reads VRAM two pixels at a time: a read of an odd number of pixels ends with the pixel
// that follows its last one on the row.
uint16_t pixel_after_read() {
    // The counters have already moved past the rectangle here, so the position is worked out from
    // its origin and size. A 3 by 1 read at x 10 ends with pixel 12, and this returns pixel 13.
    const uint32_t x = ((uint32_t)g.vram_read_x + g.vram_read_w) & 1023u;
    const uint32_t y = ((uint32_t)g.vram_read_y + g.vram_read_h - 1) & 511u;
    return gr_vram_read((int)x, (int)y);
}

}  // namespace

extern "C" {

uint64_t gpu_pollhack_raise_count(void) { return s_pollhack_raises; }

void gpu_write_gp1(uint32_t word) {
    const uint32_t cmd = (word >> 24) & 0x3F;  // 40-FF mirror 00-3F
    switch (cmd) {
        case 0x00: gpu_reset_state(0); break;
        case 0x01:
            // The backend's upload is closed while gp0_state still says that one is open; the next
            // line loses that information.
            if (g.gp0_state == GP0_CPU_TO_VRAM) gr_vram_upload_set_open(0);
            g.gp0_state = GP0_IDLE;
            g.gp0_words_collected = g.gp0_words_needed = 0;
            g.vram_write_remaining = 0;
            break;
        case 0x02: g.irq1_flag = 0; break;
        case 0x03: gp1_display_enable(word); break;
        case 0x04: g.dma_direction = (int32_t)(word & 3); break;
        case 0x05:
            g.display_area_x = (int32_t)(word & 0x3FF);
            g.display_area_y = (int32_t)((word >> 10) & 0x1FF);
            // The positions gathered here are the ones whose margins gp1_display_enable clears
            // later.
            remember_frame_buffer(g.display_area_x);
            gpu_nb::timeline(gpu_nb::TL_DISP_START, g.display_area_x, g.display_area_y);
            break;
        case 0x06:
            g.h_display_x1 = (int32_t)(word & 0xFFF);
            g.h_display_x2 = (int32_t)((word >> 12) & 0xFFF);
            break;
        case 0x07: gp1_vertical_range(word); break;
        case 0x08: gp1_display_mode(word); break;
        case 0x09: allow_texture_disable((word & 1) != 0); break;
        case 0x20:  // the older GPU's form of 09
            // All 24 parameter bits must match; other values leave the permission as it was.
            if ((word & 0xFFFFFF) == 0x501) allow_texture_disable(true);
            if ((word & 0xFFFFFF) == 0x504) allow_texture_disable(false);
            break;
        default:
            if (cmd >= 0x10 && cmd <= 0x1F) gp1_info(word);
            break;  // 0A-0F and 21-3F do nothing
    }
}

uint32_t gpu_read_gpustat(void) {
    // The count restarts at the threshold even with the hack off, so the setting is looked up once
    // per thousand polls at most.
    if (++g.gpustat_poll_count >= kPollHackThreshold) {
        g.gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            ++s_pollhack_raises;
            // Flipped before the word is built, so this same read already reports the new bit 31
            // to a guest loop waiting for it to change.
            g.lcf ^= 1;
            gpu_nb::irq_raise(0, 0);
            gpu_nb::event_aux(10, 16, -1);
        }
    }
    uint32_t s = 0;
    s |= (uint32_t)g.texpage_x & 0xF;
    s |= ((uint32_t)g.texpage_y & 1) << 4;
    s |= ((uint32_t)g.semi_transparency & 3) << 5;
    s |= ((uint32_t)g.texpage_colors & 3) << 7;
    s |= ((uint32_t)g.dither_enabled & 1) << 9;
    s |= ((uint32_t)g.draw_to_display & 1) << 10;
    s |= ((uint32_t)g.set_mask_bit & 1) << 11;
    s |= ((uint32_t)g.check_mask_bit & 1) << 12;
    s |= ((uint32_t)g.interlace_field & 1) << 13;
    s |= ((uint32_t)g.reverse_flag & 1) << 14;
    // The mask matters: the permission in bit 1 would otherwise land in bit 16, which belongs to
    // hres2.
    s |= ((uint32_t)g.texture_disable & 1) << 15;
    s |= ((uint32_t)g.hres2 & 1) << 16;
    s |= ((uint32_t)g.hres1 & 3) << 17;
    s |= ((uint32_t)g.vres & 1) << 19;
    s |= ((uint32_t)g.video_mode & 1) << 20;
    s |= ((uint32_t)g.display_depth & 1) << 21;
    s |= ((uint32_t)g.vertical_interlace & 1) << 22;
    s |= ((uint32_t)g.display_disabled & 1) << 23;
    s |= ((uint32_t)g.irq1_flag & 1) << 24;
    const uint32_t dir = (uint32_t)g.dma_direction & 3;
    // The DMA request follows the direction: off, the FIFO's room and the ready-for-a-block bit (both
    // always 1 here), or, for VRAM to CPU, whether a read has data to send.
    const bool request = dir == 3 ? g.vram_read_active : dir != 0;
    s |= (request ? 1u : 0u) << 25;
    s |= 1u << 26;
    s |= (g.vram_read_active ? 1u : 0u) << 27;
    s |= 1u << 28;
    s |= dir << 29;
    s |= ((uint32_t)g.lcf & 1) << 31;
    return s;
}

uint32_t gpu_read_gpuread(void) {
    if (!g.vram_read_active) return g.gpuread_latch;
    uint32_t value = read_next_pixel();
    // The first pixel may be the last of the rectangle. Reading on with read_next_pixel would then
    // step outside it, so the upper half comes from pixel_after_read.
    bool ended = g.vram_read_row >= g.vram_read_h;
    if (!ended) {
        value |= (uint32_t)read_next_pixel() << 16;
        ended = g.vram_read_row >= g.vram_read_h;
    } else {
        value |= (uint32_t)pixel_after_read() << 16;
    }
    // From the next call on, reads return the latch, which repeats this last word.
    if (ended) g.vram_read_active = 0;
    diag_read_value(value, ended);
    g.gpuread_latch = value;
    return value;
}

}  // extern "C"
