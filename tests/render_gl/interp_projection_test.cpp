// Projection capture and replay through the GTE hook on a CPU state of the test's own: pairing by
// lowest cost, the replay weight's clamp, the 1.2 rad turn limit, and what a render pass, a replay
// outside one and a session reset allow.
#include <gtest/gtest.h>

#include <cmath>

#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "gte/gte_hooks.h"
#include "render_gl/passes/interp_projection.h"

namespace {

constexpr uint32_t kRtps = 0x00080001u;

struct Pose {
    double angle;  // about Z, radians
    int32_t tx, ty, tz;
};

// The GTE control registers as the console packs them: RT11|RT12, RT13|RT21, RT22|RT23, RT31|RT32, RT33.
void load_pose(CPUState& cpu, const Pose& p) {
    const int c = (int)std::lround(4096 * std::cos(p.angle)), s = (int)std::lround(4096 * std::sin(p.angle));
    const int16_t m[9] = {(int16_t)c, (int16_t)-s, 0, (int16_t)s, (int16_t)c, 0, 0, 0, 4096};
    for (int i = 0; i < 4; ++i) cpu.gte_ctrl[i] = (uint16_t)m[2 * i] | (uint32_t)(uint16_t)m[2 * i + 1] << 16;
    cpu.gte_ctrl[4] = 4096;
    cpu.gte_ctrl[5] = (uint32_t)p.tx;
    cpu.gte_ctrl[6] = (uint32_t)p.ty;
    cpu.gte_ctrl[7] = (uint32_t)p.tz;
}

class Projection : public ::testing::Test {
protected:
    CPUState cpu{};
    PSXProjectionHistory* h = nullptr;
    void SetUp() override {
        g_psx_render_pass_active = 0;
        h = psx_projection_create(16);
        ASSERT_NE(h, nullptr);
        cpu.gpr[31] = 0x80012340u;
        cpu.gte_data[0] = 0x00200010u;  // VXY0
        cpu.gte_data[1] = 0xFFFF0100u;  // VZ0: only the low half counts
    }
    void TearDown() override {
        g_psx_render_pass_active = 0;
        psx_projection_destroy(h);
        EXPECT_EQ(g_psx_projection_command, nullptr);
    }
    // One real frame with one projection at the pose.
    PSXProjectionStats capture(const Pose& p, uint32_t distance = 1) {
        psx_projection_capture_begin(h);
        EXPECT_NE(g_psx_projection_command, nullptr);
        load_pose(cpu, p);
        EXPECT_EQ(g_psx_projection_command(&cpu, kRtps), 0) << "capture never replaces";
        psx_projection_capture_end(h, distance, 4096.0);
        PSXProjectionStats st{};
        psx_projection_stats(h, &st);
        return st;
    }
    // Replays the projection made at `now` inside a render pass; the transform the GTE would use.
    int replay(const Pose& now, uint32_t weight) {
        g_psx_render_pass_active = 1;
        psx_projection_replay_begin(h, weight);
        load_pose(cpu, now);
        const int r = g_psx_projection_command ? g_psx_projection_command(&cpu, kRtps) : -1;
        psx_projection_replay_end(h);
        g_psx_render_pass_active = 0;
        return r;
    }
    int16_t rt(int i) const { return (int16_t)(cpu.gte_ctrl[i / 2] >> (16 * (i & 1))); }
};

TEST_F(Projection, APairedCallReplaysTheBlendedTransform) {
    capture({0.0, 0, 0, 1000});
    const PSXProjectionStats st = capture({0.5, 100, 0, 1000});
    EXPECT_EQ(st.records, 1u);
    EXPECT_EQ(st.paired, 1u);
    EXPECT_EQ(st.moving, 1u);
    struct Case {
        uint32_t weight;
        double angle;
        int32_t tx;
    };
    for (const Case& c : {Case{32768, 0.25, 50}, Case{0, 0.0, 0}, Case{70000, 0.5, 100}, Case{65536, 0.5, 100}}) {
        ASSERT_EQ(replay({0.5, 100, 0, 1000}, c.weight), 1) << c.weight;
        EXPECT_NEAR(rt(0), 4096 * std::cos(c.angle), 1.0) << c.weight;
        EXPECT_NEAR(rt(3), 4096 * std::sin(c.angle), 1.0) << c.weight;
        EXPECT_EQ((int32_t)cpu.gte_ctrl[5], c.tx) << c.weight;
        EXPECT_EQ(cpu.gte_ctrl[7], 1000u);
    }
    PSXProjectionStats after{};
    psx_projection_stats(h, &after);
    EXPECT_EQ(after.replaced, 1u) << "counted per replay";
    // A call with another transform than the recorded one is not the same call.
    EXPECT_EQ(replay({0.4, 100, 0, 1000}, 32768), 0);
}

TEST_F(Projection, ATurnOverTheLimitIsRejectedAndDrawnUnchanged) {
    capture({0.0, 0, 0, 1000});
    const PSXProjectionStats st = capture({1.3, 0, 0, 1000});
    EXPECT_EQ(st.paired, 0u);
    EXPECT_EQ(st.rejected, 1u);
    EXPECT_EQ(replay({1.3, 0, 0, 1000}, 32768), 0);
    EXPECT_NEAR(rt(3), 4096 * std::sin(1.3), 1.0);
    // Too far apart in frames, or moved further than the distance allows: unmatched or rejected.
    EXPECT_EQ(capture({1.3, 0, 0, 1000}, 9).unmatched, 1u);
    EXPECT_EQ(capture({1.3, 9000, 0, 1000}, 2).rejected, 1u);
}

TEST_F(Projection, TwoEqualCallsPairWithDistinctRecordsByLowestCost) {
    auto frame = [&](double a0, double a1) {
        psx_projection_capture_begin(h);
        load_pose(cpu, {a0, 0, 0, 1000});
        g_psx_projection_command(&cpu, kRtps);
        load_pose(cpu, {a1, 0, 0, 1000});
        g_psx_projection_command(&cpu, kRtps);
        psx_projection_capture_end(h, 1, 4096.0);
    };
    frame(0.0, 0.6);
    frame(0.65, 0.05);  // the first call now matches the old second and the second the old first
    PSXProjectionStats st{};
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.paired, 2u);
    ASSERT_EQ(replay({0.05, 0, 0, 1000}, 0), 1);
    EXPECT_NEAR(rt(3), 4096 * std::sin(0.0), 1.0) << "paired with 0.0, not with 0.6";
}

