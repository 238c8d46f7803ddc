/*
 * Makes the host wait until the netplay core admits the next frame, and ends the match when the
 * wait fails. netplay_barrier_admit loops over the calls in s_ops: it pumps the core, tests the
 * end conditions, stages a local sample, asks for admission, then serves host events and waits for
 * data. The ends it decides on go through netplay_soft_exit, which shuts the core down and then
 * asks for the lobby or ends the process. The ops pointer, the cached stall limit and the desync
 * log flag persist between calls.
 */
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "debug/reports/fatal_halt.h"
#include "netplay/core/lobby_client.h"
#include "netplay/match/match_control.h"
#include "netplay/match/match_texts.h"
#include "netplay/core/netplay_core.h"
#include "netplay/match/start_diagnostics.h"
#include "netplay/present/netplay_present.h"
#include "host/present/pacing/frame_pacing.h"

extern "C" {
int32_t g_netplay_from_lobby = 0;
const char* g_netplay_exit_reason_text = nullptr;
// Weak symbols: in a build that links no definition these are null, hence the test before each
// call.
void shutdown_runtime(void) __attribute__((weak));
void starvation_watchdog_heartbeat(void) __attribute__((weak));
}

namespace {

constexpr uint64_t kLinkTimeoutMs = 90000;
constexpr uint32_t kBootMismatchHoldMs = 3000;
constexpr uint64_t kWaitLineEveryMs = 2000;

uint64_t sdl_now_ms() { return SDL_GetTicks64(); }
void sleep_for_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads the queue up to the first quit or Escape. Other events met on the way are dropped, later
// ones stay queued. Without SDL's event subsystem the answer is 0.
int poll_sdl_events() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) return 1;
        if (ev.type == SDL_KEYDOWN && ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE) return 2;
    }
    return 0;
}

void end_process(int status) {
    if (shutdown_runtime) shutdown_runtime();
    std::exit(status);
}

// Filled by position, so the order must follow the fields of NetplayMatchOps. Swapping two entries
// with the same signature, such as the first two, would still compile.
const NetplayMatchOps kDefaultOps = {
    psx_netplay_active, psx_netplay_is_running, psx_netplay_admit_wait_info, psx_netplay_pump,
    psx_netplay_touch_peer_liveness, psx_netplay_peer_disconnected, psx_netplay_running_liveness_timeout_ms,
    psx_netplay_in_load_barrier, psx_netplay_rb_boot_dig0_mismatch_since_ms, psx_netplay_consume_load_apply_failed,
    psx_netplay_input_desync, psx_netplay_needs_local_sample, psx_netplay_rb_tip_holding, psx_netplay_stage_local,
    psx_netplay_poll_admit, psx_netplay_rb_flush_resume, psx_netplay_wait_recv, psx_netplay_link_diag,
    psx_netplay_shutdown, sdl_now_ms, sleep_for_ms, poll_sdl_events, end_process,
};

const NetplayMatchOps* s_ops = &kDefaultOps;
uint32_t s_stall_limit = 0;
// Keeps a lasting desync to one log line. It is cleared when a frame is admitted or the ops are
// replaced, so a later desync is logged again.
bool s_desync_logged = false;

struct WaitInfo {
    char stall[64];
    uint32_t sim = 0;
    int32_t lead = 0;
};

WaitInfo wait_info() {
    WaitInfo w;
    s_ops->admit_wait_info(w.stall, sizeof w.stall, &w.sim, &w.lead);
    if (!w.stall[0]) std::strcpy(w.stall, "?");
    return w;
}

// This player's sample for the core: the neutral pad, analog and valid (the windowed sampling of a
// device comes with a netplay core that asks for it).
PsxNetPad local_sample() {
    PsxNetPad pad{};
    // Button bits are active low: all ones means nothing is held, and the start log in the barrier
    // reads a clear bit as pressed.
    pad.buttons = 0xFFFF;
    std::memset(pad.analog, 0x80, sizeof pad.analog);
    pad.type = 1;
    psx_netplay_normalize_pad(&pad);
    return pad;
}

// Ends the match with `key`; true when the barrier must leave (a return to the lobby was asked).
bool end_match(const char* key) {
    // Outside a lobby match this call normally does not return, because the soft exit ends the
    // process.
    netplay_soft_exit(key);
    return psx_return_to_lobby_requested() != 0;
}

}  // namespace

