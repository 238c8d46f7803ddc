/*
 * Records the machine state, the displayed image and the fingerprint words once per frame, and
 * holds the capture mark. debug_server_record_frame drives it: it fills the slot chosen by
 * s_frame_count, then advances that counter, which the lookups and the display ring also go by.
 * debug_frame_history_alloc has to succeed first, because without the history a frame is neither
 * recorded nor counted, unless quiet mode is on. A capture mark stops the display ring and the
 * renderer-side rings until debug_capture_release, while history and fingerprints keep running.
 */
#include "debug/recorders/frame_recording.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "debug/recorders/wide_png.h"
#include "host/present/pacing/gpu_timeline.h"
#include "host/present/paths/image_ring.h"
#include "sio/sio.h"

extern "C" {
// The OpenGL renderer's readback and render-thread sync; absent in builds without it.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out) __attribute__((weak));
void gl_renderer_render_thread_sync(const char* label) __attribute__((weak));
// A weak function that is not linked in has a null address, so each use tests the name before
// calling it.
void gpu_gp0_ring_set_frozen(int on) __attribute__((weak));
}

namespace {

// One image is 1 MiB at two bytes per pixel, so the 64-image ring takes 64 MiB.
constexpr size_t kVramPixels = 1024 * 512;

FrameHistoryRecord* s_frame_history = nullptr;
uint64_t s_history_count = 0;
uint32_t s_snapshot_addrs[DEBUG_SNAPSHOT_WINDOWS];
uint8_t s_snapshot_active[DEBUG_SNAPSHOT_WINDOWS];

DisplayRingEntry s_disp_ring[DEBUG_DISPLAY_RING];
uint16_t* s_disp_ring_px = nullptr;  // 64 VRAM images, allocated on first use, never freed
int s_disp_ring_switch = -1;         // PSX_DISPLAY_RING, read on the first call

FingerprintEntry s_fp_ring[DEBUG_FP_RING];
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;
// The running words copied into each fingerprint entry.
uint64_t s_fp[9];
bool s_fp_seeded = false;
// One-shot request, used up by the next savestate load.
uint8_t s_fp_reset_on_load = 0;

uint8_t s_capture_frozen = 0;
uint64_t s_capture_mark_frame = 0;
uint64_t s_capture_mark_count = 0;
char s_capture_wide_path[512];
int s_capture_wide_ok = 0;

int s_fmv_quiet = 0;
int s_fmv_quiet_switch = -1;

void seed_fingerprints() {
    // Words 0, 1, 4 and 6 (wr, pc, mmio and sp) start from the seed and the others from zero.
    static const bool seeded_words[9] = {true, true, false, false, true, false, true, false, false};
    for (int i = 0; i < 9; ++i) s_fp[i] = seeded_words[i] ? DEBUG_FP_SEED : 0;
    s_fp_seeded = true;
}

bool display_ring_enabled() {
    // Negative means the variable has not been read yet. Only a value beginning with '0' turns the
    // ring off, so it is on when the variable is unset.
    if (s_disp_ring_switch < 0) {
        const char* v = std::getenv("PSX_DISPLAY_RING");
        s_disp_ring_switch = (v && v[0] == '0') ? 0 : 1;
    }
    return s_disp_ring_switch == 1;
}

void record_display() {
    if (!s_disp_ring_px) {
        s_disp_ring_px = static_cast<uint16_t*>(std::calloc(DEBUG_DISPLAY_RING * kVramPixels, sizeof(uint16_t)));
        // A failed allocation leaves the pointer null, so the next frame tries again.
        if (!s_disp_ring_px) return;
        for (uint32_t i = 0; i < DEBUG_DISPLAY_RING; ++i) s_disp_ring[i].pixels = s_disp_ring_px + i * kVramPixels;
    }
    DisplayRingEntry& e = s_disp_ring[s_frame_count % DEBUG_DISPLAY_RING];
    e.frame = static_cast<uint32_t>(s_frame_count);
    // Cleared before the early returns, so a blanked display or a missing VRAM pointer cannot
    // leave the slot's old pixels marked as belonging to this frame.
    e.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width == 0 || d.height == 0) return;
    // Packs y into the upper and x into the lower 16 bits: x 320, y 16 gives 0x00100140. Masking x
    // keeps its upper bits out of y.
    gpu_timeline_note(8, 0, static_cast<int32_t>((static_cast<uint32_t>(d.y) << 16) | static_cast<uint32_t>(d.x & 0xFFFF)));
    e.info = d;
    bool copied = false;
    // The renderer's copy is tried only for displays that are not 24-bit. In all other cases, and
    // when the readback gives nothing, the image comes from gpu_get_vram.
    if (!d.depth24 && gl_renderer_fbo_peek_deferred) copied = gl_renderer_fbo_peek_deferred(0, 0, 1024, 512, e.pixels) > 0;
    if (!copied) {
        const uint16_t* vram = gpu_get_vram();
        if (!vram) return;
        std::memcpy(e.pixels, vram, kVramPixels * sizeof(uint16_t));
    }
    e.valid = 1;
}

}  // namespace

