// In-between placement: camera-following vertices carried to the other frame's camera (checked
// against R^T (q - t) built here with Rodrigues' formula), self-moving vertices interpolated, the depth
// clamp, attached vertices on an edge, welding, the per-view transform and the 2D matcher.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render_gl/frame_gen/place.h"

namespace {

// Double precision for the reference math; Scene narrows these values to float when it stores
// them, which is why most comparisons with them allow a tolerance.
struct V3 {
    double x, y, z;
};

// Rodrigues: R = I cos a + sin a [k]x + (1 - cos a) k k^T.
void rodrigues(V3 k, double a, double r[9]) {
    const double n = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
    // The axis may have any length except zero, which would divide by zero here; an angle of 0
    // still needs a real axis and gives the identity.
    k = {k.x / n, k.y / n, k.z / n};
    const double c = std::cos(a), s = std::sin(a), v = 1 - c;
    const double m[9] = {c + k.x * k.x * v,       k.x * k.y * v - k.z * s, k.x * k.z * v + k.y * s,
                         k.y * k.x * v + k.z * s, c + k.y * k.y * v,       k.y * k.z * v - k.x * s,
                         k.z * k.x * v - k.y * s, k.z * k.y * v + k.x * s, c + k.z * k.z * v};
    std::memcpy(r, m, sizeof m);
}

// R^T (q - t): where the camera of the earlier frame sees q.
V3 earlier(const double r[9], V3 t, V3 q) {
    const V3 d{q.x - t.x, q.y - t.y, q.z - t.z};
    // r is row-major, so stepping through it by three reads columns, which multiplies by the
    // transpose without building it.
    return {r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
            r[2] * d.x + r[5] * d.y + r[8] * d.z};
}

// Builds the input of fg_cam_place by hand: a primitive list that it owns, a fit with one view,
// and three entries in verts per primitive. verts, xs and ys share the index prim * 3 + k, so
// primitives must be added through prim() to keep them in step.
struct Scene {
    FgPrimList list{};
    FgCamFit fit{};
    std::vector<FgVertex> verts;
    std::vector<float> xs, ys;
    ~Scene() { fg_prims_free(&list); }

    // A view with rotation (axis, angle) and translation t; the fit is accepted.
    void camera(V3 axis, double angle, V3 t) {
        fit.ok = 1;
        fit.view_count = 1;
        FgCamView& v = fit.views[0];
        v.ok = 1;
        v.qw = std::cos(angle / 2);
        // The quaternion takes half the angle, and dividing by n here normalises the axis, so
        // camera() and rodrigues() accept the same unnormalised axis and describe the same
        // rotation.
        const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), s = std::sin(angle / 2) / n;
        v.qx = axis.x * s, v.qy = axis.y * s, v.qz = axis.z * s;
        v.tx = t.x, v.ty = t.y, v.tz = t.z;
        v.area[0] = 0, v.area[1] = 0, v.area[2] = 319, v.area[3] = 239;
    }
    // A triangle with screen positions and view-space points; returns its index.
    uint32_t prim(const float (&sx)[3], const float (&sy)[3], const V3 (&q)[3], float h, bool keyed = true) {
        FgPrim p{};
        for (int k = 0; k < 3; k++) {
            p.sx[k] = sx[k], p.sy[k] = sy[k];
            p.view[3 * k] = (float)q[k].x, p.view[3 * k + 1] = (float)q[k].y, p.view[3 * k + 2] = (float)q[k].z;
            p.proj[k] = h;
            // count is read before the primitive is added, so keys never repeat within a list: 100
            // to 102 for the first triangle, 103 to 105 for the second. Without keys each corner
            // holds 0.
            p.key[k] = keyed ? 100 + list.count * 3 + k : 0;
        }
        p.area[2] = 319, p.area[3] = 239;
        EXPECT_EQ(fg_prims_add(&list, &p), 1);
        for (int k = 0; k < 3; k++) {
            FgVertex v{};
            // Corners start with class 0 and no view, so a test only has to set() those it wants
            // moved.
            v.view = -1;
            verts.push_back(v);
        }
        return list.count - 1;
    }
    FgVertex& vert(uint32_t prim, int k) { return verts[prim * 3 + k]; }
    void set(uint32_t prim, int k, int cls, V3 e = {0, 0, 0}) {
        FgVertex& v = vert(prim, k);
        v.cls = (uint8_t)cls;
        // View 0 is the one that camera() fills in. The earlier position e matters for
        // FG_VC_MOVING; the camera tests leave it at zero.
        v.view = cls ? 0 : -1;
        v.ex = (float)e.x, v.ey = (float)e.y, v.ez = (float)e.z;
    }
    void place(double x) {
        // No test places a corner at -1, so a position that the call failed to write stands out.
        xs.assign(list.count * 3, -1), ys.assign(list.count * 3, -1);
        // The fraction runs from 0, the earlier frame, to 1, the current frame, where nothing
        // moves.
        fg_cam_place(&list, &fit, verts.data(), xs.data(), ys.data(), nullptr, x);
    }
};

