/*
 * Collects a per-VBlank diagnostic trace after a state load. Arming reads the environment switch
 * if needed, takes baselines of the counters and clears the stall state; each later VBlank call
 * turns the counters into differences against the previous call and moves the baseline forward. A
 * VBlank without new GP0 words feeds two small address tables, which are printed when the stall
 * ends or the run does. The state is file-static without locking, and outside an armed run the
 * VBlank call returns at once.
 */
#include "host/present/post_load_probe.h"

#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

#include "cdrom/cdrom.h"
#include "core/timing/clock.h"
#include "core/hooks/code_store_hooks.h"
#include "core/hooks/debug_hooks.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/guest_threads.h"
#include "core/idle/idle_skip.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "core/timing/video_timing.h"
#include "core/timing/vsync_query.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "host/present/pacing/frame_counter.h"
#include "render_gl/gl_renderer.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"
#include "runtime_code/overlays/library.h"

namespace {

// A small histogram of guest addresses, filled first come, first served. Entries from index used
// onwards hold nothing meaningful, so readers stop at used.
struct PcTable {
    uint32_t pc[POST_LOAD_PROBE_PCS];
    uint32_t hits[POST_LOAD_PROBE_PCS];
    int used = 0;
    void add(uint32_t p) {
        for (int i = 0; i < used; ++i)
            if (pc[i] == p) {
                // The count sticks at its maximum, because wrapping to 0 would make the busiest
                // address look idle.
                if (hits[i] != 0xFFFFFFFFu) ++hits[i];
                return;
            }
        // Once eight addresses are held, a ninth distinct one is dropped, while hits on the eight
        // still count. The tables therefore favour addresses seen early in a stall.
        if (used < POST_LOAD_PROBE_PCS) pc[used] = p, hits[used] = 1, ++used;
    }
};

// The counters the probe reports as deltas, read from their owners in one place so that the
// baseline at arming and every probe read the same set.
enum Counter {
    kVbRaise, kVbDeliver, kVbAck, kCycles, kDirtyBlocks, kDirtyInsns, kDirtyPumps, kStores,
    // kChk and kCi each open a run of six slots, which is why the next name skips ahead by 6: kChk
    // is 8, kCi is 14, kAdvCalls is 20 and kCounters ends at 27. A new single counter must not be
    // placed inside either run.
    kChk, kCi = kChk + 6, kAdvCalls = kCi + 6, kAdvSum, kSvcCalls, kIdleN, kIdleCycles, kHzN, kHzCycles,
    kCounters
};
// A plain array indexed by Counter, so that delta can treat the slots alike, whatever they count.
struct Counters {
    uint64_t v[kCounters];
    uint64_t operator[](int i) const { return v[i]; }
};

Counters read_counters() {
    Counters c{};
    c.v[kVbRaise] = g_vblank_raise_count;
    c.v[kVbDeliver] = g_vblank_deliver_count;
    c.v[kVbAck] = g_vblank_ack_count;
    c.v[kCycles] = psx_cycle_count;
    c.v[kDirtyBlocks] = g_dirty_ram_blocks_run;
    c.v[kDirtyInsns] = g_dirty_ram_insns_run;
    c.v[kDirtyPumps] = g_dirty_pump_count;
    c.v[kStores] = g_guest_store_count;
    // The six out-parameters land in slots 8 to 13, in the order the chk(...) part of the probe
    // line prints them.
    uint64_t* chk = c.v + kChk;
    psx_interrupt_check_path_diag(&chk[0], &chk[1], &chk[2], &chk[3], &chk[4], &chk[5]);
    // Receives the address of slot 14 and has six slots there before kAdvCalls begins.
    overlay_loader_get_ci_skip_diag(c.v + kCi);
    c.v[kAdvCalls] = g_plp_adv_calls;
    c.v[kAdvSum] = g_plp_adv_sum;
    c.v[kSvcCalls] = g_plp_svc_calls;
    c.v[kIdleN] = g_idle_skip_count;
    c.v[kIdleCycles] = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&c.v[kHzN], &c.v[kHzCycles]);
    return c;
}

// Counter by counter, now minus then (every counter only grows).
Counters delta(const Counters& now, const Counters& then) {
    Counters d{};
    for (int i = 0; i < kCounters; ++i) d.v[i] = now[i] - then[i];
    return d;
}

// The guest word at addr through the CPU record's memory callback (0 without a record).
uint32_t guest_word(const CPUState* cpu, uint32_t addr) { return cpu && cpu->read_word ? cpu->read_word(addr) : 0; }

