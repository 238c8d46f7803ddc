// CD-ROM timing: read, seek and spin-up periods with the speed divisor and instant mode, warm
// routes, consumer waits, the post-load boost, read bursts, timing records and the disc roster.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cdrom/drive/internal.h"
#include "cdrom/drive/neighbours.h"
#include "cdrom/disc/iso_interface.h"

namespace cdrom_core {

// A divisor of 1 keeps the normal period, a larger one divides it, 0 selects instant mode, and a
// negative one leaves the period undivided. g_game_divisor is only held until
// cdrom_notify_game_started copies it into g_disc_speed_divisor.
int32_t g_disc_speed_divisor = 1, g_game_divisor = 1, g_instant_max_per_frame = 32;
// Cycles already spent holding sectors back for a slow consumer. consumer_wait stops granting
// accelerated waits once this reaches one base sector period.
uint32_t s_accel_block_accum = 0;
uint64_t s_accel_consumer_waits = 0, s_accel_consumer_wait_cycles = 0;
int32_t s_savestate_cd_boost_vblanks = 0;
// Sequence numbers into the timing ring, with -1 meaning no record.
int64_t s_cd_timing_pending_seq = -1, s_cd_timing_irq_seq = -1, s_cd_timing_open_seq = -1;
int s_warm_route_active = 0;

namespace {

constexpr int kMaxRoutes = 16;
constexpr int kMaxRouteEntries = 64;
constexpr int32_t kMaxRate = 4096;
constexpr int kBurstRing = 128;
// A sector arriving up to 30 frames after the last one joins the same burst. After a sector at
// frame 100, one at frame 130 extends the burst and one at 131 starts a new one.
constexpr uint32_t kBurstGapFrames = 30;
// A record lives in slot seq % 4096, so record 5000 sits in slot 904 and replaces record 904.
constexpr uint64_t kTimingRing = 4096;
constexpr int kBoostVblanks = 180;
constexpr uint32_t kBoostCap = 4096;
constexpr int kMaxDiscs = 8;
constexpr size_t kMaxDiscPath = 1023;

// A known sequence of seek addresses. A seek to arm_lba arms the route, a following seek to
// lbas[0] activates it, and the remaining entries must then come in order. rate is in sectors per
// video frame.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[kMaxRouteEntries];
    int32_t count;
    int32_t rate;
};

WarmRoute s_warm_routes[kMaxRoutes];
int s_warm_routes_count = 0;
int s_warm_route_configured = 0, s_warm_route_enabled = 0;
// Stays set while a route is active and is cleared only when tracking is reset or a seek leaves
// the expected path.
int s_warm_route_armed = 0;
int32_t s_warm_route_armed_lba = -1, s_warm_route_active_index = -1;
int32_t s_warm_route_next = 0, s_warm_route_last_lba = -1;
uint64_t s_warm_route_matches = 0, s_warm_route_mismatches = 0, s_warm_route_sectors = 0;
uint64_t s_warm_route_consumer_waits = 0, s_warm_route_consumer_wait_cycles = 0;

CdBurst s_bursts[kBurstRing];
uint64_t s_burst_count = 0;

// Allocated by timing_slot on first use, so readers must check for null before indexing.
std::unique_ptr<CdromTimingRecord[]> s_cd_timing;
uint64_t s_cd_timing_total = 0;
// s_cd_timing_reset_seq marks where the statistics window begins. A reset moves this mark and
// leaves the ring contents alone.
uint64_t s_cd_timing_reset_seq = 0, s_cd_timing_reset_cycle = 0, s_cd_timing_stream_starts = 0;
uint64_t s_probe_cycles[PROBE_KINDS], s_probe_count[PROBE_KINDS];

char s_disc_roster[kMaxDiscs][kMaxDiscPath + 1];
// Disc numbers are 1-based, and 0 means that no roster entry is selected.
int s_disc_roster_count = 0, s_disc_selected = 0;

// The lower bound of 1 matters because the result is used as a divisor of the frame length.
int32_t clamp_rate(int32_t n) { return n < 1 ? 1 : (n > kMaxRate ? kMaxRate : n); }

// The upper bound keeps the result representable as int32_t, which add_next_period relies on when
// it casts the period.
uint32_t at_least_min(uint64_t v) { return v < kMinDelay ? kMinDelay : (v > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(v)); }

// True for real-time audio, either already streaming or requested through the mode bits. Such
// reads keep their native period, since speeding them up would deliver audio faster than it plays.
bool xa_or_stream_mode() { return d.xa_stream_active || (d.mode_reg & (MODE_XA_ADPCM | MODE_XA_FILTER)); }

uint32_t base_period() { return (d.mode_reg & MODE_DOUBLE_SPEED) ? kDoubleSpeedSector : kSingleSpeedSector; }

int32_t active_route_rate() {
    if (s_warm_route_active_index < 0 || s_warm_route_active_index >= s_warm_routes_count) return 32;
    return s_warm_routes[s_warm_route_active_index].rate;
}

// The consumer is behind while a data-ready event is still pending, or while an interrupt flag is
// set and no DMA transfer is running.
bool consumer_blocked() {
    return d.pending_dataready || (d.irq_flag != 0 && !cdrom_nb::dma_active());
}

CdromTimingRecord* timing_slot(uint64_t seq) {
    if (!s_cd_timing) s_cd_timing.reset(new CdromTimingRecord[kTimingRing]());
    return &s_cd_timing[seq % kTimingRing];
}

// Leaves the armed state and the next-entry position untouched, so callers set those themselves.
void end_route() {
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
}

// Pulls far-off deadlines in to at most kBoostCap cycles from now and leaves nearer ones as they
// are. It runs once after a load and again on each boosted vblank, because commands issued in
// between can set long delays again.
void apply_boost_caps(bool log) {
    const uint64_t t = now();
    if (d.pending.active && d.pending.due > t + kBoostCap) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", d.pending.cmd,
                         int(cycles_until(d.pending.due)), int(kBoostCap));
        d.pending.due = t + kBoostCap;
    }
    // The relative delay and the absolute deadline change together. With read_delay now at the
    // cap, the next call fails this test and does not push read_due back. XA streams are exempt
    // and keep their pace.
    if (d.reading && !d.xa_stream_active && d.read_delay > int32_t(kBoostCap)) {
        if (log) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", d.read_delay, int(kBoostCap));
        d.read_delay = int32_t(kBoostCap);
        d.read_due = t + kBoostCap;
    }
    if (d.irq_present_due > t + kBoostCap) d.irq_present_due = t + kBoostCap;
}