extern "C" {

int debug_frame_history_alloc(void) {
    if (!s_frame_history)
        s_frame_history = static_cast<FrameHistoryRecord*>(std::calloc(DEBUG_FRAME_HISTORY, sizeof(FrameHistoryRecord)));
    return s_frame_history ? 1 : 0;
}
FrameHistoryRecord* debug_frame_history(void) { return s_frame_history; }
uint64_t debug_history_count(void) { return s_history_count; }
// Hides the records without erasing them. The next counted frame sets the count back to
// s_frame_count.
void debug_history_reset(void) { s_history_count = 0; }

// `mismatch` separates the two failures: 1 when f is inside the window but its slot holds another
// frame, 0 when f is outside it or there is no history.
const FrameHistoryRecord* debug_frame_find(uint64_t f, int* mismatch) {
    if (mismatch) *mismatch = 0;
    if (!s_frame_history) return nullptr;
    uint64_t oldest = s_history_count > DEBUG_FRAME_HISTORY ? s_history_count - DEBUG_FRAME_HISTORY : 0;
    // With 40000 frames counted, the oldest that can be found is 4000.
    if (f < oldest || f >= s_history_count) return nullptr;
    const FrameHistoryRecord* r = &s_frame_history[f % DEBUG_FRAME_HISTORY];
    // Quiet frames advance the count without writing a slot, so a slot inside the window can still
    // hold an older frame.
    if (r->frame != static_cast<uint32_t>(f)) {
        if (mismatch) *mismatch = 1;
        return nullptr;
    }
    return r;
}

void debug_snapshot_set(unsigned slot, uint32_t addr) {
    if (slot >= DEBUG_SNAPSHOT_WINDOWS) return;
    s_snapshot_addrs[slot] = addr;
    // Address 0 is the way to switch a window off, so guest address 0 itself cannot be watched.
    s_snapshot_active[slot] = addr != 0;
}
uint32_t debug_snapshot_addr(unsigned slot) { return slot < DEBUG_SNAPSHOT_WINDOWS ? s_snapshot_addrs[slot] : 0; }
int debug_snapshot_active(unsigned slot) { return slot < DEBUG_SNAPSHOT_WINDOWS ? s_snapshot_active[slot] : 0; }
void debug_snapshots_clear(void) {
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

void debug_server_record_frame(void) {
    // Quiet mode still advances the frame number, so anything timed by it, such as an input route,
    // keeps going while nothing is recorded.
    if (s_fmv_quiet) {
        s_frame_count += 1;
        s_history_count = s_frame_count;
        return;
    }
    const CPUState* cpu = debug_cpu_ptr;
    // This return comes before the increment, so s_frame_count stands still on this path.
    if (!s_frame_history || !cpu) return;
    FrameHistoryRecord& r = s_frame_history[s_frame_count % DEBUG_FRAME_HISTORY];
    // The slot may hold a record from 36000 frames ago. Fields not set below, such as the bytes of
    // an inactive window, then read as zero.
    std::memset(&r, 0, sizeof r);
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.verify = -1;
    std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
    r.hi = cpu->hi;
    r.lo = cpu->lo;
    r.sr = cpu->cop0[12];
    r.cause = cpu->cop0[13];
    r.epc = cpu->cop0[14];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = static_cast<int16_t>(d.x);
    r.disp_y = static_cast<int16_t>(d.y);
    r.disp_w = static_cast<int16_t>(d.width);
    r.disp_h = static_cast<int16_t>(d.height);
    r.disp_disabled = static_cast<uint8_t>(d.disabled);
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = static_cast<uint16_t>(sio_peek_stat());
    r.sio_ctrl = static_cast<uint16_t>(sio_peek_ctrl());
    r.total_dispatches = s_frame_count;
    std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (unsigned w = 0; w < DEBUG_SNAPSHOT_WINDOWS; ++w) {
        r.snapshot_addrs[w] = s_snapshot_addrs[w];
        if (!s_snapshot_addrs[w] || !s_snapshot_active[w]) continue;
        for (unsigned i = 0; i < DEBUG_SNAPSHOT_BYTES; ++i) r.snapshot[w][i] = static_cast<uint8_t>(psx_read_byte(s_snapshot_addrs[w] + i));
    }
    // Has to come before the increment, so that the image and the history record carry the same
    // frame number.
    if (display_ring_enabled() && !s_capture_frozen) record_display();
    s_frame_count += 1;
    s_history_count = s_frame_count;
    if (!s_fp_seeded) seed_fingerprints();
    FingerprintEntry& fp = s_fp_ring[s_fp_head];
    // Taken after the increment, so a fingerprint entry's number is one higher than that of the
    // history record from the same call: history frame 99 goes with entry 100.
    fp.frame = static_cast<uint32_t>(s_frame_count);
    std::memcpy(fp.words, s_fp, sizeof fp.words);
    fp.cycle = psx_get_cycle_count();
    s_fp_head = (s_fp_head + 1) % DEBUG_FP_RING;
    s_fp_total += 1;
}

void debug_server_capture_mark(void) {
    // A second mark before the release is ignored, so the first capture stays intact.
    if (s_capture_frozen) return;
    // This is the number the next recorded frame will get; the last finished one is one lower.
    s_capture_mark_frame = s_frame_count;
    s_capture_mark_count += 1;
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_capture_mark_frame));
    // write_wide_png returns null on success and otherwise a reason, which is reduced here to a
    // flag. A failed image does not stop the freeze.
    s_capture_wide_ok = write_wide_png(s_capture_wide_path, nullptr, nullptr) == nullptr ? 1 : 0;
    s_capture_frozen = 1;
    if (gpu_gp0_ring_set_frozen) gpu_gp0_ring_set_frozen(1);
    if (gl_renderer_render_thread_sync) gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
}

