// Dynamic resolution on the OpenGL renderer: set-up, applying and forcing levels, the reports.
#include "host/quality/dynres_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/value_readers.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "host/quality/dynres_neighbours.h"

extern "C" {

// Holds the host state around the two controllers and carries their levels to the renderer.
// dynres_setup must come first: it works out the limits, starts both controllers at the ceiling
// and decides whether control is enabled. Later levels go through dynres_apply_level, which has
// the renderer step, times it and leaves a note in the sampling state. rt_active selects the
// controller that forcing and the status text use. The current scale is read from the renderer's
// stats and not from a controller, because a step can be refused.
DynresHost g_dynres = {};
// -1 means PSX_DYNRES is not set and g_video_dynres decides; 0 and 1 override it.
int32_t g_video_dynres_env = -1;
// 0 leaves g_video_dynres_min in force. Another value is used in its place and read the same way,
// -1 included.
int32_t g_video_dynres_min_env = 0;

}  // extern "C"

namespace {

constexpr int kDefaultRefLines = 240;

double now_s() { return double(frame_pacer_counter()) / double(frame_pacer_frequency()); }

// Only the first character counts: 1 is on, while 0, 01 and an empty value are off.
bool env_flag(const char* v) { return v && v[0] && v[0] != '0'; }

// PSX_DYNRES and PSX_DYNRES_MIN, read once.
void read_env_overrides() {
    static bool read = false;
    if (read) return;
    read = true;
    // A variable that is set but empty still overrides the configuration, as off. PSX_DYNRES_MIN
    // differs: empty is ignored there.
    if (const char* v = std::getenv("PSX_DYNRES")) g_video_dynres_env = env_flag(v) ? 1 : 0;
    if (const char* v = std::getenv("PSX_DYNRES_MIN"); v && v[0]) {
        int lines = 0;
        if (psx_ir_parse(v, &lines))
            g_video_dynres_min_env = lines;
        else
            std::fprintf(stderr,
                         "quenvar: PSX_DYNRES_MIN=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
                         "lines)\n",
                         v);
    }
}

int wanted() { return g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres; }

// The lowest level: the configured floor in lines (or the display's height) over the reference lines.
int floor_level(int ceiling) {
    const int m = g_video_dynres_min_env != 0 ? g_video_dynres_min_env : g_video_dynres_min;
    int lines_wanted = m;
    // -1 ties the floor to the requested internal resolution: the environment's value first, then
    // a mod's request if that hook is present, then the configuration. If these are all 0, -1
    // stays and the display height is used.
    if (m == -1) {
        int l = g_video_internal_res_env;
        if (l == 0 && psx_mod_internal_resolution_request) l = psx_mod_internal_resolution_request();
        if (l == 0) l = g_video_internal_res;
        lines_wanted = l != 0 ? l : -1;
    }
    const int ref = g_video_ref_lines > 0 ? g_video_ref_lines : kDefaultRefLines;
    const int lines = lines_wanted == -1 ? psx_sdl_display_pixel_height(nullptr) : lines_wanted;
    int floor = 1;
    // Rounds up, so the floor never renders fewer lines than asked: 1080 over 240 reference lines
    // gives (1080 + 239) / 240 = 5, or 1200 lines. A request at or below the reference stays at 1.
    if ((lines_wanted == -1 || lines_wanted >= 2) && lines > ref) floor = (lines + ref - 1) / ref;
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs its bounds in order.
    return std::clamp(floor, 1, std::max(1, ceiling));
}

// Bounded member writer for the status text.
struct Members {
    std::string text;
    // The value is written as formatted, so a text value must bring its own quotes and an object
    // its own braces. Values are cut at 319 characters. The format attribute counts the hidden
    // this as argument 1, hence 3 and 4.
    void add(const char* key, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        char value[320];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(value, sizeof value, fmt, ap);
        va_end(ap);
        if (!text.empty()) text += ',';
        text += '"';
        text += key;
        text += "\":";
        text += value;
    }
};

// Lists the levels that still have a block on stepping up, with the seconds left, such as
// "4":12.5,"5":30.0. The caller adds the braces. blocked_s lets one body serve both controllers.
template <typename C, typename Fn>
std::string up_blocked_text(const C& c, Fn blocked_s, double now) {
    std::string out;
    if (!g_dynres.enabled) return out;
    for (int level = c.floor; level <= c.ceiling && int(out.size()) < kDynresUpBlockedStop; ++level) {
        const double s = blocked_s(&c, unsigned(level), now);
        if (s <= 0) continue;
        char member[48];
        std::snprintf(member, sizeof member, "%s\"%d\":%.1f", out.empty() ? "" : ",", level, s);
        // Stops before a member that would not fit, so the list never ends in half a member.
        if (out.size() + std::strlen(member) >= size_t(kDynresUpBlockedMax)) break;
        out += member;
    }
    return out;
}

// The members both forms share up to the hold, in their order.
template <typename C>
void head_members(Members& m, const C& c, const GlDynresStats& st) {
    m.add("enabled", "%d", g_dynres.enabled ? 1 : 0);
    m.add("requested", "%d", wanted());
    m.add("ceiling", "%d", st.ceiling);
    m.add("floor", "%d", g_dynres.enabled ? c.floor : 0);
    // Taken from the renderer, so it can differ from the controller's own level after a refused
    // step.
    m.add("level", "%d", st.scale);
    m.add("internal_lines", "%d", g_video_ref_lines * st.scale);
    m.add("forced", "%d", c.forced);
}

template <typename C>
void hold_members(Members& m, const C& c, double now) {
    m.add("scaled_share", "%.3f", c.scaled_share);
    m.add("hold", "\"%s\"", g_dynres.sampling.hold_reason ? g_dynres.sampling.hold_reason : "");
    // A hold that has run out would give a negative time and is shown as 0.
    m.add("hold_s", "%.2f", std::max(0.0, c.hold_until - now));
    m.add("last_reason", "\"%s\"", c.reason ? c.reason : "");
    m.add("downs", "%llu", (unsigned long long)c.downs);
    m.add("ups", "%llu", (unsigned long long)c.ups);
    m.add("undos", "%llu", (unsigned long long)c.undos);
    m.add("relapses", "%llu", (unsigned long long)c.relapses);
    m.add("windows", "%llu", (unsigned long long)c.windows);
    m.add("held_windows", "%llu", (unsigned long long)c.held_windows);
}

}  // namespace

