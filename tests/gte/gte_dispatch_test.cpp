// Command dispatch: unknown opcodes, the projection hook around RTPS/RTPT, write-back, the sandbox.
#include <algorithm>
#include <random>
#include <vector>

#include "core/device_service.h"
#include "core/generated/code_modes_live.h"
#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "gte/gte_hooks.h"
#include "gte_fixture.h"

using namespace gte_test;

TEST(GteDispatchDeathTest, UnknownOpcodesStopTheProcess) {
    const uint32_t unknown[] = {0x00, 0x02, 0x0B, 0x15, 0x3C, 0x01FFFFC0u};
    for (uint32_t cw : unknown) {
        char pattern[64];
        std::snprintf(pattern, sizeof(pattern), "unknown GTE command 0x%08X", cw);
        EXPECT_EXIT(
            {
                Gte g;
                g.run(cw);
            },
            testing::ExitedWithCode(1), pattern);
    }
}

TEST(GteDispatch, KnownOpcodesIgnoreTheUnusedCommandBits) {
    // Bits 20..24 and the selector fields are not part of the opcode.
    Gte a, b;
    for (Gte* g : {&a, &b}) {
        g->d(SXY0, xy(0, 0));
        g->d(SXY1, xy(10, 0));
        g->d(SXY2, xy(0, 10));
    }
    a.run(0x06);
    b.run(0x01F7E006u);
    EXPECT_EQ(a.d(MAC0), b.d(MAC0));
    EXPECT_EQ(a.d(MAC0), 100u);
}

namespace {

int s_hook_calls = 0;
uint32_t s_hook_command = 0;

// Replaces the rotation with twice the identity and the translation with (0, 0, 100).
int double_scale_hook(CPUState* cpu, uint32_t command_word) {
    ++s_hook_calls;
    s_hook_command = command_word;
    cpu->gte_ctrl[0] = 0x2000;
    cpu->gte_ctrl[1] = 0;
    cpu->gte_ctrl[2] = 0x2000;
    cpu->gte_ctrl[3] = 0;
    cpu->gte_ctrl[4] = 0x2000;
    cpu->gte_ctrl[5] = 0;
    cpu->gte_ctrl[6] = 0;
    cpu->gte_ctrl[7] = 100;
    return 1;
}

int observing_hook(CPUState*, uint32_t) {
    ++s_hook_calls;
    return 0;
}

struct HookGuard {
    explicit HookGuard(int (*hook)(CPUState*, uint32_t)) {
        s_hook_calls = 0;
        g_psx_projection_command = hook;
    }
    ~HookGuard() { g_psx_projection_command = nullptr; }
};

}  // namespace

TEST(GteDispatch, ProjectionHookReplacesMatrixForOneCommand) {
    HookGuard guard(double_scale_hook);
    Gte g;
    reset_projection_settings();
    g.diagonal(RT11RT12, 0x1000);
    g.triple(TRX, 5, 6, 7);
    g.c(H, 1000);
    g.vec(0, 10, 20, 30);
    uint32_t before[8];
    for (uint32_t r = 0; r < 8; ++r) before[r] = g.c(r);

    g.run(0x01 | kSf);
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(s_hook_command, 0x01 | kSf);
    EXPECT_EQ(g.d(MAC1), 20u);        // 2 x 10 + 0
    EXPECT_EQ(g.d(MAC3), 160u);       // 2 x 30 + 100
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(g.c(r), before[r]) << "control " << r;

    // Not called for other commands.
    g.run(0x12 | kSf);
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(g.d(MAC1), 15u);        // the CPU's own matrix and translation
}

TEST(GteDispatch, ProjectionHookReportingNoChangeKeepsItsWords) {
    HookGuard guard(observing_hook);
    Gte g;
    reset_projection_settings();
    g.diagonal(RT11RT12, 0x1000);
    g.vec(0, 1, 2, 3);
    g.run(0x30 | kSf);
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(g.c(RT11RT12), 0x1000u);
}

