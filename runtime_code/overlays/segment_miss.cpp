// The segment-miss log, the site probes and the cross-call probe.
#include "runtime_code/overlays/segment_miss.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/timing/clock.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "runtime_code/interpreter/dispatch.h"

namespace {

// ---- segment-miss log ----
PsxSegmentMissRecord s_ring[SEGMENT_MISS_RING];
// Number of misses recorded since the last reset, and also the sequence number the next record
// will get.
uint64_t s_seq = 0;
// One slot of an open-addressed table keyed by address. A count of 0 marks the slot free, so a
// stored entry has a count of at least 1. Home and kind are those of the first miss at that
// address.
struct Unique {
    uint32_t addr, home, kind;
    uint64_t count;
} s_unique[SEGMENT_MISS_UNIQUE];
uint32_t s_unique_count = 0;

// ---- site probes ----
struct SiteProbe {
    struct Entry {
        uint32_t frame, count;
        uint64_t cycle;
    } history[SITE_PROBE_HISTORY];
    // Counts all entries written, not the ones still held. The slot is this value modulo the
    // history size, so it must keep growing after the ring wraps.
    uint64_t written = 0;
    // A current frame of 0xFFFFFFFF means no hit has arrived yet. The maximum covers closed frames
    // only, so the running count can be above it.
    uint32_t cur_count = 0, cur_frame = 0xFFFFFFFFu, max = 0;
};
SiteProbe s_probes[3];
// The order must match the probe numbers passed to dirty_ram_site_probe_hit, because the same
// index selects both the probe and its name.
const char* const kProbeNames[3] = {"reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264"};

// ---- cross-call probe ----
uint32_t s_watch[XPROBE_WATCH_MAX];
// The watch list holds addresses with the segment bits masked off, so one entry matches the same
// code reached through different segments.
int s_watch_n = 0;
bool s_watch_read = false;
bool s_thresholds_read = false;
int g_frame_trip = 0, g_stk_kb = 0, g_warmup = 0;
bool s_tripped = false;
uint32_t s_trip_frame = 0;
// Counters of the frame now open. 0xFFFFFFFF in the frame field means none is open, and
// close_frame then does nothing.
uint32_t s_xf_frame = 0xFFFFFFFFu, s_xf_crossings = 0, s_xf_a954 = 0;
int32_t s_xf_depth_max = 0;
uint64_t s_xf_cyc_start = 0;
// Latched at the first watched crossing that sees a positive mixed depth. Arming the probe again
// does not clear it.
uint32_t s_first_depth_frame = 0xFFFFFFFFu;
uint64_t s_first_depth_cycle = 0;
struct Summary {
    uint32_t frame, crossings, a954;
    int32_t depth_max;
    uint32_t stack;
    uint64_t cycles;
};
// One watched crossing. The op field indexes kOps, and the data field holds a different register
// depending on the phase passed to the call note.
struct Detail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t src, tgt, data, sp, ra, stack, ist, imk;
    uint16_t depth;
    uint8_t op, site;
};
std::vector<Summary> s_sum;  // allocated when first armed
std::vector<Detail> s_det;
uint64_t s_sum_seq = 0, s_det_seq = 0;
const char* const kOps[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

// Probing advances by two slots, so an address only ever uses slots of the parity it hashed to,
// and 512 steps visit all of them. For example 0x80010004 hashes to slot 1 and then tries 3, 5 and
// so on. If all of those are taken by other addresses, the miss is left out of this table but
// still stands in the ring. Address 0 is ignored.
void put_unique(uint32_t addr, uint32_t home, uint32_t kind) {
    if (!addr) return;
    uint32_t slot = (addr >> 2) % SEGMENT_MISS_UNIQUE;
    for (uint32_t n = 0; n < SEGMENT_MISS_UNIQUE; n += 2) {
        Unique& u = s_unique[slot];
        if (u.count && u.addr == addr) {
            u.count += 1;
            return;
        }
        if (!u.count) {
            u = {addr, home, kind, 1};
            s_unique_count += 1;
            return;
        }
        slot = (slot + 2) % SEGMENT_MISS_UNIQUE;
    }
}

// Loads the list from the environment on first use unless it was already set at run time. Getters
// call this with target 0 just for that side effect.
bool watched(uint32_t target) {
    if (!s_watch_read) dirty_ram_xprobe_watch_set(std::getenv("PSX_XPROBE_WATCH")), s_watch_read = true;
    const uint32_t t = target & 0x1FFFFFFFu;
    for (int i = 0; i < s_watch_n; ++i)
        if (s_watch[i] == t) return true;
    return false;
}

// Reads the environment once. A variable that is unset or empty leaves the threshold at its
// present value, and arming the probe first stops the environment from being read at all.
void read_thresholds() {
    if (s_thresholds_read) return;
    s_thresholds_read = true;
    auto num = [](const char* name, int& out) {
        if (const char* v = std::getenv(name); v && *v) out = std::atoi(v);
    };
    num("PSX_XPROBE_FRAME_TRIP", g_frame_trip);
    num("PSX_XPROBE_STK_KB", g_stk_kb);
    num("PSX_XPROBE_WARMUP", g_warmup);
}

// Must run before either ring is indexed, since the slot is taken modulo a fixed size and an empty
// vector has no slot 0.
void ensure_rings() {
    if (s_sum.empty()) s_sum.resize(XPROBE_SUMMARY_RING);
    if (s_det.empty()) s_det.resize(XPROBE_DETAIL_RING);
}

// Turns the open counters into a summary row but leaves them as they are, so the caller must start
// a new frame or clear the frame marker, or the same frame would be added twice. The cycle figure
// runs from the first watched crossing of the frame to this call, which may come several frames
// later.
void close_frame() {
    if (s_xf_frame == 0xFFFFFFFFu) return;
    ensure_rings();
    s_sum[s_sum_seq++ % XPROBE_SUMMARY_RING] = {s_xf_frame, s_xf_crossings, s_xf_a954, s_xf_depth_max, 0,
                                                psx_get_cycle_count() - s_xf_cyc_start};
}

// Appends to a buffer, never past `limit` bytes from its end.
struct Writer {
    char* buf;
    size_t size, len = 0;
    // The margin drops an item whole while there is still room for what must follow it. With a
    // size of 1000 and a margin of 96, an item is written at length 903 and dropped at 904. A
    // margin of 0 lets text be cut at the end of the buffer. The format attribute counts the
    // implicit object as argument 1, hence 3 and 4.
    void add(size_t margin, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        if (len + margin >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what it wrote, so the sum is clamped to keep
        // the length on the terminating zero.
        if (n > 0) len = std::min(size - 1, len + size_t(n));
    }
};

}  // namespace

extern "C" {

// Looks for the same physical address in the other segments and returns the first form that is an
// entry, or 0. For 0xA0012340 it asks about 0x00012340 and then 0x80012340. The address itself is
// never returned, and physical 0 is not tried in its unmapped form because 0 means nothing was
// found.
uint32_t psx_segment_miss_home(uint32_t a, PsxIsEntryFn is_entry) {
    if (!is_entry) return 0;
    const uint32_t p = a & 0x1FFFFFFFu;
    if (a >= 0x80000000u && p && is_entry(p)) return p;
    if ((p | 0x80000000u) != a && is_entry(p | 0x80000000u)) return p | 0x80000000u;
    if ((p | 0xA0000000u) != a && is_entry(p | 0xA0000000u)) return p | 0xA0000000u;
    return 0;
}

// Logs only when the address is no entry itself but another segment's form of it is. Addresses
// unknown in every form tried leave no record.
void psx_segment_miss_note(uint32_t a, PsxIsEntryFn is_entry, uint32_t ra, uint32_t sp, uint32_t frame) {
    if (!is_entry || is_entry(a)) return;
    if (const uint32_t home = psx_segment_miss_home(a, is_entry)) psx_segment_miss_record_kind(a, home, ra, sp, frame, 0);
}

void psx_segment_miss_record_kind(uint32_t a, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind) {
    // The sequence number is stored in the record, so a reader can tell whether a slot still holds
    // the record it asked for or one written 4096 misses later.
    s_ring[s_seq % SEGMENT_MISS_RING] = {s_seq, a, home, ra, sp, frame, kind};
    s_seq += 1;
    put_unique(a, home, kind);
}

void psx_segment_miss_record(uint32_t a, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(a, home, ra, sp, frame, 0);
}

uint64_t psx_segment_miss_total(void) { return s_seq; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }
void psx_segment_miss_get(PsxSegmentMissRecord* dst, uint64_t sequence) {
    if (dst) *dst = s_ring[sequence % SEGMENT_MISS_RING];
}
const char* psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

void psx_segment_miss_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_unique, 0, sizeof s_unique);
    s_seq = 0;
    s_unique_count = 0;
}

