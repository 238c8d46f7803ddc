// Render-pass surfaces: before the guest code of a pass runs, the pass rectangle is backed up
// wherever drawing can land (high-resolution colour and stencil, raw VRAM, the CPU copy, the coherence
// bookkeeping); writes outside it are journaled or refused; at the end the image is captured where
// the transaction wants it and everything is put back.
#include "render_gl/passes/surface.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/interp.h"
#include "render_gl/wide/wide.h"
#include "render_gl/passes/gen.h"
#include "render_gl/passes/journal.h"
#include "render_gl/passes/stereo.h"
#include "render_gl/threads/render_thread.h"

namespace glr {
namespace {

// Keeps the renderer's surfaces unchanged across one pass, eye or local view. transaction_begin
// checks the renderer's state, flushes queued work, fills s_pb and sets s_pass_active; while that
// flag is set, pass_refuse_write sorts writes by where they land. The matching end call flushes
// again, captures if asked and hands over to transaction_restore. Backups, journal and rectangle
// exist once, so only one transaction can be open. s_diag records why the latest begin was refused
// and also picks up allocation results.
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull, kFnvPrime = 0x100000001B3ull;
// The kind selects the readiness check. KIND_PASS also prepares a generation for its images, and
// KIND_LOCAL is the one whose colour can be kept at the end.
enum Kind { KIND_PASS = 0, KIND_EYE = 1, KIND_LOCAL = 2 };

// A texture with its framebuffer. rb is a depth-stencil buffer and stays 0 for the raw copies,
// which have no stencil.
struct Colour {
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
};

// The renderer's record of which copy of VRAM is current where. It has to go back together with
// the pixels, or restored areas would be uploaded, packed or presented wrongly.
struct CoherenceSnapshot {
    DirtyRect cpu_dirty, pack_dirty;
    UploadRect up[UPLOAD_LIST_MAX];
    int up_n, gpu_dirty, stencil_valid;
    uint64_t present_dirty[32];
    int force_present, last_path;
};

// The state of the rectangle before the transaction. While valid is set, a later transaction on
// the same rectangle and scale may use it again.
struct BackupSet {
    Colour hr, raw, wide;
    GLuint wide_src = 0;  // the native-wide surface the wide backup was taken from
    int wide_scale = 0;
    uint16_t* cpu = nullptr;
    // Capacity in 16-bit pixels, not bytes.
    uint32_t cpu_cap = 0;
    CoherenceSnapshot coh{};
    int x = 0, y = 0, w = 0, h = 0, scale = 0, valid = 0;
};

// GPU half of a journal entry; s_pj_cpu holds the position and the CPU half under the same index.
struct JournalGl {
    Colour hr, raw;
};

int s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0, s_pass_kind = 0;
int s_pass_local = 0;
uint64_t s_local_commits = 0;
// The total number of target allocations and its value at the latest begin; a difference means
// something was allocated since.
int s_pass_allocs = 0, s_pass_allocs_begin = 0;
// -1 means the environment has not been read yet; afterwards 0 or 1.
int s_pass_force_refuse = -1;
uint32_t s_pass_leaks = 0;
uint64_t s_pj_total = 0, s_pb_reused = 0;
BackupSet s_pb;
RenderPassJournal s_pj_cpu{};
JournalGl s_pj[RENDER_PASS_JOURNAL_MAX];
RenderPassBeginDiag s_diag{};
int s_verify = -1;
std::vector<uint8_t> s_pv_hr, s_pv_hr_after, s_pv_wide, s_pv_wide_after;
std::vector<uint16_t> s_pv_raw, s_pv_raw_after;
uint64_t s_pv_cpu_hash = 0;
// Result of the latest verified restore. It stays 1 while verification is off.
int s_pv_ok = 1;
GLuint s_capture_fbo = 0;  // draws captures into their textures

// Reads the variable once. Unset, empty or starting with 0 means off. A value set through
// gl_renderer_pass_force_refuse comes first, and the environment is then not consulted.
bool refusal_on(void) {
    if (s_pass_force_refuse < 0) {
        const char* v = std::getenv("PSX_RENDER_PASS_REFUSE");
        s_pass_force_refuse = v && v[0] && v[0] != '0' ? 1 : 0;
        if (s_pass_force_refuse)
            std::fprintf(stderr, "quenvar: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s_pass_force_refuse == 1;
}

bool verify_on(void) {
    if (s_verify < 0) {
        const char* v = std::getenv("PSX_RENDER_PASS_VERIFY");
        s_verify = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_verify == 1;
}

// Hashes four 16-bit pixels per step, as one 8-byte word. Without CPU VRAM both the before and
// after values are 0 and compare equal.
uint64_t cpu_vram_hash(void) {
    if (!s_vram) return 0;
    uint64_t h = kFnvStart;
    for (size_t i = 0; i < size_t(VRAM_W) * VRAM_H; i += 4) {
        uint64_t v;
        std::memcpy(&v, s_vram + i, 8);
        h = (h ^ v) * kFnvPrime;
    }
    return h;
}

// Copies without scaling; GL requires nearest filtering when the mask includes stencil. It leaves
// framebuffer 0 bound and the scissor test off, so callers must not count on earlier bindings.
void blit(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Colour with depth-stencil, because the high-resolution and wide surfaces are backed up with
// their stencil.
bool make_hr(Colour& c, int w, int h) {
    return pass_make_color_fbo(&c.tex, &c.rb, &c.fbo, &c.w, &c.h, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
}
// An unsigned integer format keeps each 16-bit VRAM word exact.
bool make_raw(Colour& c, int w, int h) {
    return pass_make_color_fbo(&c.tex, nullptr, &c.fbo, &c.w, &c.h, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
}

// Must list the same fields as coherence_load; one saved but not loaded would carry the pass's
// bookkeeping over into normal drawing.
void coherence_save(CoherenceSnapshot& s) {
    s.cpu_dirty = s_cpu_dirty;
    s.pack_dirty = s_pack_dirty;
    std::memcpy(s.up, s_up_rects, sizeof s.up);
    s.up_n = s_up_nrects;
    s.gpu_dirty = s_gpu_dirty;
    s.stencil_valid = s_stencil_valid;
    std::memcpy(s.present_dirty, s_present_dirty, sizeof s.present_dirty);
    s.force_present = s_force_present_remaining;
    s.last_path = s_last_present_path;
}
void coherence_load(const CoherenceSnapshot& s) {
    s_cpu_dirty = s.cpu_dirty;
    s_pack_dirty = s.pack_dirty;
    std::memcpy(s_up_rects, s.up, sizeof s.up);
    s_up_nrects = s.up_n;
    s_gpu_dirty = s.gpu_dirty;
    s_stencil_valid = s.stencil_valid;
    std::memcpy(s_present_dirty, s.present_dirty, sizeof s.present_dirty);
    s_force_present_remaining = s.force_present;
    s_last_present_path = s.last_path;
}

// Reads the pass rectangle from both GPU surfaces. At 320 x 240 and scale 2, hr takes 640 * 480 *
// 4 = 1,228,800 bytes and raw 76,800 words.
void verify_read(std::vector<uint8_t>& hr, std::vector<uint16_t>& raw) {
    const int S = s_hr_scale;
    hr.resize(size_t(S) * S * s_pass_w * s_pass_h * 4);
    raw.resize(size_t(s_pass_w) * s_pass_h);
    // Rows are packed without padding: three 16-bit pixels are 6 bytes, which alignment 4 would
    // stretch to 8 and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(s_pass_x * S, s_pass_y * S, s_pass_w * S, s_pass_h * S, GL_RGBA, GL_UNSIGNED_BYTE, hr.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadPixels(s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The pass rows of the native-wide surface the backups hold, over its whole width.
void verify_read_wide(std::vector<uint8_t>& out) {
    // Stays empty when no wide backup was taken, so the before and after vectors compare equal.
    out.clear();
    if (!s_pb.wide_src) return;
    const int S = s_pb.wide_scale;
    out.resize(size_t(S) * g_wide_w * S * s_pass_h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_pb.wide_src);
    glReadPixels(0, S * s_pass_y, S * g_wide_w, S * s_pass_h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The native-wide surface for a base x, when one is configured and exists.
const WideSlot* wide_for(int x) { return g_wide_w > 0 ? wide_slot_for_base(x) : nullptr; }

// Widens a wide surface's stale rectangle (1x surface pixels, exclusive ends) by a clipped one.
void wide_mark_stale(GLuint fbo, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, g_wide_w), y1 = std::min(y1, int(VRAM_H));
    if (x1 <= x0 || y1 <= y0) return;
    for (WideSlot& w : s_wide) {
        if (w.fbo != fbo) continue;
        // An empty stale rectangle is replaced, not joined: joining 0,0,0,0 with 100,50,200,90
        // would give 0,0,200,90 and mark far too much.
        if (w.sx1 <= w.sx0 || w.sy1 <= w.sy0) {
            w.sx0 = x0, w.sy0 = y0, w.sx1 = x1, w.sy1 = y1;
        } else {
            w.sx0 = std::min(w.sx0, x0), w.sy0 = std::min(w.sy0, y0);
            w.sx1 = std::max(w.sx1, x1), w.sy1 = std::max(w.sy1, y1);
        }
    }
}

// Brings queued draws and pending CPU writes to the GPU, so that copies and captures see them.
void flush_all(void) {
    flush_batches(0, 0);
    flush_cpu_upload();
}

// 0 means a pass may start. 1 covers a renderer or interpolation source that is not ready, 2 a
// refusing mode or the debug switch, 6 facts that are not valid.
uint32_t pass_code(void) {
    if (refusal_on()) return 2;  // the refusal switch is decided first
    InterpPassFacts f{};
    interp_pass_facts(&f);
    // Written as a negated comparison so that a rate that is not a number is refused as well.
    if (!s_ctx || s_raster_ok != 1 || !f.enabled || f.suspended || f.source != 1 || !(f.source_hz > 0)) return 1;
    if (s_hd_native_authority || (s_cpu_auth_dual && !render_pass_netplay_enabled()) || s_hiw) return 2;
    if (!f.valid) return 6;
    return 0;
}
// Eyes need no interpolation facts, but they are refused while a native-wide width is configured,
// so an eye capture comes from the ordinary surface.
uint32_t stereo_code(void) {
    const bool refuse = refusal_on();
    if (!s_ctx || s_raster_ok != 1 || !s_hr_fbo || gpu_display_is_depth24()) return 1;
    if (g_wide_w > 0 || refuse || s_hd_native_authority || s_cpu_auth_dual || s_hiw) return 2;
    return 0;
}
// Unlike the other two checks, this one requires s_cpu_auth_dual to be set.
uint32_t local_code(void) {
    const bool refuse = refusal_on();
    if (!s_ctx || s_raster_ok != 1 || !s_hr_fbo || gpu_display_is_depth24()) return 1;
    if (!s_cpu_auth_dual || s_hiw || refuse) return 2;
    return 0;
}

// Stores the reason and returns false, so that a refusal fits in one return statement. The pointer
// is kept, so pass literals.
bool refuse_begin(const char* reason) {
    s_diag.reason = reason;
    return false;
}

// Copies everything the transaction may change inside the rectangle. The caller must have flushed,
// or queued work would land after the copy and be lost at the restore.
bool take_backups(int x, int y, int w, int h, int reuse) {
    const int S = s_hr_scale;
    const WideSlot* wide = wide_for(x);
    const GLuint wide_src = wide ? wide->fbo : 0;
    // Reuse rests on the previous restore having put the same contents back. Any difference in
    // rectangle, scale or wide surface forces a new copy.
    if (reuse && s_pb.valid && s_pb.x == x && s_pb.y == y && s_pb.w == w && s_pb.h == h && s_pb.scale == S &&
        s_pb.wide_src == wide_src) {
        ++s_pb_reused;
        return true;
    }
    // Cleared before copying and set at the very end, so a failure halfway cannot leave a mixed
    // backup that looks usable.
    s_pb.valid = 0;
    if (!make_hr(s_pb.hr, S * w, S * h)) return s_diag.resource = "backup_hr", refuse_begin("backup_hr");
    if (!make_raw(s_pb.raw, w, h)) return s_diag.resource = "backup_raw", refuse_begin("backup_raw");
    // The rectangle is stored at the backup's origin; the restore adds the offset again. At scale
    // 4, x = 320 is read from column 1280 and written to column 0.
    blit(s_hr_fbo, s_pb.hr.fbo, S * x, S * y, 0, 0, S * w, S * h, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(s_raw_fbo, s_pb.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    s_pb.wide_src = 0;
    if (wide) {
        // The rows of the rectangle over the surface's whole width: wide draws of the pass land in the
        // margins too. The surface keeps the scale it was made at.
        const int ws = wide->alloc_scale > 0 ? wide->alloc_scale : S;
        if (!make_hr(s_pb.wide, ws * g_wide_w, ws * h))
            return s_diag.resource = "backup_wide", refuse_begin("backup_wide");
        blit(wide->fbo, s_pb.wide.fbo, 0, ws * y, 0, 0, ws * g_wide_w, ws * h,
             GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        s_pb.wide_src = wide->fbo;
        s_pb.wide_scale = ws;
    }
    const uint32_t need = uint32_t(w) * uint32_t(h);
    // The CPU buffer only grows. realloc leaves the old block valid on failure, so the pointer is
    // replaced only after the check.
    if (s_pb.cpu_cap < need) {
        void* grown = std::realloc(s_pb.cpu, size_t(need) * 2);
        if (!grown) return s_diag.resource = "backup_cpu", refuse_begin("backup_cpu");
        s_pb.cpu = static_cast<uint16_t*>(grown);
        s_pb.cpu_cap = need;
    }
    if (s_vram)
        for (int r = 0; r < h; ++r) std::memcpy(s_pb.cpu + size_t(r) * w, s_vram + size_t(y + r) * VRAM_W + x, size_t(w) * 2);
    coherence_save(s_pb.coh);
    s_pb.x = x, s_pb.y = y, s_pb.w = w, s_pb.h = h, s_pb.scale = S, s_pb.valid = 1;
    return true;
}

// Opens a transaction or refuses with a reason in s_diag. s_pass_active is set last, so a refusal
// at any earlier step leaves nothing to restore.
bool transaction_begin(int x, int y, int w, int h, int new_generation, int plan_period, int reuse, int kind) {
    s_diag = RenderPassBeginDiag{};
    InterpPassFacts f{};
    interp_pass_facts(&f);
    s_diag.status = kind == KIND_PASS ? pass_code() : kind == KIND_EYE ? stereo_code() : local_code();
    s_diag.active = s_pass_active;
    s_diag.open_gen = new_generation;
    s_diag.hr_scale = s_hr_scale;
    s_diag.out_scale = s_out_scale;
    s_diag.source_path = f.path;
    s_diag.capture_w = f.cap_w;
    s_diag.capture_h = f.cap_h;
    // Runs before the status check, so the diagnostics carry the slot choice even for a refused
    // pass.
    if (kind == KIND_PASS) pass_gen_choose_slot(new_generation, &s_diag);
    if (s_diag.status != 0) return refuse_begin("gl_status");
    if (s_pass_active) return refuse_begin("gl_active");
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > VRAM_W || y + h > VRAM_H) return refuse_begin("rect_range");
    s_pass_allocs_begin = s_pass_allocs;
    // Work queued before the pass belongs to normal drawing and must reach the surfaces before
    // they are backed up.
    flush_all();
    const int S = s_hr_scale;
    // Captures come from the native-wide surface when blending's source is the flip-aware one and
    // the rectangle's x is the base of a wide surface.
    const int wide = f.path == 1 && wide_for(x) ? 1 : 0;
    s_diag.wide = wide;
    int sx = x, sy = y, sw = w, sh = h;
    int crop_dx = 0, crop_dy = 0, crop_w = 0, crop_h = 0;
    present_crop_get(&crop_dx, &crop_dy, &crop_w, &crop_h);
    // Narrows the captured source to the presented part; the backup still covers the whole
    // rectangle. For x = 0, w = 320, crop_dx = 8 and crop_w = 304, columns 8 to 311 are captured.
    // A crop reaching outside is refused.
    if (kind == KIND_PASS && !wide && crop_w > 0 && crop_h > 0) {
        const int cx = x + crop_dx, cy = y + crop_dy;
        if (crop_dx < 0 || crop_dy < 0 || cx + crop_w > x + w || cy + crop_h > y + h) return refuse_begin("present_crop");
        sx = cx, sy = cy, sw = crop_w, sh = crop_h;
    }
    // Image size in high-resolution pixels. A wide capture takes the full surface width instead of
    // the rectangle's.
    s_diag.requested_w = S * (wide ? g_wide_w : sw);
    s_diag.requested_h = S * sh;
    if (kind == KIND_PASS) {
        const int rect[4] = {x, y, w, h}, src[4] = {sx, sy, sw, sh};
        if (!pass_gen_prepare(new_generation, rect, src, wide, s_diag.requested_w, S * sh, f.cap_w, f.cap_h, plan_period,
                              &s_diag))
            return false;
    }
    if (!take_backups(x, y, w, h, reuse)) return false;
    s_pass_x = x, s_pass_y = y, s_pass_w = w, s_pass_h = h, s_pass_kind = kind;
    // Taken before any guest drawing, as the reference that transaction_restore compares with.
    if (verify_on()) {
        verify_read(s_pv_hr, s_pv_raw);
        verify_read_wide(s_pv_wide);
        s_pv_cpu_hash = cpu_vram_hash();
    }
    render_pass_journal_rollback(&s_pj_cpu, nullptr, 0);
    s_pass_active = 1;
    s_pass_local = kind == KIND_LOCAL;
    return true;
}

// Undoes the transaction, and does nothing when none is open. keep_colour leaves the
// high-resolution and wide colour as drawn, while stencil, raw VRAM, the CPU copy and the
// bookkeeping still go back.
void transaction_restore(bool keep_colour) {
    if (!s_pass_active) return;
    const int S = s_pb.scale;
    // Newest entry first: where two journaled areas overlap, the older one holds the earlier
    // pixels and must be written last.
    for (int i = s_pj_cpu.count; i-- > 0;) {
        const JournalGl& e = s_pj[i];
        blit(e.hr.fbo, s_hr_fbo, 0, 0, S * s_pj_cpu.x[i], S * s_pj_cpu.y[i], e.hr.w, e.hr.h,
             GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        blit(e.raw.fbo, s_raw_fbo, 0, 0, s_pj_cpu.x[i], s_pj_cpu.y[i], e.raw.w, e.raw.h, GL_COLOR_BUFFER_BIT);
    }
    render_pass_journal_rollback(&s_pj_cpu, s_vram, VRAM_W);
    blit(s_pb.hr.fbo, s_hr_fbo, 0, 0, S * s_pb.x, S * s_pb.y, S * s_pb.w, S * s_pb.h,
         keep_colour ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(s_pb.raw.fbo, s_raw_fbo, 0, 0, s_pb.x, s_pb.y, s_pb.w, s_pb.h, GL_COLOR_BUFFER_BIT);
    const WideSlot* wide = wide_for(s_pass_x);
    // The wide surface may have been replaced since the backup, so its framebuffer is compared
    // before anything is written to it.
    if (s_pb.wide_src && wide && wide->fbo == s_pb.wide_src) {
        const int ws = s_pb.wide_scale;
        blit(s_pb.wide.fbo, s_pb.wide_src, 0, 0, 0, ws * s_pb.y, ws * g_wide_w, ws * s_pb.h,
             keep_colour ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        wide_mark_stale(s_pb.wide_src, 0, s_pb.y, g_wide_w, s_pb.y + s_pb.h);
    }
    if (s_vram && s_pb.cpu)
        for (int r = 0; r < s_pb.h; ++r)
            std::memcpy(s_vram + size_t(s_pb.y + r) * VRAM_W + s_pb.x, s_pb.cpu + size_t(r) * s_pb.w, size_t(s_pb.w) * 2);
    // Follows the pixel copies, so that the final bookkeeping describes the restored contents.
    coherence_load(s_pb.coh);
    s_pass_active = 0;
    s_pass_local = 0;
    if (keep_colour) {
        // The surface now differs from the backup, so the next transaction must take a new one.
        s_pb.valid = 0;
        // Has to come after coherence_load, which would overwrite the mark. The end coordinates
        // are inclusive, hence the - 1: x = 0 and w = 320 give 319.
        present_dirty_rect(s_pass_x, s_pass_y, s_pass_x + s_pass_w - 1, s_pass_y + s_pass_h - 1, 1);
        s_pv_ok = 1;
        return;
    }
    if (verify_on()) {
        verify_read(s_pv_hr_after, s_pv_raw_after);
        verify_read_wide(s_pv_wide_after);
        s_pv_ok = s_pv_hr == s_pv_hr_after && s_pv_raw == s_pv_raw_after && s_pv_wide == s_pv_wide_after &&
                          cpu_vram_hash() == s_pv_cpu_hash
                      ? 1
                      : 0;
    }
}

// Saves an area outside the rectangle before it is written. Returning false makes the caller
// refuse the write.
bool journal_write(int x, int y, int w, int h) {
    const int S = s_hr_scale;
    // Read before render_pass_journal_add, so the GPU copies use the index of the entry about to
    // be added.
    const int i = s_pj_cpu.count;
    JournalGl& e = s_pj[i];
    if (!make_hr(e.hr, S * w, S * h) || !make_raw(e.raw, w, h)) return false;
    // Flushed first, so the saved area includes what was queued before this write.
    flush_all();
    if (!s_vram || render_pass_journal_add(&s_pj_cpu, s_vram, VRAM_W, x, y, w, h) < 0) return false;
    blit(s_hr_fbo, e.hr.fbo, S * x, S * y, 0, 0, S * w, S * h, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(s_raw_fbo, e.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    ++s_pj_total;
    return true;
}

void free_colour(Colour& c) {
    if (c.fbo) p_glDeleteFramebuffers(1, &c.fbo);
    if (c.rb) p_glDeleteRenderbuffers(1, &c.rb);
    if (c.tex) glDeleteTextures(1, &c.tex);
    c = Colour{};
}

}  // namespace

// Makes a texture and framebuffer, with depth-stencil if renderbuffer is given, or keeps the
// existing ones. Only the size is compared, so each set of handles must always be used with the
// same formats.
bool pass_make_color_fbo(GLuint* texture, GLuint* renderbuffer, GLuint* framebuffer, int* stored_w, int* stored_h,
                         int w, int h, GLenum internal_format, GLenum format, GLenum type) {
    if (*framebuffer && *stored_w == w && *stored_h == h) return true;
    // Earlier errors are recorded and drained, so that gl_error below belongs to this allocation.
    s_diag.gl_error_before = glGetError();
    while (glGetError() != GL_NO_ERROR) {
    }
    if (*framebuffer) p_glDeleteFramebuffers(1, framebuffer);
    if (*texture) glDeleteTextures(1, texture);
    if (renderbuffer && *renderbuffer) p_glDeleteRenderbuffers(1, renderbuffer);
    *framebuffer = *texture = 0;
    if (renderbuffer) *renderbuffer = 0;
    *texture = make_tex((GLint)internal_format, w, h, format, type);
    if (renderbuffer) {
        p_glGenRenderbuffers(1, renderbuffer);
        p_glBindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    p_glGenFramebuffers(1, framebuffer);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
    if (renderbuffer)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, *renderbuffer);
    const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ++s_pass_allocs;
    s_diag.fbo_status = status;
    s_diag.gl_error = glGetError();
    // The stored size becomes 0 while the handles stay, so the next request for a real size
    // deletes them and tries again.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("quenvar: GL FBO incomplete (0x%X)\n", status);
        *stored_w = *stored_h = 0;
        return false;
    }
    *stored_w = w, *stored_h = h;
    return true;
}

// Copies a VRAM rectangle at full scale into a texture of at least S * w by S * h. One framebuffer
// serves all captures by swapping its attachment.
bool pass_capture_rect(GLuint texture, int x, int y, int w, int h) {
    GLuint& fbo = s_capture_fbo;
    const int S = s_hr_scale;
    if (!fbo) p_glGenFramebuffers(1, &fbo);
    flush_batches(0, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(S * x, S * y, S * (x + w), S * (y + h), 0, 0, S * w, S * h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // Detached again, so the shared framebuffer does not keep the caller's texture alive after it
    // is deleted.
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// source is x, y, width, height in VRAM pixels. A wide capture takes only x, y and height from it
// and spans the surface's whole width; it returns false if no wide surface has that base.
bool pass_capture_into(GLuint texture, const int source[4], int wide) {
    if (!wide) return pass_capture_rect(texture, source[0], source[1], source[2], source[3]);
    const WideSlot* slot = wide_for(source[0]);
    if (!slot) return false;
    GLuint& fbo = s_capture_fbo;
    const int S = s_hr_scale, ws = slot->alloc_scale > 0 ? slot->alloc_scale : S;
    const int sy = source[1], sh = source[3], W = g_wide_w, M = g_wide_off;
    if (!fbo) p_glGenFramebuffers(1, &fbo);
    flush_batches(0, 0);
    glDisable(GL_SCISSOR_TEST);
    // Only with a positive centre width. A surface 426 wide with margins of 53 has a centre of
    // 320, so VRAM columns from the base go to wide columns 53 to 372, cut off where VRAM ends.
    if (wide_fast_centre() && W - 2 * M > 0) {
        // The centre of a fast-mode surface is VRAM's: bring the pass rows of it over first.
        const int b = source[0], e = std::min(source[0] + (W - 2 * M), int(VRAM_W));
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, slot->fbo);
        p_glBlitFramebuffer(S * b, S * sy, S * e, S * (sy + sh), ws * M, ws * sy, ws * (M + e - b), ws * (sy + sh),
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The centre now holds this pass's pixels rather than those of normal drawing, so it is
        // marked stale.
        wide_mark_stale(slot->fbo, M, sy, M + e - b, sy + sh);
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, slot->fbo);
    // The surface may have been made at another scale than the current one; this blit brings the
    // image to S.
    p_glBlitFramebuffer(0, ws * sy, ws * W, ws * (sy + sh), 0, 0, S * W, S * sh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Returns true when the caller must drop the write, and false when it may go ahead. Outside a
// transaction every write is allowed.
bool pass_refuse_write(const char* kind, int x, int y, int w, int h) {
    if (!s_pass_active) return false;
    int cx = x, cy = y, cw = w, ch = h;
    const int verdict =
        render_pass_vram_policy(&s_pj_cpu, s_pass_x, s_pass_y, s_pass_w, s_pass_h, VRAM_W, VRAM_H, 1, &cx, &cy, &cw, &ch);
    if (verdict == RP_WRITE_ALLOW) return false;
    // A journaled write is allowed only once its old contents are saved; if that fails, it falls
    // through to the refusal.
    if (verdict == RP_WRITE_JOURNAL && journal_write(cx, cy, cw, ch)) return false;
    // Logs the first eight refusals, counts 0 to 7. Later ones are only counted.
    if (s_pass_leaks <= 7)
        std::fprintf(stderr, "quenvar: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", kind, cx, cy, cw, ch,
                     s_pass_x, s_pass_y, s_pass_w, s_pass_h);
    ++s_pass_leaks;
    return true;
}

// y1 is exclusive. Both outputs are left untouched when no transaction is open.
bool pass_active_rows(int* y0, int* y1) {
    if (!s_pass_active) return false;
    *y0 = s_pass_y;
    *y1 = s_pass_y + s_pass_h;
    return true;
}
bool pass_allocated_since_begin(void) { return s_pass_allocs != s_pass_allocs_begin; }
void pass_note_alloc(void) { ++s_pass_allocs; }

// Frees what this code holds in GL and on the heap, the stereo textures included. An open
// transaction is dropped without being restored, as its surfaces' backups are gone.
void pass_surfaces_release(void) {
    free_colour(s_pb.hr);
    free_colour(s_pb.raw);
    free_colour(s_pb.wide);
    std::free(s_pb.cpu);
    s_pb = BackupSet{};
    for (JournalGl& e : s_pj) free_colour(e.hr), free_colour(e.raw);
    render_pass_journal_free(&s_pj_cpu);
    if (s_capture_fbo) p_glDeleteFramebuffers(1, &s_capture_fbo);
    stereo_release_gl();
    s_capture_fbo = 0;
    s_pass_active = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

uint32_t gl_renderer_pass_unavailable(void) {
    rth_guard("pass_unavailable");
    return pass_code();
}
int gl_renderer_pass_ready(void) {
    rth_guard("pass_ready");
    return pass_code() == 0 ? 1 : 0;
}
uint32_t gl_renderer_stereo_unavailable(void) {
    rth_guard("stereo_unavailable");
    return stereo_code();
}
uint32_t gl_renderer_local_view_unavailable(void) { return local_code(); }
// Overrides the environment setting from now on. Any nonzero value refuses passes, eyes and local
// views alike.
int gl_renderer_pass_force_refuse(int on) {
    rth_guard("pass_force_refuse");
    s_pass_force_refuse = on != 0 ? 1 : 0;
    return s_pass_force_refuse;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, int plan_period, int reuse) {
    rth_guard("pass_begin");
    return transaction_begin(x, y, w, h, new_generation, plan_period, reuse, KIND_PASS) ? 1 : 0;
}
// The rectangle is staged only after a successful begin, so a refused eye does not change the one
// recorded for the pair.
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    rth_guard("stereo_begin");
    if (!transaction_begin(x, y, w, h, 0, 0, reuse, KIND_EYE)) return 0;
    pass_stereo_stage_rect(x, y, w, h);
    return 1;
}
// Reuse is off, so a local view always takes its own backup.
int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    rth_guard("local_view_begin");
    return transaction_begin(x, y, w, h, 0, 0, 0, KIND_LOCAL) ? 1 : 0;
}

void gl_renderer_pass_end(uint32_t alpha_q16, int keep) {
    rth_guard("pass_end");
    if (!s_pass_active) return;
    // Needed even when the image is discarded: draws still queued would otherwise land after the
    // restore and stay visible.
    flush_all();
    if (keep && alpha_q16) pass_gen_add_image(alpha_q16);
    transaction_restore(false);
}

// Captures before restoring, and restores even if the capture fails. The result is then 0, but the
// surfaces are back as they were.
int gl_renderer_stereo_end(int eye, int keep) {
    rth_guard("stereo_end");
    if (!s_pass_active) return 0;
    flush_all();
    int ok = 1;
    if (keep) ok = pass_stereo_capture_eye(eye, s_pass_x, s_pass_y, s_pass_w, s_pass_h) ? 1 : 0;
    transaction_restore(false);
    return ok;
}

// Refuses to close a transaction of another kind, whose colour must not be kept.
int gl_renderer_local_view_end(int keep) {
    rth_guard("local_view_end");
    if (!s_pass_active || !s_pass_local) return 0;
    flush_all();
    transaction_restore(keep != 0);
    if (keep) ++s_local_commits;
    return 1;
}

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out) {
    rth_guard("pass_begin_diag");
    if (out) *out = s_diag;
}
uint32_t gl_renderer_pass_leaks(void) {
    rth_guard("pass_leaks");
    return s_pass_leaks;
}
// Gives 1 if the latest verified restore matched in both GPU surfaces, the wide rows and the CPU
// copy. It is also 1 if nothing has been verified.
int gl_renderer_pass_verify_vram(void) {
    rth_guard("pass_verify_vram");
    return s_pv_ok;
}
uint64_t gl_renderer_pass_journaled(void) {
    rth_guard("pass_journaled");
    return s_pj_total;
}
uint64_t gl_renderer_pass_backups_reused(void) {
    rth_guard("pass_backups_reused");
    return s_pb_reused;
}

}  // extern "C"