TEST_F(Projection, RenderPassesAndResetsGateCaptureAndReplay) {
    capture({0.0, 0, 0, 1000});
    capture({0.2, 0, 0, 1000});
    // A replay outside a render pass is refused: no hook.
    psx_projection_replay_begin(h, 32768);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    // A capture inside a render pass is ignored.
    g_psx_render_pass_active = 1;
    psx_projection_capture_begin(h);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    g_psx_render_pass_active = 0;
    // A hook left installed by a replay detaches itself once the pass is over.
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(h, 32768);
    g_psx_render_pass_active = 0;
    load_pose(cpu, {0.2, 0, 0, 1000});
    EXPECT_EQ(g_psx_projection_command(&cpu, kRtps), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    // After a session reset two frames must be captured before anything is replaced.
    psx_projection_reset_session();
    EXPECT_EQ(capture({0.2, 0, 0, 1000}).unmatched, 1u);
    EXPECT_EQ(replay({0.2, 0, 0, 1000}, 0), 0);
    capture({0.3, 0, 0, 1000});
    EXPECT_EQ(replay({0.3, 0, 0, 1000}, 0), 1);
    // Other commands are not projections.
    EXPECT_EQ(psx_projection_command(&cpu, 0x00080006u), 0);
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(262145), nullptr);
}

}  // namespace
