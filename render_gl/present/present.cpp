// Presenting the display area from the high-resolution VRAM surface, the skip test over the
// present-dirty blocks and the present probes.
#include <SDL.h>

#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "render_gl/scale/dynres_internal.h"
#include "render_gl/gl_host_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/stereo.h"
#include "render_gl/passes/interp.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/wide/wide.h"
#include "render_gl/post/post_fx.h"

extern "C" {
// Shows a rectangle of the high-resolution VRAM surface, or a wide surface, in the window, and
// leaves the last picture standing when nothing in it has changed. Both present entry points first
// record the call for the render thread where that applies, then flush queued batches and uploads,
// offer the frame to blending, try to skip, and otherwise draw and swap. The skip rests on shared
// state: the last rectangle and path, a countdown of forced presents and one bit per 16 by 16
// block of VRAM. The drawn and blended routes read the block bits first, then clear them and store
// their rectangle for the next call to compare.
int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_clearx = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;
}

namespace glr {

namespace {

int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
// The presented rectangle relative to the display area's origin; gl_renderer_present_vram sets it,
// the wide present leaves it as it was.
int s_present_crop_dx = 0, s_present_crop_dy = 0, s_present_crop_w = 0, s_present_crop_h = 0;
int32_t s_bdg_applied = 0, s_bdg_prims = 0;

// Tests the 16 by 16 blocks the rectangle touches, one 64-bit word per block row. The rectangle is
// clipped to VRAM first, and one that is empty after that counts as unchanged.
bool rect_has_dirty(int x, int y, int w, int h) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > VRAM_W ? VRAM_W : x + w, y1 = y + h > VRAM_H ? VRAM_H : y + h;
    if (x1 <= x0 || y1 <= y0) return false;
    const int c0 = x0 / 16, c1 = (x1 - 1) / 16;
    // The first factor keeps bits 0 to c1, the second bits c0 to 63. For x = 320 and w = 320 that
    // is c0 = 20 and c1 = 639 / 16 = 39, so bits 20 to 39 remain.
    const uint64_t cols = (~0ull >> (63 - c1)) & (~0ull << c0);
    for (int r = y0 / 16; r <= (y1 - 1) / 16; ++r)
        if (s_present_dirty[r] & cols) return true;
    return false;
}

// Runs once per present on the skipped, blended, stereo and drawn routes alike, so the published
// values and the counters restarted here always belong to one present.
void present_bookkeeping(void) {
    g_bdg_applied = s_bdg_applied;
    g_bdg_prims = s_bdg_prims;
    g_bdg_clearx = -999999;
    g_bdg_cur = wide_current() ? 1 : 0;
    g_bdg_base = g_wide_cur_base;
    g_bdg_w = g_wide_w;
    g_bdg_off = g_wide_off;
    s_bdg_applied = s_bdg_prims = 0;
    if (s_depth_used) depth_request_clear(4);
}

// On the render thread the OSD's request travels with the recorded present.
bool osd_needs_present(void) { return s_rth_ov.active ? s_rth_ov.osd_needs != 0 : host_osd_needs_present(); }

// Any present-dirty block in the rows [y, y + h), all columns.
bool rows_dirty(int y, int h) {
    const int r0 = (y < 0 ? 0 : y) / 16, end = y + h > VRAM_H ? VRAM_H : y + h;
    // The test on end is needed because integer division rounds towards zero: with end = 0, (end -
    // 1) / 16 is 0, and block row 0 would be looked at for an empty range.
    for (int r = r0; r <= (end - 1) / 16 && end > 0; ++r)
        if (s_present_dirty[r]) return true;
    return false;
}

// True when the window already shows this picture: same rectangle, last swap on path 0 (a VRAM
// present), no changed block, no forced present left, no request from the OSD and a cadence that
// does not need the swap. The block scan runs only after the cheaper comparisons have passed.
bool may_skip(int x, int y, int w, int h) {
    return s_force_present_remaining <= 0 && s_last_present_path == 0 && x == s_last_dx && y == s_last_dy &&
           w == s_last_dw && h == s_last_dh && !rect_has_dirty(x, y, w, h) && !osd_needs_present() &&
           !psx_present_vsync_owns_cadence();
}

// Blending takes a VRAM-surface present over: the frame goes into its history and one interval of
// blended frames is shown. False when the present must be drawn as usual.
bool blended_vram_present(int x, int y, int w, int h, int smooth, int force_4_3, int origin_x, int origin_y) {
    GLuint fb = s_hr_fbo, tex = s_hr_tex;
    int sx = x;
    float tw = (float)VRAM_W, th = (float)VRAM_H;
    const HiwTile* tile = s_hiw ? hiw_ensure(x, x + w) : nullptr;
    if (tile) {
        fb = tile->fbo, tex = tile->tex;
        // A tile has its own texture starting at x0, so the source column is counted from there; y
        // needs no change.
        sx = x - tile->x0;
        tw = (float)(tile->x1 - tile->x0);
    } else if (s_hr_scale > 0 && s_hr_alloc > s_hr_scale) {
        // When the surface is allocated larger than the level in use, VRAM fills just part of the
        // texture. The size used to normalise coordinates grows to match: allocated at 4 and used
        // at 2, tw becomes twice VRAM_W, and VRAM's right edge falls at 0.5.
        tw *= (float)s_hr_alloc / (float)s_hr_scale;
        th *= (float)s_hr_alloc / (float)s_hr_scale;
    }
    if (!interp_capture(fb, sx, y, w, h, smooth, force_4_3, 0, origin_x, origin_y, rect_has_dirty(x, y, w, h) ? 1 : 0))
        return false;
    hold_capture_native_fbo(fb, sx, y, w, h, force_4_3, smooth);
    // The interval's first blended present rebuilds the bloom mask from this frame's surface.
    if (postfx_wanted()) postfx_note_source(fb, tex, sx, y, w, h, (int)tw, (int)th);
    present_bookkeeping();
    // The blocks are cleared after interp_capture has been given their state; clearing them
    // earlier would report every frame as unchanged.
    present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
    s_last_dx = x, s_last_dy = y, s_last_dw = w, s_last_dh = h;
    interp_present_source_interval();
    return true;
}

// Skipped presents do not come here. The forced countdown loses nothing by that, since a skip
// needs it to be at zero already.
void after_swap(int path) {
    ++s_probe_swap;
    if (s_force_present_remaining > 0) --s_force_present_remaining;
    s_last_present_path = path;
}

}  // namespace