int json_write(char* buffer, int size, int used, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Appends at offset used and returns the new length without the terminator. Truncated output
// reports size - 1, so 40 characters sent to a 16-byte buffer return 15. A formatting error
// returns the old length.
int json_write(char* buffer, int size, int used, const char* fmt, ...) {
    if (used >= size - 1) return used;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buffer + used, size_t(size - used), fmt, ap);
    va_end(ap);
    if (n < 0) return used;
    return used + n >= size ? size - 1 : used + n;
}

}  // namespace

// With a divisor of 4 the base is quartered. In instant mode the base is ignored and the delay is
// one frame's share, so a rate of 32 gives kNtscFrame / 32. The result never falls below
// kMinDelay.
uint32_t divided_delay(uint32_t base) {
    if (g_disc_speed_divisor > 0) return at_least_min(base / uint32_t(g_disc_speed_divisor));
    if (g_disc_speed_divisor == 0) return at_least_min(kNtscFrame / uint32_t(clamp_rate(g_instant_max_per_frame)));
    return at_least_min(base);
}

uint32_t short_delay() { return d.xa_stream_active ? kShortDelay : divided_delay(kShortDelay); }

// The order of the tests sets the priority: real-time audio first, then an active warm route, then
// the speed divisor. The doubled first period therefore has no effect on a warm route or in
// instant mode, where the base is not used.
uint32_t read_period(bool first) {
    uint32_t base = base_period();
    if (first) base *= 2;
    if (xa_or_stream_mode()) return base;
    if (s_warm_route_active) return at_least_min(kNtscFrame / uint32_t(clamp_rate(active_route_rate())));
    return divided_delay(base);
}

