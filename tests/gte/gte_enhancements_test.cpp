// Enhancement settings as the projection sees them: field of view, widescreen and dome scaling,
// render pose and view, the fov_scale setting, the geometry-correction cache and frame-generation
// sources.
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "gte/gte_hooks.h"
#include "gte/gte_state.h"
#include "host/present/pacing/frame_counter.h"
#include "gte_fixture.h"

using namespace gte_test;

namespace {

class GteEnhancements : public testing::Test {
protected:
    void SetUp() override { reset_projection_settings(); }
    void TearDown() override { reset_projection_settings(); }
};

}  // namespace

TEST_F(GteEnhancements, DisplayAspectAndDomeFactors) {
    struct Case {
        int a, b, num, den;
    } aspects[] = {{16, 9, 3, 4}, {21, 9, 4, 7}, {4, 3, 1, 1}, {0, 9, 1, 1}, {16, -9, 1, 1}};
    for (const auto& c : aspects) {
        gte_set_display_aspect(c.a, c.b);
        int num = 0, den = 0;
        gte_get_display_aspect_factor(&num, &den);
        EXPECT_EQ(num, c.num) << c.a << ":" << c.b;
        EXPECT_EQ(den, c.den) << c.a << ":" << c.b;
    }
    struct Dome {
        int a, b, num, den;
    } domes[] = {{16, 9, 4, 3}, {4, 3, 1, 1}, {3, 4, 1, 1}, {0, 0, 1, 1}, {21, 9, 7, 4}};
    for (const auto& c : domes) {
        int num = 0, den = 0;
        gte_ws_set_dome_expand(1, c.a, c.b, &num, &den);
        EXPECT_EQ(num, c.num) << c.a << ":" << c.b;
        EXPECT_EQ(den, c.den) << c.a << ":" << c.b;
    }
}

TEST_F(GteEnhancements, FieldOfViewScalesTheProjectionDistance) {
    Quenvar::GTE::GTEState s{};
    struct Case {
        int num, den;
        uint16_t h;
        uint32_t h_eff;
    } cases[] = {
        {1000, 2000, 200, 100}, {1000, 2000, 1, 1}, {1000, 2000, 0, 0}, {3, 1, 0x8000, 0xFFFF},
        {1, 1, 0xFFFF, 0xFFFF}, {0, 5, 300, 300},   // a non-positive factor means 1/1
    };
    for (const auto& c : cases) {
        gte_set_fov_scale(c.num, c.den);
        s.h = c.h;
        EXPECT_EQ(Quenvar::GTE::gte_h_scaled(s), c.h_eff) << c.num << "/" << c.den << " H=" << c.h;
    }
    // Through RTPS: half the projection distance halves the offset from the screen centre.
    gte_set_fov_scale(1000, 2000);
    Gte g;
    g.diagonal(RT11RT12, 0x1000);
    g.c(OFX, 160u << 16);
    g.c(OFY, 120u << 16);
    g.c(H, 1000);
    g.vec(0, 100, -60, 1000);
    g.run(0x01 | kSf);
    EXPECT_EQ(g.sx(SXY2), 160 + 50);
    EXPECT_EQ(g.sy(SXY2), 120 - 30);
    EXPECT_EQ(g.c(H), 1000u);   // the register itself is untouched
}

// The X numerator of a vertex at x = 400 with quotient one.
constexpr int64_t kN = 400ll << 16;

int64_t scaled(uint32_t sz3, bool native43 = false) {
    Quenvar::GTE::ProjectionRatio r;
    return Quenvar::GTE::gte_scale_horizontal(kN, sz3, native43, r);
}

TEST_F(GteEnhancements, WidescreenSqueezeStopsAtTheFarThreshold) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_ws_set_far_threshold(900);
    EXPECT_EQ(scaled(899), kN * 3 / 4);
    EXPECT_EQ(scaled(900), kN);
    int mn, mx, count, far_count;
    gte_ws_get_sz_stats(&mn, &mx, &count, &far_count);
    EXPECT_EQ(mn, 899);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(far_count, 1);
    gte_ws_get_sz_stats(&mn, &mx, &count, &far_count);   // reset by the read
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mn, 0);

    // Without suppression every depth is squeezed; a scene shown at 4:3 never is.
    gte_ws_set_suppress(0);
    EXPECT_EQ(scaled(5000), kN * 3 / 4);
    EXPECT_EQ(scaled(500, true), kN);

    Quenvar::GTE::ProjectionRatio r;
    Quenvar::GTE::gte_scale_horizontal(kN, 500, false, r);
    EXPECT_TRUE(r.widescreen);
    EXPECT_EQ(r.num, 3);
    EXPECT_EQ(r.den, 4);
}

