// Command families: the CD-ROM controller's registers and diagnostic rings, and the drive around
// loading (the CD-ROM DMA log, the disc roster, reinsert, instant delivery, timing, load turbo).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cdrom/cdrom.h"
#include "core/fntrace.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/dma/dma.h"
#include "host/audio/audio_output.h"
#include "host/present/presenter_accel.h"
#include "host/session/startup/startup_config.h"

namespace debug_server::cmd {
namespace {

// These capacities are the modulus that turns a sequence number into a slot of the controller's
// rings, so each must match the ring it indexes. With a wrong value the sequence check in the dump
// loops would reject most records and the reply would look empty.
constexpr uint64_t kTraceRing = 65536;
constexpr uint64_t kHistoryRing = 8192;
// Sizes the stack buffer in cdrom_sector_dump as well as capping the requested length, so the two
// cannot drift apart.
constexpr long kSectorDumpMax = 2340;
constexpr uint32_t kCdDmaLogMax = 65536;
constexpr int kBurstMax = 128;
constexpr long kLoadTransitionMax = LOAD_TRANSITION_RING;
constexpr size_t kDiscPathMax = 2048;

// The result lies in lo..hi whatever the client sends, which lets callers use it as a buffer size
// or in unsigned arithmetic without another check.
long clamped(const char* line, const char* key, long fallback, long lo, long hi) {
    return std::clamp(arg_long(line, key, fallback), lo, hi);
}

// A bound compared unsigned: negative means no bound, anything past 32 bits saturates.
uint32_t as_unsigned(long v) { return v < 0 ? UINT32_MAX : static_cast<uint32_t>(std::min<long>(v, UINT32_MAX)); }

// Sequence numbers start at 0, so a ring of 8192 that has taken 10000 records still holds 1808 to
// 9999 and this gives 1808. Until the ring has filled, the answer is 0.
uint64_t oldest_of(uint64_t total, uint64_t capacity) { return total > capacity ? total - capacity : 0; }

// Appends two lower-case digits per byte with no separator, so 0x3F becomes 3f. The caller
// supplies the surrounding quotes.
void append_hex_bytes(ReplyBuilder& out, const uint8_t* bytes, size_t count) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out.text += kHex[bytes[i] >> 4];
        out.text += kHex[bytes[i] & 15];
    }
}

// A count of zero still yields a valid empty array.
void append_byte_list(ReplyBuilder& out, const uint8_t* bytes, unsigned count) {
    out.text += '[';
    for (unsigned i = 0; i < count; ++i) out.add("%s\"0x%02X\"", i ? "," : "", bytes[i]);
    out.text += ']';
}

// Letter case matters: 'S' is a delivered "sector" but 's' is "sector_skip", and the pairs D/d,
// F/f and X/x are not interchangeable either. A kind without a case here still prints, as
// "unknown".
const char* trace_kind_name(uint8_t kind) {
    switch (kind) {
        case 'A': return "xa_audio";
        case 'C': return "cmd";
        case 'D': return "dma";
        case 'F': return "fire_irq";
        case 'I': return "set_irq";
        case 'N': return "init";
        case 'O': return "overwrite";
        case 'P': return "int1_lost";
        case 'R': return "read";
        case 'S': return "sector";
        case 'W': return "write";
        case 'X': return "xa_unsupported";
        case 'a': return "xa_skip";
        case 'd': return "cdda_sector";
        case 'f': return "irq_masked";
        case 's': return "sector_skip";
        default: return "unknown";
    }
}

// Writes only the object, so the caller must already have written its key and the colon. Shared by
// the state and sector dump replies to keep their last-sector layout the same.
void append_last_sector(ReplyBuilder& out, int32_t lba, uint32_t size, uint32_t frame, uint8_t mode, uint8_t have_raw) {
    out.add("{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u}", lba, static_cast<int>(size), frame, mode,
            have_raw);
}

// A reply written in pieces: the head, one line per entry (after the first, led by a comma), the close.
struct PiecedList {
    // Counts entries sent, not records looked at, which is why cd_read_log can test it against its
    // limit after filtering.
    int entries = 0;
    void entry(const ReplyBuilder& piece) {
        // The post-increment makes the first entry see 0 and send no comma; each later one sends
        // the comma ahead of itself, so no trailing comma is left before the close.
        if (entries++) debug_server_send_line(",");
        piece.send_line();
    }
};

}  // namespace

// ---- CD-ROM inspection ----

