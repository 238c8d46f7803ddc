// Shadow comparison of native overlay code against the interpreter. The interpreter runs on the
// real CPU record and its result stands; the native function then runs on a copy over the RAM as it
// was before, with guest time frozen, and the two outcomes are compared. A divergence disables the
// native function for the run; a thread switch under the native side blacklists it.
#include "runtime_code/overlays/shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "core/timing/clock.h"
#include "core/hooks/code_store_hooks.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "gte/gte_hooks.h"
#include "runtime_code/env_switch.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/overlays/library.h"
#include "runtime_code/overlays/loader.h"

using namespace overlay_internal;

extern "C" {
// Nonzero asks the I/O decode to count device accesses. DeviceWatch below sets it and puts the old
// value back.
uint64_t g_shadow_mmio_watch = 0;
}

namespace {

bool s_diff_mode = false;
// Physical address that narrows the comparison to related candidates. 0 means no filter.
uint32_t s_diff_addr = 0;
// Index of the candidate whose native side is running, or -1. The hooks at the end of the file use
// it to tell the native half of a comparison from the interpreted half.
int s_under_test = -1;
bool s_sched_bail = false;
// Kept outside overlay_shadow_compare so that the escape fixup can restore the setting when the
// comparison never reaches its end.
int s_saved_native_exec = 1;
uint64_t s_calls = 0, s_divergences = 0, s_skipped_device = 0;
uint32_t s_escapes = 0, s_escapes_native = 0;
// Holds the registers of the first divergence only. Later ones do not replace it until
// overlay_shadow_forget clears the flag.
uint32_t s_detail_addr = 0;
bool s_detail = false;
uint32_t s_detail_native[34], s_detail_interp[34];  // r0..r31, HI, LO

// Kinds 1 to 7 name the part of the CPU record that differed, in the order first_difference checks
// them. Kind 16 is a RAM word, or a native side that did not run or touched a device, in which
// case the RAM fields stay 0. Kind 18 is a native run cut short by a bail.
struct DivRecord {
    uint64_t seq;
    uint32_t addr, kind, index, native, interp;
    uint64_t ram_off;
    uint32_t ram_native, ram_interp;
};
std::vector<DivRecord> s_records;
constexpr size_t kMaxRecords = 512, kMaxPerEntry = 16;

// The first difference between the two outcomes: kind, index and both values; kind 0 when none.
DivRecord first_difference(const CPUState& n, const CPUState& i, const uint8_t* ram_n, const uint8_t* ram_i, size_t ram) {
    DivRecord r{};
    auto word_diff = [&](uint32_t kind, const uint32_t* a, const uint32_t* b, int count) {
        for (int k = 0; k < count; ++k)
            if (a[k] != b[k]) {
                r.kind = kind;
                r.index = uint32_t(k);
                r.native = a[k];
                r.interp = b[k];
                return true;
            }
        return false;
    };
    // The order decides what is reported, since only the first mismatch is kept. If r4 and r29
    // both differ, the record shows kind 2 with index 4. RAM is scanned only when all registers
    // agree.
    if (word_diff(1, &n.pc, &i.pc, 1) || word_diff(2, n.gpr, i.gpr, 32) || word_diff(3, &n.hi, &i.hi, 1) ||
        word_diff(4, &n.lo, &i.lo, 1) || word_diff(5, n.cop0, i.cop0, 32) || word_diff(6, n.gte_data, i.gte_data, 32) ||
        word_diff(7, n.gte_ctrl, i.gte_ctrl, 32))
        return r;
    for (size_t k = 0; k + 4 <= ram; k += 4)
        if (std::memcmp(ram_n + k, ram_i + k, 4) != 0) {
            r.kind = 16;  // the native side did not store what the interpreter stored
            r.ram_off = k;
            std::memcpy(&r.ram_native, ram_n + k, 4);
            std::memcpy(&r.ram_interp, ram_i + k, 4);
            return r;
        }
    return r;
}

// Device accesses are counted by the I/O decode while the watch is armed.
struct DeviceWatch {
    uint64_t saved, hits;
    // Remembers the hit count at the start, so accesses made before the watch do not count as
    // touched. Saving the old flag lets watches nest.
    DeviceWatch() : saved(g_shadow_mmio_watch), hits(g_shadow_mmio_hits) { g_shadow_mmio_watch = 1; }
    bool touched() const { return g_shadow_mmio_hits != hits; }
    ~DeviceWatch() { g_shadow_mmio_watch = saved; }
};

// Kept between calls so that each comparison can reuse the storage for two full copies of RAM.
std::vector<uint8_t> s_ram_before, s_ram_after;

// Fingerprint ring.
struct FpRec {
    uint64_t seq, cycle;
    uint32_t addr, in_crc, out_crc;
    int32_t native;
    uint32_t in[34], out[34];
};
constexpr uint32_t kFpRing = 65536;
// -1 means the environment has not been looked at yet. After that the value stays 0 or 1 for the
// run.
int s_fp_on = -1;
FpRec* s_fp = nullptr;
uint64_t s_fp_seq = 0;

bool fp_on() {
    if (s_fp_on < 0) s_fp_on = runtime_code::env_on("PSX_OVERLAY_FP_LOG") ? 1 : 0;
    return s_fp_on != 0;
}

void snap(uint32_t* out, const CPUState* c) {
    std::memcpy(out, c->gpr, 32 * 4);
    out[32] = c->hi;
    out[33] = c->lo;
}

// Starts at r1, because r0 is always zero on this CPU, and covers 33 words: r1 to r31, HI and LO.
uint32_t crc_of(const uint32_t* regs34) { return crc32_compute(regs34 + 1, 33 * 4); }

// Hot-entry accounting.
int s_hot_on = -1;
// A direct-mapped table without probing, so two entries that hash to the same slot push each other
// out.
struct Hot {
    uint32_t entry;
    uint64_t count;
} s_hot[256];

// True when the address is the candidate's entry, lies in one of its ranges, or is the entry of
// another candidate whose code overlaps it. Subtracting the start before comparing avoids
// overflow: a range at 0x80000 of length 0x100 contains 0x800FC but not 0x80100.
bool address_related(int ci, uint32_t addr) {
    const OverlayCandidate& c = g_cands[ci];
    if (c.entry == addr) return true;
    for (int k = 0; k < c.nranges; ++k)
        if (addr >= c.starts[k] && addr - c.starts[k] < c.lens[k]) return true;
    for (int o = entry_chain(addr); o >= 0; o = g_cands[o].next)
        for (int k = 0; k < c.nranges; ++k)
            for (int m = 0; m < g_cands[o].nranges; ++m)
                if (c.starts[k] < uint64_t(g_cands[o].starts[m]) + g_cands[o].lens[m] &&
                    g_cands[o].starts[m] < uint64_t(c.starts[k]) + c.lens[k])
                    return true;
    return false;
}

// Dropping the pass count as well means that earlier clean runs no longer count for this
// candidate.
void disable(int ci) {
    g_cands[ci].native_disabled = 1;
    g_cands[ci].diff_passes = 0;
}

}  // namespace