// Adds the period to what is left of read_delay, so a late sector does not shift the ones after
// it. With a remainder of -100 and a period of 5000, the next delay is 4900.
void add_next_period() {
    const int32_t period = int32_t(read_period(false));
    const int64_t sum = int64_t(d.read_delay) + period;
    // When the backlog exceeds a whole period, or the sum passes kDelayClamp, the schedule
    // restarts with one plain period. The 64-bit sum keeps the addition from overflowing before
    // this test.
    d.read_delay = (sum <= 0 || sum > kDelayClamp) ? period : int32_t(sum);
    d.read_due = now() + uint32_t(d.read_delay);
}

bool warm_route_blocked() { return consumer_blocked(); }

// Tests only whether the current mode permits waiting. consumer_wait applies the same conditions
// and adds the blocked check and the cycle budget.
bool read_may_wait_for_consumer() {
    return s_warm_route_active ||
           (g_disc_speed_divisor != 1 && !xa_or_stream_mode() && !(d.mode_reg & MODE_WHOLE_SECTOR));
}

// Returns true when the sector should be held back because the consumer is still busy, and charges
// the elapsed cycles to the matching counters. False means delivery goes ahead, even if the
// consumer is blocked.
bool consumer_wait(uint32_t elapsed) {
    if (!consumer_blocked()) return false;
    // Waits on a warm route have no budget, so they go on for as long as the consumer stays
    // blocked.
    if (s_warm_route_active) {
        s_warm_route_consumer_waits++;
        s_warm_route_consumer_wait_cycles += elapsed;
        return true;
    }
    // The budget is tested before the elapsed cycles are added, so the last granted wait may carry
    // the total past one base period. After that the sector is delivered as it would be on a drive
    // that does not wait.
    if (g_disc_speed_divisor != 1 && !xa_or_stream_mode() && !(d.mode_reg & MODE_WHOLE_SECTOR) &&
        s_accel_block_accum < base_period()) {
        s_accel_block_accum += elapsed;
        s_accel_consumer_waits++;
        s_accel_consumer_wait_cycles += elapsed;
        return true;
    }
    return false;
}

// Forgets the progress through a route but keeps the registered routes and the statistics.
void warm_route_reset_tracking() {
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    end_route();
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

// Setting the count to zero is enough to drop the routes, since the searches stop at the count and
// registration clears a slot before reusing it.
void warm_routes_clear() {
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    warm_route_reset_tracking();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

// Advances route tracking on each seek address. For a route armed by 100 with entries 200 and 300,
// the seeks 100, 200, 300 arm it, activate it and move it to its end. Repeating 300 changes
// nothing, and another address ends the route.
void warm_route_on_setloc(int32_t lba) {
    if (!s_warm_route_configured || !s_warm_route_enabled) return;
    // Arm addresses are checked before the active route, so a seek to one restarts tracking even
    // in the middle of a route.
    for (int i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba == lba) {
            s_warm_route_armed = 1;
            s_warm_route_armed_lba = lba;
            end_route();
            s_warm_route_next = 0;
            s_warm_route_last_lba = lba;
            return;
        }
    }
    if (s_warm_route_active) {
        const WarmRoute& r = s_warm_routes[s_warm_route_active_index];
        // A repeated seek to the same address, such as a retry, must not use up an entry or end
        // the route.
        if (lba == s_warm_route_last_lba) return;
        // The count check comes first so that a finished route does not read past its entries.
        if (s_warm_route_next < r.count && r.lbas[s_warm_route_next] == lba) {
            s_warm_route_last_lba = lba;
            s_warm_route_next++;
            return;
        }
        end_route();
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
        s_warm_route_mismatches++;
        return;
    }
    if (s_warm_route_armed) {
        // Several routes may share an arm address, and the first entry tells them apart. If that
        // matches too, the route registered earlier wins.
        for (int i = 0; i < s_warm_routes_count; ++i) {
            if (s_warm_routes[i].arm_lba == s_warm_route_armed_lba && s_warm_routes[i].lbas[0] == lba) {
                s_warm_route_active = 1;
                s_warm_route_active_index = i;
                // Entry 0 has just been matched, so the next expected one is entry 1.
                s_warm_route_next = 1;
                s_warm_route_last_lba = lba;
                s_warm_route_matches++;
                return;
            }
        }
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
        s_warm_route_mismatches++;
    }
}

void warm_route_count_sector() {
    if (s_warm_route_active) s_warm_route_sectors++;
}

// Extends the newest burst or opens another one, depending on the gap in frames since its last
// sector.
void burst_note_sector() {
    const uint32_t frame = frame_now();
    const uint64_t ms = cdrom_nb::host_ms();
    CdBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % kBurstRing] : nullptr;
    // Widening to 64 bits keeps the sum from wrapping near the top of the frame counter.
    if (b && uint64_t(b->last_frame) + kBurstGapFrames >= frame) {
        b->sectors++;
    } else {
        b = &s_bursts[s_burst_count % kBurstRing];
        s_burst_count++;
        b->first_frame = frame;
        b->first_ms = ms;
        b->sectors = 1;
    }
    b->last_frame = frame;
    b->last_ms = ms;
    // Rewritten for every sector, so a burst shows the settings in force at its last one. A warm
    // route is recorded with divisor 0, as it is paced per frame like instant mode.
    b->rate = uint32_t(s_warm_route_active ? active_route_rate() : g_instant_max_per_frame);
    b->divisor = uint32_t(s_warm_route_active ? 0 : g_disc_speed_divisor);
}

