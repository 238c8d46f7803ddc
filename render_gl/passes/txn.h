// Render transactions: a mod's callback re-runs guest render code against the live machine to draw
// one extra image (an in-between frame, a stereo eye, a netplay local view), and the whole machine is
// put back afterwards. Guest time is frozen meanwhile; device guards keep the pass away from devices
// the checkpoint does not hold, and a watchdog ends callbacks that never return.
//
// The abort of a callback (a guarded device read, the watchdog) is a longjmp back into the
// transaction: callbacks and the guest code they run must hold no object with a destructor on the
// host stack between the transaction and the guard.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// The request of every render-pass entry point (16 bytes, little-endian; larger sizes accepted).
struct PsxRenderPassRequest {
    uint32_t struct_size;
    uint32_t alpha_q16;  // pass: phase 1..65535; stereo pair: VBlanks allowed, 1..8
    uint16_t x, y, w, h;
};
static_assert(sizeof(PsxRenderPassRequest) == 16);

// fn(cpu, user, argument): non-zero keeps the image.
typedef int (*PsxRenderPassFn)(CPUState* cpu, void* user, uint32_t argument);

enum RenderPassStatus : uint32_t {
    RENDER_PASS_OK = 0,
    RENDER_PASS_CANNOT = 1,
    RENDER_PASS_REFUSES = 2,
    RENDER_PASS_DISABLED = 3,
    RENDER_PASS_NOT_ALLOWED = 4,
    RENDER_PASS_PRESENTATION_SKIP = 5,
    RENDER_PASS_BUSY = 6,
};

enum : int32_t { RENDER_TXN_PASS = -1, RENDER_TXN_LOCAL_VIEW = -2, RENDER_TXN_LEFT_EYE = 0, RENDER_TXN_RIGHT_EYE = 1 };

enum : uint64_t {
    RENDER_PASS_WATCHDOG_CYCLES = 8000000,
    RENDER_PASS_WATCHDOG_MIN = 1000,
    RENDER_PASS_FAULTS_TO_DISABLE = 8,
    RENDER_PASS_SPAN_INSTRUCTIONS = 1000000,
};
enum { RENDER_PASS_ABORT_DETAIL = 192, RENDER_PASS_DROP_CLASSES = 6 };

// The OpenGL begin diagnostics of a pass ("gl" under the attempt record).
struct RenderPassBeginDiag {
    const char* reason;
    const char* resource;
    uint32_t status, fbo_status, gl_error_before, gl_error;
    int32_t active, open_gen, generation, valid, promoted, hr_scale, out_scale, source_path, wide;
    int32_t requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect[4];
};

struct RenderPassAttempt {
    const char* reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t rect[4];
    RenderPassBeginDiag gl;
};

struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[RENDER_PASS_ABORT_DETAIL];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped[RENDER_PASS_DROP_CLASSES];  // spu, cd, timer, dma, gpu, other
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_flag;
};

// ---- mod and plugin entry points ----
int psx_mod_render_pass(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user);
uint32_t psx_mod_render_pass_status(void);
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop);
int psx_mod_render_view(const void* pose);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_set_render_pass_netplay(int on);
int render_pass_netplay_enabled(void);
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);

// The per-frame request of the in-between frame driver (20 bytes, larger sizes accepted).
struct PsxRenderPassFrameRequest {
    uint32_t struct_size;
    uint32_t period;  // source intervals the window spans, 1..8
    uint32_t offset;  // source intervals between the current one's end and the window, 0..8
    uint16_t x, y, w, h;
};
static_assert(sizeof(PsxRenderPassFrameRequest) == 20);

// Plans and runs the passes of one guest frame: the passes that kept their image.
int psx_mod_render_pass_frame(CPUState* cpu, const PsxRenderPassFrameRequest* request, PsxRenderPassFn fn, void* user);
// Plans only: the phases written (16.16).
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases_out, uint32_t capacity);
int psx_mod_set_render_pass_flip(uint32_t flip_shown);
// A mod's presentation-rate option ("display" or presents per second) with in-between frames from
// passes: flip-aware source, the flip-shown setting, the hold blend and the rate. 1 when all took.
int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                      uint32_t flip_shown);

// ---- host ----
void render_pass_reset_session(void);
void render_pass_get_stats(RenderPassStats* out);
// The admission status of a class: 0 passes, 1 eyes and captures, 2 local views.
uint32_t render_pass_status_of_class(int cls);
// Runs one transaction of the given kind (the stereo pairs and captures use the eye kinds).
int render_transaction(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user,
                       int32_t kind);
// The watchdog limit in guest cycles (read once from PSX_RENDER_PASS_WATCHDOG).
uint64_t render_pass_watchdog_cycles(void);
// The state digest that verification compares (the CPU, RAM, scratchpad and every device).
uint64_t render_pass_state_hash(CPUState* cpu);
// A transaction is running.
int render_pass_in_transaction(void);
// The plan serial: consecutive transactions of one serial may reuse the OpenGL backups.
uint64_t render_pass_plan_serial(void);
void render_pass_bump_plan_serial(void);

}  // extern "C"