// Without an address filter, a candidate is compared until it has enough clean runs and is then
// left alone. With a filter, related candidates are compared every time, whatever their count.
// Nothing is compared inside a running comparison.
bool overlay_shadow_wants(int ci, uint32_t P) {
    if (!s_diff_mode || P < 0x10000u || g_overlay_shadow_running) return false;
    if (!s_diff_addr) return g_cands[ci].diff_passes < OVERLAY_SHADOW_CLEAN_RUNS;
    return address_related(ci, s_diff_addr);
}

// Unlike overlay_shadow_wants, this also answers while a comparison is running. The candidate
// under test is exempt, otherwise its own native run could be refused.
bool overlay_shadow_refuses_range(int ci, uint32_t P) {
    if (!s_diff_mode || P < 0x10000u || ci == s_under_test) return false;
    if (!s_diff_addr) return g_cands[ci].diff_passes < OVERLAY_SHADOW_CLEAN_RUNS;
    return address_related(ci, s_diff_addr);
}

int overlay_shadow_compare(CPUState* ctx, int ci, uint32_t A) {
    // Returning 0 before any state has changed leaves the dispatch wholly to the caller.
    if (psx_get_in_exception()) return 0;
    OverlayCandidate& c = g_cands[ci];
    s_calls += 1;
    g_overlay_shadow_running = 1;
    const int native_exec = overlay_loader_get_native_exec();
    s_saved_native_exec = native_exec;
    overlay_loader_set_native_exec(0);
    s_sched_bail = false;
    // Both the record and the return address must be taken before the interpreter runs, because it
    // changes the real record in place.
    const CPUState in = *ctx;
    const uint32_t ret = ctx->gpr[PSX_REG_RA];
    const uint32_t phase = g_exec_phase;
    s_ram_before.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);

    // The interpreted run, on the real record: its result stands.
    const uint32_t bail_before = g_psx_call_bail;
    bool touched;
    {
        // The inner scope ends this watch before the native run starts its own, so each side's
        // device accesses are judged separately.
        const DeviceWatch watch;
        dirty_ram_dispatch(ctx, A, ret);
        touched = watch.touched();
    }
    g_exec_phase = phase;
    auto restore = [&] {
        overlay_loader_set_native_exec(native_exec);
        g_overlay_shadow_running = 0;
        s_under_test = -1;
    };
    // Device accesses cannot be undone by restoring RAM, so running the function a second time
    // would repeat their effects. The interpreter's result is kept, and the call counts as neither
    // a pass nor a divergence.
    if (touched || g_psx_call_bail != bail_before) {
        s_skipped_device += 1;
        restore();
        return 1;
    }
    const CPUState interp_out = *ctx;
    s_ram_after.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);

    // The native run, on a copy over the RAM as it was, with time frozen.
    std::memcpy(g_psx_ram, s_ram_before.data(), g_psx_ram_size);
    CPUState copy = in;
    const DeviceWatch native_watch;
    PsxCycleSave save;
    // The second run must not advance guest time, since the interpreted run has already charged
    // it.
    const bool frozen = psx_cycle_freeze_begin(&save, ~0ull, nullptr) != 0;
    s_under_test = ci;
    const bool ran = overlay_run_native(&copy, ci);
    // A native function can stop with pc set to code that still has to run, so dispatch continues
    // until pc is 0 or the return address. A bail ends the loop, and the limit of 8192 keeps code
    // that never returns from hanging the comparison.
    for (int n = 0; ran && copy.pc != 0 && copy.pc != ret && !g_psx_call_bail && n < 8192; ++n) {
        g_exec_phase = 3;
        const uint32_t next = copy.pc;
        // Cleared so that finding the same value afterwards means the dispatch set it again. That
        // is no progress, and the loop stops.
        copy.pc = 0;
        psx_dispatch_call(&copy, next, ret);
        if (copy.pc == next) break;
    }
    g_exec_phase = phase;
    if (frozen) psx_cycle_freeze_end(&save);
    const bool bailed = g_psx_call_bail != bail_before;
    // A bail raised by the trial run must not reach the real guest, whose own run finished without
    // one.
    g_psx_call_bail = bail_before;

    // First difference wins; the cycles each side charged are not compared (they are the
    // translator's and the interpreter's own accounting).
    DivRecord d{};
    // The outcomes are compared only if the native side ran to its end without touching a device.
    // Otherwise its registers and RAM say nothing useful, and the kind alone records why.
    if (!ran || native_watch.touched()) d.kind = 16;
    else if (s_sched_bail || bailed) d.kind = 18;
    else d = first_difference(copy, interp_out, g_psx_ram, s_ram_after.data(), g_psx_ram_size);
    const bool diverged = d.kind != 0;
    // Live RAM still holds the native side's writes here. The interpreter's image goes back on
    // both paths, and only after first_difference has read the live RAM as the native result.
    std::memcpy(g_psx_ram, s_ram_after.data(), g_psx_ram_size);
    if (!diverged) {
        if (c.diff_passes < OVERLAY_SHADOW_CLEAN_RUNS) c.diff_passes += 1;
    } else {
        s_divergences += 1;
        disable(ci);
        if (s_sched_bail) {
            // The count covers valid candidates only, so it is lowered only when this one was
            // still in that state.
            if (c.state == CAND_VALID) g_valid_count -= 1;
            c.state = CAND_BLACKLISTED;
            msg("blacklist shadow scheduler divergence 0x%08X", c.seg | c.entry);
        }
        if (!s_detail) {
            s_detail = true;
            s_detail_addr = c.seg | c.entry;
            std::memcpy(s_detail_native, copy.gpr, 128);
            std::memcpy(s_detail_interp, interp_out.gpr, 128);
            s_detail_native[32] = copy.hi;
            s_detail_native[33] = copy.lo;
            s_detail_interp[32] = interp_out.hi;
            s_detail_interp[33] = interp_out.lo;
        }
        d.seq = s_calls;
        d.addr = c.seg | c.entry;
        // At most 16 records are kept for one address, so a single function cannot fill the list
        // of 512. The divergence counter goes on rising when a record is dropped.
        const size_t same = size_t(std::count_if(s_records.begin(), s_records.end(),
                                                 [&](const DivRecord& r) { return r.addr == d.addr; }));
        if (s_records.size() < kMaxRecords && same < kMaxPerEntry) s_records.push_back(d);
    }
    restore();
    return 1;
}

