// Command family: byte watches on guest memory, the write-trace range list, and the write rings
// and call-focus ring. Nothing records into those rings in this build, so their dumps answer the
// empty form and their statistics zero counts with the ring's capacity.
#include <cstdint>

#include "core/bus/memory.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "debug/recorders/diag_rings.h"

namespace debug_server::cmd {
namespace {

using debug_diag::Ring;

// The lo and hi address arguments of the range commands; false with the error sent.
bool range_args(int id, const char* line, uint32_t* lo, uint32_t* hi) {
    // Separate flags tell an absent bound from address 0. Both outputs are written before the
    // check, so a caller may use them only when the result is true. The mask turns 0x80010000 into
    // 0x00010000.
    bool has_lo = false, has_hi = false;
    *lo = addr_arg(line, "lo", 0, &has_lo) & 0x1FFFFFFFu;
    *hi = addr_arg(line, "hi", 0, &has_hi) & 0x1FFFFFFFu;
    // At most one error goes out, with lo named first when both are missing. The caller must then
    // return without a reply of its own.
    if (!has_lo) send_error(id, "missing lo");
    else if (!has_hi) send_error(id, "missing hi");
    return has_lo && has_hi;
}

// Lets a dump command leave with a bare return: on false the error reply has already been sent,
// and a second one would answer the same id twice.
bool ring_or_error(int id, Ring r, const char* error) {
    if (debug_diag::ring_present(r)) return true;
    send_error(id, error);
    return false;
}

// The tail is placed just before the closing brace, so it must be empty or start with a comma, as
// in ,"ranges":3. There is no presence check here, so statistics are answered whether or not the
// ring was set up.
void stats_line(int id, Ring r, const char* tail = "") {
    const debug_diag::RingInfo& info = debug_diag::ring(r);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0%s}", id,
                          static_cast<unsigned long long>(info.total), info.capacity, tail);
}

}  // namespace

// Takes the first inactive slot. Duplicates are not looked for, so watching one address twice uses
// two slots, and each needs its own unwatch.
void watch(int id, const char* line) {
    bool present = false;
    uint32_t addr = addr_arg(line, "addr", 0, &present);
    if (!present) return send_error(id, "missing addr");
    debug_diag::Watch* w = debug_diag::watches();
    for (int i = 0; i < debug_diag::kWatchSlots; ++i) {
        if (w[i].active) continue;
        // The byte now in guest memory is stored with the address, so the watch starts from the
        // current value and not from one left by the slot's previous user.
        w[i] = {addr, static_cast<uint8_t>(psx_read_byte(addr)), true};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
    }
    send_error(id, "all watchpoint slots full (max 8)");
}

void unwatch(int id, const char* line) {
    bool present = false;
    uint32_t addr = addr_arg(line, "addr", 0, &present);
    if (!present) return send_error(id, "missing addr");
    debug_diag::Watch* w = debug_diag::watches();
    for (int i = 0; i < debug_diag::kWatchSlots; ++i) {
        // The active test matters because a released slot keeps its old address. Addresses are
        // compared as parsed, with no segment mask applied here, and only the first match is
        // released.
        if (w[i].active && w[i].addr == addr) {
            w[i].active = false;
            return send_ok(id);
        }
    }
    send_error(id, "watchpoint not found");
}

void wtrace_add(int id, const char* line) {
    debug_diag::RangeList& list = debug_diag::wtrace_ranges();
    // A full list is reported before the bounds are parsed. The limit is written out in the
    // message, so the text has to follow any change of kWtraceMaxRanges.
    if (list.count >= debug_diag::kWtraceMaxRanges) return send_error(id, "all 64 write-trace range slots in use");
    uint32_t lo = 0, hi = 0;
    if (!range_args(id, line, &lo, &hi)) return;
    int slot = list.count++;
    list.ranges[slot] = {lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void wtrace_del(int id, const char* line) {
    debug_diag::RangeList& list = debug_diag::wtrace_ranges();
    long slot = -1;
    // The order of the tests counts: slot is compared only after it was parsed, and an empty list
    // rejects every slot because 0 is not below a count of 0.
    if (!arg_int(line, "slot", &slot) || slot < 0 || slot >= list.count) return send_error(id, "invalid slot");
    // Closes the gap by moving later ranges down, so their slot numbers change. Deleting slot 1 of
    // 4 moves 2 to 1 and 3 to 2; a client must then use the new numbers. The i + 1 bound keeps the
    // read inside the used part.
    for (int i = static_cast<int>(slot); i + 1 < list.count; ++i) list.ranges[i] = list.ranges[i + 1];
    list.count -= 1;
    send_ok(id);
}

void wtrace_disarm_all(int id, const char*) {
    // Setting the count to zero is enough, since the entries are read only below it; the old
    // bounds stay in the array until overwritten.
    debug_diag::wtrace_ranges().count = 0;
    send_ok(id);
}

// Replaces the whole list with a single range, unlike wtrace_add, which appends. Missing bounds
// leave the list as it was.
void wtrace_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!range_args(id, line, &lo, &hi)) return;
    debug_diag::RangeList& list = debug_diag::wtrace_ranges();
    list.ranges[0] = {lo, hi};
    // Equal bounds mean no range at all, so lo=0 with hi=0 disarms the trace. The comparison
    // follows the mask, so 0x80000000 and 0 also count as equal.
    list.count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void wtrace_ranges(int id, const char*) {
    const debug_diag::RangeList& list = debug_diag::wtrace_ranges();
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, list.count);
    for (int i = 0; i < list.count; ++i)
        t.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, list.ranges[i].lo, list.ranges[i].hi);
    t.add("]}");
    t.send_line();
}

