// The debug server's entry points on the emulation's hot paths. Most cost one call; the few that
// record write fixed-size records into static power-of-two rings.
#include "debug/recorders/hot_hooks.h"
#include "core/generated/code_modes.h"

#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/generated/dispatch.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"

extern "C" {
// Derived from the read-watch range: debug_read_watch_set sets it to 1 only for a range that is
// not empty.
int g_ram_read_watch_active = 0;
}

namespace {

// A count of zero marks a free slot, both here and in UniqueCall.
struct UniqueAddr {
    uint32_t phys;
    uint64_t count;
};
struct UniqueCall {
    uint32_t table, index;
    uint64_t count;
};

UnknownDispatchRecord s_unknown[DEBUG_UNKNOWN_RING];
uint64_t s_unknown_seq = 0;
UniqueAddr s_unknown_unique[DEBUG_UNKNOWN_UNIQUE];
uint32_t s_unknown_unique_count = 0;

BiosCallRecord s_bioscall[DEBUG_BIOSCALL_RING];
uint64_t s_bioscall_seq = 0;
UniqueCall s_bioscall_unique[DEBUG_BIOSCALL_UNIQUE];
uint32_t s_bioscall_unique_count = 0;

FrameRecordEntry* s_rec_buf = nullptr;  // allocated when a frame is chosen
// Negative while no frame is chosen.
int64_t s_rec_frame = -1;
uint32_t s_rec_count = 0;
uint32_t s_rec_overflow = 0;
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;

// Has two modes. With `end` zero, each arrival at the anchor is logged with its absolute cycle;
// otherwise each hit holds the cycles from anchor to end. The raw addresses are kept for
// reporting, and the masked ones are what gets compared.
struct CycleWatch {
    int armed = 0;
    uint32_t anchor_raw = 0, anchor = 0, end_raw = 0, end = 0;
    int in_region = 0;
    uint64_t region_start = 0;
    uint32_t limit = 16, hits = 0;
    uint32_t last_phys = 0xFFFFFFFFu;
    uint64_t last_cycle = ~0ull;
    CycleWatchHit ring[DEBUG_CYC_WATCH_RING];
} s_cyc;

DirtyBreakState s_break{};

PcProbeSlot s_pc_probe[DEBUG_PC_PROBE_MAX];
int s_pc_probe_n = 0;
int s_pc_probe_armed = 0;
int s_pc_probe_sample_max = 32;

debug_input::State s_input;

uint32_t host_frame() { return static_cast<uint32_t>(s_frame_count); }

void pc_probe_add(uint32_t phys) {
    // The segment bits are dropped, so 0x80044580 and 0x44580 name the same probe. Zero is
    // refused, which also discards list entries that are not numbers, since strtoul gives 0 for
    // them.
    phys &= 0x1FFFFFFFu;
    if (phys == 0) return;
    for (int i = 0; i < s_pc_probe_n; ++i)
        if (s_pc_probe[i].phys == phys) return;
    if (s_pc_probe_n >= static_cast<int>(DEBUG_PC_PROBE_MAX)) return;
    s_pc_probe[s_pc_probe_n] = PcProbeSlot{};
    s_pc_probe[s_pc_probe_n++].phys = phys;
}

// The unique-address table: pairs of slots from (phys >> 2) on; a slot holding the address counts
// one more, the first empty slot of a pair takes it.
void count_unknown(uint32_t phys) {
    // Successive pairs make this plain linear probing, which relies on there being no holes in a
    // run: an emptied slot would hide the entries behind it. When all slots hold other addresses,
    // the new one is not counted here, but it is still in the ring.
    for (uint32_t j = 0; j < DEBUG_UNKNOWN_UNIQUE / 2; ++j) {
        for (uint32_t k = 0; k < 2; ++k) {
            UniqueAddr& u = s_unknown_unique[((phys >> 2) + 2 * j + k) % DEBUG_UNKNOWN_UNIQUE];
            if (u.count && u.phys == phys) {
                u.count += 1;
                return;
            }
            if (!u.count) {
                u = {phys, 1};
                s_unknown_unique_count += 1;
                return;
            }
        }
    }
}

template <size_t N>
void pc_probe_add_all(const uint32_t (&list)[N]) {
    for (uint32_t a : list) pc_probe_add(a);
}

}  // namespace