TEST(GteDispatch, WriteBackIsCanonical) {
    Gte g;
    g.cpu.gte_ctrl[H] = 0x00018000u;       // left non-canonical by some writer
    g.cpu.gte_data[VZ1] = 0x0001FFFFu;
    g.ir(0x7FFF, 0, 0x100);
    g.run(0x28);                            // SQR
    EXPECT_EQ(g.cpu.gte_ctrl[H], 0xFFFF8000u);
    EXPECT_EQ(g.cpu.gte_data[VZ1], 0xFFFFFFFFu);
    EXPECT_EQ(g.cpu.gte_data[IRGB], g.cpu.gte_data[ORGB]);
    EXPECT_EQ(g.cpu.gte_data[ORGB], (31u) | (0u << 5) | (31u << 10));
    EXPECT_EQ(g.cpu.gte_ctrl[FLAG], 0x81400000u);   // IR1 and IR3 saturated
}

TEST(GteDispatch, ExecuteMarksTheGteBusyForTheCommandLatency) {
    Gte g;
    const uint64_t now = psx_get_cycle_count();
    g.cpu.gte_ready = 0;
    gte_execute(&g.cpu, 0x0280030u);   // RTPT
    EXPECT_EQ(g.cpu.gte_ready, psx_get_cycle_count() + psx_gte_cmd_latency(0x30));
    EXPECT_GE(psx_get_cycle_count(), now);

    // The high-level form runs the command without touching the busy time.
    g.cpu.gte_ready = 12345;
    psx_hle_gte_execute(&g.cpu, 0x0280030u);
    EXPECT_EQ(g.cpu.gte_ready, 12345u);
}

