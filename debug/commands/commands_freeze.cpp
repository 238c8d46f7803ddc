// Command family: the watches over interpreted and native-overlay code: the instruction gate, the
// instruction-log freeze with its target and register snapshot, the s3 watch, the call/return
// window with its ring, and the return-address load watch.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/fntrace.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "runtime_code/interpreter/watch.h"

namespace debug_server::cmd {
namespace {

// Debug command handlers that parse optional arguments from a request line, update global watch
// state and send one JSON reply. They record nothing themselves: captured data is read back from
// the same globals that hold the settings. The gate, s3, call/return and return-address handlers
// both set and query, so a request without their arguments reports the current state and leaves it
// unchanged. The instruction freeze instead has separate commands for setting and reading, and its
// two setters share one frozen flag.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Appends the object without a trailing comma, so the caller must already have written the comma
// before it. regs must point to at least 32 values, in the order of kRegNames.
void put_regs(ReplyBuilder& t, const uint32_t* regs) {
    t.add("\"regs\":{");
    for (int i = 0; i < 32; ++i) t.add("%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], regs[i]);
    t.add("}");
}

// "disarm" as the literal true or a non-zero integer.
bool disarm_requested(const char* line) {
    const char* v = value_start(line, "disarm");
    if (!v) return false;
    // Compares just the first four characters because the value is followed by the rest of the
    // request line.
    if (std::strncmp(v, "true", 4) == 0) return true;
    long n = 0;
    return arg_int(line, "disarm", &n) && n != 0;
}

}  // namespace

void dirty_insn_gate(int id, const char* line) {
    bool has = false;
    // The has flag separates an omitted bound from an explicit 0, so either end can be moved alone
    // and 0 is still a settable value.
    uint32_t v = addr_arg(line, "lo", 0, &has);
    if (has) g_insn_gate_lo = v;
    v = addr_arg(line, "hi", 0, &has);
    if (has) g_insn_gate_hi = v;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}", id, g_insn_gate_lo, g_insn_gate_hi);
}

void insn_freeze(int id, const char* line) {
    // The mask drops the top three address bits, so the segment aliases of one location compare
    // equal: 0x80012340 and 0xA0012340 both become 0x00012340. The reply echoes the masked form.
    // An omitted addr stores 0.
    g_insn_freeze_addr = addr_arg(line, "addr", 0) & 0x1FFFFFFFu;
    g_insn_freeze_nth = static_cast<uint32_t>(arg_long(line, "nth", 1));
    // Restarts the hit count along with the new settings, so hits from an earlier setup don't
    // count towards nth.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id, g_insn_freeze_addr, g_insn_freeze_nth);
}

void insn_freeze_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,\"insn_log_seq\":%llu}", id,
                          g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen ? 1 : 0,
                          static_cast<unsigned long long>(g_dirty_ram_insn_log_seq));
}

void insn_freeze_target(int id, const char* line) {
    // Stored with all 32 bits, unlike the address in insn_freeze. Omitting target stores 0.
    g_insn_freeze_on_target = addr_arg(line, "target", 0);
    g_insn_log_frozen = 0;
    // Clears just the valid mark. The other fields keep their old contents, and
    // insn_freeze_snapshot still prints them, so a client must check valid first.
    g_insn_freeze_snapshot.valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id, g_insn_freeze_on_target);
}

void insn_freeze_snapshot(int id, const char*) {
    const InsnFreezeSnapshot& s = g_insn_freeze_snapshot;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\",\"target\":\"0x%08X\",", id,
          s.valid ? 1 : 0, s.pc, s.insn, s.tcb, g_insn_freeze_on_target);
    put_regs(t, s.regs);
    t.add("}");
    t.send_line();
}