// kind indexes the arrays directly and must be below PROBE_KINDS.
void probe_note(int kind, uint32_t cycles) {
    s_probe_count[kind]++;
    s_probe_cycles[kind] += cycles;
}

void stream_started() { s_cd_timing_stream_starts++; }

// Starts a record for a sector that is firing now and returns its sequence number, which
// timing_flag takes to add later events.
uint64_t timing_open(int32_t lba) {
    const uint64_t seq = s_cd_timing_total++;
    CdromTimingRecord* r = timing_slot(seq);
    *r = CdromTimingRecord{};
    r->seq = seq;
    // A read_due of zero means no deadline was set, so the current time stands in for it.
    r->scheduled = d.read_due ? d.read_due : now();
    r->fired = now();
    r->frame = frame_now();
    r->lba = lba;
    s_cd_timing_open_seq = int64_t(seq);
    return seq;
}

// Adds an event to an existing record and stores the cycle for the two events that have a time
// field.
void timing_flag(uint64_t seq, uint8_t flag, uint64_t cycle) {
    // Rejects numbers not yet issued and those already overwritten. With a total of 5000 the
    // oldest accepted record is 904. A -1 converted to uint64_t is also refused, being above the
    // total.
    if (!s_cd_timing || seq >= s_cd_timing_total || s_cd_timing_total - seq > kTimingRing) return;
    CdromTimingRecord& r = s_cd_timing[seq % kTimingRing];
    if (r.seq != seq) return;
    // Keeps the first exposure time, as later sightings of the same interrupt would inflate the
    // measured delay.
    if ((flag & CD_TIMING_INTC_SEEN) && (r.flags & CD_TIMING_INTC_SEEN)) return;
    r.flags |= flag;
    if (flag & CD_TIMING_IRQ_ARMED) r.armed = cycle;
    if (flag & CD_TIMING_INTC_SEEN) r.exposed = cycle;
}

}  // namespace cdrom_core

using namespace cdrom_core;

extern "C" {

// Takes effect only at the next cdrom_notify_game_started, so the divisor in use until then is
// unchanged.
void cdrom_set_game_speed(int32_t divisor) { g_game_divisor = divisor; }

int32_t cdrom_notify_game_started(void) {
    g_disc_speed_divisor = g_game_divisor;
    return g_disc_speed_divisor;
}

// Applies at once but does not alter the stored game divisor, which replaces this value when the
// game start is notified.
void cdrom_set_speed(int32_t divisor) { g_disc_speed_divisor = divisor; }

// Returns the rate actually used: 0 becomes 1 and 5000 becomes 4096.
int32_t cdrom_set_instant_rate(int32_t n) {
    g_instant_max_per_frame = clamp_rate(n);
    return g_instant_max_per_frame;
}

int32_t cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

// Returns 0 without changing anything if the table is full or the arguments are out of range. The
// addresses are copied, so the caller keeps ownership of its array. Success also enables routing
// and drops the progress of a route under way.
int cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate) {
    if (s_warm_routes_count >= kMaxRoutes || count < 1 || count > kMaxRouteEntries || arm_lba < 0 || !lbas) return 0;
    WarmRoute& r = s_warm_routes[s_warm_routes_count++];
    r = WarmRoute{};
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, sizeof(int32_t) * size_t(count));
    r.count = count;
    r.rate = clamp_rate(rate);
    s_warm_route_configured = 1;
    s_warm_route_enabled = 1;
    warm_route_reset_tracking();
    return 1;
}

