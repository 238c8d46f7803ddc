// Listed culling sites run interpreted: an SLTI screen-edge test and a BLTZ left-edge test give
// the guest's results at 4:3 and the widened ones in squash mode, through the dispatcher and a span.
#include "../../runtime_code/machine_fixture.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_sites.h"
#include "runtime_code/interp_sites.h"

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

}  // namespace
