// Rewind captures, loads and the browser's state (selection, navigation, slide).
#include "savestate/rewind/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/timing/clock.h"
#include "core/guest_threads.h"
#include "core/irq/interrupts.h"
#include "core/hooks/netplay_hooks.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "savestate/snapshot/resume_pc.h"
#include "savestate/savestate_host_hooks.h"
#include "savestate/savestate_polls.h"
#include "savestate/slots/slots.h"
#include "savestate/rewind/snap_ring.h"
#include "savestate/snapshot/snapshot.h"

using namespace savestate_detail;

namespace {

constexpr uint32_t kThumbPixels = 128 * 96;

// The tick ties a thumbnail to the snapshot stored in the ring under the same number.
struct Thumb {
    uint32_t tick;
    std::vector<uint32_t> pixels;
};

struct Rewind {
    RewindPrefs prefs;
    bool resolved = false;
    // The values in force, as opposed to prefs, which holds what the settings asked for. They are
    // filled from prefs and the environment on first use.
    RewindSettings live{false, REWIND_DEFAULT_INTERVAL, REWIND_DEFAULT_FMV_INTERVAL, REWIND_DEFAULT_DEPTH};
    bool env_decides_enabled = false;
    bool title_blocked = false;

    bool configured = false;
    uint32_t bios_checksum = 0, entry_pc = 0;
    RbeSnapRing* ring = nullptr;
    std::vector<Thumb> thumbs;  // capture order, oldest first
    int selected = 0;
    uint32_t frame = 0;
    // Wider than the frame counter so that -1 can mean no capture yet without clashing with a real
    // tick.
    int64_t last_capture = -1;
    bool capture_due = false;

    bool open = false;
    float slide = 0;
    int direction = 0;
    uint32_t anim_start = 0;
    bool load_pending = false;
    uint32_t load_tick = 0;
    bool prev[4] = {};
    int repeat_dir = 0;
    uint32_t next_repeat = 0;
    bool panel_dirty = true;
};
Rewind r;

void refresh_enabled_flag();

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return (v && v[0]) ? v : nullptr;
}

// Text that is not a number gives 0, which the callers then raise to their own minimum; values
// above the cap become the cap.
uint32_t env_unsigned(const char* text, uint32_t cap) {
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    return v > cap ? cap : uint32_t(v);
}

// Resolves the settings once, on the first call. Setters called before that only change prefs;
// later ones must also write to live to have an effect.
bool wanted() {
    if (!r.resolved) {
        r.resolved = true;
        r.live = rewind_resolve(r.prefs, env_value("PSX_REWIND"), env_value("PSX_REWIND_INTERVAL"),
                                env_value("PSX_REWIND_FMV_INTERVAL"), env_value("PSX_REWIND_DEPTH"));
        r.env_decides_enabled = env_value("PSX_REWIND") != nullptr;
    }
    return r.live.enabled;
}

bool ready() { return wanted() && r.configured && r.ring; }

// Closes for input at once, while the panel slides out over later calls of
// psx_rewind_present_tick. Clearing anim_start makes that slide start its own clock.
void close_browser() {
    if (r.open || r.slide > 0) r.direction = -1;
    r.open = false;
    r.anim_start = 0;
}

void select(int index) {
    const int n = int(r.thumbs.size());
    const int was = r.selected;
    // Clamps instead of wrapping: with 5 thumbnails, -1 selects 0 and 7 selects 4. An empty list
    // selects 0, so the index must be checked against the list before use.
    r.selected = n == 0 ? 0 : (index < 0 ? 0 : (index >= n ? n - 1 : index));
    if (r.selected != was) r.panel_dirty = true;
}

bool fmv_playing() {
    return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
}