// Sorts a copy, since moving entries inside the hash table would break its probing. Equal counts
// are ordered by address, which keeps the output stable between calls. Each output array may be
// null.
int psx_segment_miss_summary(uint32_t* addresses, uint32_t* homes, uint64_t* counts, uint32_t* kinds, int max) {
    std::vector<Unique> all;
    for (const Unique& u : s_unique)
        if (u.count) all.push_back(u);
    std::sort(all.begin(), all.end(), [](const Unique& x, const Unique& y) {
        return x.count != y.count ? x.count > y.count : x.addr < y.addr;
    });
    const int n = std::min<int>(max, int(all.size()));
    for (int i = 0; i < n; ++i) {
        if (addresses) addresses[i] = all[size_t(i)].addr;
        if (homes) homes[i] = all[size_t(i)].home;
        if (counts) counts[i] = all[size_t(i)].count;
        if (kinds) kinds[i] = all[size_t(i)].kind;
    }
    return n;
}

// A frame is closed by the first hit in a later frame. Hits in frames 10, 10 and 13 push {10, 2}
// when the third arrives, stamped with the cycle of that third hit. Frames without hits leave no
// entry.
void dirty_ram_site_probe_hit(int probe) {
    if (probe < 0 || probe > 2) return;
    SiteProbe& p = s_probes[probe];
    const uint32_t frame = uint32_t(s_frame_count);
    if (p.cur_frame == frame) {
        p.cur_count += 1;
        return;
    }
    if (p.cur_frame != 0xFFFFFFFFu) {
        p.history[p.written % SITE_PROBE_HISTORY] = {p.cur_frame, p.cur_count, psx_get_cycle_count()};
        p.written += 1;
        p.max = std::max(p.max, p.cur_count);
    }
    p.cur_frame = frame;
    p.cur_count = 1;
}