namespace debug_input {
State& state() { return s_input; }
}  // namespace debug_input

// Picks the largest remaining count in each round, so entries come out in falling order, the lower
// slot first on a tie. It ends after 200 entries, when none are left or when `emit` returns false.
void debug_unknown_summary(const std::function<bool(int, uint32_t, uint64_t)>& emit) {
    for (int round = 0; round < 200; ++round) {
        int best = -1;
        for (uint32_t i = 0; i < DEBUG_UNKNOWN_UNIQUE; ++i)
            if (s_unknown_unique[i].count && (best < 0 || s_unknown_unique[i].count > s_unknown_unique[best].count)) best = static_cast<int>(i);
        if (best < 0 || !emit(round, s_unknown_unique[best].phys, s_unknown_unique[best].count)) break;
        // Marks the entry as reported, which destroys the table, so the lines below rebuild it.
        s_unknown_unique[best].count = 0;
    }
    std::memset(s_unknown_unique, 0, sizeof s_unknown_unique);
    s_unknown_unique_count = 0;
    uint64_t n = s_unknown_seq < DEBUG_UNKNOWN_RING ? s_unknown_seq : DEBUG_UNKNOWN_RING;
    // Recounts from the ring alone. Dispatches already overwritten there drop out, so the counts
    // after a summary can be lower than before it.
    for (uint64_t s = s_unknown_seq - n; s < s_unknown_seq; ++s) count_unknown(s_unknown[s % DEBUG_UNKNOWN_RING].phys);
}

extern "C" {

void debug_server_trace_mmio_write(uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t) {}
void debug_server_log_call_entry_fn(uint32_t addr) { g_psx_last_fn_entry = addr; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_SP] : 0; }

void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value) {
    // The low bound is included and the high one is not, so the initial 0 to 0 range matches
    // nothing.
    if (offset < s_rwatch_lo || offset >= s_rwatch_hi) return;
    // The sign is tested before the cast, which would turn -1 into a huge frame number.
    if (s_rec_frame < 0 || s_frame_count != static_cast<uint64_t>(s_rec_frame) || !s_rec_buf) return;
    if (s_rec_count >= DEBUG_FRAME_RECORD_MAX) {
        // A full buffer keeps the earliest reads of the frame and only counts the later ones.
        s_rec_overflow += 1;
        return;
    }
    s_rec_buf[s_rec_count++] = FrameRecordEntry{4, offset, value, 0, 0, psx_get_cycle_count()};
}

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    s_unknown[s_unknown_seq % DEBUG_UNKNOWN_RING] = {s_unknown_seq, addr, phys, ra, a0, a1, host_frame()};
    s_unknown_seq += 1;
    count_unknown(phys);
}

// Takes a ring slot, not a sequence number, and succeeds even for a slot never written. Compare
// with crash_trace_unknown_seq_get to know which slots hold records.
int crash_trace_unknown_get(UnknownDispatchRecord* out, unsigned index) {
    if (!out) return 0;
    *out = s_unknown[index % DEBUG_UNKNOWN_RING];
    return 1;
}
uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
uint32_t debug_unknown_unique_count(void) { return s_unknown_unique_count; }
int debug_unknown_unique_get(unsigned slot, uint32_t* phys, uint64_t* count) {
    if (slot >= DEBUG_UNKNOWN_UNIQUE || !s_unknown_unique[slot].count) return 0;
    if (phys) *phys = s_unknown_unique[slot].phys;
    if (count) *count = s_unknown_unique[slot].count;
    return 1;
}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
    BiosCallRecord& r = s_bioscall[s_bioscall_seq % DEBUG_BIOSCALL_RING];
    r = {s_bioscall_seq, table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr, host_frame(),
         static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
    s_bioscall_seq += 1;
    // Multiplying the index spreads neighbouring calls over the table. Table 0xA0 with index 0x3C
    // gives 40 ^ 25980 = 25940, then the remainder by the table size.
    uint32_t slot = ((table >> 2) ^ (index * 433u)) % DEBUG_BIOSCALL_UNIQUE;
    // A call that finds neither its own slot nor an empty one on the probe path is left out of the
    // unique table, though the ring has recorded it.
    for (uint32_t probe = 0; probe < DEBUG_BIOSCALL_UNIQUE; ++probe, slot = (slot + 2) % DEBUG_BIOSCALL_UNIQUE) {
        UniqueCall& u = s_bioscall_unique[slot];
        if (u.count && u.table == table && u.index == index) {
            u.count += 1;
            return;
        }
        if (!u.count) {
            u = {table, index, 1};
            s_bioscall_unique_count += 1;
            return;
        }
    }
}
uint64_t debug_bioscall_seq(void) { return s_bioscall_seq; }
int debug_bioscall_unique_get(unsigned slot, uint32_t* table, uint32_t* index, uint64_t* count) {
    if (slot >= DEBUG_BIOSCALL_UNIQUE || !s_bioscall_unique[slot].count) return 0;
    if (table) *table = s_bioscall_unique[slot].table;
    if (index) *index = s_bioscall_unique[slot].index;
    if (count) *count = s_bioscall_unique[slot].count;
    return 1;
}
// Takes a sequence number, unlike crash_trace_unknown_get, and refuses one not yet written or
// already overwritten.
int debug_bioscall_get(uint64_t seq, BiosCallRecord* out) {
    if (!out || seq >= s_bioscall_seq || s_bioscall_seq - seq > DEBUG_BIOSCALL_RING) return 0;
    *out = s_bioscall[seq % DEBUG_BIOSCALL_RING];
    return 1;
}
uint32_t debug_bioscall_unique_count(void) { return s_bioscall_unique_count; }