TEST(GteDispatch, ReplaySandboxIsASingleFlag) {
    EXPECT_EQ(gte_replay_side_effects_end(), 0);
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_sandbox_active(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_sandbox_active(), 0);
    EXPECT_EQ(gte_replay_side_effects_end(), 0);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

// MVMVA and the projections take shortcuts that copy only the registers they use; with precise
// geometry marked active they go through the full working copy instead. Both give the same words.
TEST(GteDispatch, ShortcutsMatchTheFullWorkingCopy) {
    reset_projection_settings();
    auto setup = [](Gte& g) {
        g.matrix(RT11RT12, 0xF00, 0x100, -0x80, -0x100, 0xF00, 0x40, 0x80, -0x40, 0xF00);
        g.matrix(L11L12, 0x7FFF, -0x8000, 0x1234, 0, 0x800, -0x800, 0x10, 0x20, 0x30);
        g.matrix(LR1LR2, 0x1000, 0x2000, 0x3000, -0x1000, 0, 0x100, 0x7FFF, 0x7FFF, 0x7FFF);
        g.triple(TRX, 30, -20, 2000);
        g.triple(RBK, 0x7FFFFFFF, -5, 77);
        g.triple(RFC, static_cast<int32_t>(0x80000000u), 0x800, 0x12345);
        g.c(OFX, 160u << 16);
        g.c(OFY, 120u << 16);
        g.c(H, 300);
        g.c(DQA, static_cast<uint32_t>(-0x80));
        g.c(DQB, 0x1400000);
        g.vec(0, 100, -200, 300);
        g.vec(1, -0x8000, 0x7FFF, -150);
        g.vec(2, 700, 700, 900);
        g.ir(0x7FFF, -0x8000, 0x123);
        g.d(IR0, 0x800);
        g.d(RGBC, 0x30C08040u);
        g.d(SZ3, 55);
        g.d(SXY2, xy(5, 6));
    };
    std::vector<uint32_t> commands = {0x01 | kSf, 0x30 | kSf, 0x30 | kLm, 0x01};
    for (uint32_t mx = 0; mx < 4; ++mx)
        for (uint32_t v = 0; v < 4; ++v)
            for (uint32_t cv = 0; cv < 4; ++cv) {
                commands.push_back(mvmva(mx, v, cv, kSf));
                commands.push_back(mvmva(mx, v, cv, kLm));
            }
    for (uint32_t cw : commands) {
        Gte shortcut, full;
        setup(shortcut);
        setup(full);
        shortcut.run(cw);
        g_pgxp_active = 1;
        full.run(cw);
        g_pgxp_active = 0;
        for (uint32_t r = 0; r < 32; ++r) {
            EXPECT_EQ(shortcut.cpu.gte_data[r], full.cpu.gte_data[r]) << std::hex << cw << " data " << std::dec << r;
            EXPECT_EQ(shortcut.cpu.gte_ctrl[r], full.cpu.gte_ctrl[r]) << std::hex << cw << " ctrl " << std::dec << r;
        }
    }
}

// Runs `cw` on `shortcut` (every odd case through the charging entry point, which has its own road
// for the projections) and on `full` through the full working copy, and compares all 64 words.
// All 64 words of `road` and `full` after `cw`, case `i`.
static void expect_same_words(const Gte& road, const Gte& full, uint32_t cw, int i) {
    for (uint32_t r = 0; r < 32; ++r) {
        ASSERT_EQ(road.cpu.gte_data[r], full.cpu.gte_data[r]) << std::hex << cw << " data " << std::dec << r
                                                              << " case " << i;
        ASSERT_EQ(road.cpu.gte_ctrl[r], full.cpu.gte_ctrl[r]) << std::hex << cw << " ctrl " << std::dec << r
                                                              << " case " << i;
    }
}

static void expect_shortcut_as_full(Gte& shortcut, Gte& full, uint32_t cw, int i) {
    if (i & 1) gte_execute(&shortcut.cpu, cw);
    else shortcut.run(cw);
    g_pgxp_active = 1;
    full.run(cw);
    g_pgxp_active = 0;
    expect_same_words(shortcut, full, cw, i);
}

// A signed value of up to `bits` significant bits, the count itself drawn from `rng` first.
static int32_t signed_bits(std::mt19937& rng, int bits) {
    const int b = static_cast<int>(rng() % static_cast<uint32_t>(bits)) + 1;
    return static_cast<int32_t>(rng()) >> (32 - b);
}

// The same comparison over many random register sets: every magnitude from tiny to saturating,
// translations on both sides of the range where the per-addition overflow checks can be skipped.
TEST(GteDispatch, ShortcutsMatchTheFullWorkingCopyOnRandomRegisters) {
    reset_projection_settings();
    std::mt19937 rng(20261218);
    auto any = [&](int bits) { return signed_bits(rng, bits); };
    auto half = [&] { return static_cast<int16_t>(any(16)); };
    for (int i = 0; i < 4000; ++i) {
        const uint32_t kind = rng() % 3;
        uint32_t cw = kind == 0 ? 0x01u : kind == 1 ? 0x30u : mvmva(rng() & 3, rng() & 3, rng() & 3, 0);
        if (rng() & 1) cw |= kSf;
        if (rng() & 1) cw |= kLm;
        Gte shortcut, full;
        Gte* both[2] = {&shortcut, &full};
        const int tr_bits = (rng() & 3) == 0 ? 32 : 20;
        int16_t m[27];
        for (int16_t& e : m) e = half();
        int16_t v[9];
        for (int16_t& e : v) e = half();
        const int32_t tr[3] = {any(tr_bits), any(tr_bits), any(tr_bits)};
        const int32_t bk[3] = {any(32), any(32), any(32)};
        const int32_t fc[3] = {any(32), any(32), any(32)};
        const uint32_t ofx = static_cast<uint32_t>(any(32)), ofy = static_cast<uint32_t>(any(32));
        const uint32_t h = rng() & 0xFFFF, dqa = rng() & 0xFFFF, dqb = static_cast<uint32_t>(any(32));
        const uint32_t sz3 = rng() & 0xFFFF, sxy1 = rng(), sxy2 = rng(), rgbc = rng();
        const int16_t ir[4] = {half(), half(), half(), half()};
        for (Gte* g : both) {
            g->matrix(RT11RT12, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
            g->matrix(L11L12, m[9], m[10], m[11], m[12], m[13], m[14], m[15], m[16], m[17]);
            g->matrix(LR1LR2, m[18], m[19], m[20], m[21], m[22], m[23], m[24], m[25], m[26]);
            g->triple(TRX, tr[0], tr[1], tr[2]);
            g->triple(RBK, bk[0], bk[1], bk[2]);
            g->triple(RFC, fc[0], fc[1], fc[2]);
            g->c(OFX, ofx);
            g->c(OFY, ofy);
            g->c(H, h);
            g->c(DQA, dqa);
            g->c(DQB, dqb);
            g->vec(0, v[0], v[1], v[2]);
            g->vec(1, v[3], v[4], v[5]);
            g->vec(2, v[6], v[7], v[8]);
            g->ir(ir[1], ir[2], ir[3]);
            g->d(IR0, static_cast<uint32_t>(ir[0]));
            g->d(SZ3, sz3);
            g->d(SXY1, sxy1);
            g->d(SXY2, sxy2);
            g->d(RGBC, rgbc);
        }
        ASSERT_NO_FATAL_FAILURE(expect_shortcut_as_full(shortcut, full, cw, i));
    }
}

// NCLIP and the depth averages copy only the FIFOs and scales they read. Random FIFOs and scales of
// both signs, so that MAC0 overflows and OTZ saturates on both sides, give the same words as the
// full working copy.
TEST(GteDispatch, FifoCommandShortcutsMatchTheFullWorkingCopyOnRandomRegisters) {
    reset_projection_settings();
    std::mt19937 rng(20261228);
    const uint32_t commands[] = {0x06, 0x2D, 0x2E, 0x06 | kSf | kLm, 0x2E | kSf};
    for (int i = 0; i < 3000; ++i) {
        const uint32_t cw = commands[rng() % 5];
        Gte shortcut, full;
        const uint32_t sxy[3] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                                 static_cast<uint32_t>(rng())};
        // Small screen positions too, where the area neither overflows nor is zero by accident.
        const uint32_t small = rng() & 1 ? 0x03FF03FFu : 0xFFFFFFFFu;
        uint32_t sz[4];
        for (uint32_t& z : sz) z = (rng() & 3) == 0 ? rng() & 0xFF : rng() & 0xFFFF;
        const uint32_t zsf3 = rng(), zsf4 = rng(), h = rng() & 0xFFFF, otz = rng() & 0xFFFF, flag = rng();
        for (Gte* g : {&shortcut, &full}) {
            for (int k = 0; k < 3; ++k) g->d(SXY0 + k, sxy[k] & small);
            for (int k = 0; k < 4; ++k) g->d(SZ0 + k, sz[k]);
            g->c(ZSF3, zsf3);
            g->c(ZSF4, zsf4);
            g->c(H, h);
            g->d(OTZ, otz);
            g->c(FLAG, flag);
        }
        ASSERT_NO_FATAL_FAILURE(expect_shortcut_as_full(shortcut, full, cw, i));
    }
}

// The averages and the area against arithmetic written from the rules: MAC0 = ZSF x sum of the
// depths, OTZ = MAC0 >> 12 clamped to 0..0xFFFF; NCLIP's MAC0 is the cross product of the edges.
TEST(GteDispatch, FifoCommandResultsFollowTheRules) {
    struct Case {
        uint32_t cw;
        uint32_t sz0, sz1, sz2, sz3;
        int16_t zsf;
        int64_t mac0;
        uint32_t otz, flag;
    };
    const Case cases[] = {
        {0x2D, 9, 100, 200, 300, 0x555, 0x555ll * 600, (0x555 * 600) >> 12, 0},
        {0x2E, 10, 100, 200, 300, 0x400, 0x400ll * 610, (0x400 * 610) >> 12, 0},
        {0x2E, 1, 1, 1, 1, -1, -4, 0, 0x80040000u},                                        // OTZ below 0
        {0x2D, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0x7FFFll * 3 * 0xFFFF, 0xFFFF, 0x80050000u},  // MAC0 and OTZ over
        {0x2E, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, -0x8000, -0x8000ll * 4 * 0xFFFF, 0, 0x80048000u},  // MAC0 under
    };
    for (const Case& k : cases) {
        Gte g;
        g.d(SZ0, k.sz0);
        g.d(SZ1, k.sz1);
        g.d(SZ2, k.sz2);
        g.d(SZ3, k.sz3);
        g.c(k.cw == 0x2D ? ZSF3 : ZSF4, static_cast<uint16_t>(k.zsf));
        gte_execute(&g.cpu, k.cw);
        EXPECT_EQ(g.d(MAC0), static_cast<uint32_t>(k.mac0)) << std::hex << k.cw;
        EXPECT_EQ(g.d(OTZ), k.otz) << std::hex << k.cw;
        EXPECT_EQ(g.c(FLAG), k.flag) << std::hex << k.cw;
    }
    Gte g;
    g.d(SXY0, xy(0, 0));
    g.d(SXY1, xy(100, 0));
    g.d(SXY2, xy(0, -50));
    gte_execute(&g.cpu, 0x06);
    // (x1 - x0)(y2 - y0) - (x2 - x0)(y1 - y0)
    EXPECT_EQ(static_cast<int32_t>(g.d(MAC0)), 100 * -50 - 0 * 0);
    EXPECT_EQ(g.c(FLAG), 0u);
}

// The lighting, colour, depth-cue, interpolation and vector commands leave the screen and depth FIFOs
// out of their working copy. With every register random (written as a program writes them) each
// gives the same 64 words as the full working copy, the FIFOs and OTZ untouched.
TEST(GteDispatch, ColourCommandShortcutsMatchTheFullWorkingCopyOnRandomRegisters) {
    reset_projection_settings();
    std::mt19937 rng(1228);
    const uint32_t ops[] = {0x0C, 0x10, 0x11, 0x13, 0x14, 0x16, 0x1B, 0x1C, 0x1E, 0x20, 0x28, 0x29, 0x2A, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < 4000; ++i) {
        uint32_t cw = ops[rng() % 16];
        if (rng() & 1) cw |= kSf;
        if (rng() & 1) cw |= kLm;
        uint32_t data[32], ctrl[32];
        for (uint32_t r = 0; r < 32; ++r) {
            // Narrow values half of the time, so that results also land inside the clamps.
            const uint32_t narrow = rng() & 1 ? 0x0FFF0FFFu : 0xFFFFFFFFu;
            data[r] = static_cast<uint32_t>(rng()) & narrow;
            ctrl[r] = static_cast<uint32_t>(rng()) & narrow;
        }
        Gte shortcut, full;
        for (Gte* g : {&shortcut, &full}) {
            for (uint32_t r = 0; r < 32; ++r) {
                if (r != 15 && r != 28 && r != 29) g->d(r, data[r]);   // FIFO push and IRGB would undo others
                g->c(r, ctrl[r]);
            }
        }
        ASSERT_NO_FATAL_FAILURE(expect_shortcut_as_full(shortcut, full, cw, i));
    }
}

// The projection's charge is taken in place on its common road; in every clock state it must leave
// the count, the batch, the busy time and the scale remainder as the out-of-line charge does.
TEST(GteDispatch, CommandChargeMatchesTheOutOfLineCharge) {
    struct Case {
        const char* name;
        uint32_t batch;           // charged, not yet applied
        uint32_t ready_ahead;     // cycles the previous command still runs (0: ended)
        uint32_t service_ahead;   // cycles to the next device service (0: due at the next check)
        bool in_service, local_acc;
        uint32_t recip;
    };
    const Case cases[] = {
        {"idle", 0, 0, 100000, false, false, 0x10000},
        {"busy", 0, 9, 100000, false, false, 0x10000},
        {"batch pending, busy", 7, 20, 100000, false, false, 0x10000},
        {"batch pending, ended", 7, 3, 100000, false, false, 0x10000},
        {"wait reaches the service", 0, 9, 12, false, false, 0x10000},
        {"wait ends at the service", 0, 9, 14, false, false, 0x10000},
        {"wait ends short of the service", 0, 9, 15, false, false, 0x10000},
        {"batch reaches the service", 30, 0, 12, false, false, 0x10000},
        {"service due", 0, 9, 0, false, false, 0x10000},
        {"inside the service", 5, 9, 3, true, false, 0x10000},
        {"local accumulator", 5, 9, 100000, false, true, 0x10000},
        {"scaled clock", 5, 9, 100000, false, false, 0x8000},
    };
    static const PsxDeviceTable kNoDevices{};
    constexpr uint64_t kNow = 5000;
    constexpr uint32_t kCommands[] = {0x0180001u, mvmva(1, 3, 3, kSf)};   // RTPS, MVMVA: each its own road
    struct After {
        uint64_t count, ready, service;
        uint32_t batch, frac, acc;
    };
    for (const uint32_t command : kCommands) {
        for (const Case& c : cases) {
            After after[2];
            for (int road = 0; road < 2; ++road) {
                Gte g;
                psx_devices_set_table(&kNoDevices);
                psx_cycles_reset_for_boot();
                psx_cycle_count = kNow;
                psx_next_service_cycle = c.service_ahead ? kNow + c.service_ahead : 0;
                g_psx_cyc_batch = c.batch;
                g_psx_cyc_batch_limit = c.batch ? 64 : 0;
                uint32_t acc = 3;
                g_psx_cyc_local_acc = c.local_acc ? &acc : nullptr;
                psx_in_device_service = c.in_service;
                psx_modes_live_changed();
                g_psx_gcs_recip_q16 = c.recip;
                g_psx_gcs_frac = 0x8000;
                g.cpu.gte_ready = kNow + c.ready_ahead;
                if (road == 0) psx_gte_set(&g.cpu, psx_gte_cmd_latency(command));
                else gte_execute(&g.cpu, command);
                after[road] = {psx_cycle_count, g.cpu.gte_ready, psx_next_service_cycle, g_psx_cyc_batch, g_psx_gcs_frac, acc};
                g_psx_cyc_local_acc = nullptr;
                psx_in_device_service = 0;
                psx_modes_live_changed();
                g_psx_gcs_recip_q16 = 0x10000;
                g_psx_gcs_frac = 0;
                psx_devices_set_table(nullptr);
            }
            EXPECT_EQ(after[1].count, after[0].count) << c.name << std::hex << ' ' << command;
            EXPECT_EQ(after[1].ready, after[0].ready) << c.name << std::hex << ' ' << command;
            EXPECT_EQ(after[1].service, after[0].service) << c.name << std::hex << ' ' << command;
            EXPECT_EQ(after[1].batch, after[0].batch) << c.name << std::hex << ' ' << command;
            EXPECT_EQ(after[1].frac, after[0].frac) << c.name << std::hex << ' ' << command;
            EXPECT_EQ(after[1].acc, after[0].acc) << c.name << std::hex << ' ' << command;
            if (c.ready_ahead > 3 && c.service_ahead == 100000 && !c.local_acc && c.recip == 0x10000) {
                EXPECT_EQ(after[1].count, kNow + c.batch + (c.ready_ahead > c.batch ? c.ready_ahead - c.batch + 5 : 0))
                    << c.name << std::hex << ' ' << command;
            }
        }
    }
}

// The unchecked sums are taken only for translations within -2^30 .. 2^30 - 1 on every axis; just
// inside and just outside that range, on each axis alone, both roads give the general body's words.
TEST(GteDispatch, ShortcutsMatchTheFullWorkingCopyAtTheTranslationBounds) {
    reset_projection_settings();
    const int32_t bounds[] = {(1 << 30) - 1, 1 << 30, -(1 << 30), -(1 << 30) - 1};
    const uint32_t commands[] = {0x01 | kSf, 0x30 | kSf, 0x01 | kLm, mvmva(0, 0, 0, kSf), mvmva(0, 1, 0, 0),
                                 mvmva(2, 0, 1, kSf | kLm)};   // the last with BK as its translation
    int i = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int32_t t : bounds)
            for (uint32_t cw : commands) {
                Gte shortcut, full;
                for (Gte* g : {&shortcut, &full}) {
                    g->matrix(RT11RT12, 0x7FFF, -0x8000, 0x7FFF, -0x8000, 0x7FFF, -0x8000, 0x7FFF, 0x7FFF, 0x7FFF);
                    int32_t tr[3] = {100, -100, 3000};
                    tr[axis] = t;
                    g->triple(TRX, tr[0], tr[1], tr[2]);
                    g->triple(RBK, tr[0], tr[1], tr[2]);
                    g->c(H, 300);
                    g->vec(0, 0x7FFF, -0x8000, 0x7FFF);
                    g->vec(1, -0x8000, -0x8000, -0x8000);
                    g->vec(2, 1, 2, 3);
                }
                // Both entry points: the charging one has the projections' own road.
                for (int k = 0; k < 2; ++k) {
                    Gte a = shortcut, b = full;
                    expect_shortcut_as_full(a, b, cw, i + k);
                }
                ++i;
            }
}

