// Command family: guest thread context saves and restores, the stack-domain and dispatch rings, a
// live walk of the BIOS event-control-block table, and the traces this build does not record
// (thread switches, context restores, saved registers, function probes, event-callback walks),
// which answer their empty forms.
#include <algorithm>
#include <cstdint>

#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "core/guest_threads.h"
#include "core/bus/memory.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "debug/recorders/diag_rings.h"

namespace debug_server::cmd {
namespace {

// A word of guest memory assembled from four bus byte reads, as a guest read would see it.
uint32_t bus_word(uint32_t addr) {
    // The lowest address gives the lowest byte: 78 56 34 12 in memory reads as 0x12345678. The top
    // byte is made unsigned before its shift, so a value of 0x80 or more does not move into the
    // sign bit of an int.
    return psx_read_byte(addr) | (psx_read_byte(addr + 1) << 8) | (psx_read_byte(addr + 2) << 16) |
           (static_cast<uint32_t>(psx_read_byte(addr + 3)) << 24);
}

// The tail-window size of the rings read here: the request's count, at least 1, at most what exists.
uint64_t tail_count(const char* line, uint64_t total, uint64_t capacity) {
    long count = arg_long(line, "count", 64);
    uint64_t n = count < 1 ? 1 : static_cast<uint64_t>(count);
    // Callers start at total - n, so n must not exceed total or the subtraction would wrap. With
    // 10 records and the default count of 64 the result is 10, and an empty ring gives 0.
    return std::min({n, total, capacity});
}

}  // namespace

void thread_ctx_ring(int id, const char* line) {
    // Unlike the rings that use tail_count, 0 is accepted here and returns the totals with an
    // empty list. The ceiling of 256 has to stay within the ring's size, because n below is
    // limited only by count and total.
    long count = std::clamp(arg_long(line, "count", 64), 0L, 256L);
    uint64_t total = 0;
    const PsxThreadCtxRecord* ring = psx_thread_ctx_ring(&total);
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), total);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total),
          static_cast<unsigned long long>(std::min<uint64_t>(total, PSX_THREAD_CTX_RING_SIZE)));
    // Counts in running record numbers and reduces them to slots only when reading. With total 300
    // and n 64 it covers 236 to 299, oldest first.
    for (uint64_t s = total - n; s < total; ++s) {
        const PsxThreadCtxRecord& r = ring[s % PSX_THREAD_CTX_RING_SIZE];
        // The first entry is recognised by its number, total - n, and is the only one printed
        // without a leading comma.
        t.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
              s == total - n ? "" : ",", r.seq, r.frame, r.restore ? "restore" : "save", r.tcb, r.resume_pc, r.sp, r.ra, r.sr, r.epc);
    }
    t.add("]}");
    t.send_line();
}

void sp_ring(int id, const char* line) {
    // The counter is read once, so the reported total, the window size and the loop end agree with
    // each other.
    uint64_t total = g_spdom_seq;
    uint64_t n = tail_count(line, total, PSX_SPDOM_RING_SIZE);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total));
    for (uint64_t s = total - n; s < total; ++s) {
        const PsxStackDomainEntry& r = g_spdom_ring[s % PSX_SPDOM_RING_SIZE];
        // "seq" comes from the stored record here, and "tcb" is filled from the record's thread
        // field.
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"tcb\":\"0x%08X\"}",
              s == total - n ? "" : ",", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), r.frame,
              r.prev_sp, r.new_sp, r.target, r.ra, r.thread);
    }
    t.add("]}");
    t.send_line();
}

// Works like sp_ring on the dispatch ring, but "seq" is the loop's own running number, counted
// from 0, rather than a field of the record.
void disp_ring(int id, const char* line) {
    uint64_t total = g_disp_tail_seq;
    uint64_t n = tail_count(line, total, PSX_DISPATCH_TAIL_SIZE);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total));
    for (uint64_t s = total - n; s < total; ++s) {
        const PsxDispatchTailEntry& r = g_disp_tail[s % PSX_DISPATCH_TAIL_SIZE];
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}", s == total - n ? "" : ",",
              static_cast<unsigned long long>(s), static_cast<unsigned long long>(r.cycle), r.target, r.ra, r.sp);
    }
    t.add("]}");
    t.send_line();
}