// Three states: -1 means the environment has not been read yet, 0 off, 1 on.
int s_enabled = -1;
// Borrowed from the caller of post_load_probe_configure and not closed here; null selects stderr.
FILE* s_out = nullptr;
// VBlanks still to follow. A value above 0 is what "armed" means, and s_i + s_left stays at 300
// during a run.
int s_left = 0;
int s_i = 0;
uint64_t s_gp0_last = 0, s_gp0_tot = 0;
uint64_t s_swap_tot = 0, s_skip_tot = 0, s_dirty_tot = 0;
// Counter values at the previous probe, or at arming for the first one.
Counters s_base{};
uint64_t s_ms0 = 0;
int s_stall_run = 0;
bool s_in_stall = false;
PcTable s_stall_pcs, s_live_pcs;

FILE* out() { return s_out ? s_out : stderr; }

void print_tables(const char* tag) {
    for (int t = 0; t < 2; ++t) {
        const PcTable& tab = t ? s_live_pcs : s_stall_pcs;
        // An empty table prints no heading, so a tag can appear with one table or none.
        if (!tab.used) continue;
        std::fprintf(out(), t ? "post_load_probe live_pcs (%s):" : "post_load_probe stall_pcs (%s):", tag);
        for (int i = 0; i < tab.used; ++i) std::fprintf(out(), " 0x%08X\xC3\x97%u", tab.pc[i], tab.hits[i]);
        std::fprintf(out(), "\n");
    }
}

}  // namespace