namespace {

// MVMVA as the published rules give it, written apart from the GTE's bodies: each row's sum starts at
// the translation x 0x1000, each product is added with the 44-bit test (the sum wraps), MAC is the sum
// shifted by sf x 12, IR is MAC clamped to -0x8000 (0 with lm)..0x7FFF, ORGB packs IR / 0x80 clamped to
// 0..0x1F, and FLAG's bit 31 follows bits 30..23 and 18..13. The far-colour form is left out.
struct MvmvaExpected {
    int32_t mac[3], ir[3];
    uint32_t orgb, flag;
};

MvmvaExpected mvmva_by_the_rules(const CPUState& cpu, uint32_t cw) {
    const uint32_t* d = cpu.gte_data;
    const uint32_t* c = cpu.gte_ctrl;
    auto s16 = [](uint32_t w, int high) { return static_cast<int64_t>(static_cast<int16_t>(high ? w >> 16 : w)); };
    const uint32_t mx = (cw >> 17) & 3, vs = (cw >> 15) & 3, cv = (cw >> 13) & 3;
    const int shift = (cw >> 19) & 1 ? 12 : 0;
    const bool lm = (cw >> 10) & 1;
    int64_t m[9];
    if (mx == 3) {
        const int64_t r = static_cast<int64_t>(d[6] & 0xFF) * 16;
        const int64_t m_rows[9] = {-r, r, s16(d[8], 0), s16(c[1], 0), s16(c[1], 0), s16(c[1], 0),
                                   s16(c[2], 0), s16(c[2], 0), s16(c[2], 0)};
        std::copy(m_rows, m_rows + 9, m);
    } else {
        for (int k = 0; k < 9; ++k) m[k] = s16(c[8 * mx + k / 2], k & 1);
    }
    int64_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = vs == 3 ? s16(d[9 + k], 0) : s16(d[2 * vs + k / 2], k & 1);
    int64_t t[3] = {0, 0, 0};
    if (cv != 3)
        for (int k = 0; k < 3; ++k) t[k] = static_cast<int32_t>(c[(cv == 0 ? 5 : 13) + k]);
    MvmvaExpected e{};
    for (int row = 0; row < 3; ++row) {
        int64_t sum = t[row] * 0x1000;
        for (int k = 0; k < 3; ++k) {
            sum += m[3 * row + k] * v[k];
            if (sum >= (1ll << 43)) e.flag |= 1u << (30 - row);
            if (sum < -(1ll << 43)) e.flag |= 1u << (27 - row);
            sum = static_cast<int64_t>(static_cast<uint64_t>(sum) << 20) >> 20;
        }
        e.mac[row] = static_cast<int32_t>(sum >> shift);
        const int32_t lo = lm ? 0 : -0x8000;
        e.ir[row] = std::clamp(e.mac[row], lo, 0x7FFF);
        if (e.ir[row] != e.mac[row]) e.flag |= 1u << (24 - row);
    }
    for (int row = 0; row < 3; ++row) e.orgb |= static_cast<uint32_t>(std::clamp(e.ir[row] / 0x80, 0, 0x1F)) << (5 * row);
    if (e.flag & 0x7F87E000u) e.flag |= 0x80000000u;
    return e;
}

}  // namespace

