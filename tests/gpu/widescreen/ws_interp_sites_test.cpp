// Listed culling sites run interpreted: an SLTI screen-edge test and a BLTZ left-edge test give
// the guest's results at 4:3 and the widened ones in squash mode, through the dispatcher and a span.
#include "../../runtime_code/machine_fixture.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/sites/sites.h"
#include "runtime_code/interpreter/sites.h"

namespace {

using namespace rc_test;

constexpr uint32_t V0 = 2, V1 = 3, A0 = 4, A1 = 5, T0 = 8, RA = 31;
constexpr uint32_t kBase = 0x80100000u;
constexpr uint32_t kSlti = kBase + 0x20, kBltz = kBase + 0x24;

constexpr uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0A, rs, rt, uint32_t(imm)); }
constexpr uint32_t bltz(uint32_t rs, int32_t off) { return i_type(1, rs, 0, uint32_t(off)); }

class WsInterpSites : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        gpu_init();
        gpu_write_gp1(0x08000001u);  // 320 wide
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_margin_override(-1);
        // Eight plain instructions lead into the sites so that a quick run reaches them.
        code(kBase, {addiu(T0, 0, 1), addiu(T0, T0, 1), addiu(T0, T0, 1), addiu(T0, T0, 1), addiu(T0, T0, 1),
                     addiu(T0, T0, 1), addiu(T0, T0, 1), addiu(T0, T0, 1),
                     slti(V0, A0, 320),  // on screen when x < 320
                     bltz(A1, 2),        // culled when x < 0: skips the keep below
                     kNop, ori(V1, 0, 1), jr(RA), kNop});
    }
    void TearDown() override {
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        Machine::TearDown();
    }
    static void list_sites() {
        const uint32_t slti_site = kSlti, bltz_site = kBltz;
        gpu_ws_set_explicit_cull_sites(nullptr, 0, &slti_site, 1, nullptr, 0);
        gpu_ws_set_branch_cull_sites(&bltz_site, 1, nullptr, 0, nullptr, 0);
    }
    void run(bool span, int32_t x, int32_t left) {
        cpu.gpr[A0] = uint32_t(x);
        cpu.gpr[A1] = uint32_t(left);
        cpu.gpr[V0] = cpu.gpr[V1] = 77;
        cpu.gpr[RA] = kBase + 0x100;
        code(kBase + 0x100, {kNop});
        if (span) {
            ASSERT_EQ(dirty_ram_run_span(&cpu, kBase, kBase + 0x30, 1000), 1);
        } else {
            ASSERT_EQ(dirty_ram_dispatch(&cpu, kBase, kBase + 0x30), 1);
        }
        EXPECT_EQ(cpu.gpr[T0], 8u);
    }
};

TEST_F(WsInterpSites, SitesWidenOnlyWhileThereIsAMargin) {
    const struct {
        int num, den, mode;
        bool listed;
        int32_t x, left;
        uint32_t on_screen, kept;
    } cases[] = {
        {4, 3, 0, false, 340, -20, 0, 77},   // the guest's own culling
        {16, 9, 1, false, 340, -20, 0, 77},  // squash without sites: unchanged
        {4, 3, 0, true, 340, -20, 0, 77},    // listed but 4:3: margin 0
        {16, 9, 1, true, 340, -20, 1, 1},    // margin 53: x < 373 and only x < -53 is culled
        {16, 9, 1, true, 373, -54, 0, 77},   // just past both widened edges
        {16, 9, 1, true, 372, -53, 1, 1},
    };
    for (bool span : {false, true}) {
        for (const auto& c : cases) {
            gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
            gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
            if (c.listed) list_sites();
            gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
            run(span, c.x, c.left);
            EXPECT_EQ(cpu.gpr[V0], c.on_screen) << (span ? "span " : "dispatch ") << c.num << ":" << c.den << " x " << c.x;
            EXPECT_EQ(cpu.gpr[V1], c.kept) << (span ? "span " : "dispatch ") << c.num << ":" << c.den << " left " << c.left;
        }
    }
}

TEST_F(WsInterpSites, NoListedSiteLeavesTheInterpreterHookEmpty) {
    list_sites();
    EXPECT_NE(g_interp_site_bits, nullptr);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_NE(g_interp_site_bits, nullptr) << "the BLTZ is still listed";
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(g_interp_site_bits, nullptr);
    EXPECT_EQ(g_interp_site_rewrite, nullptr);
}