// Called between instructions by the poll. Every early return leaves capture_due set, so the
// capture is tried again at the next poll until a snapshot is stored.
void capture(CPUState* cpu, uint32_t hint) {
    const uint32_t pc = choose_resume_pc(cpu, hint);
    if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc)) return;  // stays due
    // The resume address goes into a copy, so the running CPU's pc is not disturbed.
    CPUState copy = *cpu;
    copy.pc = pc;
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(&copy, r.bios_checksum, r.entry_pc, &data, &len)) return;
    const uint32_t tick = r.frame;
    if (!rbe_snap_ring_store(r.ring, tick, data, len)) return;
    Thumb* slot = nullptr;
    // A capture at a tick already listed refreshes that thumbnail rather than adding a second
    // entry for one snapshot.
    for (Thumb& t : r.thumbs)
        if (t.tick == tick) slot = &t;
    if (!slot) {
        // The oldest entry makes room: at a depth of 50, the 51st capture removes the first.
        if (r.thumbs.size() >= r.live.depth) r.thumbs.erase(r.thumbs.begin());
        r.thumbs.push_back({tick, std::vector<uint32_t>(kThumbPixels)});
        slot = &r.thumbs.back();
        r.selected = int(r.thumbs.size()) - 1;
    }
    sample_thumbnail(slot->pixels.data(), 0);
    r.panel_dirty = true;
    r.last_capture = tick;
    r.capture_due = false;
}

// Keeps the entry at the tick itself, to match the ring after a load of that same tick.
void drop_thumbs_after(uint32_t tick) {
    std::vector<Thumb> kept;
    for (Thumb& t : r.thumbs)
        if (t.tick <= tick) kept.push_back(std::move(t));
    r.thumbs = std::move(kept);
}

// A successful load leaves by a non-local jump: nothing in this frame may own memory.
void load(CPUState* cpu) {
    // Cleared before anything can fail, so a load that does not work is not repeated at every
    // poll.
    r.load_pending = false;
    close_browser();
    if (!cpu) return;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "quenvar: rewind load needs HLE scheduler\n");
        return;
    }
    uint64_t len = 0;
    const uint8_t* data = rbe_snap_ring_peek(r.ring, r.load_tick, &len);
    // The history is trimmed only after this succeeds, so a snapshot that fails to load leaves the
    // ring and the thumbnails as they were.
    if (!data || !boot_state_load_buffer(data, len, r.bios_checksum, r.entry_pc, cpu) || !resume_pc_usable(cpu->pc))
        return;
    // Newer snapshots belong to a course of play that is now abandoned. With captures at 15, 30,
    // 45 and 60, loading 30 drops 45 and 60 and sets the counter to 30, so new ticks again follow
    // the kept ones in order.
    rbe_snap_ring_drop_after(r.ring, r.load_tick);
    drop_thumbs_after(r.load_tick);
    select(r.selected);
    r.panel_dirty = true;
    r.frame = r.load_tick;
    r.last_capture = r.load_tick;
    // The clock, interrupts and disc drive are brought into line with the restored state before
    // the front end is told and execution resumes.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_frontend_on_savestate_loaded();
    host_osd_push("Rewind loaded", 1200);
    // Must stay last, since a successful resume does not come back here.
    psx_scheduler_resume_at(cpu->pc);
}

// Installed as g_rewind_poll_impl while a ring exists. A pending load goes before a due capture,
// so the state about to be abandoned is not stored.
void rewind_poll(CPUState* cpu, uint32_t hint) {
    if (!r.ring) return;
    if (r.load_pending) {
        load(cpu);
        return;
    }
    if (r.capture_due && !r.open && !psx_netplay_active() && !r.title_blocked) capture(cpu, hint);
}

// Forgets the captures and the browser state but keeps the preferences, the resolved settings and
// the title block. It is used both at shutdown and before a new configuration.
void free_all() {
    rbe_snap_ring_destroy(r.ring);
    r.ring = nullptr;
    r.thumbs.clear();
    r.thumbs.shrink_to_fit();
    r.configured = false;
    r.selected = 0;
    r.frame = 0;
    r.last_capture = -1;
    r.capture_due = false;
    r.open = false;
    r.slide = 0;
    r.direction = 0;
    r.anim_start = 0;
    r.load_pending = false;
    r.repeat_dir = 0;
    r.panel_dirty = true;
    g_rewind_poll_impl = nullptr;
    refresh_enabled_flag();
}