// The mark's frame, count and image path outlive the release, so they can still be read
// afterwards.
void debug_capture_release(void) {
    s_capture_frozen = 0;
    if (gpu_gp0_ring_set_frozen) gpu_gp0_ring_set_frozen(0);
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
}
int debug_capture_frozen(void) { return s_capture_frozen; }
uint64_t debug_capture_mark_frame(void) { return s_capture_mark_frame; }
uint64_t debug_capture_mark_count(void) { return s_capture_mark_count; }
const char* debug_capture_wide_path(void) { return s_capture_wide_path; }
int debug_capture_wide_ok(void) { return s_capture_wide_ok; }

void debug_server_note_savestate_loaded(void) {
    if (s_fp_reset_on_load != 1) return;
    // Cleared first, so later loads leave the fingerprints alone until the request is made again.
    s_fp_reset_on_load = 0;
    debug_fp_reset();
}
// Old entries stay in the ring. Only the total tells a reader which slots have been filled since
// the reset.
void debug_fp_reset(void) {
    seed_fingerprints();
    s_fp_head = 0;
    s_fp_total = 0;
}
void debug_fp_set_reset_on_load(int on) { s_fp_reset_on_load = on ? 1 : 0; }
int debug_fp_reset_on_load(void) { return s_fp_reset_on_load; }
const uint64_t* debug_fp_words(void) {
    // A reader that comes before the first recorded frame still gets the seeded words.
    if (!s_fp_seeded) seed_fingerprints();
    return s_fp;
}
uint64_t debug_fp_total(void) { return s_fp_total; }
uint32_t debug_fp_head(void) { return s_fp_head; }
const FingerprintEntry* debug_fp_entry(uint32_t slot) { return slot < DEBUG_FP_RING ? &s_fp_ring[slot] : nullptr; }

const DisplayRingEntry* debug_display_ring(void) { return s_disp_ring_px ? s_disp_ring : nullptr; }
int debug_display_ring_started(void) { return s_disp_ring_px ? 1 : 0; }

// The variable is read on the first call only. A value beginning with '0' makes every later
// request for quiet mode ineffective.
void debug_server_set_fmv_quiet(int on) {
    if (s_fmv_quiet_switch < 0) {
        const char* v = std::getenv("PSX_DEBUG_FMV_QUIET");
        s_fmv_quiet_switch = (v && v[0] == '0') ? 0 : 1;
    }
    s_fmv_quiet = (on && s_fmv_quiet_switch) ? 1 : 0;
}
int debug_server_fmv_quiet(void) { return s_fmv_quiet ? 1 : 0; }
int debug_server_check_watchpoints(void) { return debug_server_fmv_quiet(); }

}  // extern "C"