void debug_frame_record_set(int64_t frame) {
    if (frame >= 0 && !s_rec_buf)
        s_rec_buf = static_cast<FrameRecordEntry*>(std::calloc(DEBUG_FRAME_RECORD_MAX, sizeof(FrameRecordEntry)));
    // A failed allocation leaves recording off. A negative frame also turns it off but keeps the
    // buffer for the next choice.
    s_rec_frame = s_rec_buf ? frame : -1;
    // Makes entries of the earlier frame unreachable through debug_frame_record_get, even if the
    // same frame is chosen again.
    s_rec_count = 0;
    s_rec_overflow = 0;
}
int64_t debug_frame_record_frame(void) { return s_rec_frame; }
uint32_t debug_frame_record_count(void) { return s_rec_count; }
uint32_t debug_frame_record_overflow(void) { return s_rec_overflow; }
const FrameRecordEntry* debug_frame_record_get(uint32_t index) {
    return s_rec_buf && index < s_rec_count ? &s_rec_buf[index] : nullptr;
}
void debug_read_watch_set(uint32_t lo, uint32_t hi) {
    s_rwatch_lo = lo;
    s_rwatch_hi = hi;
    // psx_modes_changed is called after the flag has its new value, so keep the two in this order.
    // lo >= hi turns the watch off.
    g_ram_read_watch_active = lo < hi ? 1 : 0; psx_modes_changed();
}

void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t limit) {
    s_cyc.anchor_raw = anchor;
    s_cyc.anchor = anchor & 0x1FFFFFFFu;
    s_cyc.end_raw = end;
    s_cyc.end = end & 0x1FFFFFFFu;
    // Held between 1 and the ring size, because hits index the ring directly and never wrap.
    s_cyc.limit = limit < 1 ? 1 : (limit > DEBUG_CYC_WATCH_RING ? DEBUG_CYC_WATCH_RING : limit);
    s_cyc.hits = 0;
    s_cyc.in_region = 0;
    s_cyc.region_start = 0;
    // These two values keep the first dispatch after arming from being taken for a repeat.
    s_cyc.last_phys = 0xFFFFFFFFu;
    s_cyc.last_cycle = ~0ull;
    std::memset(s_cyc.ring, 0, sizeof s_cyc.ring);
    s_cyc.armed = 1;
}
// The addresses and the limit stay, so debug_cyc_watch_state still reports the last set-up.
void debug_cyc_watch_clear(void) {
    s_cyc.armed = 0;
    s_cyc.hits = 0;
    s_cyc.in_region = 0;
    std::memset(s_cyc.ring, 0, sizeof s_cyc.ring);
}
// Returns whether the watch is still armed. Zero together with hits equal to the limit means that
// it ran to completion, and the hits can still be read.
int debug_cyc_watch_state(uint32_t* anchor, uint32_t* end, uint32_t* limit, uint32_t* hits, int* in_region) {
    if (anchor) *anchor = s_cyc.anchor_raw;
    if (end) *end = s_cyc.end_raw;
    if (limit) *limit = s_cyc.limit;
    if (hits) *hits = s_cyc.hits;
    if (in_region) *in_region = s_cyc.in_region;
    return s_cyc.armed;
}
const CycleWatchHit* debug_cyc_watch_hit(uint32_t index) { return index < s_cyc.hits ? &s_cyc.ring[index] : nullptr; }

