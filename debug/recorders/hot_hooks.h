// What the hot paths record for the debug server: unknown dispatches, BIOS calls, the recorded frame's
// RAM reads, the cycle watch, the dirty break, the PC probe table, and the input the server injects.
// Emulation thread only; nothing here locks or allocates.
#pragma once

#include <cstdint>
#include <functional>

#include "core/hooks/debug_hooks.h"

extern "C" {

struct CPUState;

struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
};
struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exception;
};
struct FrameRecordEntry {
    uint8_t kind;  // 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr
    uint32_t addr, value, pc, ra;
    uint64_t cycle;
};
struct CycleWatchHit {
    uint32_t index, phys;
    uint64_t cycles;
};
struct PcProbeSlot {
    uint32_t phys;
    uint64_t samples;
    uint32_t t0_zero, t0_nonzero, t0, fp, v0, mode, depth, ot_base, ot_index, frame;
};

constexpr uint32_t DEBUG_UNKNOWN_RING = 65536;
constexpr uint32_t DEBUG_UNKNOWN_UNIQUE = 1024;
constexpr uint32_t DEBUG_BIOSCALL_RING = 65536;
constexpr uint32_t DEBUG_BIOSCALL_UNIQUE = 2048;
constexpr uint32_t DEBUG_FRAME_RECORD_MAX = 400000;
constexpr uint32_t DEBUG_CYC_WATCH_RING = 1024;
constexpr uint32_t DEBUG_PC_PROBE_MAX = 16;
constexpr uint32_t DEBUG_INPUT_ROUTE_MAX = 4096;

// Hooks of the hot paths.
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width);
void debug_server_log_sio_write(uint32_t addr);
void debug_server_log_call_entry_fn(uint32_t addr);
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu);
uint32_t debug_guest_sp(void);
extern int g_ram_read_watch_active;

// Readers.
int crash_trace_unknown_get(UnknownDispatchRecord* out, unsigned index);
uint64_t crash_trace_unknown_seq_get(void);
uint32_t debug_unknown_unique_count(void);
int debug_unknown_unique_get(unsigned slot, uint32_t* phys, uint64_t* count);
uint64_t debug_bioscall_seq(void);
int debug_bioscall_get(uint64_t seq, BiosCallRecord* out);
uint32_t debug_bioscall_unique_count(void);
int debug_bioscall_unique_get(unsigned slot, uint32_t* table, uint32_t* index, uint64_t* count);

// The recorded frame's RAM reads.
void debug_frame_record_set(int64_t frame);  // resets the counts
int64_t debug_frame_record_frame(void);
uint32_t debug_frame_record_count(void);
uint32_t debug_frame_record_overflow(void);
const FrameRecordEntry* debug_frame_record_get(uint32_t index);
void debug_read_watch_set(uint32_t lo, uint32_t hi);

// Cycle watch: end 0 is point mode.
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t limit);
void debug_cyc_watch_clear(void);
int debug_cyc_watch_state(uint32_t* anchor, uint32_t* end, uint32_t* limit, uint32_t* hits, int* in_region);
const CycleWatchHit* debug_cyc_watch_hit(uint32_t index);

// Dirty break.
struct DirtyBreakState {
    int active;
    uint32_t lo, hi;
    uint64_t hits;
    uint32_t target, ra, a0, a1, a2, a3, sp, frame;
};
void debug_dirty_break_arm(uint32_t lo, uint32_t hi);
void debug_dirty_break_clear(void);
DirtyBreakState debug_dirty_break_state(void);

// PC probes.
int pc_probe_parse_list(const char* text);
void pc_probe_arm_kv_intro_defaults(void);
void pc_probe_arm_kv_intro_ot_defaults(void);
void pc_probe_arm_kv_intro_wood_defaults(void);
void pc_probe_arm_kv_intro_depth_defaults(void);
void pc_probe_arm_kv_intro_wood_dl_defaults(void);
void pc_probe_clear(void);
void pc_probe_set_armed(int on, int sample_max);
int pc_probe_count(void);
int pc_probe_armed(void);
int pc_probe_sample_max(void);
const PcProbeSlot* pc_probe_slot(int i);

// Input overrides, read by the pad model once per poll (declared for it in core/hooks/debug_hooks.h).
int debug_server_get_input_override_port2(void);
int debug_server_get_trigger_override(int* lt, int* rt);
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt);
int debug_server_get_pad_type_override(void);
int debug_server_turbo_enabled(void);
int debug_server_check_watchpoints(void);

}  // extern "C"

// The unique unknown-dispatch addresses, most frequent first (at most 200, until `emit` says stop);
// the table is then rebuilt from the records still in the ring.
void debug_unknown_summary(const std::function<bool(int, uint32_t, uint64_t)>& emit);

// The injected-input state the input commands set (not exported).
namespace debug_input {

struct RouteStep {
    int frames;
    uint16_t buttons;
};
struct State {
    int override_p1 = -1, frames_p1 = 0;
    int override_p2 = -1, frames_p2 = 0;
    int axis_override = 0;
    uint32_t axes = 0x80808080u;  // left X in the low byte, then left Y, right X, right Y
    int pad_type = -1;
    int trigger_override = 0, lt = 0, rt = 0;
    uint8_t host_layer = 0;
    uint16_t host_buttons = 0xFFFF;
    uint32_t host_axes = 0x80808080u;
    uint8_t host_lt = 0, host_rt = 0;
    int turbo = 0;
    RouteStep route[DEBUG_INPUT_ROUTE_MAX];
    int route_steps = 0, route_index = 0, route_remaining = 0, route_active = 0;
    uint64_t route_start = 0;
};
State& state();

}  // namespace debug_input