void present_crop_get(int* dx, int* dy, int* w, int* h) {
    *dx = s_present_crop_dx, *dy = s_present_crop_dy, *w = s_present_crop_w, *h = s_present_crop_h;
}

// The tail every swapping present shares: record, hold, latency marks around the swap.
void present_swap_tail(int path, int sx, int sy, int sw, int sh, const PictureRect& pic) {
    pres_record(path, sx, sy, sw, sh, pic.x, pic.y, pic.w, pic.h);
    // The capture comes before gl_swap_with_osd, which draws the overlays into the same window and
    // then swaps it.
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    after_swap(path);
}

// For swaps made outside the two presents here. A path other than 0 or 1 makes both skip tests
// fail, so the next present draws again.
void present_note_other_path(int path) { after_swap(path); }

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3) {
    if (rth_elsewhere()) {
        const int args[6] = {x, y, w, h, smooth, force_4_3};
        // A recorded present is finished for this caller. If it could not be recorded, the context
        // is acquired and the present runs here.
        if (rth_record_mode() && rth_record_present(RTH_PRESENT_VRAM, 6, args)) return;
        gl_rth_acquire("present_vram");
    }
    const DynPresentTail dyn_tail;  // a pending internal-scale step runs when this present ends
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Stored before the context check, so the crop follows the latest request even when nothing
    // can be drawn.
    s_present_crop_dx = x - info.x;
    s_present_crop_dy = y - info.y;
    s_present_crop_w = w;
    s_present_crop_h = h;
    if (!s_ctx || s_raster_ok != 1) return;
    // Queued drawing and pending CPU writes have to reach the surface before any route below
    // samples it.
    flush_batches(0, 0);
    flush_cpu_upload();
    if (stereo_pair_shown(x, y, w, h)) {  // a fresh stereo pair of this rectangle, side by side
        present_bookkeeping();
        stereo_present_pair();
        present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
        return;
    }
    // Blending is asked before the skip test: with it on, an unchanged frame still enters the
    // history, marked as not dirty, instead of being dropped.
    if (interp_enabled() && blended_vram_present(x, y, w, h, smooth, force_4_3, info.x, info.y)) return;
    if (may_skip(x, y, w, h)) {
        ++s_probe_skip;
        // In these timeline notes 7 stands for a skip and 6 for a drawn present, with 2 for the
        // VRAM path and 1 for the wide one. The origin is packed in one value: x = 320, y = 240
        // gives 320 + 240 * 65536 = 15728960.
        gpu_timeline_note(7, 2, x | y << 16);
        present_bookkeeping();
        return;
    }
    present_bookkeeping();
    int W = 0, H = 0;
    window_size(&W, &H);
    const PictureRect pic = picture_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, s_integer_scale);
    // In window mode the tile that holds the display; without one the full surface at its own scale.
    GLuint src_tex = s_hr_tex;
    int src_x = x, scale = s_hr_scale;
    float tw = (float)VRAM_W, th = (float)VRAM_H;
    const HiwTile* tile = nullptr;
    if (s_hiw) {
        tile = hiw_ensure(x, x + w);
        // The range is remembered whether or not a tile was found for it.
        s_hiw_last_x0 = x;
        s_hiw_last_x1 = x + w;
    }
    if (tile) {
        src_tex = tile->tex;
        src_x = x - tile->x0;
        scale = s_out_scale;
        tw = (float)(tile->x1 - tile->x0);
    } else if (s_hr_scale > 0 && s_hr_alloc > s_hr_scale) {
        tw *= (float)s_hr_alloc / (float)s_hr_scale;
        th *= (float)s_hr_alloc / (float)s_hr_scale;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Scissoring also limits glClear, so a rectangle left over from drawing would keep the borders
    // from being cleared.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    // Clearing is needed only when the picture leaves borders. A 4:3 picture in a 1920x1080 window
    // is 1440 wide at x = 240 and leaves 240 columns on both sides.
    if (!(pic.x == 0 && pic.y == 0 && pic.w == W && pic.h == H)) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The bezel fills the whole window, so it has to be drawn before the picture, which then
    // covers its middle.
    present_bezel(W, H, pic.x, pic.y, pic.w, pic.h);
    present_target_quad(src_tex, src_x, y, w, h, smooth, tw, th, pic.x, pic.y, pic.w, pic.h, 1, 1, scale);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (postfx_wanted()) {
        // The source is what was just presented: the display's window tile, or the whole surface.
        if (tile) postfx_note_source(tile->fbo, tile->tex, src_x, y, w, h, (int)tw, (int)th);
        else postfx_note_source(s_hr_fbo, s_hr_tex, x, y, w, h, (int)tw, (int)th);
        postfx_present(1, 1, pic.x, pic.y, pic.w, pic.h);
    }
    gpu_timeline_note(6, 2, x | y << 16);
    // The window holds the surface's rectangle alone: the hold can draw it again while that is unchanged.
    if (!tile && !postfx_wanted())
        hold_defer_next(HoldRecipe{src_tex, s_hr_fbo, src_x, y, w, h, smooth, tw, th, scale, W, H, pic, x, y,
                                   x + w - 1, y + h - 1});
    present_swap_tail(0, x, y, w, h, pic);
    present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
    coh_add(COH_PRESENT, x, y, x + w - 1, y + h - 1);
}