TEST(FgPlace, RefusedFitOrFullFractionLeavesPositions) {
    // The first case has a fraction that would move the corners, so only the refused fit can hold
    // them; the other two have a good fit and a fraction at or past the current frame.
    struct Case {
        int ok;
        double x;
    } cases[] = {{0, 0.5}, {1, 1.0}, {1, 1.5}};
    for (const Case& c : cases) {
        Scene s;
        s.camera({0, 1, 0}, 0.1, {5, 0, 20});
        s.fit.ok = c.ok;
        const uint32_t p = s.prim({10.5f, 40, 20}, {5, 6, 70}, {{10, 0, 100}, {40, 5, 110}, {20, 60, 120}}, 150);
        for (int k = 0; k < 3; k++) s.set(p, k, FG_VC_CAMERA);
        s.place(c.x);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(s.xs[k], s.list.prims[0].sx[k]) << c.ok << " " << c.x;
            EXPECT_EQ(s.ys[k], s.list.prims[0].sy[k]) << c.ok << " " << c.x;
        }
        EXPECT_EQ(s.fit.depth_clamps, 0);
    }
}

TEST(FgPlace, AtZeroCameraVertexProjectsThroughTheOtherCameraAndMovingOneAtItsEarlierPlace) {
    Scene s;
    const V3 axis{0.2, 1, -0.1}, t{3, -2, 5};
    const double angle = 0.12, h = 150;
    s.camera(axis, angle, t);
    const V3 q[3] = {{20, 10, 200}, {-30, 15, 180}, {5, -40, 220}};
    const float sx[3] = {7.25f, 100, 50}, sy[3] = {3, 90, 10};
    const uint32_t p = s.prim(sx, sy, q, (float)h);
    s.set(p, 0, FG_VC_CAMERA);
    s.set(p, 1, FG_VC_CAMERA);
    const V3 e{-26, 12, 185};
    s.set(p, 2, FG_VC_MOVING, e);
    s.place(0);
    double r[9];
    rodrigues(axis, angle, r);
    for (int k = 0; k < 2; k++) {
        const V3 o = earlier(r, t, q[k]);
        // The move is the difference of two projections added to the drawn position, so sx need
        // not equal h * x / z: corner 0 is drawn at 7.25 although its view point projects to 15.
        EXPECT_NEAR(s.xs[k], sx[k] + h * o.x / o.z - h * q[k].x / q[k].z, 1e-3) << k;
        EXPECT_NEAR(s.ys[k], sy[k] + h * o.y / o.z - h * q[k].y / q[k].z, 1e-3) << k;
    }
    // A moving corner uses its own earlier point and not the camera: 50 + 150 * -26 / 185 - 150 *
    // 5 / 220 is about 25.51.
    EXPECT_NEAR(s.xs[2], sx[2] + h * e.x / e.z - h * q[2].x / q[2].z, 1e-3);
    EXPECT_NEAR(s.ys[2], sy[2] + h * e.y / e.z - h * q[2].y / q[2].z, 1e-3);
    EXPECT_EQ(s.fit.depth_clamps, 0);
}

TEST(FgPlace, HalfwayWithPureTranslationMovesHalfTheCamera) {
    Scene s;
    const V3 t{8, 0, -20};
    s.camera({0, 0, 1}, 0, t);
    const V3 q[3] = {{20, 10, 200}, {-30, 15, 180}, {5, -40, 220}};
    const uint32_t p = s.prim({1, 2, 3}, {0, 0, 0}, q, 100);
    for (int k = 0; k < 3; k++) s.set(p, k, FG_VC_CAMERA);
    s.place(0.5);
    for (int k = 0; k < 3; k++) {
        // Without rotation, half the fraction is half the translation. Corner 0 goes from (20, 10,
        // 200) to (16, 10, 210), so x becomes 1 + 7.62 - 10, about -1.38.
        const V3 m{q[k].x - t.x / 2, q[k].y - t.y / 2, q[k].z - t.z / 2};
        EXPECT_NEAR(s.xs[k], 1 + k + 100 * m.x / m.z - 100 * q[k].x / q[k].z, 1e-3) << k;
    }
}

