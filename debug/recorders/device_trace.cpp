/*
 * Records what guest threads and devices do, in three rings: parity events, reads of watched
 * words, and device events. Each ring has a running total that also picks the next slot. For the
 * parity trace, parity_trace_config sets the thread filter, trigger and watched words, and
 * parity_trace_arm starts it. Stores to a watched word update its last-writer data, which later
 * event and read records copy. Reaching the trigger freezes the parity trace until
 * parity_trace_reset; device events carry on regardless. debug_traces_arm_from_env sets all this
 * up from environment variables.
 */
#include "debug/recorders/device_trace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/cpu_state.h"
#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"

namespace {

// seq and read_seq count records written, not slots. The arrays run in parallel, one slot per
// watched word: wpc, wcy, wf and wt hold the PC, cycle, frame and thread of its last writer.
struct Parity {
    int armed = 0, frozen = 0;
    uint64_t seq = 0, read_seq = 0;
    uint32_t tcb = 0, trigger = 0;
    int epc_off = 0, state_off = 0;
    int count = 0;
    uint32_t watch[PARITY_WATCH_MAX] = {};
    uint32_t wpc[PARITY_WATCH_MAX] = {};
    uint64_t wcy[PARITY_WATCH_MAX] = {};
    uint32_t wf[PARITY_WATCH_MAX] = {};
    uint32_t wt[PARITY_WATCH_MAX] = {};
    uint32_t last_tcb = 0;
} s_par;

ParityTraceRecord* s_par_ring = nullptr;   // allocated when first armed
ParityTraceRecord* s_read_ring = nullptr;

DeviceTraceRecord* s_dev_ring = nullptr;  // allocated when first armed
int s_dev_armed = 0;
uint64_t s_dev_seq = 0;

void clear_writers() {
    std::memset(s_par.wpc, 0, sizeof s_par.wpc);
    std::memset(s_par.wcy, 0, sizeof s_par.wcy);
    std::memset(s_par.wf, 0, sizeof s_par.wf);
    std::memset(s_par.wt, 0, sizeof s_par.wt);
}

// Tests whether an access touches the four-byte watched word. Dropping the top three address bits
// makes the cached and uncached mirrors equal: for watch 0x801FEB78, a halfword store to
// 0xA01FEB7A matches, while a store at 0x801FEB7C starts just past the word and does not. Size 0
// counts as one byte.
bool overlaps_word(uint32_t addr, unsigned size, uint32_t watch) {
    uint32_t a = addr & 0x1FFFFFFFu, w = watch & 0x1FFFFFFFu;
    uint32_t n = size ? size : 1;
    return a < w + 4 && w < a + n;
}

// Copies the newest n records, oldest of them first. n is cut to what the ring still holds, so
// total - n cannot go below zero. With total 70, cap 64 and n 3, records 67, 68 and 69 come from
// slots 3, 4 and 5.
template <typename T>
unsigned copy_newest(T* out, unsigned n, const T* ring, uint64_t total, uint32_t cap) {
    if (!out || n == 0 || !ring) return 0;
    uint64_t avail = total < cap ? total : cap;
    if (n > avail) n = static_cast<unsigned>(avail);
    for (unsigned i = 0; i < n; ++i) out[i] = ring[(total - n + i) % cap];
    return n;
}

// Off when unset, empty or starting with '0', so "0x1" is off as well.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && v[0] != '0';
}

}  // namespace

extern "C" {

int32_t g_parity_trace_armed = 0;

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_offset, int state_offset, const uint32_t* watches,
                         int count) {
    s_par.tcb = watched_tcb;
    s_par.trigger = trigger;
    s_par.epc_off = epc_offset;
    s_par.state_off = state_offset;
    s_par.count = count < 0 ? 0 : (count > static_cast<int>(PARITY_WATCH_MAX) ? static_cast<int>(PARITY_WATCH_MAX) : count);
    // The note functions scan all slots rather than count, and take an address of 0 as an unused
    // slot, so old entries have to be wiped before the new ones are copied.
    std::memset(s_par.watch, 0, sizeof s_par.watch);
    if (watches) {
        for (int i = 0; i < s_par.count; ++i) s_par.watch[i] = watches[i];
        s_par.read_seq = 0;
    }
    clear_writers();
}

void parity_trace_arm(int on) {
    if (on && !s_par_ring) {
        s_par_ring = static_cast<ParityTraceRecord*>(std::calloc(PARITY_RING, sizeof(ParityTraceRecord)));
        s_read_ring = static_cast<ParityTraceRecord*>(std::calloc(PARITY_RING, sizeof(ParityTraceRecord)));
        // Both rings exist or neither does; freeing a null pointer is harmless, so one failure can
        // release both.
        if (!s_par_ring || !s_read_ring) {
            std::free(s_par_ring);
            std::free(s_read_ring);
            s_par_ring = s_read_ring = nullptr;
        }
    }
    s_par.armed = on && s_par_ring ? 1 : 0;
    g_parity_trace_armed = s_par.armed;
    psx_modes_changed();  // generated code's inline stores close while the trace is armed
}
int parity_trace_is_armed(void) { return s_par.armed; }
int parity_trace_is_frozen(void) { return s_par.frozen; }
uint64_t parity_trace_total(void) { return s_par.seq; }
uint64_t parity_trace_reads_total(void) { return s_par.read_seq; }