void debug_dirty_break_arm(uint32_t lo, uint32_t hi) {
    // The hit count runs on across arms, while the registers captured by the last hit are cleared.
    uint64_t hits = s_break.hits;
    s_break = DirtyBreakState{};
    s_break.hits = hits;
    s_break.lo = lo;
    s_break.hi = hi;
    s_break.active = 1;
}
void debug_dirty_break_clear(void) { s_break.active = 0; }
DirtyBreakState debug_dirty_break_state(void) { return s_break; }

// Runs the cycle watch first, so that a dispatch outside the break range is still timed. The
// result is 1 when the caller should pause at this target.
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu) {
    if (s_cyc.armed) {
        uint64_t now = psx_get_cycle_count();
        uint32_t phys = target & 0x1FFFFFFFu;
        // Seeing the same address again at the same cycle counts as one arrival, so a dispatch
        // checked twice is logged once.
        if (now != s_cyc.last_cycle || phys != s_cyc.last_phys) {
            s_cyc.last_cycle = now;
            s_cyc.last_phys = phys;
            if (s_cyc.end) {
                // A further anchor inside a region does not restart it. Anchor at cycle 1000,
                // anchor again at 1200 and end at 1500 gives 500. With anchor and end equal,
                // arrivals alternately open and close a region: 100, 200, 300, 400 gives two hits
                // of 100.
                if (!s_cyc.in_region && phys == s_cyc.anchor) {
                    s_cyc.in_region = 1;
                    s_cyc.region_start = now;
                } else if (s_cyc.in_region && phys == s_cyc.end) {
                    if (s_cyc.hits < s_cyc.limit) {
                        s_cyc.ring[s_cyc.hits] = {s_cyc.hits, s_cyc.end, now - s_cyc.region_start};
                        s_cyc.hits += 1;
                    }
                    s_cyc.in_region = 0;
                }
            } else if (phys == s_cyc.anchor && s_cyc.hits < s_cyc.limit) {
                // Holds the absolute cycle, not a length as in region mode.
                s_cyc.ring[s_cyc.hits] = {s_cyc.hits, s_cyc.anchor, now};
                s_cyc.hits += 1;
            }
            // The watch disarms itself at the limit, which spares later dispatches the work and
            // keeps the hits for reading.
            if (s_cyc.hits >= s_cyc.limit) s_cyc.armed = 0;
        }
    }
    // Unlike the cycle watch, this compares the target unmasked, so a range given as 0x10000 does
    // not match a dispatch to 0x80010000.
    if (!s_break.active || target < s_break.lo || target >= s_break.hi) return 0;
    // One hit per arming: the break has to be armed again before it can pause a second time.
    s_break.active = 0;
    s_break.hits += 1;
    s_break.target = target;
    // Registers 31, 4 to 7 and 29 are the return address, arguments and stack pointer of the MIPS
    // calling convention. They read as zero without a CPU state.
    s_break.ra = cpu ? cpu->gpr[31] : 0;
    s_break.a0 = cpu ? cpu->gpr[4] : 0;
    s_break.a1 = cpu ? cpu->gpr[5] : 0;
    s_break.a2 = cpu ? cpu->gpr[6] : 0;
    s_break.a3 = cpu ? cpu->gpr[7] : 0;
    s_break.sp = cpu ? cpu->gpr[29] : 0;
    s_break.frame = host_frame();
    return 1;
}