// g_rewind_enabled is a copy of ready() for outside readers, so call this after any change to the
// enabled setting, the ring or the configured flag.
void refresh_enabled_flag() { g_rewind_enabled = ready() ? 1 : 0; }

}  // namespace

namespace savestate_detail {

// The pointer stays good only until the thumbnail list changes; an index out of range gives null.
const uint32_t* rewind_thumb_at(int index) {
    return (index >= 0 && index < int(r.thumbs.size())) ? r.thumbs[size_t(index)].pixels.data() : nullptr;
}

bool rewind_take_panel_dirty() { return std::exchange(r.panel_dirty, false); }

namespace {
uint32_t nearest(uint32_t v, const uint32_t* steps, int n) {
    uint32_t best = steps[0];
    for (int i = 1; i < n; ++i) {
        // The larger value comes first in each subtraction because unsigned differences would
        // wrap. For the interval steps, 10 lies 2 from both 8 and 12 and gives 8, while 14 gives
        // 15.
        const uint32_t d_best = v > best ? v - best : best - v;
        const uint32_t d = v > steps[i] ? v - steps[i] : steps[i] - v;
        if (d < d_best) best = steps[i];  // a tie keeps the smaller, earlier step
    }
    return best;
}
}  // namespace

uint32_t rewind_snap_interval(uint32_t frames) {
    static const uint32_t steps[] = {1, 4, 8, 12, 15};
    // 30, which the launcher offers, runs as it is; other values go to the nearest of the five.
    return frames == 30 ? 30 : nearest(frames, steps, 5);
}

uint32_t rewind_snap_depth(uint32_t count) {
    static const uint32_t steps[] = {50, 100, 150, 200};
    return nearest(count, steps, 4);
}

// Works from its arguments alone. An environment value, where given, replaces the matching
// preference, and unset or non-positive preferences fall back to the defaults.
RewindSettings rewind_resolve(const RewindPrefs& prefs, const char* env_rewind, const char* env_interval,
                              const char* env_fmv, const char* env_depth) {
    RewindSettings s{};
    // Only the first character counts: "0" switches rewind off, and other text such as "1" or
    // "yes" switches it on. With neither variable nor preference it is off.
    s.enabled = env_rewind ? env_rewind[0] != '0' : (prefs.enabled_set && prefs.enabled != 0);
    uint32_t interval = (prefs.interval_set && prefs.interval > 0) ? uint32_t(prefs.interval) : REWIND_DEFAULT_INTERVAL;
    if (env_interval) {
        interval = env_unsigned(env_interval, REWIND_MAX_ENV_INTERVAL);
        if (interval == 0) interval = 1;
    }
    s.interval = rewind_snap_interval(interval);
    // The movie interval has no preference and is not moved to a step; an environment value of 0
    // becomes 1.
    s.fmv_interval = REWIND_DEFAULT_FMV_INTERVAL;
    if (env_fmv) {
        s.fmv_interval = env_unsigned(env_fmv, REWIND_MAX_FMV_INTERVAL);
        if (s.fmv_interval == 0) s.fmv_interval = 1;
    }
    uint32_t depth = (prefs.depth_set && prefs.depth > 0) ? uint32_t(prefs.depth) : REWIND_DEFAULT_DEPTH;
    if (env_depth) {
        depth = env_unsigned(env_depth, REWIND_MAX_DEPTH);
        // The floor is applied before snapping, so the final depth is still one of the fixed
        // steps.
        if (depth < REWIND_MIN_ENV_DEPTH) depth = REWIND_MIN_ENV_DEPTH;
    }
    s.depth = rewind_snap_depth(depth);
    return s;
}

bool rewind_capture_due(bool has_last, uint32_t frames_since, uint32_t interval, uint32_t fmv_interval,
                        bool fmv_playing) {
    // The movie interval can only shorten the wait. With 15 and 8, a movie is captured every 8
    // frames; with 8 and 15 it stays at 8. The first capture is due at once.
    const uint32_t every = (fmv_playing && fmv_interval < interval) ? fmv_interval : interval;
    return !has_last || frames_since >= every;
}

}  // namespace savestate_detail