extern "C" {

// Tells what the environment or configuration asks for, not whether control is running;
// dynres_host_controller_enabled answers that. It reads the environment itself, so it may be
// called before dynres_setup.
int dynres_wanted(void) {
    read_env_overrides();
    return wanted() > 0 ? 1 : 0;
}

void dynres_setup(void) {
    read_env_overrides();
    // The file must be closed before the next line overwrites its handle, as setup can run again.
    if (g_dynres.trace) std::fclose(g_dynres.trace);
    g_dynres = DynresHost{};
    g_dynres.sampling.hold_reason = "";
    // Returning here leaves the cleared state, with enabled false, so psx_dynres_force then gives
    // -1.
    if (!g_gl_active) return;
    const int ceiling = dynres_neighbours::ceiling();
    if (ceiling <= 1) {
        if (wanted() > 0)
            std::printf("quenvar: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                        "window, or dual raster)\n");
        return;
    }
    const int floor = floor_level(ceiling);
    // Both controllers get the same limits and start, so whichever one rt_active selects has been
    // set up.
    dynres_init(&g_dynres.ctl, nullptr, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.rt, nullptr, floor, ceiling, ceiling);
    // Equal limits leave nothing to choose. A ceiling of 4 with a wanted floor of 5 is clamped to
    // 4..4 and stays inert.
    g_dynres.enabled = floor < ceiling;
    if (const char* f = std::getenv("PSX_DYNRES_FORCE")) {
        const long level = std::strtol(f, nullptr, 10);
        if (level > 0) {
            // Forcing enables control even where floor equals ceiling. Text that is not a number
            // reads as 0 and is ignored.
            g_dynres.enabled = true;
            // Limited to DYNRES_MAX_LEVEL while still a long, so a huge value cannot change in the
            // cast to int. The level that comes back is passed on, so that the second controller
            // is forced to the first one's result.
            const int forced = dynres_force(&g_dynres.ctl, int(std::min<long>(level, DYNRES_MAX_LEVEL)));
            dynrt_force(&g_dynres.rt, forced);
            dynres_neighbours::step_now(forced);
        }
    }
    if (const char* path = std::getenv("PSX_DYNRES_TRACE"); path && path[0]) {
        g_dynres.trace = std::fopen(path, "w");
        if (g_dynres.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
    }
    g_dynres.trace_start = now_s();
    std::printf("quenvar: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.enabled ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * g_video_ref_lines,
                ceiling * g_video_ref_lines);
}

// Does nothing if the renderer already has this scale, so it can be called repeatedly with the
// same level.
void dynres_apply_level(int level) {
    const GlDynresStats st = dynres_neighbours::stats();
    if (level == st.scale) return;
    const uint64_t t0 = frame_pacer_counter();
    const bool stepped = dynres_neighbours::step_now(level);
    const uint64_t ticks = frame_pacer_counter() - t0;
    if (!stepped) return;  // the controller keeps its level: the next application tries again
    const double seconds = double(ticks) / double(frame_pacer_frequency());
    // One duration goes out in three units: seconds to the controller, raw ticks added to the
    // sampling total, milliseconds in the note. At 10,000,000 ticks a second, 30,000 ticks are
    // 0.003 s and 3.0 ms.
    dynres_note_step_cost(&g_dynres.ctl, seconds);
    g_dynres.sampling.step_cost += ticks;
    DynresStepNote& note = g_dynres.sampling.step;
    note.old_level = st.scale;
    note.new_level = level;
    note.cost_ms = seconds * 1000.0;
    note.noted = true;
}

// Returns -1 when control is off, otherwise the level the active controller settled on, even if
// the renderer refused the step.
int psx_dynres_force(int level) {
    if (!g_dynres.enabled) return -1;
    const int result = g_dynres.rt_active ? dynrt_force(&g_dynres.rt, level) : dynres_force(&g_dynres.ctl, level);
    dynres_apply_level(result);
    return result;
}

// Null pointers are skipped, so a caller can ask for just some values. A floor of 0 means control
// is off.
void psx_dynres_summary(int* enabled, int* scale, int* floor, int* ceiling) {
    const GlDynresStats st = dynres_neighbours::stats();
    if (enabled) *enabled = g_dynres.enabled ? 1 : 0;
    if (scale) *scale = st.scale;
    if (floor) *floor = g_dynres.enabled ? g_dynres.ctl.floor : 0;
    if (ceiling) *ceiling = st.ceiling;
}

// Writes the members joined by commas without the enclosing braces, which the caller must add. The
// two modes give different members, and only the render-thread form has "mode".
void psx_dynres_status_json(char* buf, int size) {
    if (!buf || size <= 0) return;
    const double now = now_s();
    const GlDynresStats st = dynres_neighbours::stats();
    Members m;
    auto blocked_until = [now](double until) { return until > now ? until - now : 0.0; };
    if (g_dynres.rt_active) {
        const DynrtController& c = g_dynres.rt;
        uint64_t costs[DYNRES_RT_COUNTERS];
        dynres_neighbours::render_thread_costs(costs);
        m.add("mode", "\"render_thread\"");
        head_members(m, c, st);
        m.add("load", "%.3f", c.load);
        // The share of the frame period that load may fill: a headroom of 0.15 gives 0.850.
        m.add("budget", "%.3f", 1.0 - c.p.headroom);
        m.add("bp_share", "%.3f", c.bp_share);
        m.add("guest_hz", "%.2f", c.guest_hz);
        m.add("cpu_ms", "%.3f", g_dynres.rt_sampling.cpu_ms);
        m.add("gpu_ms", "%.3f", g_dynres.rt_sampling.gpu_ms);
        m.add("guest_bound", "%d", c.guest_bound);
        m.add("over", "%d", c.over);
        hold_members(m, c, now);
        m.add("guest_bound_windows", "%llu", (unsigned long long)c.guest_bound_windows);
        m.add("thin_windows", "%llu", (unsigned long long)c.thin_windows);
        m.add("steps", "%llu", (unsigned long long)st.steps);
        m.add("last_from", "%d", st.last_from);
        m.add("last_to", "%d", st.last_to);
        m.add("last_ms", "%.3f", st.last_ms);
        m.add("frames_measured", "%llu", (unsigned long long)costs[0]);
        m.add("gpu_frames", "%llu", (unsigned long long)costs[4]);
        m.add("frames_dropped", "%llu", (unsigned long long)costs[5]);
        m.add("down_blocked_s", "%.1f", blocked_until(c.down_blocked_until));
        m.add("up_blocked", "{%s}", up_blocked_text(c, dynrt_up_blocked_s, now).c_str());
        m.add("fast_downs", "%llu", (unsigned long long)c.fast_downs);
        m.add("descent_armed", "%d", c.descent_armed);
    } else {
        const DynresController& c = g_dynres.ctl;
        head_members(m, c, st);
        m.add("load", "%.3f", c.last_load);
        m.add("late", "%d", c.last_late);
        m.add("vblank_hz", "%.2f", c.last_rate);
        hold_members(m, c, now);
        m.add("steps", "%llu", (unsigned long long)st.steps);
        m.add("deferred", "%llu", (unsigned long long)st.deferred);
        m.add("last_from", "%d", st.last_from);
        m.add("last_to", "%d", st.last_to);
        m.add("last_ms", "%.3f", st.last_ms);
        m.add("last_interval_ms", "%.3f", g_dynres.sampling.step.interval_ms);
        m.add("last_prep_ms", "%.3f", st.prep_ms);
        m.add("last_seed_ms", "%.3f", st.seed_ms);
        m.add("last_rects_ms", "%.3f", st.rects_ms);
        m.add("last_wide_ms", "%.3f", st.wide_ms);
        m.add("hr_reallocs", "%llu", (unsigned long long)st.hr_reallocs);
        m.add("wide_reallocs", "%llu", (unsigned long long)st.wide_reallocs);
        m.add("step_cost_ms", "%.3f", c.step_cost * 1000.0);
        m.add("down_blocked_s", "%.1f", blocked_until(c.down_blocked_until));
        m.add("up_blocked", "{%s}", up_blocked_text(c, dynres_up_blocked_s, now).c_str());
    }
    // A text too long for the buffer is cut at size - 1 bytes, possibly inside a member, and is
    // still terminated. With size 1 only the terminator is written.
    const size_t n = std::min(m.text.size(), size_t(size - 1));
    std::memcpy(buf, m.text.data(), n);
    buf[n] = '\0';
}

// Flips the flag only; the controllers keep their levels and history. A request to enable is
// silently ignored without the OpenGL renderer or with a ceiling below 2.
void dynres_host_controller_enable(int on) {
    if (!on) {
        g_dynres.enabled = false;
        return;
    }
    if (g_gl_active && dynres_neighbours::ceiling() >= 2) g_dynres.enabled = true;
}

int dynres_host_controller_enabled(void) { return g_dynres.enabled ? 1 : 0; }

// Adds to the total, so several waits within one sample are summed.
void dynres_note_pacer_wait(uint64_t ticks) { g_dynres.sampling.pacer_wait += ticks; }

// Sets the value instead of adding to it, so two loads in quick succession still leave 2.0 and not
// 4.0.
void dynres_note_state_loaded(void) { g_dynres.sampling.pending_load_hold = 2.0; }

}  // extern "C"
