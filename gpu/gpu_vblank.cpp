// The per-VBlank tick and the host presenter hand-off (direct, or deferred under netplay).
#include "gpu/gpu_internal.h"
#include "gpu/gpu_neighbours.h"

using namespace gpu_core;

namespace {

// Advances the per-frame GPU state at each vertical blank and then calls the presenter. Under
// netplay the tick only marks a present as pending, and gpu_vblank_flush_present runs it later,
// when the guest is at a point that allows it. The pending mark and the re-entry guard below are
// shared by the tick, the flush and the small control functions.
GpuVblankCallback s_vblank_callback = nullptr;
uint8_t s_present_pending = 0;
uint8_t s_flushing_present = 0;

// Guest code points at which a deferred present must not run under netplay.
constexpr uint32_t kNoPresentPc0 = 0x8006CD54u;
constexpr uint32_t kNoPresentPc1 = 0x800768C8u;

void age_split_trace() {
    // A new display size makes the recorded ages meaningless, so both restart at 255. A width of 0
    // means that no size was recorded in this frame.
    if (split_trace_this.display_w != 0 && (split_trace_this.display_w != split_recent_display_w ||
                                            split_trace_this.display_h != split_recent_display_h)) {
        split_recent_left_age = split_recent_right_age = 255;
        split_recent_display_w = split_trace_this.display_w;
        split_recent_display_h = split_trace_this.display_h;
    }
    auto age = [](uint8_t& a, bool seen) {
        if (seen)
            a = 0;
        else if (a != 255)
            ++a;
    };
    age(split_recent_left_age, split_trace_this.left_seen != 0);
    age(split_recent_right_age, split_trace_this.right_seen != 0);
    split_trace_this = SplitTrace{};
}

}  // namespace

extern "C" {

void gpu_set_vblank_callback(GpuVblankCallback fn) { s_vblank_callback = fn; }

void gpu_vblank_tick(void) {
    g.lcf ^= 1;
    gpu_nb::timeline(gpu_nb::TL_VBLANK, g.lcf, 0);
    if (g.vertical_interlace) g.interlace_field = (~g.lcf) & 1;
    // Taken before the decrement, so a hold of 2 sets the skip flag for exactly two ticks.
    g.d24_present_skip = g.d24_present_hold > 0;
    if (g.d24_present_hold > 0) --g.d24_present_hold;
    if (doff_this.count > 0) doff_last = doff_this;
    reset_draw_stats();
    age_split_trace();
    g.gpustat_poll_count = 0;
    gpu_nb::mod_on_vblank();
    gpu_nb::irq_raise(0, 0);
    if (!s_vblank_callback) return;
    if (gpu_nb::netplay_active()) {
        // A mark rather than a count: several ticks before a flush lead to one present.
        s_present_pending = 1;
        return;
    }
    s_vblank_callback();
}

void gpu_vblank_flush_present(void) {
    if (s_flushing_present || !s_present_pending || gpu_nb::in_exception()) return;
    if (gpu_nb::netplay_active()) {
        if (gpu_nb::sio_holds_present()) return;
        // Uses the first non-zero program counter of the three sources.
        uint32_t pc = gpu_nb::compiled_irq_resume_pc();
        if (pc == 0) pc = gpu_nb::last_irq_check_pc();
        if (pc == 0) pc = gpu_nb::sticky_bb_pc();
        // The mark stays set, so a later flush tries again.
        if (pc == kNoPresentPc0 || pc == kNoPresentPc1) return;
    }
    s_flushing_present = 1;
    if (s_present_pending == 1) {
        if (!s_vblank_callback) {
            s_present_pending = 0;
        } else {
            do {
                // Cleared before the call, so a request made during the callback is noticed and
                // served by another round.
                s_present_pending = 0;
                s_vblank_callback();
            } while (s_present_pending);
        }
    }
    s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}

void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

void gpu_vblank_arm_deferred_present(void) {
    if (!s_present_pending) s_present_pending = 1;
}

int gpu_vblank_present_pending(void) { return s_present_pending; }

}  // extern "C"
