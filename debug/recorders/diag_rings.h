// The server's diagnostic rings that no recorder fills in this build (write traces, call focus,
// function entry and exit, event callbacks, MMIO and GP1 traces), the write-trace and read-trace
// range lists, the function-trace filter, the byte watch table and the capture-freeze frame.
// debug_server_init allocates the rings; a ring whose allocation failed stays absent and its
// commands answer that it is not initialized.
#pragma once

#include <cstddef>
#include <cstdint>

#include "debug/server/debug_server.h"

namespace debug_diag {

enum class Ring {
    kWrite,       // write trace
    kBootWrite,   // boot write trace
    kAllWrites,   // every guest write
    kTransition,  // writes around transitions
    kCallFocus,
    kFnEntry,
    kFnExit,
    kEventCallback,
    kMmioWrite,
    kGp1,
    kMmioRead,
    kCount
};

struct RingInfo {
    void* records = nullptr;
    uint32_t capacity = 0;
    uint32_t record_bytes = 0;
    uint64_t total = 0;  // records ever written
};

RingInfo& ring(Ring r);
bool ring_present(Ring r);
// Zeroes the records written so far and the total (pages never written stay untouched).
void ring_reset(Ring r);

// Called by debug_server_init once the listener exists: allocates the rings, installs the default
// write-trace and read-trace ranges, reads PSX_FN_FILTER and PSX_WTRACE_BOOT_RANGES, clears the
// watch table.
void init_from_server_start();

// Write-trace ranges (physical, low bound included).
constexpr int kWtraceMaxRanges = 64;
struct RangeList {
    TraceRange ranges[kWtraceMaxRanges];
    int count = 0;
};
RangeList& wtrace_ranges();
constexpr int kRtraceMaxRanges = 8;
RangeList& rtrace_ranges();  // at most kRtraceMaxRanges used

struct BootRangeState {
    int boot_count = 0;
    int trans_count = 0;
    int env_ranges = 0;
    char env_error[96] = {};
};
BootRangeState& boot_ranges();
// The PSX_WTRACE_BOOT_RANGES parser: up to 8 hexadecimal lo-hi pairs separated by commas; the count,
// or -1 with the reason in `error`.
int parse_boot_ranges(const char* text, TraceRange* out, char* error, size_t error_cap);

struct FnFilter {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    int active = 0;
};
FnFilter& fn_filter();
// The PSX_FN_FILTER parser: lo-hi (or , : ; between); true when hi > lo.
bool parse_fn_filter(const char* text, uint32_t* lo, uint32_t* hi);

struct Watch {
    uint32_t addr = 0;
    uint8_t last = 0;
    bool active = false;
};
constexpr int kWatchSlots = 8;
Watch* watches();  // kWatchSlots entries

uint32_t& capture_freeze_frame();

}  // namespace debug_diag