TEST_F(WsInterpSites, DrawDistanceClampCapsItsRegisterBeforeTheInstruction) {
    const PsxDrawDistanceClampSite site{kSlti, slti(V0, A0, 320), A0, 100};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1);
    for (bool span : {false, true}) {
        psx_mod_set_draw_distance_clamp(0);
        run(span, 340, 5);
        EXPECT_EQ(cpu.gpr[A0], 340u) << "switched off";
        EXPECT_EQ(cpu.gpr[V0], 0u);
        psx_mod_set_draw_distance_clamp(1);
        run(span, 340, 5);
        EXPECT_EQ(cpu.gpr[A0], 100u);
        EXPECT_EQ(cpu.gpr[V0], 1u);
        run(span, -400, 5);
        EXPECT_EQ(int32_t(cpu.gpr[A0]), -400) << "only larger values are capped";
    }
    // A record whose expected word differs is not applied.
    const PsxDrawDistanceClampSite other{kSlti, slti(V0, A0, 321), A0, 100};
    psx_draw_distance_set_clamp_sites(&other, 1);
    run(false, 340, 5);
    EXPECT_EQ(cpu.gpr[A0], 340u);
    psx_mod_set_draw_distance_clamp(0);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
}

// The value kinds: constant bounds loaded by ADDIU, ORI and LUI, a negated subtraction, and loads
// whose value is widened once it is in the register (x clipping, the clip edge, a plane normal).
TEST_F(WsInterpSites, BoundsNegsubAndLoadSitesGiveTheWidenedValues) {
    constexpr uint32_t T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13, T6 = 14, T7 = 15, A2 = 6;
    constexpr uint32_t kCode = kBase + 0x400, kData = kBase + 0x600;
    const uint32_t words[] = {addiu(T1, 0, -160),
                              ori(T2, 0, 160),
                              lui(T3, 0x0140),
                              r_type(A0, A1, T4, 0, 0x23),  // SUBU t4, a0, a1
                              lw(T5, A2, 0),
                              i_type(0x21, A2, T6, 4),  // LH t6, 4(a2)
                              lw(T7, A2, 8),
                              jr(RA),
                              kNop};
    code(kCode, {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8]});
    code(kData, {12345u, 0u, 3000u});
    const uint32_t bound_sites[] = {kCode, kCode + 4, kCode + 8};
    gpu_ws_set_signed_x_bound_sites(bound_sites, words, 3);
    const uint32_t negsub = kCode + 12, xclip = kCode + 16, edge = kCode + 20, plane = kCode + 24;
    gpu_ws_set_negsub_cull_sites(&negsub, 1);
    gpu_ws_set_xclip_load_sites(&xclip, 1);
    gpu_ws_set_clip_edge_x_load_sites(&edge, 1, 320);
    gpu_ws_set_plane_nx_sites(&plane, 1);
    const struct {
        int num, den, mode;
        int32_t t1, t2, t3, t4, t5, t6, t7;
    } cases[] = {
        {4, 3, 0, -160, 160, 0x01400000, 900, 12345, 0, 3000},
        // margin 53: 160 + 53; (320 + 106) / 320 of 320 << 16; -100 - 53; clipping off; 0 -> -53;
        // 3000 * 4 * 9 / (3 * 16).
        {16, 9, 1, -213, 213, 426 << 16, -153, 2147483647, -53, 2250},
    };
    for (bool span : {false, true}) {
        for (const auto& c : cases) {
            gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
            for (uint32_t r : {T1, T2, T3, T4, T5, T6, T7}) cpu.gpr[r] = 77;
            cpu.gpr[A0] = 1000;
            cpu.gpr[A1] = 100;
            cpu.gpr[A2] = kData;
            cpu.gpr[RA] = kBase + 0x100;
            code(kBase + 0x100, {kNop});
            if (span)
                ASSERT_EQ(dirty_ram_run_span(&cpu, kCode, kCode + 0x1C, 1000), 1);
            else
                ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 0x1C), 1);
            const char* how = span ? "span" : "dispatch";
            EXPECT_EQ(int32_t(cpu.gpr[T1]), c.t1) << how << " addiu bound, mode " << c.mode;
            EXPECT_EQ(int32_t(cpu.gpr[T2]), c.t2) << how << " ori bound, mode " << c.mode;
            EXPECT_EQ(int32_t(cpu.gpr[T3]), c.t3) << how << " lui bound, mode " << c.mode;
            EXPECT_EQ(int32_t(cpu.gpr[T4]), c.t4) << how << " negsub, mode " << c.mode;
            EXPECT_EQ(int32_t(cpu.gpr[T5]), c.t5) << how << " xclip load, mode " << c.mode;
            EXPECT_EQ(int32_t(cpu.gpr[T6]), c.t6) << how << " clip edge load, mode " << c.mode;
            EXPECT_EQ(int32_t(cpu.gpr[T7]), c.t7) << how << " plane nx load, mode " << c.mode;
        }
    }
    // A bound site whose word differs from the expected one stays the guest's.
    const uint32_t other = addiu(T1, 0, -161);
    gpu_ws_set_signed_x_bound_sites(bound_sites, &other, 1);
    cpu.gpr[RA] = kBase + 0x100;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 0x1C), 1);
    EXPECT_EQ(int32_t(cpu.gpr[T1]), -160);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_negsub_cull_sites(nullptr, 0);
    gpu_ws_set_xclip_load_sites(nullptr, 0);
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 320);
    gpu_ws_set_plane_nx_sites(nullptr, 0);
}