void overlay_shadow_set_addr(uint32_t phys) { s_diff_addr = phys; }

// Clears results but keeps the settings: diff mode and the address filter stay. The fingerprint
// buffer stays allocated, and a sequence of 0 is enough to make it read as empty.
void overlay_shadow_forget() {
    s_under_test = -1;
    s_calls = s_divergences = s_skipped_device = 0;
    s_escapes = s_escapes_native = 0;
    s_detail = false;
    s_detail_addr = 0;
    s_records.clear();
    s_fp_seq = 0;
    for (Hot& h : s_hot) h = Hot{};
}

// The caller's structure carries the on flag to overlay_fp_end, which therefore never uses
// registers that were not captured.
void overlay_fp_begin(OverlayFpInput* in, const CPUState* ctx) {
    in->on = fp_on();
    if (in->on) snap(in->regs, ctx);
}

void overlay_fp_end(const OverlayFpInput* in, uint32_t address, const CPUState* ctx, int native) {
    if (!in->on) return;
    // Allocated at the first record, so a run with the log off pays nothing. If the allocation
    // fails the record is skipped and the next call tries again.
    if (!s_fp) s_fp = static_cast<FpRec*>(std::calloc(kFpRing, sizeof(FpRec)));
    if (!s_fp) return;
    FpRec& r = s_fp[s_fp_seq % kFpRing];
    // The slot comes from the old count and the stored number from the new one, so the first
    // record sits in slot 0 with sequence 1.
    r.seq = ++s_fp_seq;
    r.cycle = psx_get_cycle_count();
    r.addr = address & 0x1FFFFFFFu;
    std::memcpy(r.in, in->regs, sizeof r.in);
    snap(r.out, ctx);
    r.in_crc = crc_of(r.in);
    r.out_crc = crc_of(r.out);
    r.native = native;
}