// Returns how many probes were added, not how many were named: "0x44580, 0x80044580" on an empty
// table gives 1. Numbers may be decimal, octal or 0x hexadecimal.
int pc_probe_parse_list(const char* text) {
    if (!text) return 0;
    char copy[512];
    // strtok writes into its text, so it works on a copy. Only the first 511 characters are used,
    // and strncpy does not terminate a longer text, hence the next line.
    std::strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    int before = s_pc_probe_n;
    for (char* tok = std::strtok(copy, ", \t\n"); tok; tok = std::strtok(nullptr, ", \t\n"))
        pc_probe_add(static_cast<uint32_t>(std::strtoul(tok, nullptr, 0)));
    return s_pc_probe_n - before;
}
// This preset and those below add to the probes already there and do not arm them. Addresses that
// several presets share are kept once.
void pc_probe_arm_kv_intro_defaults(void) {
    static const uint32_t a[] = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8};
    pc_probe_add_all(a);
}
void pc_probe_arm_kv_intro_ot_defaults(void) {
    static const uint32_t a[] = {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4};
    pc_probe_add_all(a);
}
void pc_probe_arm_kv_intro_wood_defaults(void) {
    static const uint32_t a[] = {0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8};
    pc_probe_add_all(a);
}
void pc_probe_arm_kv_intro_depth_defaults(void) {
    static const uint32_t a[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580, 0x441A8, 0x52F98, 0x444EC, 0x44DA4};
    pc_probe_add_all(a);
}
void pc_probe_arm_kv_intro_wood_dl_defaults(void) {
    static const uint32_t a[] = {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580};
    pc_probe_add_all(a);
}
// Disarms as well, but keeps the sample limit for the next set-up.
void pc_probe_clear(void) {
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
    s_pc_probe_n = 0;
    s_pc_probe_armed = 0;
}
void pc_probe_set_armed(int on, int sample_max) {
    s_pc_probe_armed = on ? 1 : 0;
    // Zero or less leaves the earlier limit in place, so arming needs no knowledge of it.
    if (sample_max > 0) s_pc_probe_sample_max = sample_max;
}
int pc_probe_count(void) { return s_pc_probe_n; }
int pc_probe_armed(void) { return s_pc_probe_armed; }
int pc_probe_sample_max(void) { return s_pc_probe_sample_max; }
const PcProbeSlot* pc_probe_slot(int i) { return i >= 0 && i < s_pc_probe_n ? &s_pc_probe[i] : nullptr; }

// Each call uses up one frame of the running route step or of the timed override, so it has to be
// called exactly once per frame. A route goes before the plain override, whose countdown waits
// meanwhile.
int debug_server_get_input_override(void) {
    debug_input::State& s = s_input;
    if (s.route_active && s.route_index < s.route_steps && s_frame_count >= s.route_start) {
        // Read before the step advances, so a step of 3 frames returns its buttons on three calls,
        // including the one that moves to the next step.
        int buttons = s.route[s.route_index].buttons;
        // A step whose frame count is 0 never counts down, so it holds its buttons for as long as
        // the route stays active.
        if (s.route_remaining > 0 && --s.route_remaining == 0) {
            if (++s.route_index < s.route_steps) s.route_remaining = s.route[s.route_index].frames;
            else s.route_active = 0;
        }
        return buttons;
    }
    int value = s.override_p1;
    // The value returned is the one read before expiry: a count of 2 gives it on two calls and -1,
    // meaning no override, from the third. A count of 0 holds it until it is changed.
    if (value >= 0 && s.frames_p1 > 0 && --s.frames_p1 == 0) s.override_p1 = -1;
    return value;
}

// Same countdown as port 1, but routes do not apply here.
int debug_server_get_input_override_port2(void) {
    debug_input::State& s = s_input;
    int value = s.override_p2;
    if (value >= 0 && s.frames_p2 > 0 && --s.frames_p2 == 0) s.override_p2 = -1;
    return value;
}

int debug_server_get_axis_override(uint32_t* out) {
    // The outputs are left untouched when 0 is returned, here and in the trigger and host pad
    // readers below.
    if (!s_input.axis_override) return 0;
    if (out) *out = s_input.axes;
    return 1;
}

int debug_server_get_trigger_override(int* lt, int* rt) {
    if (!s_input.trigger_override) return 0;
    if (lt) *lt = s_input.lt;
    if (rt) *rt = s_input.rt;
    return 1;
}

int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt) {
    if (s_input.host_layer != 1) return 0;
    if (buttons) *buttons = s_input.host_buttons;
    if (axes) *axes = s_input.host_axes;
    if (lt) *lt = s_input.host_lt;
    if (rt) *rt = s_input.host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_input.pad_type; }
int debug_server_turbo_enabled(void) { return s_input.turbo ? 1 : 0; }

}  // extern "C"