void wtrace_dump(int id, const char* line) {
    if (!ring_or_error(id, Ring::kWrite, "trace not initialized")) return;
    // These are program-counter bounds, echoed without the mask that the range commands apply;
    // left out, they span the whole 32-bit space.
    uint32_t pc_lo = addr_arg(line, "pc_lo", 0), pc_hi = addr_arg(line, "pc_hi", 0xFFFFFFFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"entries\":[],\"emitted\":0}",
                          id, pc_lo, pc_hi);
}

void wtrace_stats(int id, const char*) {
    // Ten fixed characters, up to eleven for the number and the terminator need 22 bytes, so 32 is
    // enough.
    char tail[32];
    std::snprintf(tail, sizeof tail, ",\"ranges\":%d", debug_diag::wtrace_ranges().count);
    stats_line(id, Ring::kWrite, tail);
}

void wtrace_clear(int id, const char*) {
    debug_diag::ring_reset(Ring::kWrite);
    send_ok(id);
}

void wtrace_boot_dump(int id, const char*) {
    if (!ring_or_error(id, Ring::kBootWrite, "boot trace not initialized")) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}", id);
}

void wtrace_boot_summary(int id, const char*) {
    if (!ring_or_error(id, Ring::kBootWrite, "boot trace not initialized")) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}", id);
}

void wtrace_boot_stats(int id, const char*) {
    // The boot and transition statistics read the same state: each has its own range count, while
    // env_ranges and env_error are common to both.
    const debug_diag::BootRangeState& b = debug_diag::boot_ranges();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":%u,\"newest_seq\":0,\"ranges\":%d,\"full\":false,\"env_ranges\":%d,"
        "\"env_error\":\"%s\"}",
        id, debug_diag::ring(Ring::kBootWrite).capacity, b.boot_count, b.env_ranges, b.env_error);
}

void wtrace_boot_reset(int id, const char*) {
    debug_diag::ring_reset(Ring::kBootWrite);
    send_ok(id);
}

void wtrace_all_dump(int id, const char*) {
    if (!ring_or_error(id, Ring::kAllWrites, "wtrace_all not initialized")) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

void wtrace_all_stats(int id, const char*) { stats_line(id, Ring::kAllWrites); }

void wtrace_all_reset(int id, const char*) {
    debug_diag::ring_reset(Ring::kAllWrites);
    send_ok(id);
}

void wtrace_trans_dump(int id, const char*) {
    if (!ring_or_error(id, Ring::kTransition, "wtrace_trans not initialized")) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

void wtrace_trans_stats(int id, const char*) {
    const debug_diag::BootRangeState& b = debug_diag::boot_ranges();
    char tail[160];
    std::snprintf(tail, sizeof tail, ",\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"", b.trans_count, b.env_ranges, b.env_error);
    // The extra fields go through the shared line, so this reply keeps the same leading members as
    // the other ring statistics.
    stats_line(id, Ring::kTransition, tail);
}

void wtrace_trans_reset(int id, const char*) {
    debug_diag::ring_reset(Ring::kTransition);
    send_ok(id);
}

void call_focus_dump(int id, const char*) {
    if (!ring_or_error(id, Ring::kCallFocus, "call_focus not initialized")) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}", id);
}

void call_focus_stats(int id, const char*) { stats_line(id, Ring::kCallFocus); }

// Resets only the call-focus ring; each ring in this family has its own reset command and none
// clears another.
void call_focus_reset(int id, const char*) {
    debug_diag::ring_reset(Ring::kCallFocus);
    send_ok(id);
}

}  // namespace debug_server::cmd