void cdrom_state(int id, const char*) {
    // Both halves of the reply print from this one local copy rather than asking the controller
    // again between them.
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    ReplyBuilder out;
    // The controller keeps no read hold: its countdown runs whenever a read is armed.
    out.add("{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
            "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
            "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
            "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":0,\"read_hold_events\":0,",
            id, static_cast<unsigned long long>(s.trace_seq), static_cast<int>(s.disc_present), s.index_reg, s.stat_reg, s.request_reg,
            s.irq_enable, s.irq_flag, s.mode_reg, static_cast<int>(s.param_count), static_cast<int>(s.response_read),
            static_cast<int>(s.response_count), static_cast<int>(s.fifo_has_data), static_cast<int>(s.fifo_pos),
            static_cast<int>(s.fifo_size), static_cast<int>(s.reading), static_cast<int>(s.read_min), static_cast<int>(s.read_sec),
            static_cast<int>(s.read_sect), s.read_cmd, s.read_delay);
    // Continues the object opened above, whose text ends in a comma, and stops right after the
    // "last_sector" key so that the next append supplies its value.
    out.add("\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,"
            "\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,"
            "\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,"
            "\"delay\":%d,\"phase\":%d},\"last_sector\":",
            static_cast<unsigned long long>(s.int1_pended), static_cast<unsigned long long>(s.int1_lost), s.pending_dataready,
            static_cast<unsigned long long>(s.accel_consumer_waits), static_cast<unsigned long long>(s.accel_consumer_wait_cycles),
            static_cast<unsigned long long>(s.ring_starved), static_cast<unsigned long long>(s.ring_dropped), s.filter_file,
            s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect, s.pending_cmd, static_cast<int>(s.pending_active),
            static_cast<int>(s.pending_cycles), static_cast<int>(s.pending_word2));
    append_last_sector(out, s.last_sector_lba, s.last_sector_size, s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw);
    out.add(",\"i_stat\":\"0x%08X\"}", s.i_stat);
    out.send_line();
}

void cdrom_sector_dump(int id, const char* line) {
    // Bounded before the cast to 32 bits so that a huge offset saturates; unbounded, 4294967297
    // would wrap round to 1.
    long offset = std::max(0L, std::min(arg_long(line, "offset", 0), static_cast<long>(UINT32_MAX)));
    long len = clamped(line, "len", 128, 1, kSectorDumpMax);
    uint8_t bytes[kSectorDumpMax];
    CdromLastSectorInfo info{};
    // The buffer is not initialised, so only the first `copied` bytes may be read. The reply's
    // "len" is this count too, and can therefore be smaller than the length asked for.
    uint32_t copied = cdrom_debug_copy_last_sector(static_cast<uint32_t>(offset), static_cast<uint32_t>(len), bytes, &info);
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":", id,
            static_cast<int>(info.fifo_has_data), static_cast<int>(info.fifo_pos), static_cast<int>(info.fifo_size));
    append_last_sector(out, info.lba, info.size, info.frame, info.mode, info.have_raw);
    out.add(",\"offset\":%ld,\"len\":%u,\"hex\":\"", offset, copied);
    append_hex_bytes(out, bytes, copied);
    out.text += "\"}";
    out.send_line();
}

void cdrom_sector_history(int id, const char* line) {
    long count = clamped(line, "count", 64, 1, static_cast<long>(kHistoryRing));
    uint32_t lba_arg = 0;
    // The filter applies only when the argument parses and fits a non-negative signed value. With
    // a missing or malformed lba, or one with the top bit set, such as 0x80000000, sectors of
    // every address are listed.
    const bool filtered = hex_arg(line, "lba", &lba_arg) == AddrArg::kOk && static_cast<int32_t>(lba_arg) >= 0;
    CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = oldest_of(total, kHistoryRing);
    // A text size at which the listing stops: 48136 characters for the default count of 64, and
    // 256 for a count of 1. The count must be at least 1, or the unsigned subtraction would wrap
    // to an enormous budget.
    const size_t budget = static_cast<size_t>(count) * 760 - 504;
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
            static_cast<unsigned long long>(oldest));
    int emitted = 0;
    // Walks from newest to oldest with s one past the record being read, so the unsigned counter
    // never has to go below zero. With 10000 records the first read is number 9999 in slot 1807,
    // and the last possible one is `oldest`. The size test runs before an entry is added, so the
    // final entry may pass the budget.
    for (uint64_t s = total; ring && s > oldest && emitted < count && out.text.size() < budget; --s) {
        const CdromSectorRecord& r = ring[(s - 1) % kHistoryRing];
        // A slot whose stored number differs holds some other record and is passed over. Neither
        // this nor the address filter uses up the count, so the search carries on further back
        // until enough entries match.
        if (r.seq != s - 1) continue;
        if (filtered && r.lba != static_cast<int32_t>(lba_arg)) continue;
        // Several reply keys differ from the field names: to_ring goes out as data_delivered,
        // xa_decoded as xa_audio_delivered and audio_sector as skip_reason. Clients see the reply
        // names, so renaming a field must not change them.
        out.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,\"raw_mode\":\"0x%02X\","
                "\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
                "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
                emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.lba, static_cast<int>(r.size), r.frame, r.mode,
                r.have_raw, r.raw_mode, r.xa_file, r.xa_channel, r.xa_submode, r.xa_coding, r.to_ring, r.xa_decoded,
                r.audio_sector, r.sample_length);
        // The hex stops at the size of the stored sample even if sample_length is larger, while
        // "bytes_len" reports the length as recorded.
        append_hex_bytes(out, r.sample, std::min<size_t>(r.sample_length, sizeof r.sample));
        out.text += "\"}";
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send_line();
}

void cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    send_ok(id);
}

void cdrom_command_history(int id, const char* line) {
    long count = clamped(line, "count", 128, 1, static_cast<long>(kHistoryRing));
    long frame_lo = arg_long(line, "frame_lo", -1), frame_hi = arg_long(line, "frame_hi", -1);
    CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = oldest_of(total, kHistoryRing);
    // Same kind of size stop as in the sector history, here 101856 characters for the default
    // count of 128.
    const size_t budget = static_cast<size_t>(count) * 800 - 544;
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
            static_cast<unsigned long long>(oldest));
    int emitted = 0;
    for (uint64_t s = total; ring && s > oldest && emitted < count && out.text.size() < budget; --s) {
        const CdromCommandRecord& r = ring[(s - 1) % kHistoryRing];
        // The frame range is tested before anything is counted, so the reply holds the newest
        // `count` commands that match, not the matches among the newest `count` commands.
        if (r.seq != s - 1 || !frame_in(r.frame, frame_lo, frame_hi)) continue;
        const char* kind = r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown";
        out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":",
                emitted ? "," : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), r.frame, kind,
                r.command, r.param_count);
        // The "param_count" key carries the recorded number, while the list is cut at the array's
        // size to avoid reading past it. The response below is bounded in the same way.
        append_byte_list(out, r.params, std::min<unsigned>(r.param_count, sizeof r.params));
        out.add(",\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                "\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,\"pending_cmd\":\"0x%02X\","
                "\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                "\"response\":",
                r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.seek_min, r.seek_sec, r.seek_sect, r.read_min,
                r.read_sec, r.read_sect, r.read_cmd, r.reading, r.pending_cmd, r.pending_active, r.queued_cmd, r.queued_valid, r.func,
                r.last_store_pc, r.i_stat);
        append_byte_list(out, r.response, std::min<unsigned>(r.response_count, sizeof r.response));
        out.text += '}';
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send_line();
}

void cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    send_ok(id);
}

void cdrom_trace_dump(int id, const char* line) {
    long count = clamped(line, "count", 256, 1, static_cast<long>(kTraceRing));
    long frame_lo = arg_long(line, "frame_lo", -1), frame_hi = arg_long(line, "frame_hi", -1);
    CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = oldest_of(total, kTraceRing);
    // The window is fixed before filtering: with 70000 records and a count of 256, oldest is 4464
    // and the dump starts at 69744. A frame range can therefore leave fewer than `count` entries,
    // even when older matches are still in the ring.
    const uint64_t first = std::max(oldest, total > static_cast<uint64_t>(count) ? total - static_cast<uint64_t>(count) : 0);
    const size_t budget = static_cast<size_t>(count) * 640 - 384;
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
            static_cast<unsigned long long>(oldest));
    int emitted = 0;
    // Runs oldest to newest, unlike the two histories. If the text budget runs out first, it is
    // the newest records that are left off. A null ring gives an empty list.
    for (uint64_t s = first; ring && s < total && out.text.size() < budget; ++s) {
        const CdromTraceRecord& r = ring[s % kTraceRing];
        if (r.seq != s || !frame_in(r.frame, frame_lo, frame_hi)) continue;
        // The reply's "addr", "val" and "w" are the record's argument, value and extra fields,
        // printed the same way for every kind.
        out.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                "\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
                "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
                "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                emitted ? "," : "", static_cast<unsigned long long>(r.seq), trace_kind_name(r.kind), r.argument, r.value, r.extra, r.func,
                r.last_store_pc, r.frame, r.i_stat, r.index_reg, r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg,
                r.param_count, r.response_read, r.response_count, r.fifo_has_data, static_cast<int>(r.fifo_pos),
                static_cast<int>(r.fifo_size), r.pending_cmd, r.pending_active, static_cast<int>(r.pending_cycles), r.reading,
                r.read_cmd, r.read_delay);
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send_line();
}

void cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    send_ok(id);
}

void cdrom_timing_dump(int id, const char* line) {
    long tail = clamped(line, "tail", 1024, 1, 4096);
    long lba_lo = arg_long(line, "lba_lo", -1), lba_hi = arg_long(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    // The head goes out at once, so from here on no error reply can replace it, and the closing
    // line at the end must be sent whatever the loop finds.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total));
    PiecedList list;
    // Takes the last `tail` records: a total of 5000 with a tail of 1024 covers 3976 to 4999.
    // Testing the total first keeps the subtraction from wrapping when fewer records exist.
    for (uint64_t n = total > static_cast<uint64_t>(tail) ? total - static_cast<uint64_t>(tail) : 0; n < total; ++n) {
        CdromTimingRecord r{};
        if (!cdrom_timing_record(n, &r)) continue;
        // A negative bound leaves that side open. The filter works inside the tail, so older
        // records in the address range are not searched for.
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        ReplyBuilder piece;
        // The last six members unpack one flag word from bit 0 upward: a value of 0x13 reports
        // data, dma and irq_armed as 1 and pended, lost and intc_seen as 0.
        piece.add("{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,\"data\":%u,"
                  "\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                  static_cast<unsigned long long>(r.seq), r.lba, r.frame, static_cast<unsigned long long>(r.scheduled),
                  static_cast<unsigned long long>(r.fired), static_cast<unsigned long long>(r.armed),
                  static_cast<unsigned long long>(r.exposed), r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u,
                  (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
        list.entry(piece);
    }
    debug_server_send_line("]}");
}

// ---- CD-ROM loading, discs and load turbo ----

void cd_read_log(int id, const char* line) {
    const uint32_t total = cd_dma_log_get_total();
    // A negative tail compares as a huge unsigned value: the whole log.
    const uint32_t tail = as_unsigned(arg_long(line, "tail", 256));
    const long lba_lo = arg_long(line, "lba_lo", -1);
    const uint32_t lba_hi = as_unsigned(arg_long(line, "lba_hi", -1));
    const long max_entries = arg_long(line, "max_entries", kCdDmaLogMax);
    // The smallest of the three wins, so a request never reaches before the first entry nor
    // further back than the log limit. With 100000 entries and a tail of 256, the loop covers
    // 99744 to 99999.
    const uint32_t count = std::min({total, tail, kCdDmaLogMax});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, count);
    PiecedList list;
    // The limit counts entries sent after filtering, and they are the earliest matches of the
    // tail. A max_entries of zero or less gives an empty list.
    for (uint32_t s = total - count; s < total && list.entries < max_entries; ++s) {
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(s, &lba, &dest, &size);
        // The test for a negative address comes first because the last comparison is unsigned. It
        // also drops an entry whose lba was left at the -1 set above.
        if (lba < 0 || lba < lba_lo || static_cast<uint32_t>(lba) > lba_hi) continue;
        ReplyBuilder piece;
        piece.add("{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", lba, dest, size);
        list.entry(piece);
    }
    debug_server_send_line("]}");
}

void disc_select(int id, const char* line) {
    const int count = cdrom_disc_roster_count();
    if (count <= 0) return send_error(id, "no multi-disc roster registered");
    // A missing n or 0 asks for the roster without changing the disc. Disc numbers start at 1.
    const long n = arg_long(line, "n", 0);
    bool ok = true;
    // A number outside the int range names no disc; it must not wrap onto one.
    if (n != 0) ok = n >= INT_MIN && n <= INT_MAX && cdrom_disc_select(static_cast<int>(n)) != 0;
    ReplyBuilder out;
    // A refused selection still gets the full reply, with "ok" false. The selected disc is read
    // after the attempt, so the client sees which one is in effect.
    out.add("{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, bool_text(ok), count, cdrom_disc_selected());
    constexpr size_t kReplyMax = 32768;
    // Stops while there is still room for one path of the greatest length, that is once the text
    // reaches 32768 - 2048 - 128 = 30592 characters. "count" keeps the full roster size, so a
    // client can tell that the list was cut short.
    for (int i = 1; i <= count && out.text.size() + kDiscPathMax + 128 < kReplyMax; ++i) {
        out.text += i > 1 ? ",\"" : "\"";
        json_escape_append(out.text, cdrom_disc_roster_path(i), kDiscPathMax - 3);
        out.text += '"';
    }
    out.add("],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", bool_text(cdrom_has_disc() != 0), cdrom_mounted_sector_count(),
            cdrom_mounted_track_count());
    out.send_line();
}

void cd_reinsert(int id, const char*) {
    debug_force_cd_reinsert();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"has_disc\":%s}", id, bool_text(cdrom_has_disc() != 0));
}

void cdrom_instant_rate(int id, const char* line) {
    const long n = arg_long(line, "n", 0);
    // Zero, a negative number or a missing n leaves the rate alone and turns the command into a
    // query. The reply reads the rate back from the controller instead of echoing the argument.
    if (n > 0) cdrom_set_instant_rate(static_cast<int32_t>(std::min<long>(n, INT32_MAX)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id, cdrom_get_instant_rate());
}

void cd_overwrite(int id, const char*) {
    // Nothing in this system counts overwritten CD-ROM interrupts.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
        "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
        id);
}

void cdrom_bursts(int id, const char* line) {
    const long count = clamped(line, "count", 32, 1, kBurstMax);
    // The count is clamped to this array's size before it is passed on as the limit.
    CdBurst bursts[kBurstMax];
    const int n = cdrom_get_bursts(bursts, static_cast<int>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          static_cast<unsigned long long>(cdrom_get_burst_total()), cdrom_get_instant_rate());
    PiecedList list;
    for (int i = 0; i < n; ++i) {
        const CdBurst& b = bursts[i];
        ReplyBuilder piece;
        // Both end frames belong to the burst, hence the extra one: frames 100 to 104 make 5. The
        // duration in milliseconds is a plain difference.
        piece.add("{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
                  b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                  static_cast<unsigned long long>(b.last_ms - b.first_ms), b.sectors, b.rate, b.divisor);
        list.entry(piece);
    }
    debug_server_send_line("]}");
}

void cdrom_timing(int id, const char* line) {
    // Done before the statistics are read, so a request with reset=1 is answered with the figures
    // left after the reset.
    if (arg_long(line, "reset", 0) == 1) cdrom_timing_reset();
    char members[2048];
    // The call yields bare members without braces, to be spliced into the reply. On failure the
    // text is made empty, and the format then omits the comma too, which keeps the JSON valid.
    if (cdrom_timing_stats_json(members, sizeof members) <= 0) members[0] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

void turbo_loads(int id, const char* line) {
    const long n = arg_long(line, "n", -1);
    // Only 0 and 1 are written; anything else, including the -1 that stands for a missing n, just
    // reports the state.
    if (n == 0 || n == 1) g_turbo_loads_enabled = static_cast<int32_t>(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}", id,
                          g_turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                          static_cast<unsigned long long>(g_turbo_loads_frames));
}

void turbo_audio_sink(int id, const char* line) {
    const long n = arg_long(line, "n", -1);
    if (n == 0 || n == 1) g_turbo_audio_sink_enabled = static_cast<int32_t>(n);
    // "enabled" is the switch this command sets, while "active" is a separate variable that is
    // only reported here.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
                          g_turbo_audio_sink_enabled, g_turbo_audio_sink_active,
                          static_cast<unsigned long long>(g_turbo_audio_sink_frames));
}

void load_transitions(int id, const char* line) {
    const long count = clamped(line, "count", 128, 1, kLoadTransitionMax);
    const uint64_t total = load_transition_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, static_cast<unsigned long long>(total));
    PiecedList list;
    // Sends the last `count` edges, oldest first: 1000 edges with a count of 128 gives 872 to 999.
    // An edge the getter cannot supply is skipped, so the sequence numbers sent may have gaps.
    for (uint64_t s = total > static_cast<uint64_t>(count) ? total - static_cast<uint64_t>(count) : 0; s < total; ++s) {
        LoadTransition t{};
        if (!load_transition_get(s, &t)) continue;
        ReplyBuilder piece;
        piece.add("{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
                  static_cast<unsigned long long>(s), t.frame, t.host_ms, t.data_read, t.loading, t.boost, t.load_run);
        list.entry(piece);
    }
    debug_server_send_line("]}");
}

}  // namespace debug_server::cmd