TEST_F(GteEnhancements, DomeSiteListSendsProjectionsToTheDomeRule) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9, nullptr, nullptr);   // 4/3 beyond the far threshold
    EXPECT_EQ(scaled(1000), kN * 3 / 4);                  // widescreen squeeze wins without a site

    const uint32_t sites[] = {0x80010000u, 0xFFFFFFF8u};   // the second masks to the projection site
    gte_ws_configure_dome_sites(sites, 2);
    EXPECT_EQ(scaled(1000), kN * 4 / 3);
    EXPECT_EQ(scaled(800), kN);                            // below the threshold: unscaled
    EXPECT_EQ(scaled(1000, true), kN);

    const uint32_t other[] = {0x1FFFFFF0u};
    gte_ws_configure_dome_sites(other, 1);
    EXPECT_EQ(scaled(1000), kN * 3 / 4);

    // The dome alone (no widescreen factor) expands far geometry.
    gte_set_display_aspect(0, 0);
    EXPECT_EQ(scaled(1000), kN * 4 / 3);
    EXPECT_EQ(scaled(899), kN);
}

// With every setting neutral, the full projection path (taken while any setting is on) and the
// common path give the same registers and flags, edge cases included.
TEST_F(GteEnhancements, FullAndCommonProjectionPathsAgree) {
    struct Input {
        int32_t tr[3];
        int16_t v[9];
        uint32_t h;
        uint32_t cw;
    } inputs[] = {
        {{0, 0, 400}, {100, 50, 1000, -100, -50, 1000, 0, 0, 2000}, 300, 0x30 | kSf},
        {{0x7FFFFFFF, -0x7FFFFFFF, 5}, {0x7FFF, -0x8000, 10, 1, 2, 3, -5, 6, -7}, 1000, 0x30 | kSf},
        {{10, 20, 1}, {0, 0, 0x7FFF, 3000, -3000, 1, 0, 0, -50}, 0x8000, 0x30},
        {{-40, 30, 100}, {-2000, 2000, 10, 500, 500, 0, -1, -1, 0x7FFF}, 0xFFFF, 0x30 | kSf | kLm},
        {{0, 0, 0}, {1, 2, 3, 0, 0, 0, 0, 0, 0}, 0x1000, 0x01 | kSf},
        {{1 << 30, 0, -(1 << 30)}, {100, 100, 100, 5, 5, 5, 9, 9, 9}, 700, 0x30 | kLm},
    };
    auto run = [](const Input& in) {
        Gte g;
        g.matrix(RT11RT12, 0xF00, 0x100, -0x80, -0x100, 0xF00, 0x40, 0x80, -0x40, 0xF00);
        g.triple(TRX, in.tr[0], in.tr[1], in.tr[2]);
        g.c(OFX, 160u << 16);
        g.c(OFY, static_cast<uint32_t>(-(120 << 16)));
        g.c(H, in.h);
        g.c(DQA, static_cast<uint32_t>(-0x80));
        g.c(DQB, 0x1400000);
        for (int i = 0; i < 3; ++i) g.vec(i, in.v[3 * i], in.v[3 * i + 1], in.v[3 * i + 2]);
        g.run(in.cw);
        return g.cpu;
    };
    for (const auto& in : inputs) {
        reset_projection_settings();
        const CPUState common = run(in);
        gte_dome_probe(1, 0x7FFFFFFF);   // no projection is that deep: a neutral setting
        const CPUState full = run(in);
        for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(common.gte_data[r], full.gte_data[r]) << "data " << r;
        EXPECT_EQ(common.gte_ctrl[FLAG], full.gte_ctrl[FLAG]) << std::hex << in.cw;
    }
}