// Produces a fragment, not a whole object: each probe ends with a comma and there are no outer
// braces, so the caller has to supply what surrounds it.
int dirty_ram_re954_json(char* buffer, size_t size) {
    if (!buffer || !size) return 0;
    buffer[0] = 0;
    Writer w{buffer, size};
    for (int k = 0; k < 3; ++k) {
        const SiteProbe& p = s_probes[k];
        w.add(0, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", kProbeNames[k], p.max,
              p.cur_frame, p.cur_count);
        const uint64_t n = std::min<uint64_t>(p.written, SITE_PROBE_HISTORY);
        for (uint64_t i = 0; i < n; ++i) {
            // Walks from oldest to newest. With 40 entries written, indices 8 to 39 remain, which
            // are slots 8 to 31 followed by 0 to 7.
            const auto& e = p.history[(p.written - n + i) % SITE_PROBE_HISTORY];
            w.add(96, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i ? "," : "", e.frame, e.count, (unsigned long long)e.cycle);
        }
        w.add(0, "]},\n");
    }
    return int(w.len);
}

// Marking the thresholds as read keeps the environment from replacing these values at the next
// crossing. Clearing the trip flag lets the probe trip once more.
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_thresholds_read = true;
    g_frame_trip = frame_trip;
    g_stk_kb = stk_kb;
    g_warmup = warmup;
    s_tripped = false;
    ensure_rings();
}

// Replaces the whole list, so null or empty text clears it. Numbers may be split by spaces, tabs,
// commas or semicolons, and base 0 accepts both 0x1A954 and decimal. Parsing stops at the first
// token that is not a number and keeps those before it.
void dirty_ram_xprobe_watch_set(const char* text) {
    s_watch_read = true;
    s_watch_n = 0;
    if (!text) return;
    const char* p = text;
    while (*p && s_watch_n < int(XPROBE_WATCH_MAX)) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (!*p) break;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        s_watch[s_watch_n++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
}

int dirty_ram_xprobe_watch_get(int i, uint32_t* out) {
    if (!s_watch_read) watched(0);
    if (i < 0 || i >= s_watch_n) return 0;
    if (out) *out = s_watch[i];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) {
    if (!s_watch_read) watched(0);
    return s_watch_n;
}

void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t source, uint32_t phase) {
    if (!watched(target)) return;
    read_thresholds();
    ensure_rings();
    const uint32_t frame = uint32_t(s_frame_count);
    if (frame != s_xf_frame) {
        close_frame();
        s_xf_frame = frame;
        s_xf_crossings = s_xf_a954 = 0;
        s_xf_depth_max = 0;
        s_xf_cyc_start = psx_get_cycle_count();
        // The shared depth counter restarts with each new frame, so the crossing that opens a
        // frame is recorded with depth 0.
        g_mixed_depth = 0;
    }
    s_xf_crossings += 1;
    if ((target & 0x1FFFFFFFu) == 0x0001A954u) s_xf_a954 += 1;
    s_xf_depth_max = std::max(s_xf_depth_max, g_mixed_depth);
    if (g_mixed_depth > 0 && s_first_depth_frame == 0xFFFFFFFFu) {
        s_first_depth_frame = frame;
        s_first_depth_cycle = psx_get_cycle_count();
    }
    Detail& d = s_det[s_det_seq++ % XPROBE_DETAIL_RING];
    // Phase 0 stores a0, the first argument, and any other phase stores v0, the return value. The
    // depth is clamped to 0 to 65535 to fit its 16-bit field.
    d = {frame, psx_get_cycle_count(), source, target, ctx ? ctx->gpr[phase ? 2 : 4] : 0, ctx ? ctx->gpr[29] : 0,
         ctx ? ctx->gpr[31] : 0, 0, i_stat, i_mask, uint16_t(std::min<int32_t>(std::max<int32_t>(g_mixed_depth, 0), 65535)),
         6, uint8_t(20 + phase)};
    // Trips once until armed again, and a threshold of 0 turns it off. With a threshold of 100 the
    // crossing numbered 101 in one frame trips it.
    if (!s_tripped && int64_t(frame) >= g_warmup && g_frame_trip > 0 && s_xf_crossings > uint32_t(g_frame_trip)) {
        s_tripped = true;
        s_trip_frame = frame;
        psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
                       "threshold \xE2\x80\x94 see xprobe rings)");
    }
}

