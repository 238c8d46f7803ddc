// Overlay autocapture: one tick per presented frame watches how much code is interpreted and, under
// pressure and outside CD loads, writes a whole-RAM capture snapshot on a writer thread and asks the
// code provider to compile it, spacing snapshots and backing off when nothing new would come of it.
#include "runtime_code/overlays/autocapture.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cdrom/cdrom.h"
#include "core/hooks/frame_hooks.h"
#include "runtime_code/overlays/autocompile.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"
#include "runtime_code/overlays/capture.h"
#include "runtime_code/overlays/loader.h"

namespace {

enum Writer : int32_t { kIdle = 0, kWriting = 1, kWritten = 2 };

std::atomic<int32_t> s_state{kIdle};
OverlaySnapshot* s_pending = nullptr;
std::thread s_thread;
bool s_enabled = false;

uint64_t s_last_check_frame = 0, s_last_check_ms = 0, s_last_sample_ms = 0;
bool s_sampled = false;
uint64_t s_last_dispatches = 0, s_last_insns = 0, s_dispatch_delta = 0, s_insn_delta = 0;
uint64_t s_next_frame = 0, s_next_ms = 0;
uint64_t s_req_hash = 0, s_req_frame = 0;
uint32_t s_req_attempts = 0;
uint64_t s_last_ok_hash = 0;
uint32_t s_last_ok_registered = 0;
uint32_t s_futile = 0, s_backoff = 1, s_triggers = 0;
int s_gate = 0;
uint64_t (*s_clock_ms)() = nullptr;

uint64_t now_ms() {
    if (s_clock_ms) return s_clock_ms();
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t retry_delay(uint32_t count) { return std::min<uint64_t>(6ull * count, 60); }

bool start_writer(OverlaySnapshot* s) {
    s_state.store(kWriting);
    try {
        s_thread = std::thread([s] {
            pthread_setname_np(pthread_self(), "overlay-capture");
            s->hash = write_and_commit_snapshot(s, "autocap");
            s_state.store(kWritten);
        });
    } catch (...) {
        s_state.store(kIdle);
        return false;
    }
    return true;
}

void request_try(const PsxCodeProvider* provider, uint64_t frame) {
    if (!s_req_hash || frame < s_req_frame) return;
    if (provider->busy()) return;
    if (s_req_hash == s_last_ok_hash && overlay_loader_registered_count() == s_last_ok_registered) {
        s_futile += 1;
        if (s_backoff <= 63) s_backoff *= 2;
        s_next_frame = frame + 300ull * s_backoff;
        s_next_ms = now_ms() + 5000ull * s_backoff;
        s_req_hash = 0;
        return;
    }
    if (!provider->request()) {
        s_req_attempts += 1;
        s_req_frame = frame + retry_delay(s_req_attempts);
        return;
    }
    s_backoff = 1;
    s_last_ok_hash = s_req_hash;
    s_last_ok_registered = overlay_loader_registered_count();
    s_triggers += 1;
    s_req_hash = 0;
}

}  // namespace

extern "C" {

void overlay_autocapture_set_enabled(int on) { s_enabled = on != 0; }

void overlay_autocapture_tick(void) {
    const uint64_t frame = s_frame_count;
    const PsxCodeProvider* provider = code_provider_active();
    if (s_state.load() == kWritten) {
        s_gate = 1;
        if (s_thread.joinable()) s_thread.join();
        s_state.store(kIdle);
        OverlaySnapshot* s = s_pending;
        if (s && s->hash) {
            s_req_hash = s->hash;
            s_req_frame = frame;
            s_req_attempts = 0;
            s_pending = nullptr;
            overlay_snapshot_free(s);
            request_try(provider, frame);
        } else if (s) {
            s->autocap_retries += 1;
            s->retry_frame = frame + retry_delay(s->autocap_retries);
        }
        return;
    }
    if (s_pending) {
        s_gate = 2;
        if (s_state.load() == kIdle && frame >= s_pending->retry_frame && !start_writer(s_pending)) {
            s_pending->autocap_retries += 1;
            s_pending->retry_frame = frame + retry_delay(s_pending->autocap_retries);
        }
        return;
    }
    if (s_req_hash) {
        s_gate = 3;
        request_try(provider, frame);
        return;
    }
    if (!s_enabled || !overlay_capture_active()) {
        s_gate = 4;
        return;
    }
    if (s_state.load() != kIdle) {
        s_gate = 5;
        return;
    }
    const uint64_t now = now_ms();
    if (frame - s_last_check_frame < 120 && now - s_last_check_ms < 2000) {
        s_gate = 6;
        return;
    }
    s_gate = 0;
    s_last_check_frame = frame;
    s_last_check_ms = now;
    s_last_sample_ms = now;
    s_sampled = true;
    s_dispatch_delta = g_dirty_window_dispatches - s_last_dispatches;
    s_insn_delta = g_dirty_ram_insns_run - s_last_insns;
    s_last_dispatches = g_dirty_window_dispatches;
    s_last_insns = g_dirty_ram_insns_run;
    if (s_dispatch_delta < 128 && s_insn_delta < 100000) return;
    if (cdrom_load_in_progress()) return;
    if (provider->busy()) return;
    if (frame < s_next_frame && now < s_next_ms) return;
    s_next_frame = frame + 300;
    s_next_ms = now + 5000;
    OverlaySnapshot* s = overlay_snapshot_take(nullptr);
    if (!s) return;
    s_pending = s;
    if (start_writer(s)) dirty_ram_clear_exec_evidence(0, DIRTY_RAM_PAGES - 1);
}

void overlay_autocapture_shutdown(void) {
    if (s_state.load() != kIdle && s_thread.joinable()) s_thread.join();
    overlay_snapshot_free(s_pending);
    s_pending = nullptr;
    s_state.store(kIdle);
}

// At shutdown: the writer finished, an unwritten snapshot handed to the preserve writer.
void overlay_autocapture_finish_for_shutdown(void) {
    if (s_thread.joinable()) s_thread.join();
    if (s_pending && !s_pending->hash) {
        OverlaySnapshot* s = s_pending;
        s_pending = nullptr;
        s->preserve_retries = 0;
        if (!overlay_capture_queue_preserve(s)) {
            std::printf("quenvar: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            overlay_snapshot_free(s);
        }
    }
    s_state.store(kIdle);
}

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta) {
    if (enabled) *enabled = s_enabled ? 1 : 0;
    if (triggers) *triggers = s_triggers;
    if (last_dispatch_delta) *last_dispatch_delta = s_dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_insn_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = s_backoff;
    if (futile) *futile = s_futile;
}

const char* overlay_autocapture_gate_name(void) {
    static const char* const names[] = {"none", "write-join", "write-retry", "provider-pending", "disabled", "write-busy", "interval"};
    return s_gate >= 1 && s_gate <= 6 ? names[s_gate] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void) {
    if (!s_sampled) return 0;
    const uint64_t now = now_ms();
    return now > s_last_sample_ms ? now - s_last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int* capture_active, int* writer_state, int* snapshot_pending, uint32_t* retries,
                                   int* request_pending, uint32_t* attempts) {
    if (capture_active) *capture_active = overlay_capture_active();
    if (writer_state) *writer_state = s_state.load();
    if (snapshot_pending) *snapshot_pending = s_pending ? 1 : 0;
    if (retries) *retries = s_pending ? s_pending->autocap_retries : 0;
    if (request_pending) *request_pending = s_req_hash ? 1 : 0;
    if (attempts) *attempts = s_req_attempts;
}

void overlay_autocapture_next_allowed(uint64_t* frame, uint64_t* ms) {
    if (frame) *frame = s_next_frame;
    if (ms) *ms = s_next_ms;
}

void overlay_autocapture_set_clock(uint64_t (*clock_ms)(void)) { s_clock_ms = clock_ms; }

void overlay_code_store_frame(void) {
    overlay_autocapture_tick();
    const PsxCodeProvider* p = code_provider_active();
    if (p && p->configured()) p->poll_main();
}

}  // extern "C"