void overlay_hot_note(uint32_t entry) {
    if (s_hot_on < 0) s_hot_on = runtime_code::env_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    if (!s_hot_on) return;
    // Multiplying by an odd number gives 256 consecutive words 256 different slots. Entries a
    // multiple of 0x400 bytes apart share a slot, and the newcomer restarts the count at 1.
    Hot& h = s_hot[((entry >> 2) * 177u) % 256u];
    if (h.entry == entry) h.count += 1;
    else h = {entry, 1};
}

extern "C" {

int psx_overlay_shadow_diff_active(void) { return g_overlay_shadow_running; }

void overlay_loader_set_diff_mode(int on) { s_diff_mode = on != 0; }

uint32_t overlay_regs_crc(const CPUState* ctx) {
    uint32_t r[34];
    snap(r, ctx);
    return crc_of(r);
}

// Writes the held records from oldest to newest and returns how many, or -1 if the file cannot be
// opened or closed properly. An empty ring still gives a valid empty array.
int overlay_loader_write_fp_file(const char* path) {
    std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return -1;
    const uint64_t n = s_fp ? (s_fp_seq < kFpRing ? s_fp_seq : kFpRing) : 0;
    std::fputs("[", f);
    for (uint64_t i = 0; i < n; ++i) {
        const FpRec& r = s_fp[(s_fp_seq - n + i) % kFpRing];
        std::fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":[",
                     i ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.addr, r.in_crc, r.out_crc,
                     r.native);
        for (int k = 0; k < 34; ++k) std::fprintf(f, "%s\"0x%08X\"", k ? "," : "", r.in[k]);
        std::fputs("],\"out_regs\":[", f);
        for (int k = 0; k < 34; ++k) std::fprintf(f, "%s\"0x%08X\"", k ? "," : "", r.out[k]);
        std::fputs("]}", f);
    }
    std::fputs("]\n", f);
    return std::fclose(f) == 0 ? int(n) : -1;
}

// Reading also clears the counts, so each call reports the hottest entry since the one before. On
// a tie the lower slot wins, and both outputs are 0 when the accounting is off.
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count) {
    uint32_t best = 0;
    uint64_t n = 0;
    if (s_hot_on > 0)
        for (Hot& h : s_hot) {
            if (h.count > n) {
                n = h.count;
                best = h.entry;
            }
            h.count = 0;
        }
    if (entry) *entry = best;
    if (count) *count = n;
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_addr) {
    if (calls) *calls = s_calls;
    if (divergences) *divergences = s_divergences;
    if (detail_addr) *detail_addr = s_detail ? s_detail_addr : 0;
}

void overlay_loader_dump_shadow_summary(uint64_t* calls, uint64_t* divergences, uint64_t* skipped) {
    if (calls) *calls = s_calls;
    if (divergences) *divergences = s_divergences;
    if (skipped) *skipped = s_skipped_device;
}