int dirty_ram_xprobe_json(char* buffer, size_t size) {
    if (!buffer || !size) return 0;
    buffer[0] = 0;
    close_frame();
    // Without this the next crossing would close the same frame again with the same counters. A
    // dump in mid-frame therefore splits that frame into two summary rows.
    s_xf_frame = 0xFFFFFFFFu;
    ensure_rings();
    Writer w{buffer, size};
    w.add(0,
          "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": %u, "
          "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
          s_tripped ? 1 : 0, s_trip_frame, g_mixed_depth, s_first_depth_frame, (unsigned long long)s_first_depth_cycle,
          g_frame_trip, g_stk_kb, g_warmup);
    auto op = [](const Detail& d, bool detail) { return d.op < 7 ? kOps[d.op] : detail ? "?" : "NATIVE"; };
    w.add(0, "    \"watched\": [");
    const uint64_t nd = std::min<uint64_t>(s_det_seq, XPROBE_DETAIL_RING);
    bool first = true;
    for (uint64_t i = 0; i < nd; ++i) {
        const Detail& d = s_det[(s_det_seq - nd + i) % XPROBE_DETAIL_RING];
        // Filters by the watch list as it is now, which may have changed since the record was
        // written.
        if (d.op != 6 && !watched(d.tgt)) continue;
        w.add(240,
              "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u}",
              first ? "" : ",", d.frame, (unsigned long long)d.cycle, op(d, false), d.site, d.src, d.tgt, d.data, d.sp,
              d.ra, d.depth, d.stack);
        first = false;
    }
    w.add(0, "],\n    \"summary\": [");
    const uint64_t ns = std::min<uint64_t>(s_sum_seq, XPROBE_SUMMARY_RING);
    for (uint64_t i = 0; i < ns; ++i) {
        const Summary& s = s_sum[(s_sum_seq - ns + i) % XPROBE_SUMMARY_RING];
        w.add(160, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", i ? "," : "", s.frame,
              s.crossings, s.a954, s.depth_max, s.stack, (unsigned long long)s.cycles);
    }
    w.add(0, "],\n    \"detail\": [");
    // Up to 24 records ending at the first record of the latest frame (or the last 24).
    uint64_t end = s_det_seq;
    if (nd) {
        const uint32_t latest = s_det[(s_det_seq - 1) % XPROBE_DETAIL_RING].frame;
        // Steps back to where the latest frame begins. If 100 records exist and 90 to 99 belong to
        // that frame, k stops at 90, the end becomes 91 and records 67 to 90 are printed.
        uint64_t k = s_det_seq;
        while (k > s_det_seq - nd && s_det[(k - 1) % XPROBE_DETAIL_RING].frame == latest) --k;
        end = std::min(s_det_seq, k + 1);
    }
    // The first test keeps the unsigned subtraction from wrapping. When fewer than 24 records are
    // held before the end, the window starts at the oldest one kept.
    const uint64_t begin = end >= 24 && end - 24 >= s_det_seq - nd ? end - 24 : s_det_seq - nd;
    for (uint64_t i = begin; i < end; ++i) {
        const Detail& d = s_det[i % XPROBE_DETAIL_RING];
        w.add(0,
              "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u,\"ist\":\"0x%X\",\"imk\":\"0x%X\"}",
              i == begin ? "" : ",", d.frame, (unsigned long long)d.cycle, d.op == 6 ? "?" : op(d, true), d.site, d.src,
              d.tgt, d.data, d.sp, d.ra, d.depth, d.stack, d.ist, d.imk);
    }
    w.add(0, "]\n  }");
    return int(w.len);
}

}  // extern "C"
