// Command families: the GTE registers and its (empty) traces, dispatch statistics and the segment-miss
// log; the serial port's registers and the serial traces this build does not keep.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/generated/dispatch.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/recorders/hot_hooks.h"
#include "debug/server/debug_server.h"
#include "gte/gte.h"
#include "runtime_code/overlays/segment_miss.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace debug_server::cmd {
namespace {

// The GTE keeps no trace rings: every dump answers its empty form, sized as for `count` entries.
bool gte_buffers(int id, long count, size_t per_entry) {
    // Both buffers are freed on return and nothing is written to them; only the success of the
    // allocation matters. At the largest ring request, 4096 entries of 720 bytes, this one takes
    // 2,949,376 bytes.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(count) * per_entry + 256]);
    std::unique_ptr<char[]> reply(new (std::nothrow) char[static_cast<size_t>(count) * per_entry + 512]);
    if (!text || !reply) {
        // The error reply goes out here, so a caller that gets false must return without sending
        // anything more.
        send_error(id, "oom");
        return false;
    }
    return true;
}

long clamp_count(const char* line, const char* key, long fallback, long max) {
    long v = arg_long(line, key, fallback);
    // The result is at least 1, so the cast to size_t in gte_buffers doesn't see a negative
    // number. A count of 0 becomes 1, and 9000 with a maximum of 4096 becomes 4096.
    return v < 1 ? 1 : (v > max ? max : v);
}

}  // namespace

void gte_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    // The pointer is null while no CPU state is attached, and both register arrays are read
    // through it.
    if (!cpu) return send_error(id, "no cpu");
    char buf[2048];
    size_t pos = static_cast<size_t>(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":", id,
                                                   static_cast<unsigned long long>(gte_get_exec_count())));
    // The helper writes at pos and moves it on, so the pieces must be added in this order. Each
    // array is 32 words, the control registers before the data registers.
    append_word_array(buf, sizeof buf, &pos, cpu->gte_ctrl, 32);
    pos += static_cast<size_t>(std::snprintf(buf + pos, sizeof buf - pos, ",\"gte_data\":"));
    append_word_array(buf, sizeof buf, &pos, cpu->gte_data, 32);
    std::snprintf(buf + pos, sizeof buf - pos, "}");
    debug_server_send_line(buf);
}

void gte_ring_dump(int id, const char* line) {
    if (!gte_buffers(id, clamp_count(line, "count", 64, 4096), 720)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}", id);
}

void gte_intpl_dump(int id, const char* line) {
    // The limit is lower than in gte_ring_dump, 512 against 4096. The allocation check comes
    // first, so when memory is short the client gets that one error and no empty list.
    if (!gte_buffers(id, clamp_count(line, "count", 64, 512), 420)) return;
    long offset = arg_long(line, "offset", 0);
    // The offset is only echoed, with a negative one shown as 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":%ld,\"entries\":[]}", id, offset > 0 ? offset : 0);
}

void gte_frame_stats(int id, const char* line) {
    // This one takes its number from "frames" and not from "count", with 120 when the key is
    // absent.
    if (!gte_buffers(id, clamp_count(line, "frames", 120, 512), 96)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":0,\"frames\":[]}", id);
}

void gte_latch_dump(int id, const char* line) {
    if (!gte_buffers(id, clamp_count(line, "count", 64, 256), 720)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}", id);
}

void dispatch_stats(int id, const char*) {
    // The figures come from separate counters: the "miss_" pair covers unknown dispatch targets,
    // and the "segment_miss_" pair is the log that segment_misses lists in detail. They are read
    // one after another, so they need not belong to the same instant.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%u,\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}", id,
        static_cast<unsigned long long>(g_dispatch_static_hits), static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
        debug_unknown_unique_count(), static_cast<unsigned long long>(psx_segment_miss_total()), psx_segment_miss_unique());
}

