// Seams of precise triangles (growing, attributes and depths at the grown corners) and the triangle log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "render_gl/gl_internal.h"

using namespace glr;

namespace {

// Signed distance of point (px, py) from the line through (ax, ay)-(bx, by).
float line_distance(float ax, float ay, float bx, float by, float px, float py) {
    const float dx = bx - ax, dy = by - ay;
    return ((px - ax) * dy - (py - ay) * dx) / std::sqrt(dx * dx + dy * dy);
}

struct EnvGuard {
    const char* name;
    explicit EnvGuard(const char* n, const char* value) : name(n) {
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
        seams_forget_environment();
    }
    ~EnvGuard() {
        unsetenv(name);
        seams_forget_environment();
    }
};

}  // namespace

TEST(Seams, WidthFollowsScaleModeAndEnvironment) {
    struct Case {
        int out_scale, mode;
        const char* seam_px;  // PSX_PGXP_SEAM_PX, null for unset
        float width;
    };
    const Case cases[] = {
        {4, 1, nullptr, 0.25f}, {4, 2, nullptr, 0.5f}, {1, 1, nullptr, 0.0f}, {1, 2, nullptr, 0.0f},
        {2, 1, "3", 1.5f},      {4, 0, nullptr, 0.0f}, {4, 1, "-2", 0.0f},    {4, 1, "abc", 0.0f},
        {4, 1, "", 0.25f},      {8, 2, "3", 0.5f},
    };
    const int keep_scale = s_out_scale, keep_mode = s_pgxp_seam;
    for (const Case& c : cases) {
        EnvGuard env("PSX_PGXP_SEAM_PX", c.seam_px);
        s_out_scale = c.out_scale;
        s_pgxp_seam = c.mode;
        EXPECT_FLOAT_EQ(seam_width(), c.width) << "scale " << c.out_scale << " mode " << c.mode << " px "
                                               << (c.seam_px ? c.seam_px : "unset");
    }
    s_out_scale = keep_scale;
    s_pgxp_seam = keep_mode;
}

TEST(Seams, EveryEdgeMovesOutwardByTheWidthInBothWindings) {
    const float tris[][6] = {
        {0, 0, 10, 0, 0, 10},          // one winding
        {0, 0, 0, 10, 10, 0},          // the other
        {3.5f, 7.25f, 40, 9, 12, 33},  // no right angle
    };
    for (const auto& t : tris) {
        float xs[3] = {t[0], t[2], t[4]}, ys[3] = {t[1], t[3], t[5]}, w[9];
        const uint64_t before = s_seam_tris;
        ASSERT_EQ(seam_expand(0.25f, xs, ys, w), 1);
        EXPECT_EQ(s_seam_tris, before + 1);
        const float area_sign = (t[2] - t[0]) * (t[5] - t[1]) - (t[4] - t[0]) * (t[3] - t[1]) > 0 ? 1.0f : -1.0f;
        for (int e = 0; e < 3; ++e) {
            const int a = e, b = (e + 1) % 3;
            // The new edge is parallel to the old one and 0.25 further out (away from the third corner).
            const float d0 = line_distance(t[2 * a], t[2 * a + 1], t[2 * b], t[2 * b + 1], xs[a], ys[a]);
            const float d1 = line_distance(t[2 * a], t[2 * a + 1], t[2 * b], t[2 * b + 1], xs[b], ys[b]);
            EXPECT_NEAR(d0 * area_sign, 0.25f, 1e-4f) << "edge " << e;
            EXPECT_NEAR(d1 * area_sign, 0.25f, 1e-4f) << "edge " << e;
        }
        // The weights place each new corner in the old triangle.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(w[3 * i] + w[3 * i + 1] + w[3 * i + 2], 1.0f, 1e-5f);
            EXPECT_NEAR(w[3 * i] * t[0] + w[3 * i + 1] * t[2] + w[3 * i + 2] * t[4], xs[i], 1e-3f);
            EXPECT_NEAR(w[3 * i] * t[1] + w[3 * i + 1] * t[3] + w[3 * i + 2] * t[5], ys[i], 1e-3f);
        }
    }
}