// Reads guest memory at the moment of the request instead of a recorded ring, and shapes the
// result as a single snapshot. Memory is read through bus_word and psx_read_byte.
void evcb_snapshot(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    // The CPU state supplies the a0, a1 and v0 fields. Checking it first means an error goes out
    // before any part of a normal reply.
    if (!cpu) return send_error(id, "no cpu ptr");
    constexpr uint32_t kEntryBytes = 28;  // seven words; the first five are shown
    // Guest address 0x120 holds the table's start and 0x124 its size in bytes, not its number of
    // entries.
    uint32_t base = bus_word(0x120), total_bytes = bus_word(0x124);
    // Whole entries only, and at most 32, so a garbage size word cannot produce an endless reply.
    // A size of 1120 bytes would be 40 entries and is cut to 32.
    uint32_t entry_count = std::min<uint32_t>(total_bytes / kEntryBytes, 32);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    // Both sequence fields are fixed at 2^64 - 1 and the tag is fixed too; none of them comes from
    // a ring. Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS convention. The value at 0x755A
    // is a single byte, although it is printed with eight digits.
    debug_server_send_fmt(
        "{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\",\"evcb_base\":\"0x%08X\","
        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
        "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
        base, total_bytes, entry_count, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], bus_word(0x7514), static_cast<uint32_t>(psx_read_byte(0x755A)),
        bus_word(0x75C0), static_cast<uint32_t>(s_frame_count));
    // At least 28 bytes, one full entry, are needed. With 27 or fewer the list stays empty, but
    // the closing lines below are still sent.
    if (total_bytes > kEntryBytes - 1) {
        // Turns the guest pointer into an offset within RAM by dropping its segment bits: 0x7FFFFF
        // reduces 0x8000E028 to 0x00E028, and the RAM mask can narrow it further.
        uint32_t first = base & g_psx_ram_mask & 0x7FFFFFu;
        // From 56 bytes on the capped entry count is used; between 28 and 55 bytes exactly one
        // entry is shown.
        uint32_t shown = total_bytes > 2 * kEntryBytes - 1 ? std::max<uint32_t>(entry_count, 1) : 1;
        bool readable = true;
        for (uint32_t i = 0; i < shown; ++i) {
            uint32_t at = first + kEntryBytes * i;
            // Reading stops at the first entry that would end beyond guest RAM; the rest show zeros.
            readable = readable && static_cast<uint64_t>(at) + kEntryBytes <= g_psx_ram_size;
            // Starts as zeros, which is what an entry beyond the end of RAM displays. Such entries
            // still appear, so the list keeps the length announced in the header.
            uint32_t w[5] = {};
            if (readable)
                for (uint32_t k = 0; k < 5; ++k) w[k] = bus_word(at + 4 * k);
            if (i) debug_server_send_line(",");
            debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                                  i, w[0], w[1], w[2], w[3], w[4]);
        }
    }
    // Closes the entry list and the snapshot object; the line after it closes the reply itself.
    debug_server_send_line("]}");
    debug_server_send_line("}");
}

// ---- traces this build does not record ----

void restore_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void restore_trace_window(int id, const char* line) {
    long seq = arg_long(line, "byte_seq", -1);
    // The argument is still checked, so a request without it fails just as in sio_irq_window. A
    // valid number is echoed back in the empty reply.
    if (seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%ld,\"entries\":[],\"emitted\":0}", id, seq);
}

void thread_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}", id);
}

void sreg_trace_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}", id);
}

void sreg_trace_find(int id, const char*) {
    // Answers "found" as false without looking at the search arguments.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void sreg_trace_stats(int id, const char*) {
    // The capacity is a fixed number in the text, not read from a ring.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}", id);
}

void probe_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}");
}

void evcb_walk_dump(int id, const char*) {
    // The one trace reply here that depends on a ring being present: without it the client gets an
    // error instead of an empty list. evcb_walk_stats makes no such check.
    if (!debug_diag::ring_present(debug_diag::Ring::kEventCallback)) return send_error(id, "evcb ring not allocated");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[", id);
    debug_server_send_line("]}");
}

void evcb_walk_stats(int id, const char*) {
    // The limits are literals. "max_entries" equals the cap of 32 that evcb_snapshot applies, so a
    // change to that cap has to be repeated here.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,\"pending_active\":0,\"ring_cap\":4096,"
        "\"max_entries\":32}",
        id);
}

// The clears of the traces above: nothing is kept, so nothing changes.
void plain_ok(int id, const char*) { send_ok(id); }

}  // namespace debug_server::cmd