TEST(FgPlace, DepthIsClampedAndAVertexCarriedBehindTheCameraStays) {
    struct Case {
        double tz;      // the camera's forward motion
        double expect;  // x displacement of a vertex at (10, 0, 10), h = 100
        bool moves;
    } cases[] = {
        {9, 10.0 * 100 / 16 - 10.0 * 100 / 10, true},  // depth 1 becomes 16
        {15, 0, false},                                 // depth -5: behind the camera
    };
    for (const Case& c : cases) {
        Scene s;
        s.camera({0, 0, 1}, 0, {0, 0, c.tz});
        const uint32_t p = s.prim({50, 60, 70}, {5, 6, 7}, {{10, 0, 10}, {0, 0, 500}, {5, 5, 500}}, 100);
        // The other two corners keep class 0, so the single clamp counted below belongs to this
        // one, also when it ends up behind the camera and stays.
        s.set(p, 0, FG_VC_CAMERA);
        s.place(0);
        EXPECT_NEAR(s.xs[0], 50 + c.expect, 1e-4) << c.tz;
        EXPECT_EQ(s.fit.depth_clamps, 1) << c.tz;
        EXPECT_TRUE(std::isfinite(s.xs[0]));
    }
}

TEST(FgPlace, AttachedVertexOnAnEdgeTakesTheMotionAtItsPlace) {
    Scene s;
    s.camera({0, 0, 1}, 0, {0, 0, 0});
    // Moving vertices at depth = h = 100: displacement = earlier x - current x.
    const uint32_t a = s.prim({20, 60, 40}, {50, 50, 90}, {{20, 50, 100}, {60, 50, 100}, {40, 90, 100}}, 100);
    // With depth equal to h a view coordinate is also a screen coordinate, so the ends of the edge
    // at y 50 move by 4 and 8.
    s.set(a, 0, FG_VC_MOVING, {24, 50, 100});
    s.set(a, 1, FG_VC_MOVING, {68, 50, 100});
    s.set(a, 2, FG_VC_MOVING, {40, 90, 100});
    // This triangle has no keys or view points to go by. Corner 0 lies half a pixel off the edge
    // and midway along it, so it takes (4 + 8) / 2 = 6.
    const uint32_t b = s.prim({40, 10, 70}, {50.5f, 20, 20}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 100, false);
    s.set(b, 0, FG_VC_ATTACHED);
    s.place(0);
    EXPECT_NEAR(s.xs[b * 3] - 40, 6, 1e-4);
    EXPECT_NEAR(s.ys[b * 3] - 50.5f, 0, 1e-4);
    EXPECT_EQ(s.xs[b * 3 + 1], 10);  // untracked vertices keep their place
}

TEST(FgPlace, SharedCornersOfOneViewAreWelded) {
    Scene s;
    s.camera({0, 0, 1}, 0, {0, 0, 0});
    const uint32_t a = s.prim({30, 60, 40}, {40, 40, 80}, {{30, 40, 100}, {60, 40, 100}, {40, 80, 100}}, 100);
    const uint32_t b = s.prim({30, 0, 10}, {40, 40, 0}, {{30, 40, 100}, {0, 40, 100}, {10, 0, 100}}, 100);
    // Each earlier point repeats the screen position at depth 100 = h, so nothing moves until one
    // corner is changed below.
    for (int k = 0; k < 3; k++) s.set(a, k, FG_VC_MOVING, {s.list.prims[a].sx[k], s.list.prims[a].sy[k], 100});
    for (int k = 0; k < 3; k++) s.set(b, k, FG_VC_MOVING, {s.list.prims[b].sx[k], s.list.prims[b].sy[k], 100});
    // The two copies of the corner have different keys, 100 and 103, so equal keys are not what
    // joins them. Both end at the mean move of 2, at x 32, and must match exactly, or a crack
    // could open between the triangles.
    s.vert(a, 0).ex = 34;  // the shared corner moves 4 in one primitive, 0 in the other
    s.place(0);
    EXPECT_NEAR(s.xs[a * 3], 32, 1e-4);
    EXPECT_EQ(s.xs[a * 3], s.xs[b * 3]);
    EXPECT_EQ(s.ys[a * 3], s.ys[b * 3]);
}