void s3_smear_watch(int id, const char* line) {
    S3SmearWatch& w = g_s3_smear_watch;
    bool has_lo = false;
    uint32_t lo = addr_arg(line, "lo", 0, &has_lo);
    // lo alone decides between setting and querying; hi or excl without it is ignored. With lo but
    // no hi, hi becomes 0 and the reply says armed false, since armed means lo < hi.
    if (has_lo) {
        w.lo = lo;
        w.hi = addr_arg(line, "hi", 0);
        w.excl = addr_arg(line, "excl", 0);
        w.valid = 0;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\",\"valid\":%d,\"pc\":\"0x%08X\","
        "\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}",
        id, bool_text(w.lo < w.hi), w.lo, w.hi, w.excl, w.valid ? 1 : 0, w.pc, w.insn, w.s3_old, w.s3_new, w.call_target, w.frame);
}

void callret_watch(int id, const char* line) {
    CallRetWatch& w = g_callret_watch;
    bool has_lo = false, has_hi = false;
    uint32_t lo = addr_arg(line, "lo", 0, &has_lo), hi = addr_arg(line, "hi", 0, &has_hi);
    // Zeroing count also hides the old ring entries, because the dump below works out its range
    // from count.
    auto disarm = [&](const char* note) {
        w.lo = w.hi = 0;
        w.count = 0;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"%s}", id, note);
    };
    // Tested first, so disarm wins even when the same request carries a window.
    if (disarm_requested(line)) return disarm("");
    // Setting a window restarts the recording, even when the window is empty; that case is stored
    // and reported as not armed.
    if (has_lo && has_hi) {
        w.lo = lo;
        w.hi = hi;
        w.count = 0;
        bool armed = lo < hi;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}", id, lo, hi, bool_text(armed),
                                     armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    if (has_lo) {
        // Reached only when hi is absent; lo=0 together with hi is an ordinary window.
        if (lo == 0) return disarm(",\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"");
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi "
            "(hi > lo) to arm, or disarm=true to stop; window left unchanged\"}",
            id, bool_text(w.lo < w.hi), w.lo, w.hi);
    }
    // count is a running total and can exceed the ring. If it is 5 past the ring size, m is the
    // full ring and the loop starts at sequence 5, the oldest entry still held.
    uint64_t m = std::min<uint64_t>(w.count, CALLRET_RING_SIZE);
    // Text limit that grows with the entries: 424 bytes for none, 1448 for two. It is checked
    // before each append, so the last entry may run past it. Stopping early leaves out the newest
    // entries, but the array is still closed and total still gives the full count.
    size_t budget = static_cast<size_t>(m) * 512 + 512 - 88;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id, bool_text(w.lo < w.hi), w.lo,
          w.hi, static_cast<unsigned long long>(w.count));
    for (uint64_t s = w.count - m; s < w.count && t.text.size() < budget; ++s) {
        const CallRetRecord& r = w.ring[s % CALLRET_RING_SIZE];
        t.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\","
              "\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\","
              "\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
              s == w.count - m ? "" : ",", static_cast<unsigned long long>(r.cycle), r.frame, r.pc, r.target, r.path, r.sp_before, r.ra_before,
              r.s0_before, r.s3_before, r.pc_after, r.ra_after, r.sp_after, r.s0_after, r.s3_after, r.v0_after, r.bail, r.rfe, r.esc, r.in_exc,
              r.dispatches_static, r.interp_blocks, r.exc_freezes, r.last_func);
    }
    t.add("]}");
    t.send_line();
}

void ra_load_watch(int id, const char* line) {
    RaLoadWatch& w = g_ra_load_watch;
    bool has = false;
    uint32_t v = addr_arg(line, "value", 0, &has);
    // A new value invalidates the previous capture. Without one, this is a plain query that keeps
    // the capture for repeated reading.
    if (has) {
        w.value = v;
        w.valid = 0;
    }
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"before_ra\":\"0x%08X\","
          "\"src_addr\":\"0x%08X\",",
          id, w.value, w.valid ? 1 : 0, w.load_pc, w.insn, w.before_ra, w.src_addr);
    put_regs(t, w.regs);
    t.add("}");
    t.send_line();
}

}  // namespace debug_server::cmd
