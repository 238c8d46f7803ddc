// Command family: the controller and memory-card port's transmission audit, burst and pacing state,
// byte trace and interrupt ring. Replies go out in lines: a header, one line per entry or comma,
// and a closing line.
#include <algorithm>
#include <cstdint>

#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace debug_server::cmd {
namespace {

// Slot numbers below are reduced modulo this value, so it has to equal the length of the arrays
// the port hands out. A larger value would index past them, and a smaller one would pick the wrong
// slots once a ring has wrapped.
constexpr uint64_t kRing = 1u << 20;  // both rings hold 2^20 records

// Sends one complete JSON object without a comma. The caller runs Separator::next() first, so the
// two calls have to stay paired and in that order.
void byte_record(const SioTraceRecord& r) {
    debug_server_send_fmt(
        "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,\"ctrl\":\"0x%04X\","
        "\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
        r.seq, r.sent, r.answered, r.card_before, r.card_after, r.dev_before, r.dev_after, r.ctrl, r.func, r.aborted, r.countdown,
        r.in_exception, r.guest_byte, r.sr, r.parked0, r.parked1);
}

// Like byte_record, it leaves the comma to the caller. The control word is cut to 16 bits so that
// its hex text stays at four digits.
void irq_record(const SioIrqRecord& r) {
    // The reply shows a name, while the "src" filter of the commands below compares the raw
    // number: 1 selects card records and 2 selects pad records.
    const char* src = r.source == 1 ? "card" : r.source == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,\"ctrl\":\"0x%04X\","
        "\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
        r.seq, src, r.slot, r.delay, r.byte_seq, r.card_state, r.device, r.ctrl & 0xFFFFu, r.func, r.guest_word, r.i_stat_before,
        r.i_stat_after);
}

// Comma lines between printed entries.
struct Separator {
    bool first = true;
    // Call this once per entry that is really printed, after the filters have passed it. Calling
    // it for a skipped record would leave a stray comma and break the JSON.
    void next() {
        if (!first) debug_server_send_line(",");
        first = false;
    }
};

}  // namespace

void sio_arm_audit(int id, const char*) {
    SioAckAudit audit[3] = {};
    sio_get_card_arm_audit(audit);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          static_cast<int>(sio_get_card_arm_countdown_after()));
    // The position in this list is the index into the audit array, so the order of names has to
    // follow the order in which the port fills its three entries.
    static const char* const kNames[3] = {"card", "pad", "none"};
    for (int k = 0; k < 3; ++k) {
        const SioAckAudit& a = audit[k];
        debug_server_send_fmt("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                              "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              k ? "," : "", kNames[k], a.exchanges, a.scheduled, a.no_ack, a.ack_irq_disabled, a.ctrl, a.stat_before,
                              a.stat_after);
    }
    debug_server_send_line("}}");
}

void sio_burst_stats(int id, const char*) {
    uint64_t v[10] = {};
    sio_get_burst_stats(v);
    // Codes 1 to 3 name why the last burst ended. Any other value, including the 0 the array
    // starts with, is shown as "n/a".
    const char* reason = v[8] == 1 ? "idle" : v[8] == 2 ? "mode_clear" : v[8] == 3 ? "capped" : "n/a";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,\"break_mode_clear\":%llu,"
        "\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"}",
        id, static_cast<unsigned long long>(v[0]), static_cast<unsigned long long>(v[1]), static_cast<unsigned long long>(v[2]),
        static_cast<unsigned long long>(v[3]), static_cast<unsigned long long>(v[4]), static_cast<unsigned long long>(v[5]),
        static_cast<unsigned long long>(v[6]), static_cast<unsigned long long>(v[7]), reason);
}

// Most values come from one array filled by a single call, and their meaning depends on position
// alone. Only the timing_active field is read separately, from a global, so a change in the
// getter's order has to be repeated in the argument list here.
void pace_state(int id, const char*) {
    uint64_t v[16] = {};
    sio_get_pace_state(v);
    const char* owner = v[7] == 0 ? "none" : v[7] == 1 ? "card" : v[7] == 2 ? "pad" : "unknown";
    // Widens to the exact type %llu expects, since uint64_t is a plain unsigned long on some
    // platforms.
    auto u = [&](int i) { return static_cast<unsigned long long>(v[i]); };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,\"shift_active\":%llu,\"shift_remaining\":%llu,"
        "\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,"
        "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
        "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}",
        id, v[0] ? "cycle_paced" : "access_legacy", u(1), static_cast<int>(g_sio_timing_active), u(2), u(3), u(4), u(5), u(6), owner, u(8), u(9),
        u(10), u(11), u(12), u(13), u(14), u(15));
}

void sio_trace(int id, const char* line) {
    long count = arg_long(line, "count", 64);
    const SioTraceRecord* ring = nullptr;
    uint32_t pos = 0;
    uint64_t total = sio_get_trace(&ring, &pos);
    // The floor of 1 is applied before the cast, because a negative count would otherwise turn
    // into a huge unsigned number. A count of 0 or -5 therefore asks for one record, and a null
    // ring gives 0 and an empty list.
    uint64_t n = ring ? std::min<uint64_t>({static_cast<uint64_t>(std::max(count, 1L)), total, kRing}) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
                          static_cast<unsigned long long>(n));
    Separator sep;
    for (uint64_t i = 0; i < n; ++i) {
        sep.next();
        // Walks from the oldest wanted record to the newest, which sits just before pos. Adding
        // kRing first keeps the unsigned subtraction from wrapping: with pos 1 and n 3 the slots
        // are kRing - 2, kRing - 1 and 0.
        byte_record(ring[(pos + kRing - n + i) % kRing]);
    }
    debug_server_send_line("]}");
}