const NetplayMatchOps& netplay_default_match_ops() { return kDefaultOps; }

void netplay_set_match_ops(const NetplayMatchOps* ops) {
    // Only the pointer is kept, so the caller's table must outlive its use here.
    s_ops = ops ? ops : &kDefaultOps;
    s_stall_limit = 0;
    s_desync_logged = false;
}

uint32_t netplay_admit_stall_limit_ms() {
    if (s_stall_limit == 0) {
        const char* v = std::getenv("PSX_NET_ADMIT_STALL_MS");
        const long n = v && *v ? std::strtol(v, nullptr, 10) : 0;
        // Unset, non-numeric and out-of-range values all give 20000: "5000" is kept, "1999" and
        // "700000" are not. An accepted limit is never 0, which lets 0 mean "not read yet".
        s_stall_limit = n >= 2000 && n <= 600000 ? uint32_t(n) : 20000u;
    }
    return s_stall_limit;
}

extern "C" void netplay_barrier_admit(int) {
    const NetplayMatchOps& o = *s_ops;
    if (!o.active()) return;
    const uint64_t t0 = o.now_ms();
    // The heartbeat stays paused for the whole wait except around flush_resume. Every break
    // reaches the matching call after the loop.
    freeze_heartbeat_set_paused(1);
    uint64_t stall_start = 0;
    bool stall_set = false;
    int32_t best_lead = 0;
    uint64_t last_line = t0;
    bool first = true;
    for (;;) {
        const uint64_t now = o.now_ms();
        const bool running = o.is_running() != 0;
        if (running) {
            const WaitInfo w = wait_info();
            // The stall clock starts on the first running pass, so linking time does not count,
            // and restarts only when the lead beats its best in this call. After a lead of 3,
            // falling to 1 and climbing back to 3 is no progress; 4 is.
            if (!stall_set || w.lead > best_lead) {
                stall_start = now;
                stall_set = true;
                best_lead = w.lead;
            }
        }
        o.pump();
        if (first) o.touch_peer_liveness();
        first = false;
        const bool load_barrier = o.in_load_barrier() != 0;
        const char* end_key = nullptr;
        // The first condition that holds picks the exit key. The running liveness timeout applies
        // only to a running match outside the load barrier; in the other phases 0 is passed, and
        // the 90-second limits below bound the wait.
        if (o.peer_disconnected(running && !load_barrier ? o.liveness_timeout_ms() : 0)) {
            end_key = "netplay_peer_disconnect";
        } else if (const uint32_t since = o.boot_mismatch_since_ms();
                   since != 0 && uint32_t(psx_host_mono_ms()) - since >= kBootMismatchHoldMs) {
            std::printf("quenvar: netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby\n",
                        kBootMismatchHoldMs);
            end_key = "netplay_boot_mismatch";
        } else if (o.consume_load_apply_failed() == 1) {
            end_key = "netplay_load_failed";
        } else {
            const WaitInfo w = wait_info();
            // Exactly one of the three limits applies in a pass: load barrier, linking, or
            // running. The first two count from entry into this call, the last from the latest
            // gain in lead.
            if (load_barrier && now - t0 >= kLinkTimeoutMs) {
                std::printf("quenvar: netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to "
                            "lobby\n", w.sim, w.stall, w.lead);
                end_key = "netplay_load_stall";
            } else if (!running && !load_barrier && now - t0 >= kLinkTimeoutMs) {
                std::printf("quenvar: netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to "
                            "lobby\n", w.sim, w.stall, w.lead);
                end_key = "netplay_link_stall";
            } else if (running && !load_barrier && stall_set && now - stall_start >= netplay_admit_stall_limit_ms()) {
                std::printf("quenvar: netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to "
                            "lobby\n", w.sim, w.stall, w.lead);
                end_key = "netplay_admit_stall";
            } else if (now - last_line >= kWaitLineEveryMs) {
                last_line = now;
                const uint64_t waited = running && stall_set ? now - stall_start : now - t0;
                std::printf("quenvar: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", w.sim, w.stall, w.lead,
                            static_cast<unsigned long long>(waited), running ? "" : ", linking");
                if (!running) {
                    char diag[320];
                    o.link_diag(diag, sizeof diag);
                    std::printf("quenvar: netplay link not up: %s\n", diag);
                }
            }
        }
        std::fflush(stdout);
        // When no return to the lobby was requested, the loop carries on even after an end
        // condition.
        if (end_key && end_match(end_key)) break;
        psx_lobby_pump();
        uint32_t tick = 0, local = 0, remote = 0;
        if (o.input_desync(&tick, &local, &remote) == 1) {
            // While a desync is reported, the pass stops here and poll_admit is not reached, so no
            // frame is admitted. Until the report clears, the wait can end only through the
            // conditions above.
            if (!s_desync_logged) {
                std::printf("quenvar: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", tick,
                            local, remote);
                std::fflush(stdout);
                s_desync_logged = true;
            }
            o.sleep_ms(16);
            continue;
        }
        // While the tip is held, a sample is staged even if the core does not ask for one, unless
        // the bisect switch turns that off.
        const bool tip_capture = o.tip_holding() && !psx_start_bisect_no_tiphold_capture();
        if (o.needs_local_sample() || tip_capture) {
            const PsxNetPad pad = local_sample();
            o.stage_local(&pad);
            if (psx_start_bisect_enabled())
                psx_start_bisect_log("cap", 0, (pad.buttons & 0x8) == 0, (pad.buttons & 0x8) == 0, -1, -1, 0,
                                     o.tip_holding(), 0);
        } else if (psx_start_bisect_spin_log()) {
            psx_start_bisect_log("spin", 0, -1, -1, -1, -1, 0, 0, 0);
        }
        if (o.poll_admit() == 1) {
            s_desync_logged = false;
            break;
        }
        // The heartbeat runs again during flush_resume, so that work is not covered by the pause.
        freeze_heartbeat_set_paused(0);
        o.flush_resume();
        freeze_heartbeat_set_paused(1);
        // Neither key has a sentence in the reason table, so the soft exit treats both as the
        // player's own choice.
        if (const int ev = o.poll_host_events(); ev != 0) {
            if (end_match(ev == 1 ? "sdl_window_close" : "netplay_barrier_escape")) break;
        }
        if (!psx_start_bisect_no_gc_update_in_admit() && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_GameControllerUpdate();
        // Catches a return to the lobby requested by other code; the barrier then leaves without
        // calling the soft exit itself.
        if (psx_return_to_lobby_requested()) break;
        if (o.tip_holding() || psx_netplay_rb_media_kf_busy() ||
            (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating()))
            netplay_hold_last_present_tick();
        o.wait_recv(1);
        if (starvation_watchdog_heartbeat) starvation_watchdog_heartbeat();
    }
    freeze_heartbeat_set_paused(0);
}

extern "C" void netplay_soft_exit(const char* reason) {
    const NetplayMatchOps& o = *s_ops;
    const char* key = reason;
    // A peer that leaves while a boot mismatch is pending is reported as the mismatch, even before
    // the 3000 ms hold is over. This must be read before the core is shut down.
    if (key && std::strcmp(key, "netplay_peer_disconnect") == 0 && o.boot_mismatch_since_ms() != 0)
        key = "netplay_boot_mismatch";
    g_netplay_exit_reason_text = netplay_exit_reason_text(key);
    psx_crash_trace_set_exit_origin(key ? key : "?");
    // The flag is cleared before the swap interval is applied again, so that call already sees the
    // forced state as over.
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = false;
        netplay_apply_swap_interval();
    }
    o.shutdown();
    if (g_netplay_from_lobby) {
        std::printf("quenvar: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", key ? key : "?");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (g_netplay_exit_reason_text) std::fprintf(stderr, "quenvar: %s\n", g_netplay_exit_reason_text);
    // A match that failed ends as a failure; the player's own quit (window, Escape, menu) as a success.
    const bool failure = g_netplay_exit_reason_text || (key && std::strcmp(key, "netplay_start_failed") == 0);
    // A key with a sentence counts as a failure: "netplay_link_stall" gives 1, "sdl_window_close"
    // gives 0. "netplay_start_failed" has no sentence and is therefore tested by name.
    o.end_process(failure ? 1 : 0);
}