extern "C" {

// Also stops a run in progress by zeroing s_left; the new switch takes effect at the next arming.
void post_load_probe_configure(int enabled, FILE* stream) {
    s_enabled = enabled;
    s_out = stream;
    s_left = 0;
}

int post_load_probe_active(void) { return s_left > 0; }

void post_load_probe_arm(void) {
    // Read at the first arming and then kept, so changing the variable later has no effect until
    // configure passes -1.
    if (s_enabled < 0) {
        const char* v = std::getenv("PSX_POST_LOAD_PROBE");
        // Only the first character counts: "1" and "10" switch the probe on, "0" and "yes" leave
        // it off.
        s_enabled = (v && v[0] == '1') ? 1 : 0;
    }
    if (!s_enabled) return;
    // Arming during a run starts over with a full 300 VBlanks and no summary line for the run it
    // replaces.
    s_left = POST_LOAD_PROBE_VBLANKS;
    s_i = 0;
    s_gp0_last = gpu_get_gp0_count();
    s_gp0_tot = 0;
    s_swap_tot = s_skip_tot = s_dirty_tot = 0;
    gl_renderer_present_probe_reset();
    g_plp_adv_max_chunk = 0;
    // Without this baseline the first probe line would report totals since program start instead
    // of one VBlank's share.
    s_base = read_counters();
    s_ms0 = SDL_GetTicks64();
    s_stall_run = 0;
    s_in_stall = false;
    s_stall_pcs = PcTable{};
    s_live_pcs = PcTable{};
    // Raised for the length of the run and lowered again beside the summary line.
    g_plp_cycle_diag = 1;
    std::fprintf(out(), "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_vblank(int turbo, int reached) {
    if (s_left <= 0) return;
    ++s_i;
    --s_left;
    const uint64_t gp0 = gpu_get_gp0_count();
    // Words since the previous call; zero here is the whole definition of a stalled VBlank.
    const uint64_t dgp0 = gp0 - s_gp0_last;
    s_gp0_last = gp0;
    s_gp0_tot += dgp0;
    const Counters now = read_counters();
    const Counters d = delta(now, s_base);
    s_base = now;
    const uint32_t adv_max = g_plp_adv_max_chunk;
    // A maximum cannot be turned into a difference, so it is cleared at every reading to make the
    // next one cover a single VBlank.
    g_plp_adv_max_chunk = 0;
    uint64_t swaps = 0, skips = 0, marks = 0;
    int forced = 0;
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    s_swap_tot += swaps;
    s_skip_tot += skips;
    s_dirty_tot += marks;
    // The CPU record of the session, when one runs: its PC is the live guest address.
    CPUState* cpu = debug_cpu_ptr;
    const uint32_t live = cpu ? cpu->pc : 0;
    const uint32_t ra = cpu ? cpu->gpr[PSX_REG_RA] : 0;
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    const uint32_t cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    const uint64_t now_ms = SDL_GetTicks64();
    const double host_ms = (double)(now_ms - s_ms0);
    s_ms0 = now_ms;
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const bool stalled = dgp0 == 0;
    if (stalled) {
        ++s_stall_run;
        s_in_stall = true;
        // A zero irq_pc falls back to the resume address. With func added next, each stalled
        // VBlank makes two entries in this table, so its hits can add up to twice the stall's
        // length.
        s_stall_pcs.add(irq_pc ? irq_pc : resume);
        s_stall_pcs.add(func);
        s_live_pcs.add(live);
    } else if (s_in_stall) {
        std::fprintf(out(),
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_i, s_stall_run, irq_pc, resume, func, live, ra, (int)g_call_unit_depth, (int)g_psx_dispatch_depth);
        // Printed before the tables are emptied below. A stall over VBlanks 40 to 44 is reported
        // here at #45 as 5 vblanks.
        print_tables("end");
        s_stall_run = 0;
        s_in_stall = false;
        s_stall_pcs = PcTable{};
        s_live_pcs = PcTable{};
    }
    // VBlank 33 prints only if stalled, 45 prints as a multiple of 15, and 300 prints as the last.
    if (s_i <= 32 || s_i % 15 == 0 || stalled || s_left == 0) {
        GpuDisplayInfo disp{};
        gpu_get_display_info(&disp);
        const int rect_dirty = disp.width && disp.height ? gl_renderer_present_rect_dirty(int(disp.x), int(disp.y),
                                                                                      int(disp.width), int(disp.height))
                                                         : 0;
        CdromDebugSnapshot cd{};
        cdrom_debug_snapshot(&cd);
        uint64_t checks = 0, cooldown = 0, entries = 0, reentries = 0;
        uint32_t dispatches = 0, in_exc = 0;
        psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentries);
        const uint32_t tcb = cpu && cpu->read_word ? psx_sched_current_tcb(cpu) : 0;
        const uint32_t gp = cpu ? cpu->gpr[28] : 0;
        // Without a CPU record gp is 0 and guest_word returns 0, so both fields print 0 instead of
        // reading guest memory.
        const int gp9f8 = int(guest_word(cpu, gp + 0x9F8u));
        const int gpA48 = int(guest_word(cpu, gp + 0xA48u));
        std::fprintf(
            out(),
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
            "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
            "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
            "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
            "sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
            "hz(n=%llu cyc=%llu)\n",
            s_i, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, (int)g_call_unit_depth,
            (int)g_psx_dispatch_depth, turbo, reached, (unsigned long long)swaps, (unsigned long long)skips,
            (unsigned long long)marks, forced, rect_dirty, (unsigned)disp.width, (unsigned)disp.height,
            (unsigned)disp.x, (unsigned)disp.y, disp.disabled, disp.depth24, (unsigned long long)dgp0,
            (int)cd.pending_active, (unsigned)cd.pending_cmd, (int)cd.pending_cycles, (int)cd.reading, cd.read_delay,
            (cd.mode_reg & 0x40u) ? 1 : 0, cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(),
            (int)in_exc, (int)cooldown, i_stat, i_mask, (unsigned long long)d[kVbRaise], (unsigned long long)d[kVbDeliver],
            (unsigned long long)d[kVbAck], tcb, gp9f8, gpA48, (unsigned long long)d[kDirtyBlocks],
            (unsigned long long)d[kDirtyInsns], (unsigned long long)d[kDirtyPumps], (unsigned long long)d[kStores], sr,
            (int)(sr & 1), (int)((sr >> 10) & 1), cause, (unsigned long long)d[kCycles], host_ms,
            (unsigned long long)d[kChk + 0], (unsigned long long)d[kChk + 1], (unsigned long long)d[kChk + 2],
            (unsigned long long)d[kChk + 3], (unsigned long long)d[kChk + 4], (unsigned long long)d[kChk + 5],
            (unsigned long long)d[kCi + 0], (unsigned long long)d[kCi + 1], (unsigned long long)d[kCi + 2],
            (unsigned long long)d[kCi + 3], (unsigned long long)d[kCi + 4], (unsigned long long)d[kCi + 5],
            (unsigned long long)d[kAdvCalls], (unsigned long long)d[kAdvSum], adv_max, (unsigned long long)d[kSvcCalls],
            (unsigned long long)d[kIdleN], (unsigned long long)d[kIdleCycles], (unsigned long long)d[kHzN],
            (unsigned long long)d[kHzCycles]);
    }
    if (s_left == 0) {
        // A stall that outlasts the run gets no STALL_END line, so its tables come out here.
        if (s_in_stall) print_tables("done-still-stalled");
        g_plp_cycle_diag = 0;
        std::fprintf(out(), "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", s_i,
                     (unsigned long long)s_swap_tot, (unsigned long long)s_skip_tot, (unsigned long long)s_dirty_tot,
                     (unsigned long long)s_gp0_tot);
    }
}

}  // extern "C"