TEST(Seams, SharpCornersMoveByTwiceTheWidth) {
    // The corner at the origin is about 2.9 degrees, far below the miter limit; the other two are not.
    float xs[3] = {0, 100, 100}, ys[3] = {0, 0, 5}, w[9];
    ASSERT_EQ(seam_expand(0.5f, xs, ys, w), 1);
    EXPECT_NEAR(std::hypot(xs[0], ys[0]), 1.0f, 1e-4f);
    EXPECT_GT(std::hypot(xs[1] - 100, ys[1]), 0.5f);  // a right angle: its miter is sqrt(2) x the width
    EXPECT_NEAR(std::hypot(xs[1] - 100, ys[1]), 0.5f * std::sqrt(2.0f), 1e-4f);
}

TEST(Seams, DegenerateInputLeavesTheTriangleAlone) {
    struct Case {
        const char* what;
        float width;
        float xs[3], ys[3];
    };
    const Case cases[] = {
        {"no width", 0.0f, {0, 10, 0}, {0, 0, 10}},
        {"negative width", -1.0f, {0, 10, 0}, {0, 0, 10}},
        {"no area", 0.25f, {0, 10, 20}, {0, 0, 0}},
        {"a tiny area", 0.25f, {0, 0.01f, 0}, {0, 0, 0.005f}},
        {"an edge too short", 0.25f, {0, 0.000001f, 1000}, {0, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        float xs[3] = {c.xs[0], c.xs[1], c.xs[2]}, ys[3] = {c.ys[0], c.ys[1], c.ys[2]}, w[9];
        const uint64_t before = s_seam_tris;
        EXPECT_EQ(seam_expand(c.width, xs, ys, w), 0) << c.what;
        EXPECT_EQ(s_seam_tris, before) << c.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(xs[i], c.xs[i]) << c.what;
            EXPECT_EQ(ys[i], c.ys[i]) << c.what;
        }
    }
}

TEST(Seams, AttributesAndDepthsAreTakenAtTheNewCorners) {
    // Three vertices of {x, y, a, b}: a = 2x + 3y + 1 is linear on screen, so the affine re-derivation
    // must give the same function at the moved corners.
    const float xs0[3] = {10, 50, 20}, ys0[3] = {10, 15, 60};
    float xs[3] = {xs0[0], xs0[1], xs0[2]}, ys[3] = {ys0[0], ys0[1], ys0[2]}, w[9];
    ASSERT_EQ(seam_expand(0.5f, xs, ys, w), 1);
    float v[12];
    for (int i = 0; i < 3; ++i) {
        v[4 * i] = xs0[i];
        v[4 * i + 1] = ys0[i];
        v[4 * i + 2] = 2 * xs0[i] + 3 * ys0[i] + 1;
        v[4 * i + 3] = 7.0f;
    }
    seam_attr(w, v + 2, 4, 2, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(v[4 * i + 2], 2 * xs[i] + 3 * ys[i] + 1, 1e-3f);
        EXPECT_NEAR(v[4 * i + 3], 7.0f, 1e-5f);
    }

    // Perspective-correct: attribute / z is what interpolates linearly. With a = z x k the result at
    // every corner is the interpolated depth times k.
    float z[3] = {100, 400, 1600}, q[3] = {0.5f, 0.25f, 0.125f};
    const float iz[3] = {1 / z[0], 1 / z[1], 1 / z[2]};
    float p[3] = {z[0] * 3, z[1] * 3, z[2] * 3};
    seam_attr(w, p, 1, 1, iz);
    seam_depths(w, z, q, 1);
    for (int i = 0; i < 3; ++i) {
        const float expect_z = 1.0f / (w[3 * i] / 100 + w[3 * i + 1] / 400 + w[3 * i + 2] / 1600);
        EXPECT_NEAR(z[i], expect_z, expect_z * 1e-5f);
        EXPECT_NEAR(p[i], 3 * z[i], z[i] * 1e-4f);
        EXPECT_NEAR(q[i], w[3 * i] * 0.5f + w[3 * i + 1] * 0.25f + w[3 * i + 2] * 0.125f, 1e-6f);
    }

    // All-zero perspective weights fall back to the affine sum; depths clamp to 1..65535.
    float a0[3] = {1, 2, 3};
    const float zero[3] = {0, 0, 0};
    seam_attr(w, a0, 1, 1, zero);
    EXPECT_NEAR(a0[0], w[0] * 1 + w[1] * 2 + w[2] * 3, 1e-5f);
    float far_z[3] = {65535, 65535, 65535}, near_z[3] = {1, 1, 1};
    seam_depths(w, far_z, q, 0);
    seam_depths(w, near_z, q, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(far_z[i], 65535.0f);
        EXPECT_GE(near_z[i], 1.0f);
    }
}

TEST(TriangleLog, WritesWhileItsSwitchFileExists) {
    char dir[] = "/tmp/quenvar_trilog_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tris.txt", on = path + ".on";
    EnvGuard env("PSX_PGXP_TRI_LOG", path.c_str());
    const int keep_valid = s_pz_valid;
    const int area[4] = {s_area_x1, s_area_y1, s_area_x2, s_area_y2};
    s_area_x1 = 0, s_area_y1 = 1, s_area_x2 = 319, s_area_y2 = 239;

    // A flat vertex: mask 1 + 2 x (depth 1234 + perspective colour 65536 + dither 131072).
    const float corners[3][6] = {{10, 20, 0, 0, 0, 1 + 2 * (1234 + 65536 + 131072)},
                                 {11.5f, 20.25f, 0, 0, 0, 1 + 2 * 900.0f},
                                 {12, 30, 0, 0, 0, 0}};
    float flat[3 * FLAT_FLOATS] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 6; ++k) flat[i * FLAT_FLOATS + k] = corners[i][k];
    float tex[3 * TEX_FLOATS] = {};
    for (int i = 0; i < 3; ++i) {
        tex[i * TEX_FLOATS] = 100.0f + i;
        tex[i * TEX_FLOATS + 1] = 50.0f;
        tex[i * TEX_FLOATS + 7] = -(2000.0f + 65536.0f);
    }
    s_pz_valid = 1;
    pgxp_tri_log_tri('G', 1, -1, flat, FLAT_FLOATS);  // off: no switch file yet
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    std::fclose(std::fopen(on.c_str(), "w"));
    pgxp_tri_log_tri('G', 1, -1, flat, FLAT_FLOATS);
    pgxp_tri_log_clear();
    pgxp_tri_log_tri('T', 0, 2, tex, TEX_FLOATS);
    s_pz_valid = 0;
    pgxp_tri_log_tri('T', 0, 0, tex, TEX_FLOATS);
    std::remove(on.c_str());
    pgxp_tri_log_tri('G', 1, -1, flat, FLAT_FLOATS);  // off again: closed, nothing more
    EXPECT_EQ(pgxp_tri_log(), nullptr);

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "G 1 -1 1 10.000 20.000 1234.0 11.500 20.250 900.0 12.000 30.000 0.0 area 0 1 319 239\n"
              "C\n"
              "T 0 2 1 100.000 50.000 2000.0 101.000 50.000 2000.0 102.000 50.000 2000.0 area 0 1 319 239\n"
              "T 0 0 0 100.000 50.000 0.0 101.000 50.000 0.0 102.000 50.000 0.0 area 0 1 319 239\n");

    s_pz_valid = keep_valid;
    s_area_x1 = area[0], s_area_y1 = area[1], s_area_x2 = area[2], s_area_y2 = area[3];
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(TriangleLog, AFileThatCannotBeOpenedLeavesItOff) {
    // The log path is a folder: its switch file exists, but it cannot be opened for appending.
    char dir[] = "/tmp/quenvar_trilog_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string on = std::string(dir) + ".on";
    std::fclose(std::fopen(on.c_str(), "w"));
    {
        EnvGuard env("PSX_PGXP_TRI_LOG", dir);
        EXPECT_EQ(pgxp_tri_log(), nullptr);
        const float flat[3 * FLAT_FLOATS] = {};
        pgxp_tri_log_tri('G', 0, -1, flat, FLAT_FLOATS);  // no crash, nothing written
        EXPECT_EQ(pgxp_tri_log(), nullptr);
    }
    std::remove(on.c_str());
    rmdir(dir);
}
