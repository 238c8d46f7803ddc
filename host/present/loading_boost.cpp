// The loading boost: from the fourth consecutive VBlank of a disc load until a few VBlanks after it,
// the host runs faster than real time and presents one VBlank in 30. Every change of the data-read,
// load or boost state is recorded in a ring for diagnosis.
#include <SDL.h>

#include "cdrom/cdrom.h"
#include "core/bios/hle.h"
#include "core/fntrace.h"
#include "core/hooks/netplay_hooks.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/presenter_accel.h"
#include "host/present/presenter_diag.h"
#include "savestate/selfcheck.h"

extern "C" {

int32_t g_turbo_loads_enabled = 0;
int32_t g_turbo_load_release_frames = 6;
int32_t g_turbo_load_wall_multiplier = 0;
uint64_t g_turbo_loads_frames = 0;

}  // extern "C"

namespace {

constexpr int kFreshLoadUnboosted = 2;  // the run before the increment must exceed this
constexpr uint32_t kLoadRunRecordMax = 65535;

int32_t load_run = 0;
int32_t release_run = 0;
int32_t s_turbo_present_skip = 0;
LoadTransition s_load_transitions[LOAD_TRANSITION_RING];
uint64_t s_load_transition_total = 0;
int32_t prev_read = 0, prev_load = 0, prev_turbo = 0;

const AccelDriveView kDrive{cdrom_load_in_progress, cdrom_savestate_cd_wait_active, cdrom_data_read_active,
                            cdrom_xa_stream_active};
AccelDriveView s_drive = kDrive;

bool loading_now() {
    return fntrace_is_game_started() && (s_drive.load_in_progress() || s_drive.savestate_cd_wait());
}

void record_transition(int read, int loading, int boost, int32_t run) {
    LoadTransition& r = s_load_transitions[s_load_transition_total % LOAD_TRANSITION_RING];
    r.frame = uint32_t(s_frame_count);
    r.host_ms = SDL_GetTicks();
    r.load_run = uint16_t(uint32_t(run) > kLoadRunRecordMax ? kLoadRunRecordMax : uint32_t(run));
    r.data_read = uint8_t(read ? 1 : 0);
    r.loading = uint8_t(loading ? 1 : 0);
    r.boost = uint8_t(boost ? 1 : 0);
    ++s_load_transition_total;
}

}  // namespace

extern "C" {

int loading_boost_vblank(void) {
    const bool loading = loading_now();
    bool boost = false;
    if (!g_turbo_loads_enabled || psx_netplay_active() || psx_selfcheck_resim_active()) {
        load_run = release_run = 0;
    } else if (loading) {
        if (load_run >= LOAD_RUN_MAX) {
            boost = true;
        } else {
            const int32_t before = load_run++;
            boost = before > kFreshLoadUnboosted || release_run > 0;
        }
        if (boost) release_run = g_turbo_load_release_frames;
    } else {
        load_run = 0;
        if (release_run > 0) {
            --release_run;
            boost = true;
        }
    }
    boost = boost || psx_bios_hle_boot_turbo_active();
    const int read = s_drive.data_read() ? 1 : 0;
    if (read != prev_read || int(loading) != prev_load || int(boost) != prev_turbo) {
        record_transition(read, loading, boost, loading ? load_run : 0);
        prev_read = read;
        prev_load = loading;
        prev_turbo = boost;
    }
    return boost ? 1 : 0;
}

int loading_boost_present_divider(void) {
    ++g_turbo_loads_frames;
    if (g_turbo_load_wall_multiplier >= 2 && g_frame_period_ms > 0) {
        const uint64_t t0 = frame_pacer_counter();
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / g_turbo_load_wall_multiplier);
        runtime_perf_add_pacer(frame_pacer_counter() - t0);
        latency_ring_mark(1);
    }
    s_turbo_present_skip = (s_turbo_present_skip + 1) % ACCEL_PRESENT_EVERY;
    return s_turbo_present_skip != 0 ? 1 : 0;
}

void presenter_accel_set_drive_view(const AccelDriveView* view) { s_drive = view ? *view : kDrive; }
const AccelDriveView& presenter_accel_drive(void) { return s_drive; }

uint64_t load_transition_total(void) { return s_load_transition_total; }

int load_transition_get(uint64_t index, LoadTransition* out) {
    if (!out || index >= s_load_transition_total) return 0;
    if (s_load_transition_total - index > LOAD_TRANSITION_RING) return 0;
    *out = s_load_transitions[index % LOAD_TRANSITION_RING];
    return 1;
}

}  // extern "C"

// Reset of this file's state, for presenter_accel_reset.
void loading_boost_reset(void) {
    load_run = release_run = s_turbo_present_skip = 0;
    s_load_transition_total = 0;
    prev_read = prev_load = prev_turbo = 0;
    g_turbo_loads_frames = 0;
}