// Clears records, totals, writers and the freeze, but keeps the configuration and the armed state.
void parity_trace_reset(void) {
    s_par.seq = 0;
    s_par.frozen = 0;
    s_par.read_seq = 0;
    s_par.last_tcb = 0;
    if (s_par_ring) std::memset(s_par_ring, 0, PARITY_RING * sizeof(ParityTraceRecord));
    if (s_read_ring) std::memset(s_read_ring, 0, PARITY_RING * sizeof(ParityTraceRecord));
    clear_writers();
}

void parity_trace_get_config(uint32_t* tcb, uint32_t* trigger, int* epc_off, int* state_off, uint32_t* watches, int* count) {
    if (tcb) *tcb = s_par.tcb;
    if (trigger) *trigger = s_par.trigger;
    if (epc_off) *epc_off = s_par.epc_off;
    if (state_off) *state_off = s_par.state_off;
    // Copies the whole array whatever count is, so the buffer needs room for PARITY_WATCH_MAX
    // words.
    if (watches) std::memcpy(watches, s_par.watch, sizeof s_par.watch);
    if (count) *count = s_par.count;
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn read, void* user) {
    if (!read || !s_par.armed || s_par.frozen || !s_par_ring) return;
    // The word at 0x108 points to a block whose first word is the current thread's TCB address. A
    // null pointer gives thread 0 without a second read.
    uint32_t pcb = read(user, 0x108);
    uint32_t cur = pcb ? read(user, pcb) : 0;
    // Set before the filter below, so that write notes can name a thread other than the watched
    // one.
    s_par.last_tcb = cur;
    if (s_par.tcb && s_par.tcb != cur) return;
    ParityTraceRecord& r = s_par_ring[s_par.seq % PARITY_RING];
    // Slots are reused, so without this the fields skipped below, such as epc with no thread
    // chosen, would show an older record's values.
    r = ParityTraceRecord{};
    r.seq = s_par.seq;
    r.frame = parity_host_frame();
    r.kind = static_cast<uint32_t>(kind);
    r.cycle = parity_host_cycle();
    r.cur_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.target = target;
    if (s_par.tcb) {
        r.epc = read(user, s_par.tcb + static_cast<uint32_t>(s_par.epc_off));
        r.state = read(user, s_par.tcb + static_cast<uint32_t>(s_par.state_off));
    }
    for (int i = 0; i < s_par.count; ++i) {
        r.w[i] = s_par.watch[i] ? read(user, s_par.watch[i]) : 0;
        r.wwpc[i] = s_par.wpc[i];
        r.wwcy[i] = s_par.wcy[i];
        r.wwf[i] = s_par.wf[i];
        r.wwt[i] = s_par.wt[i];
    }
    s_par.seq += 1;
    // The triggering event is already stored; it is relabelled as kind 6, "trigger", and becomes
    // the last record. The freeze then keeps the events leading up to it from being overwritten.
    if (s_par.trigger && target == s_par.trigger) {
        r.kind = 6;
        s_par.frozen = 1;
    }
}

// An unaligned store can touch two watched words, so the loop goes on after a match.
void parity_trace_note_write(uint32_t address, unsigned size, uint32_t writer_pc) {
    if (!s_par.armed || s_par.frozen) return;
    for (int i = 0; i < static_cast<int>(PARITY_WATCH_MAX); ++i) {
        if (!s_par.watch[i] || !overlaps_word(address, size, s_par.watch[i])) continue;
        s_par.wpc[i] = writer_pc;
        s_par.wcy[i] = parity_host_cycle();
        s_par.wf[i] = parity_host_frame();
        // This is the thread seen by the latest parity_trace_record call; it is not looked up
        // again at the store.
        s_par.wt[i] = s_par.last_tcb;
    }
}

// Reuses the event record with other meanings: epc holds the address read and target the value.
// Only the first matching slot is filled, and the return after it keeps one read to one record.
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t reader_pc) {
    if (!s_par.armed || s_par.frozen || !s_read_ring) return;
    for (int i = 0; i < static_cast<int>(PARITY_WATCH_MAX); ++i) {
        if (!s_par.watch[i] || !overlaps_word(address, 4, s_par.watch[i])) continue;
        ParityTraceRecord& r = s_read_ring[s_par.read_seq % PARITY_RING];
        r = ParityTraceRecord{};
        r.seq = s_par.read_seq;
        r.frame = parity_host_frame();
        r.cycle = parity_host_cycle();
        r.pc = reader_pc;
        r.epc = address;
        r.target = value;
        r.w[i] = value;
        r.wwpc[i] = s_par.wpc[i];
        r.wwcy[i] = s_par.wcy[i];
        r.wwf[i] = s_par.wf[i];
        r.wwt[i] = s_par.wt[i];
        s_par.read_seq += 1;
        return;
    }
}