int cdrom_warm_route_set_enabled(int flag) {
    s_warm_route_enabled = flag != 0 ? 1 : 0;
    // Dropping the progress here means a route must be armed again after routing is switched back
    // on.
    if (!s_warm_route_enabled) warm_route_reset_tracking();
    return s_warm_route_enabled;
}

// Writes JSON members without the enclosing braces, so the caller has to supply them.
int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    const bool any = s_warm_routes_count > 0;
    // With no active route the details come from the first registered one, while active_route
    // reports -1.
    const int ri = s_warm_route_active && s_warm_route_active_index >= 0 ? s_warm_route_active_index : 0;
    const int rate = any ? s_warm_routes[ri].rate : -1;
    const int arm = any ? s_warm_routes[ri].arm_lba : 0;
    const int entries = any ? s_warm_routes[ri].count : 0;
    return json_write(buffer, size, 0,
                      "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                      "\"arm_lba\":%d,\"route_entries\":%d,\"rate\":%d,\"next_entry\":%d,\"matches\":%llu,"
                      "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                      s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active,
                      s_warm_routes_count, s_warm_route_active ? s_warm_route_active_index : -1, arm, entries, rate,
                      s_warm_route_next, (unsigned long long)s_warm_route_matches,
                      (unsigned long long)s_warm_route_mismatches, (unsigned long long)s_warm_route_sectors,
                      (unsigned long long)s_warm_route_consumer_waits,
                      (unsigned long long)s_warm_route_consumer_wait_cycles);
}

uint64_t cdrom_get_dataready_fires(void) { return s_dataready_fires; }
int32_t cdrom_get_setloc_lba(void) { return d.setloc_lba; }
int32_t cdrom_get_delivered_lba(void) { return d.last_sector_lba; }
int cdrom_xa_stream_active(void) { return d.xa_stream_active ? 1 : 0; }

int cdrom_fmv_stream_pending(void) {
    return d.xa_stream_active || (d.reading && (d.mode_reg & (MODE_XA_ADPCM | MODE_WHOLE_SECTOR | MODE_XA_FILTER)));
}

int cdrom_data_read_active(void) { return d.reading && !d.xa_stream_active ? 1 : 0; }

// Also reports a load for up to 30 frames after the last sector, which bridges the short pauses
// between the reads of one load.
int cdrom_load_in_progress(void) {
    if (d.xa_stream_active) return 0;
    if (d.reading) return 1;
    if (s_burst_count == 0) return 0;
    const CdBurst& b = s_bursts[(s_burst_count - 1) % kBurstRing];
    return uint64_t(b.last_frame) + kBurstGapFrames >= frame_now() ? 1 : 0;
}

// Starts the boost and shortens the current deadlines at once instead of waiting for the next
// vblank.
void cdrom_accelerate_after_savestate(void) {
    s_savestate_cd_boost_vblanks = kBoostVblanks;
    static int probe = -1;
    static bool probe_log = false;
    // The environment is read only on the first call. Logging needs a value that starts with 1.
    if (probe < 0) {
        const char* e = std::getenv("PSX_POST_LOAD_PROBE");
        probe = e != nullptr ? 1 : 0;
        probe_log = e && e[0] == '1';
    }
    apply_boost_caps(probe && probe_log);
    if (probe && probe_log)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks,
                     int(kBoostCap));
    // Deadlines may have moved earlier, so the scheduler must look at them again.
    request_deadline_refresh();
}