void sio_trace_window(int id, const char* line) {
    long seq = arg_long(line, "seq", -1);
    // The default of -1 makes an absent seq and a negative one fail the same way, before any part
    // of the reply has gone out.
    if (seq < 0) return send_error(id, "missing seq");
    long before = std::max(arg_long(line, "before", 8), 0L), after = std::max(arg_long(line, "after", 16), 0L);
    const SioTraceRecord* ring = nullptr;
    uint32_t pos = 0;
    uint64_t total = sio_get_trace(&ring, &pos);
    // Number of records already overwritten. With total at kRing + 10 this is 10, so record 11 is
    // the first one still held.
    uint64_t oldest = total > kRing ? total - kRing : 0;
    uint64_t s = static_cast<uint64_t>(seq);
    // The comparison guards the unsigned subtraction: seq 5 with before 8 gives 0 rather than a
    // number near 2^64. The loop then raises 0 to 1, the first number in use.
    uint64_t lo = std::max(oldest, static_cast<uint64_t>(before) > s ? 0 : s - static_cast<uint64_t>(before));
    // The port counts a byte before it records it, so records carry the numbers 1 to total: the
    // window runs to the newest one, total itself.
    uint64_t hi = std::min(s + static_cast<uint64_t>(after), total);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq\":%ld,\"entries\":[", id, static_cast<unsigned long long>(total),
                          static_cast<unsigned long long>(oldest), seq);
    Separator sep;
    int emitted = 0;
    // The upper limit never exceeds total, which keeps total - n below from going under zero. A
    // seq far past the newest record simply yields an empty list.
    for (uint64_t n = std::max<uint64_t>(lo, 1); ring && n <= hi; ++n) {
        // The record numbered n sits (total - n) slots behind the newest, which precedes the write position.
        const uint64_t back = total - n;
        // Drops the record numbered "oldest" itself: its distance is exactly kRing, so its slot
        // now holds the newest record.
        if (back >= kRing) continue;
        // Example with total 10 and pos 10: record 7 has back 3 and lies in slot 10 - 1 - 3 = 6.
        const SioTraceRecord& r = ring[(pos + kRing - 1 - back) % kRing];
        // Prints a slot only if it holds the record asked for. The wanted number is cut to 32 bits
        // to match the stored one, so the check still works once total has passed 2^32.
        if (r.seq != static_cast<uint32_t>(n)) continue;
        sep.next();
        byte_record(r);
        ++emitted;
    }
    // The number of printed entries is known only after the filters have run, so it follows the
    // list instead of standing in the header.
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void sio_irq_dump(int id, const char* line) {
    long count = arg_long(line, "count", 64), src = arg_long(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    uint32_t pos = 0;
    uint64_t total = sio_get_irq_ring(&ring, &pos);
    // Limits how many of the newest records are examined, before the source filter. With "src"
    // set, "emitted" can therefore be smaller than "shown".
    uint64_t shown = ring ? std::min<uint64_t>({static_cast<uint64_t>(std::max(count, 1L)), total, kRing}) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"shown\":%llu,\"src_filter\":%ld,\"entries\":[", id,
                          static_cast<unsigned long long>(total), static_cast<unsigned long long>(shown), src);
    Separator sep;
    int emitted = 0;
    for (uint64_t i = 0; i < shown; ++i) {
        const SioIrqRecord& r = ring[(pos + kRing - shown + i) % kRing];
        // A negative filter, which is also the default, lets every source through.
        if (src >= 0 && r.source != src) continue;
        sep.next();
        irq_record(r);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

// Selects interrupts by the number of the byte they belong to, not by their own sequence number,
// so it has to look through the whole ring instead of computing a slot.
void sio_irq_window(int id, const char* line) {
    long byte_seq = arg_long(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    long before = std::max(arg_long(line, "before", 8), 0L), after = std::max(arg_long(line, "after", 16), 0L);
    long src = arg_long(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    // The write position is not needed: the scan counts records from the start and takes the slot
    // as p modulo kRing.
    uint64_t total = sio_get_irq_ring(&ring, nullptr);
    uint64_t available = std::min<uint64_t>(total, kRing);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%ld,\"src_filter\":%ld,\"entries\":[", id,
                          static_cast<unsigned long long>(total), static_cast<unsigned long long>(available), byte_seq, src);
    Separator sep;
    int emitted = 0;
    const uint64_t centre = static_cast<uint64_t>(byte_seq);
    // If before reaches or exceeds byte_seq, the lower limit is dropped, because the subtraction
    // would give 0 or wrap around. For byte_seq 100, before 8 and after 16 the window is 92 to
    // 116, both ends included.
    const bool bounded_below = static_cast<uint64_t>(before) < centre;
    for (uint64_t p = total - available; ring && p < total; ++p) {
        const SioIrqRecord& r = ring[p % kRing];
        if (bounded_below && r.byte_seq < centre - static_cast<uint64_t>(before)) continue;
        // Skips and goes on rather than ending the loop, so the result does not depend on byte
        // numbers rising through the ring.
        if (r.byte_seq > centre + static_cast<uint64_t>(after)) continue;
        if (src >= 0 && r.source != src) continue;
        sep.next();
        irq_record(r);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

}  // namespace debug_server::cmd