void segment_misses(int id, const char* line) {
    constexpr size_t kCap = 512 * 1024;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kCap]);
    if (!buf) return send_error(id, "oom");
    // The total is read once and used for both the header and the tail's indexes, so the window
    // stays consistent if the log grows while the reply is being built.
    uint64_t total = psx_segment_miss_total();
    size_t pos = static_cast<size_t>(std::snprintf(buf.get(), kCap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id,
                                                   static_cast<unsigned long long>(total), psx_segment_miss_unique()));
    long tail = arg_long(line, "tail", 0);
    // A tail that is absent, 0 or negative selects the summary by address; a positive one selects
    // that many of the latest records.
    if (tail <= 0) {
        // Static, to keep about 4,000 bytes of tables off the stack; each summary request fills
        // them again. The 200 passed to the summary call must match these lengths.
        static uint32_t pcs[200], homes[200], kinds[200];
        static uint64_t counts[200];
        int n = psx_segment_miss_summary(pcs, homes, counts, kinds, 200);
        pos += static_cast<size_t>(std::snprintf(buf.get() + pos, kCap - pos, "\"summary\":["));
        // The limit lies 112 bytes below the 524,288 of kCap, which is the room left for the last
        // entry and the closing brackets. The tail loop stops 160 bytes short because its entries
        // have more fields.
        for (int i = 0; i < n && pos < 524176; ++i)
            pos += static_cast<size_t>(std::snprintf(buf.get() + pos, kCap - pos, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                                                     i ? "," : "", pcs[i], homes[i], static_cast<unsigned long long>(counts[i]),
                                                     psx_segment_miss_kind_name(kinds[i])));
    } else {
        uint64_t m = static_cast<uint64_t>(tail);
        // Two limits apply: no more than were logged, since total - m would otherwise wrap below
        // zero, and no more than the ring can hold, since older records have been overwritten.
        if (m > total) m = total;
        if (m > SEGMENT_MISS_RING) m = SEGMENT_MISS_RING;
        pos += static_cast<size_t>(std::snprintf(buf.get() + pos, kCap - pos, "\"tail\":%llu,\"entries\":[", static_cast<unsigned long long>(m)));
        for (uint64_t k = 0; k < m && pos < 524128; ++k) {
            PsxSegmentMissRecord r{};
            // Records are numbered from 0 here, so the last one is total - 1. With a total of 1000
            // and m at 3 the loop reads 997, 998 and 999, oldest first.
            psx_segment_miss_get(&r, total - m + k);
            pos += static_cast<size_t>(std::snprintf(buf.get() + pos, kCap - pos,
                                                     "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"kind\":\"%s\"}",
                                                     k ? "," : "", static_cast<unsigned long long>(r.seq), r.addr, r.home, r.ra, r.sp, r.frame,
                                                     psx_segment_miss_kind_name(r.kind)));
        }
    }
    // Either branch leaves its array open, so this one line closes both forms.
    std::snprintf(buf.get() + pos, kCap - pos, "]}");
    debug_server_send_line(buf.get());
}

void dispatch_check(int id, const char* line) {
    char text[32];
    // Base 0 lets the prefix decide: "0x80010000" is read as hex, "4096" as decimal and "010" as
    // octal 8. A missing or unreadable address becomes 0 and is still answered, not refused.
    uint32_t addr = json_get_str(line, "addr", text, sizeof text) ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0;
    // No dispatch trace is kept in this build.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":false,\"total\":0}", id, addr);
}

void dispatch_tail(int id, const char*) {
    // The reply is sent in two pieces: this one leaves the array open and the next closes it.
    // Neither is valid JSON alone, so the calls must stay together and in this order.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}");
}

// ---- serial port ----

void sio_state(int id, const char*) {
    // The masks cut each register to the digits its format shows, 16 bits for status and control
    // and 8 for the received byte. Without them, higher bits in the returned value would print as
    // extra digits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,"
        "\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,"
        "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat() & 0xFFFFu, sio_peek_ctrl() & 0xFFFFu, sio_peek_rx_data() & 0xFFu, sio_get_pad_buttons(),
        static_cast<int>(sio_get_mc_probe_count()), static_cast<int>(sio_get_mc_ack_count()), static_cast<int>(sio_get_mc_cmd_count()),
        static_cast<int>(sio_get_mc_read_count()), static_cast<int>(sio_get_mc_read_done()), sio_get_mc_last_caller(),
        static_cast<int>(sio_get_mc_abort_count()), static_cast<int>(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl() & 0xFFFFu,
        static_cast<int>(sio_get_mc_max_state()), static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()),
        sio_get_last_ctrl_on_tx() & 0xFFFFu);
}

// Traces this build does not keep: their empty forms.
void chain_trace(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id); }

void sio_pc_trace(int id, const char*) {
    // Sent in two pieces like dispatch_tail. sio_ctrl_reg_trace forwards here, so a change to this
    // text changes both commands.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}");
}
void sio_ctrl_reg_trace(int id, const char* line) { sio_pc_trace(id, line); }

void sio_pc_window(int id, const char* line) {
    // The default of -1 marks a missing number, which leaves 0 usable as a first byte. A negative
    // number from the client gets the same error.
    long seq = arg_long(line, "byte_seq", -1);
    if (seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%ld,\"entries\":[", id, seq);
    // This piece closes the array and adds "emitted" after it, unlike the plain closing in
    // sio_pc_trace.
    debug_server_send_line("],\"emitted\":0}");
}
void sio_ctrl_reg_window(int id, const char* line) { sio_pc_window(id, line); }

// With no trace kept there is nothing to empty; the plain ok lets a client that clears before it
// records carry on.
void sio_ctrl_reg_clear(int id, const char*) { send_ok(id); }

}  // namespace debug_server::cmd