// Meant to be called once per vblank. It reapplies the caps, counts down and returns what is left,
// so the first call after a load returns 179.
int cdrom_savestate_boost_vblank(void) {
    if (s_savestate_cd_boost_vblanks > 0) {
        apply_boost_caps(false);
        s_savestate_cd_boost_vblanks--;
    }
    return s_savestate_cd_boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    if (d.pending.active && d.pending.due > now()) return 1;
    return d.reading && !d.xa_stream_active ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

// Rebuilds the absolute read deadline from the relative delay, because the saved one belongs to
// another point on the clock. With no read running, or no delay left, it becomes 0 for no
// deadline. A lid sequence in progress is dropped.
void cdrom_resync_deadlines_after_restore(void) {
    d.read_due = d.reading && d.read_delay > 0 ? now() + uint32_t(d.read_delay) : 0;
    d.lid = Lid{};
    d.lid_irq_pending = 0;
}

void debug_force_cd_reinsert(void) { open_lid(); }

int cdrom_get_bursts(CdBurst* out, int max) {
    if (!out || max <= 0) return 0;
    uint64_t n = s_burst_count < uint64_t(kBurstRing) ? s_burst_count : uint64_t(kBurstRing);
    if (uint64_t(max) < n) n = uint64_t(max);
    // Copies from newest to oldest. With 130 bursts recorded, the first output comes from slot 1,
    // which holds burst number 129 counted from zero.
    for (uint64_t i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % kBurstRing];
    return int(n);
}

uint64_t cdrom_get_burst_total(void) { return s_burst_count; }
uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

// Copies a record out if the ring still holds it, and otherwise returns 0 and leaves out
// untouched.
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    if (!out || seq == ~0ull || !s_cd_timing || seq >= s_cd_timing_total || s_cd_timing_total - seq > kTimingRing)
        return 0;
    const CdromTimingRecord& r = s_cd_timing[seq % kTimingRing];
    if (r.seq != seq) return 0;
    *out = r;
    return 1;
}

void cdrom_timing_reset(void) {
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_stream_starts = 0;
    s_cd_timing_reset_cycle = now();
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
    std::memset(s_probe_count, 0, sizeof s_probe_count);
}

// Summarises the records since the last reset, as far as the ring still holds them, as JSON
// members without braces.
int cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    const uint64_t total = s_cd_timing_total;
    const uint64_t window = total - s_cd_timing_reset_seq;
    // If 5000 records were made since a reset at 0, the scan starts at 904 and the 904 older ones
    // are reported as dropped.
    const uint64_t first = window > kTimingRing ? total - kTimingRing : s_cd_timing_reset_seq;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, earliest = ~0ull, latest = 0;
    for (uint64_t s = first; s < total && s_cd_timing; ++s) {
        const CdromTimingRecord& r = s_cd_timing[s % kTimingRing];
        if (r.seq != s || !(r.flags & CD_TIMING_DATA)) continue;
        data++;
        if (r.fired == r.scheduled) exact++;
        else if (r.fired < r.scheduled) early++;
        else late++;
        // An early sector counts as zero cycles late, so the unsigned subtraction cannot wrap and
        // the sector lands in the first bin.
        const uint64_t lc = r.fired > r.scheduled ? r.fired - r.scheduled : 0;
        late_sum += lc;
        if (lc > late_max) late_max = lc;
        // The bins are 0, 1 to 64, 65 to 1024, 1025 to 5000, and above 5000 cycles. A sector 70
        // cycles late goes to the third.
        bins[lc == 0 ? 0 : lc <= 64 ? 1 : lc <= 1024 ? 2 : lc <= 5000 ? 3 : 4]++;
        if (r.flags & CD_TIMING_IRQ_ARMED) {
            armed++;
            const uint64_t a = r.armed > r.fired ? r.armed - r.fired : 0;
            arm_sum += a;
            if (a > arm_max) arm_max = a;
        }
        if (r.flags & CD_TIMING_INTC_SEEN) {
            exposed++;
            const uint64_t e = r.exposed > r.fired ? r.exposed - r.fired : 0;
            exp_sum += e;
            if (e > exp_max) exp_max = e;
            if (e > kSingleSpeedSector) exp_over++;
        }
        if (r.flags & CD_TIMING_PENDED) pended++;
        if (r.flags & CD_TIMING_LOST) lost++;
        if (r.flags & CD_TIMING_DMA_REFILL) refills++;
        if (r.scheduled < earliest) earliest = r.scheduled;
        if (r.fired > latest) latest = r.fired;
    }
    // Without data records, earliest still holds its maximum start value, so the subtraction must
    // be skipped.
    const uint64_t span = data ? latest - earliest : 0;
    const uint64_t latency = s_probe_cycles[0] + s_probe_cycles[1] + s_probe_cycles[2] + s_probe_cycles[3] +
                             s_probe_cycles[4];
    // An empty set averages to 0, which avoids a division by zero.
    auto avg = [](uint64_t sum, uint64_t n) { return (unsigned long long)(n ? sum / n : 0); };
    using ull = unsigned long long;
    return json_write(
        buffer, size, 0,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        (ull)s_cd_timing_stream_starts, (ull)window, (ull)(window > kTimingRing ? window - kTimingRing : 0), (ull)data,
        (ull)exact, (ull)early, (ull)late, avg(late_sum, late), (ull)late_max, (ull)bins[0], (ull)bins[1],
        (ull)bins[2], (ull)bins[3], (ull)bins[4], (ull)armed, avg(arm_sum, armed), (ull)arm_max, (ull)exposed,
        avg(exp_sum, exposed), (ull)exp_max, (ull)exp_over, (ull)pended, (ull)lost, (ull)refills, (ull)span,
        (ull)(now() - s_cd_timing_reset_cycle), (ull)s_probe_count[PROBE_READ], (ull)s_probe_cycles[PROBE_READ],
        (ull)s_probe_count[PROBE_PAUSE], (ull)s_probe_cycles[PROBE_PAUSE], (ull)s_probe_count[PROBE_SEEK],
        (ull)s_probe_cycles[PROBE_SEEK], (ull)s_probe_count[PROBE_MOTOR], (ull)s_probe_cycles[PROBE_MOTOR],
        (ull)s_probe_count[PROBE_STOP], (ull)s_probe_cycles[PROBE_STOP], (ull)latency);
}