// Returns 1 when the frame was shown, skipped or recorded, and 0 when there is no wide surface for
// it and nothing was shown. Here x is the key that selects the surface; sampling starts at column
// 0.
int gl_renderer_present_wide_fbo(int x, int y, int h, int smooth) {
    if (rth_elsewhere()) {
        const int args[4] = {x, y, h, smooth};
        if (rth_record_mode()) {
            // Only a base the recorded configuration has a surface for.
            bool known = false;
            // The caller needs the answer now, before the recorded present is replayed, so it is
            // taken from the recorded configuration and not from the slots.
            for (int b : s_rthm.base) known = known || (s_rthm.wide_w > 0 && b == x);
            if (!known) return 0;
            if (rth_record_present(RTH_PRESENT_WIDE, 4, args)) return 1;
        }
        gl_rth_acquire("present_wide_fbo");
    }
    const DynPresentTail dyn_tail;
    if (!s_ctx || s_raster_ok != 1 || g_wide_w <= 0) return 0;
    const WideSlot* slot = wide_slot_for_base(x);
    if (!slot) return 0;
    flush_batches(0, 0);
    flush_cpu_upload();
    const int W = g_wide_w;
    if (interp_enabled()) {
        wide_blit_center(slot->fbo, x);
        // Whole block rows are tested because x names a surface here and the picture is g_wide_w
        // wide, so its columns do not match a range of VRAM blocks.
        if (interp_capture(slot->fbo, 0, y, W, h, smooth, 0, 1, x, y, rows_dirty(y, h) ? 1 : 0)) {
            hold_capture_native_fbo(slot->fbo, 0, y, W, h, 0, smooth);
            const float fw = (s_out_scale > 0 && slot->alloc_scale > s_out_scale)
                                 ? (float)slot->alloc_scale / (float)s_out_scale
                                 : 1.0f;
            if (postfx_wanted())
                postfx_note_source(slot->fbo, slot->tex, 0, y, W, h, (int)((float)W * fw), (int)((float)VRAM_H * fw));
            present_bookkeeping();
            present_dirty_rect(0, y, VRAM_W - 1, y + h - 1, 0);
            s_last_dx = x, s_last_dy = y, s_last_dw = W, s_last_dh = h;
            interp_present_source_interval();
            return 1;
        }
    }
    // The same test as may_skip, but for path 1 and over whole rows.
    if (s_force_present_remaining <= 0 && s_last_present_path == 1 && x == s_last_dx && y == s_last_dy &&
        W == s_last_dw && h == s_last_dh && !rows_dirty(y, h) && !osd_needs_present() &&
        !psx_present_vsync_owns_cadence()) {
        ++s_probe_skip;
        gpu_timeline_note(7, 1, x | y << 16);
        present_bookkeeping();
        return 1;
    }
    present_bookkeeping();
    int win_w = 0, win_h = 0;
    window_size(&win_w, &win_h);
    const PictureRect pic = picture_fit(win_w, win_h, s_aspect_num, s_aspect_den, s_integer_scale);
    wide_blit_center(slot->fbo, x);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, win_w, win_h);
    if (!(pic.x == 0 && pic.y == 0 && pic.w == win_w && pic.h == win_h)) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const float f = (s_out_scale > 0 && slot->alloc_scale > s_out_scale) ? (float)slot->alloc_scale / (float)s_out_scale
                                                                         : 1.0f;
    present_target_quad(slot->tex, 0, y, W, h, smooth, (float)W * f, (float)VRAM_H * f, pic.x, pic.y, pic.w, pic.h, 1,
                        1, slot->alloc_scale);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (postfx_wanted()) {
        postfx_note_source(slot->fbo, slot->tex, 0, y, W, h, (int)((float)W * f), (int)((float)VRAM_H * f));
        postfx_present(1, 1, pic.x, pic.y, pic.w, pic.h);
    }
    gpu_timeline_note(6, 1, x | y << 16);
    present_swap_tail(1, x, y, W, h, pic);
    // Clears the full rows that rows_dirty looks at; clearing just W columns could leave a block
    // set that blocks every later skip.
    present_dirty_rect(0, y, VRAM_W - 1, y + h - 1, 0);
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = W;
    s_last_dh = h;
    coh_add(COH_PRESENT, 0, y, W - 1, y + h - 1);
    return 1;
}

void gl_renderer_present_probe_reset(void) { s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0; }

// Reads the three counters and restarts them; null pointers are passed over. The forced count is a
// live countdown, so it is reported but not reset.
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced) {
    if (skips) *skips = s_probe_skip;
    if (swaps) *swaps = s_probe_swap;
    if (marks) *marks = s_probe_dirty_marks;
    if (forced) *forced = s_force_present_remaining;
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

// Answers 0 while the rasteriser is not ready, the same as for an unchanged rectangle.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (s_raster_ok != 1) return 0;
    return rect_has_dirty(x, y, w, h) ? 1 : 0;
}

}  // extern "C"