extern "C" {

int32_t g_rewind_enabled = 0;

void psx_rewind_set_enabled(int flag) {
    r.prefs.enabled_set = true;
    r.prefs.enabled = flag;
    // Where PSX_REWIND is set, it keeps its say: the flag is remembered in prefs but does not
    // change the value in force.
    if (r.resolved && !r.env_decides_enabled) r.live.enabled = flag != 0;
    refresh_enabled_flag();
}

void psx_rewind_set_interval(int frames) {
    r.prefs.interval_set = true;
    r.prefs.interval = int(rewind_snap_interval(frames > 0 ? uint32_t(frames) : REWIND_DEFAULT_INTERVAL));
    // Takes effect at the next frame count; the interval needs no new ring.
    if (r.resolved) r.live.interval = uint32_t(r.prefs.interval);
}

void psx_rewind_set_depth(int count) {
    r.prefs.depth_set = true;
    r.prefs.depth = int(rewind_snap_depth(count > 0 ? uint32_t(count) : REWIND_DEFAULT_DEPTH));
    if (r.resolved) r.live.depth = uint32_t(r.prefs.depth);
}

// Does nothing while rewind is not wanted; otherwise it starts over, dropping all earlier
// captures. The checksum and entry address are stored after free_all and go into every snapshot,
// and a load passes them back for comparison.
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    if (!wanted()) return;
    free_all();
    r.bios_checksum = bios_checksum;
    r.entry_pc = entry_pc;
    r.ring = rbe_snap_ring_create(r.live.depth);
    if (!r.ring) {
        std::fprintf(stderr, "quenvar: rewind alloc failed — disabled\n");
        // Clearing the setting makes ready() false, so the other calls treat rewind as off.
        r.live.enabled = false;
        refresh_enabled_flag();
        return;
    }
    r.thumbs.reserve(r.live.depth);
    r.configured = true;
    g_rewind_poll_impl = rewind_poll;
    refresh_enabled_flag();
    // The time covered assumes 60 frames a second: a depth of 100 at interval 15 is 1500 frames,
    // printed as 25.0s.
    std::fprintf(stderr, "quenvar: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", r.live.interval,
                 r.live.fmv_interval, r.live.depth, double(r.live.depth) * r.live.interval / 60.0);
}

void psx_rewind_shutdown(void) { free_all(); }

int psx_rewind_enabled(void) { return ready() ? 1 : 0; }
int psx_rewind_is_open(void) { return r.open ? 1 : 0; }
uint32_t psx_rewind_snap_count(void) { return uint32_t(r.thumbs.size()); }
int psx_rewind_title_blocked(void) { return r.title_blocked ? 1 : 0; }
float psx_rewind_slide(void) { return r.slide; }
int psx_rewind_selected(void) { return r.selected; }
uint32_t psx_rewind_tick_at(int index) {
    return (index >= 0 && index < int(r.thumbs.size())) ? r.thumbs[size_t(index)].tick : 0;
}
uint32_t psx_rewind_frame_counter(void) { return r.frame; }

// Stays true after closing until the slide has finished, so the panel is not left half out.
int psx_rewind_needs_present(void) {
    return (r.open || r.direction != 0 || r.slide > 0.01f) ? 1 : 0;
}

void psx_rewind_set_title_blocked(int flag) {
    r.title_blocked = flag != 0;
    if (flag) {
        // A capture that was due is forgotten as well, so none is taken on the strength of an
        // earlier frame once the block is lifted.
        r.capture_due = false;
        if (r.open) close_browser();
    }
}

void psx_rewind_note_frame(void) {
    // The counter stands still in these states, so ticks measure frames played with rewind active,
    // not time passed.
    if (!ready() || r.open || psx_netplay_active() || r.title_blocked) return;
    r.frame++;
    const bool has_last = r.last_capture >= 0;
    const uint32_t since = has_last ? r.frame - uint32_t(r.last_capture) : 0;
    // Only marks the capture as due; rewind_poll takes it later, when it has the CPU state at
    // hand. The flag is never cleared here.
    if (rewind_capture_due(has_last, since, r.live.interval, r.live.fmv_interval, fmv_playing())) r.capture_due = true;
}