// No listed site: a function that compares against the screen height and width has its BLTZ left
// edge and its width compare found from the code around them, and found again once that code changes.
TEST_F(WsInterpSites, UnlistedScreenCullsAreDetectedFromTheirFunction) {
    constexpr uint32_t T1 = 9, A2 = 6;
    constexpr uint32_t kFn = kBase + 0x400;
    const uint32_t height_test = slti(T1, A2, 224), right_slti = slti(V0, A0, 320);
    const uint32_t right_sltiu = i_type(0x0B, A0, V0, 320);
    auto function = [&](uint32_t height, uint32_t right) {
        code(kFn, {height,
                   bltz(A1, 2),  // culled past the left edge: skips the keep
                   right,        // delay slot: on screen when x < 320
                   ori(V1, 0, 1),
                   jr(RA), kNop});  // the run ends here, where the BLTZ goes
    };
    const struct {
        const char* what;
        int auto_cull, num, den, mode;
        bool height, sltiu;
        int32_t x, left;
        uint32_t on_screen, kept;
    } cases[] = {
        {"automatic detection off", 0, 16, 9, 1, true, false, 340, -20, 0, 77},
        {"4:3: no margin", 1, 4, 3, 0, true, false, 340, -20, 0, 77},
        {"squash: widened by 53", 1, 16, 9, 1, true, false, 340, -20, 1, 1},
        {"squash: past the widened edges", 1, 16, 9, 1, true, false, 373, -54, 0, 77},
        {"no height compare: not a screen cull", 1, 16, 9, 1, false, false, 340, -20, 0, 77},
        {"SLTIU against the width", 1, 16, 9, 1, true, true, -20, 5, 1, 1},
        {"SLTIU at 4:3", 1, 4, 3, 0, true, true, -20, 5, 0, 1},
    };
    for (bool span : {false, true}) {
        for (const auto& c : cases) {
            // Each case writes its function again: a new code generation, so the cached scan is redone.
            function(c.height ? height_test : kNop, c.sltiu ? right_sltiu : right_slti);
            gpu_ws_set_auto_hooks(c.auto_cull, 0);
            gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
            cpu.gpr[A0] = uint32_t(c.x);
            cpu.gpr[A1] = uint32_t(c.left);
            cpu.gpr[V0] = cpu.gpr[V1] = 77;
            cpu.gpr[RA] = kBase + 0x100;
            code(kBase + 0x100, {kNop});
            if (span)
                ASSERT_EQ(dirty_ram_run_span(&cpu, kFn, kFn + 0x10, 1000), 1);
            else
                ASSERT_EQ(dirty_ram_dispatch(&cpu, kFn, kFn + 0x10), 1);
            const char* how = span ? "span: " : "dispatch: ";
            EXPECT_EQ(cpu.gpr[V0], c.on_screen) << how << c.what;
            EXPECT_EQ(cpu.gpr[V1], c.kept) << how << c.what;
        }
    }
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(g_interp_site_bits, nullptr) << "nothing listed and detection off: the hook is empty again";
    EXPECT_EQ(g_interp_site_ops, 0u);
}

}  // namespace