unsigned parity_trace_get(ParityTraceRecord* out, unsigned n) { return copy_newest(out, n, s_par_ring, s_par.seq, PARITY_RING); }
unsigned parity_trace_reads_get(ParityTraceRecord* out, unsigned n) {
    return copy_newest(out, n, s_read_ring, s_par.read_seq, PARITY_RING);
}

const char* parity_kind_str(unsigned kind) {
    static const char* const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < 7 ? kNames[kind] : "?";
}
uint32_t parity_host_frame(void) { return static_cast<uint32_t>(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(void* cpu, uint32_t addr) {
    CPUState* c = static_cast<CPUState*>(cpu);
    return c && c->read_word ? c->read_word(addr) : 0;
}

void device_trace_arm(int on) {
    if (on && !s_dev_ring) s_dev_ring = static_cast<DeviceTraceRecord*>(std::calloc(DEVICE_TRACE_RING, sizeof(DeviceTraceRecord)));
    // Armed implies that the ring exists, which is why device_trace_note does not test the
    // pointer.
    s_dev_armed = on && s_dev_ring ? 1 : 0;
}
int device_trace_is_armed(void) { return s_dev_armed; }
uint64_t device_trace_total(void) { return s_dev_seq; }
void device_trace_reset(void) {
    s_dev_seq = 0;
    if (s_dev_ring) std::memset(s_dev_ring, 0, DEVICE_TRACE_RING * sizeof(DeviceTraceRecord));
}
void device_trace_note(uint32_t source, uint32_t detail) {
    if (!s_dev_armed) return;
    s_dev_ring[s_dev_seq % DEVICE_TRACE_RING] = {s_dev_seq, psx_get_cycle_count(), static_cast<uint32_t>(s_frame_count), source, detail};
    s_dev_seq += 1;
}
unsigned device_trace_get(DeviceTraceRecord* out, unsigned n) { return copy_newest(out, n, s_dev_ring, s_dev_seq, DEVICE_TRACE_RING); }
const char* device_source_str(unsigned source) {
    static const char* const kNames[] = {"vblank", "gpu", "cdrom", "dma", "timer0", "timer1", "timer2", "sio0", "sio1", "spu", "pio"};
    return source < 11 ? kNames[source] : "?";
}

// Arms function tracing from a list split at spaces, tabs, line ends, commas and semicolons. It
// works on a copy because strtok_r writes into its input. Base 0 takes 0x for hexadecimal and a
// leading 0 for octal, and a token with trailing junk is skipped: "0x80010000,12z;all" arms the
// address and then "all".
void fntrace_arm_from_env(const char* name) {
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v) return;
    char copy[4096];
    std::snprintf(copy, sizeof copy, "%s", v);
    char* save = nullptr;
    for (char* tok = strtok_r(copy, " \t\n\r,;", &save); tok; tok = strtok_r(nullptr, " \t\n\r,;", &save)) {
        if (strcasecmp(tok, "all") == 0) {
            fntrace_arm(0xFFFFFFFFu);
            continue;
        }
        char* end = nullptr;
        unsigned long a = std::strtoul(tok, &end, 0);
        if (end == tok || *end) continue;
        fntrace_arm(static_cast<uint32_t>(a));
    }
}

void debug_traces_arm_from_env(void) {
    if (env_on("PSX_PARITY_TRACE")) {
        auto num = [](const char* name, uint32_t fallback) {
            const char* v = std::getenv(name);
            return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
        };
        uint32_t tcb = num("PSX_PARITY_TCB", 0xA000E35Cu);
        uint32_t trigger = num("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watches[PARITY_WATCH_MAX] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = 6;
        const char* list = std::getenv("PSX_PARITY_WATCH");
        if (list && *list) {
            count = 0;
            char copy[512];
            std::snprintf(copy, sizeof copy, "%s", list);
            char* save = nullptr;
            // A given list replaces the defaults, up to six entries. With two entries count is 2,
            // and the defaults left in later slots are not copied by parity_trace_config.
            for (char* tok = strtok_r(copy, ",", &save); tok && count < 6; tok = strtok_r(nullptr, ",", &save))
                watches[count++] = static_cast<uint32_t>(std::strtoul(tok, nullptr, 0));
        }
        // Configured before arming, so the first record already obeys the filter. 136 and 0 are
        // the byte offsets of epc and state from the TCB address.
        parity_trace_config(tcb, trigger, 136, 0, watches, count);
        parity_trace_arm(1);
        std::printf("quenvar: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
    }
    if (env_on("PSX_PARITY_TRACE") || env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("quenvar: device-event trace ARMED\n");
    }
}

}  // extern "C"