TEST_F(GteEnhancements, RenderPoseAndView) {
    GteRenderPose pose{};
    pose.size = sizeof(GteRenderPose);
    pose.m[0] = pose.m[4] = pose.m[8] = 0x1000;
    pose.view_z = 500;
    gte_render_pose_set(&pose);
    Gte g;
    g.diagonal(RT11RT12, 0x1000);
    g.c(H, 1000);
    g.vec(0, 0, 0, 1000);
    g.run(0x01 | kSf);
    EXPECT_EQ(g.d(SZ3), 1500u);   // identity pose: no rotation, the view adds to TRZ
    g.run(0x01 | kSf);
    EXPECT_EQ(g.d(SZ3), 1500u);
    EXPECT_EQ(g.c(TRZ), 0u);      // the CPU's translation is untouched

    // A rotating pose (x and z swapped) turns the camera-space result, then adds the view.
    pose.m[0] = 0; pose.m[2] = 0x1000; pose.m[6] = 0x1000; pose.m[8] = 0;
    pose.view_z = 100;
    gte_render_pose_set(&pose);
    Gte r;
    r.diagonal(RT11RT12, 0x1000);
    r.c(H, 1000);
    r.vec(0, 700, 0, 50);
    r.run(0x01 | kSf);
    EXPECT_EQ(r.d(MAC1), 50u);
    EXPECT_EQ(r.d(SZ3), 800u);

    GteRenderView view{1, 2, 3}, out{};
    gte_render_view_set(&view);
    gte_render_view_get(&out);
    EXPECT_EQ(out.z, 3);
    GteRenderPose got{};
    gte_render_pose_get(&got);
    EXPECT_EQ(got.view_x, 1);
    EXPECT_EQ(got.m[2], 0x1000);
}

TEST_F(GteEnhancements, PoseProjectionOverride) {
    GteRenderPose pose{};
    pose.size = sizeof(GteRenderPose);
    pose.m[0] = pose.m[4] = pose.m[8] = 0x1000;
    pose.projection_override = 1;
    pose.x_scale = 0x10000 * 500;   // 500 pixels per unit of x / z
    pose.y_scale = 0x10000 * 250;
    pose.x_offset = 10 << 16;
    gte_render_pose_set(&pose);
    Gte g;
    g.diagonal(RT11RT12, 0x1000);
    g.c(OFX, 160u << 16);
    g.c(OFY, 120u << 16);
    g.c(H, 1);   // ignored: no divisor
    g.vec(0, 100, 100, 1000);
    g.run(0x01 | kSf);
    EXPECT_EQ(g.sx(SXY2), 160 + 10 + 50);
    EXPECT_EQ(g.sy(SXY2), 120 + 25);
}

TEST_F(GteEnhancements, FovScaleSetting) {
    const auto dir = std::filesystem::temp_directory_path() / ("gte_fov_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* text;
        double value;
        const char* message;   // null: silent
    } cases[] = {
        {"[video]\nfov_scale = 1.5\n", 1.5, nullptr},
        {"[video]\nfov_scale = 2\n", 2.0, nullptr},
        {"[video]\nfov_scale = 8.0\n", 8.0, nullptr},
        {"[video]\nwidth = 3\n", 1.0, nullptr},
        {"[audio]\nvolume = 3\n", 1.0, nullptr},
        {"[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = 8.5\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
        {"[video\nfov_scale = \n", 1.0, "ignored ("},
    };
    const std::string path = (dir / "settings.toml").string();
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.text;
        testing::internal::CaptureStderr();
        const double v = psx_projection_scale_load_config(path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        if (c.message) {
            EXPECT_NE(err.find("quenvar: [video] fov_scale ignored ("), std::string::npos) << err;
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "") << c.text;
        }
    }
    EXPECT_DOUBLE_EQ(psx_projection_scale_load_config((dir / "missing.toml").c_str()), 1.0);
    std::filesystem::remove_all(dir);
}