int psx_rewind_toggle(void) {
    if (!ready()) {
        host_osd_push("Rewind is off — enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    // The block stops opening only, so a browser that is already open can still be closed by the
    // same key.
    if (r.title_blocked && !r.open) {
        host_osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    if (r.open) {
        close_browser();
        return 1;
    }
    r.open = true;
    r.direction = 1;
    r.anim_start = 0;
    // Treating every input as already held means a button pressed when the browser opens does
    // nothing until it is released and pressed again.
    for (bool& p : r.prev) p = true;
    r.repeat_dir = 0;
    // Starts at the newest capture, the last in the list.
    select(int(r.thumbs.size()) - 1);
    r.panel_dirty = true;
    host_osd_push(r.thumbs.empty() ? "Rewind (no snaps yet)" : "Rewind", 1200);
    return 1;
}

void psx_rewind_move(int delta) { select(r.selected + delta); }

void psx_rewind_accept(void) {
    if (r.thumbs.empty()) return;
    // The tick is kept rather than the index, because the ring finds its snapshots by tick. The
    // load itself waits for rewind_poll, which has the CPU to restore.
    r.load_tick = r.thumbs[size_t(r.selected)].tick;
    r.load_pending = true;
    close_browser();
}

void psx_rewind_cancel(void) { close_browser(); }

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    if (!r.open) return;
    const bool now[4] = {left != 0, right != 0, accept != 0, cancel != 0};
    bool edge[4];
    // An edge is an input held now but not in the previous call. Cancel goes before accept, and
    // accept before movement, when several arrive together.
    for (int i = 0; i < 4; ++i) edge[i] = now[i] && !r.prev[i];
    std::memcpy(r.prev, now, sizeof now);
    if (edge[3]) {
        psx_rewind_cancel();
    } else if (edge[2]) {
        psx_rewind_accept();
    } else if (edge[0] || edge[1]) {
        const int dir = edge[0] ? -1 : 1;
        psx_rewind_move(dir);
        r.repeat_dir = dir;
        // The first repeat waits longer than the others may, using its own delay, so a short press
        // moves one step.
        r.next_repeat = now_ms + REWIND_REPEAT_FIRST_MS;
    } else if (now[0] || now[1]) {
        const int held = now[0] ? -1 : 1;
        // The signed difference survives the wrap of the millisecond counter: with the repeat due
        // at 0x10 and the clock at 0xFFFFFFF0 it is -32, so not yet due. A direction that did not
        // start with an edge of its own does not repeat.
        if (held == r.repeat_dir && int32_t(now_ms - r.next_repeat) >= 0) {
            psx_rewind_move(held);
            r.next_repeat = now_ms + REWIND_REPEAT_NEXT_MS;
        }
    } else {
        r.repeat_dir = 0;
    }
}

int psx_rewind_present_tick(uint32_t now_ms) {
    const int dir = r.direction;
    if (!dir) return 0;
    // A cleared start time means the slide begins with this call, so time spent before the first
    // presented frame does not shorten it.
    if (r.anim_start == 0) r.anim_start = now_ms ? now_ms : 1;
    float p = float(now_ms - r.anim_start) / float(REWIND_SLIDE_MS);
    if (p > 1) p = 1;
    // Fast at first, then slowing. Halfway through, p is 0.5 and eased is 0.75, so an opening
    // panel is three quarters out and a closing one a quarter.
    const float eased = 1 - (1 - p) * (1 - p);
    r.slide = dir > 0 ? eased : 1 - eased;
    if ((dir > 0 && r.slide >= 0.999f) || (dir < 0 && r.slide <= 0.001f)) {
        // Snaps to the exact end and clears the direction, which lets psx_rewind_needs_present
        // become 0 after a close.
        r.slide = dir > 0 ? 1.0f : 0.0f;
        r.direction = 0;
        r.anim_start = 0;
    }
    return dir;
}

}  // extern "C"