TEST(FgPlace, BadViewValuesNeverGiveNonFiniteMovesFromGoodOnes) {
    Scene s;
    s.camera({0, 1, 0}, 0.05, {1, 2, 3});
    const float nan = std::nanf("");
    // One corner has no usable depth and one has a huge x; the third is ordinary and must stay
    // finite although it shares their triangle.
    const uint32_t p = s.prim({10, 20, 30}, {10, 20, 30}, {{1, 2, nan}, {1e30, 1, 100}, {3, 4, 100}}, 100);
    for (int k = 0; k < 3; k++) s.set(p, k, FG_VC_CAMERA);
    s.place(0.5);
    EXPECT_EQ(s.xs[0], 10);  // no depth: stays
    EXPECT_TRUE(std::isfinite(s.xs[2]));
}

TEST(FgViewAffine, RangeAndTheTransformAtBothEnds) {
    Scene s;
    const V3 axis{1, 0.5, 0}, t{4, 5, -6};
    s.camera(axis, 0.2, t);
    float m[9], tr[3];
    EXPECT_EQ(fg_view_affine(nullptr, 0, m, tr, 0), 0);
    EXPECT_EQ(fg_view_affine(&s.fit, 1, m, tr, 0), 0);  // index == view count
    EXPECT_EQ(fg_view_affine(&s.fit, -1, m, tr, 0), 0);
    ASSERT_EQ(fg_view_affine(&s.fit, 0, m, tr, 0), 1);
    double r[9];
    rodrigues(axis, 0.2, r);
    // At fraction 0 the matrix and offset together must equal R^T (q - t); at fraction 1 they must
    // be the identity with no offset.
    const V3 q{10, -20, 300}, o = earlier(r, t, q);
    EXPECT_NEAR(m[0] * q.x + m[1] * q.y + m[2] * q.z + tr[0], o.x, 1e-3);
    EXPECT_NEAR(m[3] * q.x + m[4] * q.y + m[5] * q.z + tr[1], o.y, 1e-3);
    EXPECT_NEAR(m[6] * q.x + m[7] * q.y + m[8] * q.z + tr[2], o.z, 1e-3);
    ASSERT_EQ(fg_view_affine(&s.fit, 0, m, tr, 1), 1);
    // Indices 0, 4 and 8 are the diagonal.
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], i % 4 == 0 ? 1 : 0, 1e-6);
    for (float v : tr) EXPECT_NEAR(v, 0, 1e-5);
}

TEST(FgHudMatch, SmallUntrackedPiecesThatMovedAreFlagged) {
    struct Case {
        float size, shift, tolerance;
        // Only the first case is flagged. The others each change one thing: a piece of 60 is too
        // large, a shift of 5 exceeds the tolerance of 4, and a shift of 0 is no move.
        int flagged;
    } cases[] = {{40, 3, 4, 1}, {60, 3, 4, 0}, {40, 5, 4, 0}, {40, 0, 4, 0}};
    for (const Case& c : cases) {
        Scene a, b;
        const V3 z[3] = {};
        a.prim({100, 100 + c.size, 100}, {50, 50, 50 + c.size}, z, 1, false);
        b.prim({100 + c.shift, 100 + c.size + c.shift, 100 + c.shift}, {50, 50, 50 + c.size}, z, 1, false);
        // prim() does not set prim_key, so the pair gets the same one by hand to count as one
        // piece in both lists.
        b.list.prims[0].prim_key = a.list.prims[0].prim_key = 77;
        // Starting from 9 proves that the matcher writes 0 for an unflagged piece and does not
        // just leave the byte alone.
        uint8_t flag = 9;
        fg_hud_match(&a.list, &b.list, &flag, c.tolerance);
        EXPECT_EQ(flag, c.flagged) << c.size << " " << c.shift;
    }
}

TEST(FgHudLerp, OnlyStrictlyInsideFractionsMove) {
    Scene a, b;
    const V3 z[3] = {};
    a.prim({10, 20, 10}, {10, 10, 20}, z, 1, false);
    b.prim({12, 22, 12}, {10, 10, 20}, z, 1, false);
    for (double f : {0.0, 1.0, 0.25}) {
        // The positions are changed in place, so each fraction starts from fresh ones. At 0.25 x
        // becomes 10 + 0.25 * 2 = 10.5; at 1 it stays 10 and does not jump to 12.
        float xs[3] = {10, 20, 10}, ys[3] = {10, 10, 20};
        fg_hud_lerp(&a.list, &b.list, xs, ys, f, 4);
        EXPECT_FLOAT_EQ(xs[0], f == 0.25 ? 10.5f : 10.0f) << f;
    }
}

}  // namespace