// The charging entry (as translated code calls it) keeps a short road for plain projections; each
// setting that changes a projection or notes it must take the command off that road while it is on,
// and give it back when it is off again.
TEST_F(GteEnhancements, EverySettingTakesTheChargingEntryOffThePlainRoad) {
    struct Setting {
        const char* name;
        void (*on)();
        void (*off)();
        bool changes_result;
    };
    const Setting settings[] = {
        {"field of view", [] { gte_set_fov_scale(2, 1); }, [] { gte_set_fov_scale(1, 1); }, true},
        {"widescreen", [] { gte_set_display_aspect(16, 9); }, [] { gte_set_display_aspect(0, 0); }, true},
        {"geometry correction", [] { gte_geometry_correction_set(1); }, [] { gte_geometry_correction_set(0); }, false},
        {"frame-generation sources", [] { gte_fg_source_set(1); }, [] { gte_fg_source_set(0); }, false},
        {"precise geometry", [] { ASSERT_EQ(pgxp_set_enabled(1), 1); }, [] { pgxp_set_enabled(0); }, false},
    };
    auto setup = [](Gte& g) {
        g.diagonal(RT11RT12, 0x1000);
        g.c(OFX, (160u << 16) + 0x4000);
        g.c(OFY, 120u << 16);
        g.c(H, 500);
        for (int v = 0; v < 3; ++v) g.vec(v, 100, 50, 500);
    };
    // The console's result: 100 and 50 times 500 / 500 off the centre, depth 500.
    const uint32_t plain_sxy = xy(260, 170);
    for (const Setting& s : settings) {
        for (uint32_t cw : {0x01u | kSf, 0x30u | kSf}) {
            SCOPED_TRACE(testing::Message() << s.name << " command " << std::hex << cw);
            s.on();
            Gte entry, general;
            setup(entry);
            setup(general);
            gte_execute(&entry.cpu, cw);
            general.run(cw);
            for (uint32_t r = 0; r < 32; ++r) {
                EXPECT_EQ(entry.cpu.gte_data[r], general.cpu.gte_data[r]) << "data " << r;
                EXPECT_EQ(entry.cpu.gte_ctrl[r], general.cpu.gte_ctrl[r]) << "ctrl " << r;
            }
            if (s.changes_result) EXPECT_NE(entry.d(SXY2), plain_sxy);
            else EXPECT_EQ(entry.d(SXY2), plain_sxy);
            int32_t x = 0, y = 0;
            GteFgSource sources[2];
            if (s.on == settings[2].on) {
                EXPECT_TRUE(gte_geometry_correction_lookup(entry.d(SXY2), &x, &y));
            }
            if (s.on == settings[3].on) {
                EXPECT_GT(gte_fg_source_lookup(entry.d(SXY2), sources), 0);
            }
            // The precise screen position of the last vertex, a quarter pixel right of its word's.
            if (s.on == settings[4].on) {
                ASSERT_TRUE(pgxp_get_gte_sxy_checked(2, entry.d(SXY2), 1, &x, &y));
                EXPECT_EQ(x, (260 << 16) + 0x4000);
            }
            s.off();
            Gte plain;
            setup(plain);
            gte_execute(&plain.cpu, cw);
            EXPECT_EQ(plain.d(SXY2), plain_sxy);
            EXPECT_EQ(plain.d(SZ3), 500u);
        }
    }
}

TEST_F(GteEnhancements, GeometryCacheRecordsPrecisePositionsPerPixel) {
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    auto project_fraction = [](int32_t ofx) {
        Gte g;
        g.diagonal(RT11RT12, 0x1000);
        g.c(OFX, static_cast<uint32_t>(ofx));
        g.c(OFY, 50u << 16);
        g.c(H, 1000);
        g.vec(0, 0, 0, 1000);
        g.run(0x01 | kSf);
        return g.d(SXY2);
    };
    const uint32_t word = project_fraction((100 << 16) + 0x4000);   // 100.25
    int32_t x = 0, y = 0;
    EXPECT_TRUE(gte_geometry_correction_lookup(word, &x, &y));
    EXPECT_EQ(x, (100 << 16) + 0x4000);
    EXPECT_EQ(y, 50 << 16);

    // A second, different precise position on the same pixel makes the cell ambiguous.
    EXPECT_EQ(project_fraction((100 << 16) + 0x8000), word);
    EXPECT_FALSE(gte_geometry_correction_lookup(word, &x, &y));
    uint32_t lookups, hits, unrecorded, ambiguous;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambiguous, 1u);

    // A new generation forgets every cell.
    gte_precision_timeline_invalidate();
    EXPECT_FALSE(gte_geometry_correction_lookup(word, &x, &y));
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    EXPECT_EQ(unrecorded, 1u);

    // Speculative sections neither record nor answer; invalidation inside one waits for its end.
    project_fraction((100 << 16) + 0x4000);
    const uint32_t gen = gte_geom_generation();
    gte_precision_speculative_begin();
    EXPECT_FALSE(gte_geometry_correction_lookup_probe(word, &x, &y));
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geom_generation(), gen);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geom_generation(), gen + 1);
    gte_geometry_correction_set(0);
    EXPECT_FALSE(gte_geometry_correction_lookup_probe(word, &x, &y));
}

