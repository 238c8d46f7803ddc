#include "host/post_load_probe.h"

#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

#include "core/clock.h"
#include "core/debug_hooks.h"
#include "core/dispatch.h"
#include "core/interrupts.h"
#include "core/io_decode.h"
#include "core/video_timing.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "host/frame_counter.h"

namespace {

struct PcTable {
    uint32_t pc[POST_LOAD_PROBE_PCS];
    uint32_t hits[POST_LOAD_PROBE_PCS];
    int used = 0;
    void add(uint32_t p) {
        for (int i = 0; i < used; ++i)
            if (pc[i] == p) {
                if (hits[i] != 0xFFFFFFFFu) ++hits[i];
                return;
            }
        if (used < POST_LOAD_PROBE_PCS) pc[used] = p, hits[used] = 1, ++used;
    }
};

int s_enabled = -1;
FILE* s_out = nullptr;
int s_left = 0;
int s_i = 0;
uint64_t s_gp0_last = 0, s_gp0_tot = 0;
uint64_t s_vb_raise0 = 0, s_vb_deliver0 = 0, s_vb_ack0 = 0;
uint64_t s_cycles0 = 0;
uint64_t s_ms0 = 0;
int s_stall_run = 0;
bool s_in_stall = false;
PcTable s_stall_pcs, s_live_pcs;

FILE* out() { return s_out ? s_out : stderr; }

void print_tables(const char* tag) {
    for (int t = 0; t < 2; ++t) {
        const PcTable& tab = t ? s_live_pcs : s_stall_pcs;
        if (!tab.used) continue;
        std::fprintf(out(), t ? "post_load_probe live_pcs (%s):" : "post_load_probe stall_pcs (%s):", tag);
        for (int i = 0; i < tab.used; ++i) std::fprintf(out(), " 0x%08X\xC3\x97%u", tab.pc[i], tab.hits[i]);
        std::fprintf(out(), "\n");
    }
}

}  // namespace

extern "C" {

void post_load_probe_configure(int enabled, FILE* stream) {
    s_enabled = enabled;
    s_out = stream;
    s_left = 0;
}

int post_load_probe_active(void) { return s_left > 0; }

void post_load_probe_arm(void) {
    if (s_enabled < 0) {
        const char* v = std::getenv("PSX_POST_LOAD_PROBE");
        s_enabled = (v && v[0] == '1') ? 1 : 0;
    }
    if (!s_enabled) return;
    s_left = POST_LOAD_PROBE_VBLANKS;
    s_i = 0;
    s_gp0_last = gpu_get_gp0_count();
    s_gp0_tot = 0;
    s_vb_raise0 = g_vblank_raise_count;
    s_vb_deliver0 = g_vblank_deliver_count;
    s_vb_ack0 = g_vblank_ack_count;
    s_cycles0 = psx_cycle_count;
    s_ms0 = SDL_GetTicks64();
    s_stall_run = 0;
    s_in_stall = false;
    s_stall_pcs = PcTable{};
    s_live_pcs = PcTable{};
    g_plp_cycle_diag = 1;
    std::fprintf(out(), "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_vblank(int turbo, int reached) {
    if (s_left <= 0) return;
    ++s_i;
    --s_left;
    const uint64_t gp0 = gpu_get_gp0_count();
    const uint64_t dgp0 = gp0 - s_gp0_last;
    s_gp0_last = gp0;
    s_gp0_tot += dgp0;
    const uint64_t vb = g_vblank_raise_count - s_vb_raise0;
    s_vb_raise0 = g_vblank_raise_count;
    const uint64_t vb_delivered = g_vblank_deliver_count - s_vb_deliver0;
    s_vb_deliver0 = g_vblank_deliver_count;
    const uint64_t vb_acked = g_vblank_ack_count - s_vb_ack0;
    s_vb_ack0 = g_vblank_ack_count;
    // The CPU record of the session, when one runs: its PC is the live guest address.
    const CPUState* cpu = debug_cpu_ptr;
    const uint32_t live = cpu ? cpu->pc : 0;
    const uint32_t ra = cpu ? cpu->gpr[PSX_REG_RA] : 0;
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    const uint32_t cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    const uint64_t cyc = psx_cycle_count - s_cycles0;
    s_cycles0 = psx_cycle_count;
    const uint64_t now_ms = SDL_GetTicks64();
    const double host_ms = (double)(now_ms - s_ms0);
    s_ms0 = now_ms;
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const bool stalled = dgp0 == 0;
    if (stalled) {
        ++s_stall_run;
        s_in_stall = true;
        s_stall_pcs.add(irq_pc ? irq_pc : resume);
        s_stall_pcs.add(func);
        s_live_pcs.add(live);
    } else if (s_in_stall) {
        std::fprintf(out(),
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_i, s_stall_run, irq_pc, resume, func, live, ra, 0, (int)g_psx_dispatch_depth);
        print_tables("end");
        s_stall_run = 0;
        s_in_stall = false;
        s_stall_pcs = PcTable{};
        s_live_pcs = PcTable{};
    }
    if (s_i <= 32 || s_i % 15 == 0 || stalled || s_left == 0) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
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
            s_i, live, ra, irq_pc, resume, func, g_debug_last_store_pc, 0u, 0, (int)g_psx_dispatch_depth, turbo,
            reached, 0ull, 0ull, 0ull, 0, 0, (unsigned)d.width, (unsigned)d.height, (unsigned)d.x, (unsigned)d.y,
            d.disabled, d.depth24, (unsigned long long)dgp0, 0, 0u, 0, 0, 0, 0, 0, 0, 0, 0, i_stat, i_mask,
            (unsigned long long)vb, (unsigned long long)vb_delivered, (unsigned long long)vb_acked, 0u, 0, 0, 0ull,
            0ull, 0ull, 0ull, sr, (int)(sr & 1), (int)((sr >> 10) & 1), cause, (unsigned long long)cyc, host_ms, 0ull,
            0ull, 0ull, 0ull, 0ull,
            0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0u, 0ull, 0ull, 0ull, 0ull, 0ull);
    }
    if (s_left == 0) {
        if (s_in_stall) print_tables("done-still-stalled");
        g_plp_cycle_diag = 0;
        std::fprintf(out(), "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", s_i,
                     0ull, 0ull, 0ull, (unsigned long long)s_gp0_tot);
    }
}

}  // extern "C"