// Each form of MVMVA (matrix, vector, translation, sf, lm) has a road of its own on the charging entry.
// Over random registers of every magnitude, saturating ones and translations past the unchecked sums'
// range among them, every form gives the general body's 64 words, and every form but far colour the
// results of the rules.
TEST(GteDispatch, EveryMvmvaFormMatchesTheGeneralBodyAndTheRules) {
    reset_projection_settings();
    std::mt19937 rng(20261230);
    auto any = [&](int bits) { return signed_bits(rng, bits); };
    int i = 0;
    for (uint32_t form = 0; form < 256; ++form) {
        const uint32_t cw = mvmva((form >> 5) & 3, (form >> 3) & 3, (form >> 1) & 3, (form & 0x80 ? kSf : 0) |
                                  (form & 1 ? kLm : 0));
        for (int k = 0; k < 24; ++k, ++i) {
            Gte road, full;
            const int tr_bits = (rng() & 3) == 0 ? 32 : 21;
            uint32_t ctrl[31], data[32];
            for (uint32_t& w : ctrl) w = rng();
            for (uint32_t& w : data) w = rng();
            for (uint32_t r = TRX; r <= TRZ; ++r) ctrl[r] = static_cast<uint32_t>(any(tr_bits));
            for (uint32_t r = RBK; r <= BBK; ++r) ctrl[r] = static_cast<uint32_t>(any(tr_bits));
            // Small matrices and vectors too, whose results stay inside IR's range.
            if (rng() & 1)
                for (uint32_t r = 0; r < 21; ++r) ctrl[r] = r % 8 < 5 ? ctrl[r] & 0x00FF00FFu : ctrl[r];
            if (rng() & 1)
                for (uint32_t r = 0; r < 12; ++r) data[r] &= 0x00FF00FFu;
            for (Gte* g : {&road, &full}) {
                for (uint32_t r = 0; r < 31; ++r) g->c(r, ctrl[r]);
                for (uint32_t r = 0; r < 32; ++r)
                    if (r != LZCR && r != ORGB) g->d(r, data[r]);
            }
            const MvmvaExpected e = mvmva_by_the_rules(road.cpu, cw);
            gte_execute(&road.cpu, cw);
            g_pgxp_active = 1;
            full.run(cw);
            g_pgxp_active = 0;
            ASSERT_NO_FATAL_FAILURE(expect_same_words(road, full, cw, i));
            if (((cw >> 13) & 3) == 2) continue;
            for (int row = 0; row < 3; ++row) {
                ASSERT_EQ(static_cast<int32_t>(road.d(MAC1 + row)), e.mac[row]) << std::hex << cw << " case " << i;
                ASSERT_EQ(static_cast<int32_t>(road.d(IR1 + row)), e.ir[row]) << std::hex << cw << " case " << i;
            }
            ASSERT_EQ(road.d(ORGB), e.orgb) << std::hex << cw << " case " << i;
            ASSERT_EQ(road.c(FLAG), e.flag) << std::hex << cw << " case " << i;
        }
    }
}