TEST_F(GteEnhancements, CheckpointRollbackRestoresCellsAndGeneration) {
    gte_geometry_correction_set(1);
    auto project_at = [](int32_t ofx, int32_t ofy) {
        Gte g;
        g.diagonal(RT11RT12, 0x1000);
        g.c(OFX, static_cast<uint32_t>(ofx));
        g.c(OFY, static_cast<uint32_t>(ofy));
        g.c(H, 1000);
        g.vec(0, 0, 0, 1000);
        g.run(0x01 | kSf);
        return g.d(SXY2);
    };
    const uint32_t before = project_at((20 << 16) + 0x1000, 30 << 16);
    const uint32_t generation = gte_geom_generation();

    gte_precision_checkpoint_begin();
    gte_precision_checkpoint_begin();   // nested: only the outermost rollback restores
    uint32_t words[10];
    for (int i = 0; i < 10; ++i) words[i] = project_at((40 + i) << 16, (50 + 2 * i) << 16);
    EXPECT_EQ(project_at((20 << 16) + 0x2000, 30 << 16), before);   // same pixel, other position
    int32_t x, y;
    EXPECT_FALSE(gte_geometry_correction_lookup_probe(before, &x, &y));   // ambiguous now
    EXPECT_TRUE(gte_geometry_correction_lookup_probe(words[3], &x, &y));
    gte_precision_checkpoint_rollback();
    EXPECT_TRUE(gte_geometry_correction_lookup_probe(words[3], &x, &y));

    gte_precision_timeline_invalidate();   // a new generation inside the checkpoint
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geom_generation(), generation);
    ASSERT_TRUE(gte_geometry_correction_lookup_probe(before, &x, &y));
    EXPECT_EQ(x, (20 << 16) + 0x1000);
    for (uint32_t w : words) EXPECT_FALSE(gte_geometry_correction_lookup_probe(w, &x, &y));

    // A rollback without a checkpoint changes nothing.
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geom_generation(), generation);
    gte_geometry_correction_set(0);
}

TEST_F(GteEnhancements, FrameGenerationSourcesNoteProjectedVertices) {
    ASSERT_EQ(gte_fg_source_set(1), 1);
    Gte g;
    g.cpu.gpr[31] = 0x80012344u;
    g.diagonal(RT11RT12, 0x1000);
    g.triple(TRX, 0, 0, 100);
    g.c(H, 1000);
    g.vec(0, 10, 20, 900);
    g.vec(1, 30, 40, 900);
    g.vec(2, 50, 60, 900);
    g.run(0x30 | kSf);
    GteFgSource out[2]{};
    ASSERT_EQ(gte_fg_source_lookup(g.d(SXY1), out), 1);
    EXPECT_EQ(out[0].site, 0x00012344u);
    EXPECT_EQ(out[0].camera_x, 30);
    EXPECT_EQ(out[0].camera_y, 40);
    EXPECT_EQ(out[0].camera_z, 1000);
    EXPECT_EQ(out[0].h_eff, 1000u);
    EXPECT_NE(out[0].hash, 0u);

    // The same vertex from another site lands on the same pixel: the smaller hash is kept, one entry.
    g.cpu.gpr[31] = 0x80055550u;
    g.run(0x30 | kSf);
    GteFgSource again[2]{};
    ASSERT_EQ(gte_fg_source_lookup(g.d(SXY1), again), 1);
    EXPECT_EQ(again[0].hash, std::min(out[0].hash, again[0].hash));

    // A different camera position on that pixel is a second source.
    g.vec(1, 60, 80, 1900);   // camera (60, 80, 2000): the same pixel at half the scale
    g.run(0x30 | kSf);
    EXPECT_EQ(gte_fg_source_lookup(g.d(SXY1), again), 2);

    gte_fg_source_set(0);
    EXPECT_EQ(gte_fg_source_lookup(g.d(SXY1), again), 0);
}

TEST_F(GteEnhancements, FrameGenerationSourcesAgeOutAfterFourFrames) {
    ASSERT_EQ(gte_fg_source_set(1), 1);
    const uint64_t saved = s_frame_count;
    Gte g;
    g.diagonal(RT11RT12, 0x1000);
    g.c(H, 1000);
    g.vec(0, 10, 20, 1000);
    s_frame_count = 1000;
    g.run(0x01 | kSf);
    GteFgSource out[2];
    s_frame_count = 1004;
    EXPECT_EQ(gte_fg_source_lookup(g.d(SXY2), out), 1);
    s_frame_count = 1005;
    EXPECT_EQ(gte_fg_source_lookup(g.d(SXY2), out), 0);

    // A note in a later frame starts the cell afresh.
    g.run(0x01 | kSf);
    EXPECT_EQ(gte_fg_source_lookup(g.d(SXY2), out), 1);
    s_frame_count = saved;
    gte_fg_source_set(0);
}