int overlay_loader_dump_shadow(char* buf, size_t size) {
    if (!buf || !size) return 0;
    buf[0] = 0;
    size_t len = 0;
    // Adds a text whole or not at all, so a record is never cut in the middle. The margin keeps
    // space free for the closing brackets.
    auto add = [&](size_t margin, const char* text) {
        const size_t n = std::strlen(text);
        if (len + n + margin >= size) return false;
        std::memcpy(buf + len, text, n + 1);
        len += n;
        return true;
    };
    char t[512];
    std::snprintf(t, sizeof t,
                  "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                  "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
                  "\"records\":[",
                  s_diff_mode ? 1 : 0, (unsigned long long)s_calls, (unsigned long long)s_divergences,
                  (unsigned long long)s_skipped_device, (unsigned long long)overlay_shadow_gate_refusals(),
                  g_overlay_shadow_running, overlay_loader_get_native_exec(), s_escapes, s_escapes_native);
    add(0, t);
    for (size_t i = 0; i < s_records.size(); ++i) {
        const DivRecord& r = s_records[i];
        // The register fields are filled for general registers only, and other kinds print -1 and
        // zeros there. HI and LO mismatches appear as flags, without their values.
        const bool reg = r.kind == 2;
        std::snprintf(t, sizeof t,
                      "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%u,\"index\":%u,\"reg\":%d,\"reg_native\":\"0x%08X\","
                      "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%llu,\"ram_native\":\"0x%08X\","
                      "\"ram_interp\":\"0x%08X\",\"cycle_native\":0,\"cycle_interp\":0,\"trace_ops\":0,\"replay_ops\":0,"
                      "\"trace_kind\":0,\"trace_pc\":\"0x00000000\",\"trace_addr\":\"0x00000000\","
                      "\"trace_expected\":\"0x00000000\",\"trace_actual\":\"0x00000000\"}",
                      i ? "," : "", (unsigned long long)r.seq, r.addr, r.kind, r.index, reg ? int(r.index) : -1,
                      reg ? r.native : 0, reg ? r.interp : 0, r.kind == 3, r.kind == 4, (unsigned long long)r.ram_off,
                      r.ram_native, r.ram_interp);
        if (!add(200, t)) break;
    }
    if (len + 2 < size) add(0, "]}");
    return int(len);
}

// Lists only the registers that differ, while HI and LO are printed in any case. Text that does
// not fit is cut at the buffer's end, so the caller needs a large enough buffer to get valid JSON.
int overlay_loader_dump_shadow_detail(char* buf, size_t size) {
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    if (!buf || !size) return 0;
    std::string out = "{\"captured\":" + std::to_string(s_detail ? 1 : 0);
    char t[160];
    std::snprintf(t, sizeof t, ",\"addr\":\"0x%08X\",\"regs\":[", s_detail_addr);
    out += t;
    bool first = true;
    for (int r = 0; s_detail && r < 32; ++r) {
        if (s_detail_native[r] == s_detail_interp[r]) continue;
        std::snprintf(t, sizeof t, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                      first ? "" : ",", r, names[r], s_detail_native[r], s_detail_interp[r]);
        out += t;
        first = false;
    }
    std::snprintf(t, sizeof t,
                  "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
                  s_detail_native[32], s_detail_interp[32], s_detail_native[33], s_detail_interp[33]);
    out += t;
    const size_t n = std::min(out.size(), size - 1);
    std::memcpy(buf, out.data(), n);
    buf[n] = 0;
    return int(n);
}

// Acts only during the native half, where the switch is turned into a bail that stops the dispatch
// loop in overlay_shadow_compare and gets the candidate blacklisted. In the interpreted half it
// returns 0 and changes nothing.
int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!g_overlay_shadow_running || s_under_test < 0) return 0;
    s_sched_bail = true;
    g_psx_call_bail = 1;
    return 1;
}

// Does the work of the restore step for a comparison that is left before its end. The pending
// flush comes first and happens even when no comparison is running. The candidate is disabled only
// if its native side was active, and this must precede the reset of s_under_test. The argument is
// ignored.
void overlay_loader_shadow_escape_fixup(uint64_t) {
    overlay_flush_pending_at_escape();
    if (!g_overlay_shadow_running) return;
    if (s_under_test >= 0) {
        disable(s_under_test);
        s_escapes_native += 1;
    }
    s_escapes += 1;
    g_overlay_shadow_running = 0;
    s_under_test = -1;
    overlay_loader_set_native_exec(s_saved_native_exec);
}

void overlay_loader_shadow_scheduler_escape_fixup(void) { overlay_loader_shadow_escape_fixup(0); }

}  // extern "C"