// Replaces the roster. Null and overlong paths are skipped and the rest close up, so numbers refer
// to kept entries: with a null second path, the third becomes disc 2.
void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    const int n = count < kMaxDiscs ? count : kMaxDiscs;
    for (int i = 0; i < n && paths; ++i) {
        // This length limit is what lets strcpy fit the path and its terminator into the 1024-byte
        // slot.
        if (!paths[i] || std::strlen(paths[i]) > kMaxDiscPath) continue;
        std::strcpy(s_disc_roster[s_disc_roster_count++], paths[i]);
    }
    if (selected >= 1 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return s_disc_roster_count; }

const char* cdrom_disc_roster_path(int n) {
    return n >= 1 && n <= s_disc_roster_count ? s_disc_roster[n - 1] : nullptr;
}

int cdrom_disc_selected(void) { return s_disc_selected; }

// Swaps the mounted image for roster entry n and returns 1 on success. An invalid number is
// refused before anything changes, but once the old image is closed a failure cannot bring it
// back.
int cdrom_disc_select(int n) {
    if (n < 1 || n > s_disc_roster_count || s_disc_roster[n - 1][0] == 0) return 0;
    // Runs before the lid opens and before disc_scope changes, so card data is written while the
    // old disc is still the current one.
    cdrom_nb::cards_write_back();
    open_lid();
    if (iso_handle) iso_close(iso_handle);
    iso_handle = iso_open(s_disc_roster[n - 1]);
    // The old image is already closed here, so the drive stays empty with no disc selected.
    if (!iso_handle) {
        s_disc_selected = 0;
        request_deadline_refresh();
        return 0;
    }
    // Buffered data, sector positions and route progress refer to the previous disc and must not
    // carry over to the new one.
    empty_ring_and_fifo();
    d.last_sector_lba = -1;
    d.last_sector_size = 0;
    d.setloc_lba = -1;
    warm_route_reset_tracking();
    s_disc_selected = n;
    // A disc number is passed on only when the roster has at least two entries. A single disc uses
    // 0.
    cdrom_nb::disc_scope(s_disc_roster_count >= 2 ? n : 0);
    trace_cdrom('M', uint32_t(n), 1, 0);
    request_deadline_refresh();
    return 1;
}

uint32_t cdrom_mounted_sector_count(void) { return iso_handle ? iso_sector_count(iso_handle) : 0; }
int cdrom_mounted_track_count(void) { return iso_handle ? iso_track_count(iso_handle) : 0; }

}  // extern "C"
