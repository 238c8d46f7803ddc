// The camera fit between two frames' primitive lists: pairing by source key, the rigid motion found
// through sampling and refinement, acceptance with its reasons, and the vertex classes. Expected
// motions are built here from axis and angle with an explicit rotation matrix, and recovered ones are
// checked by rotating with the quaternion product, not the fit's own matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "render_gl/frame_gen/cam_fit.h"
#include "tests/render_gl/fg_cam_fit_scene.h"

namespace {

struct Vec {
    double x, y, z;
};

// Rodrigues: R = I cos a + sin a [k]x + (1 - cos a) k k^T, k a unit axis.
struct Motion {
    double r[9];
    Vec t;
    Vec axis;
    double angle;
    Vec apply(Vec p) const {
        return {r[0] * p.x + r[1] * p.y + r[2] * p.z + t.x, r[3] * p.x + r[4] * p.y + r[5] * p.z + t.y,
                r[6] * p.x + r[7] * p.y + r[8] * p.z + t.z};
    }
};

Motion motion(Vec axis, double angle, Vec t) {
    double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    Vec k = {axis.x / n, axis.y / n, axis.z / n};
    double c = std::cos(angle), s = std::sin(angle), v = 1 - c;
    Motion m = {{c + k.x * k.x * v, k.x * k.y * v - k.z * s, k.x * k.z * v + k.y * s,
                 k.y * k.x * v + k.z * s, c + k.y * k.y * v, k.y * k.z * v - k.x * s,
                 k.z * k.x * v - k.y * s, k.z * k.y * v + k.x * s, c + k.z * k.z * v},
                t, k, angle};
    return m;
}

// p rotated by the unit quaternion (w, x, y, z) as q p q*.
Vec quat_rotate(const FgCamView& v, Vec p) {
    double w = v.qw, x = v.qx, y = v.qy, z = v.qz;
    // q p: the pure quaternion (0, p) multiplied on the left.
    double aw = -x * p.x - y * p.y - z * p.z;
    double ax = w * p.x + y * p.z - z * p.y;
    double ay = w * p.y + z * p.x - x * p.z;
    double az = w * p.z + x * p.y - y * p.x;
    // (q p) q*, q* = (w, -x, -y, -z); only the vector part.
    return {-aw * x + ax * w - ay * z + az * y, -aw * y + ay * w - az * x + ax * z,
            -aw * z + az * w - ax * y + ay * x};
}

struct Frames {
    FgPrimList a = {}, b = {};
    ~Frames() {
        fg_prims_free(&a);
        fg_prims_free(&b);
    }
};

FgPrim prim(uint32_t view_key, const uint32_t keys[3], const Vec pos[3]) {
    FgPrim p = {};
    p.view_key = view_key;
    p.area[0] = 0, p.area[1] = 0, p.area[2] = 320 + (float)view_key, p.area[3] = 240;
    for (int v = 0; v < 3; v++) {
        p.key[v] = keys[v];
        p.view[v * 3] = (float)pos[v].x;
        p.view[v * 3 + 1] = (float)pos[v].y;
        p.view[v * 3 + 2] = (float)pos[v].z;
        p.proj[v] = 300;
        p.sx[v] = (float)(160 + pos[v].x * 300 / pos[v].z);
        p.sy[v] = (float)(120 + pos[v].y * 300 / pos[v].z);
    }
    return p;
}

// `n` triangles of three distinct keyed points each in view `view_key`, spread in front of the camera.
std::vector<Vec> scene(int n_points, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> xy(-250, 250), z(400, 1600);
    std::vector<Vec> pts(n_points);
    for (Vec& p : pts) p = {xy(rng), xy(rng), z(rng)};
    return pts;
}

// Point i gets the key (first_key + i) x key_mul (an odd multiplier scatters the keys as hashes do).
void add_triangles(FgPrimList* l, uint32_t view_key, uint32_t first_key, const std::vector<Vec>& pts,
                   uint32_t key_mul = 1) {
    for (size_t i = 0; i + 2 < pts.size(); i += 3) {
        uint32_t keys[3];
        for (uint32_t v = 0; v < 3; v++) keys[v] = (first_key + (uint32_t)i + v) * key_mul;
        Vec pos[3] = {pts[i], pts[i + 1], pts[i + 2]};
        FgPrim p = prim(view_key, keys, pos);
        ASSERT_EQ(fg_prims_add(l, &p), 1);
    }
}

std::vector<Vec> moved(const std::vector<Vec>& pts, const Motion& m) {
    std::vector<Vec> out;
    for (const Vec& p : pts) out.push_back(m.apply(p));
    return out;
}

struct Result {
    int ok;
    FgCamFit fit;
    std::vector<FgVertex> verts;
};

Result run(const Frames& f, const FgCamParams* params = nullptr) {
    FgCamParams d;
    fg_cam_defaults(&d);
    Result r;
    r.verts.resize(f.b.count * 3 + 1);  // one more: never a null array
    r.ok = fg_cam_fit(&f.a, &f.b, params ? params : &d, &r.fit, r.verts.data());
    return r;
}

TEST(FgCamFit, IdenticalFramesGiveTheIdentity) {
    Frames f;
    std::vector<Vec> pts = scene(90, 1);
    add_triangles(&f.a, 7, 1, pts);
    add_triangles(&f.b, 7, 1, pts);
    Result r = run(f);
    ASSERT_EQ(r.ok, 1) << (r.fit.reason ? r.fit.reason : "");
    ASSERT_EQ(r.fit.view_count, 1u);
    const FgCamView& v = r.fit.views[0];
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.view_key, 7);
    EXPECT_EQ(v.source_points, 90u);
    EXPECT_EQ(v.pairs, 90u);
    EXPECT_EQ(v.inliers, 90u);
    EXPECT_NEAR(v.qw, 1, 1e-12);
    EXPECT_NEAR(std::fabs(v.qx) + std::fabs(v.qy) + std::fabs(v.qz), 0, 1e-9);
    EXPECT_NEAR(std::fabs(v.tx) + std::fabs(v.ty) + std::fabs(v.tz), 0, 1e-6);
    EXPECT_FLOAT_EQ(v.area[2], 327);
    for (const FgVertex& x : std::vector<FgVertex>(r.verts.begin(), r.verts.begin() + 90)) {
        EXPECT_EQ(x.cls, FG_VC_CAMERA);
        EXPECT_EQ(x.view, 0);
        EXPECT_EQ(x.matched, 1);
    }
    EXPECT_EQ(r.fit.class_count[0], 90u);
    EXPECT_EQ(r.fit.prim_count, 30u);
    EXPECT_EQ(r.fit.ok, 1);
}

// A small frame, and a large one with scattered keys whose trials are scored on a share of the pairs;
// the large one first, so that the small one runs on working memory a larger fit left behind.
TEST(FgCamFit, RecoversRigidMotionDespiteOutliers) {
    struct Case {
        int points;
        uint32_t key_mul;
    };
    for (const Case& c : {Case{9000, 2654435761u}, Case{300, 1}}) {
        SCOPED_TRACE(c.points);
        const Motion m = motion({0.3, -1.0, 0.2}, 0.3, {20, -15, 30});
        std::vector<Vec> pts = scene(c.points, 2);
        std::vector<Vec> later = moved(pts, m);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> push(20, 30);
        std::vector<bool> outlier(pts.size());
        for (size_t i = 0; i < pts.size(); i++) {
            if (i % 10 < 3) {  // 30 % move on their own
                outlier[i] = true;
                later[i].x += push(rng);
                later[i].y -= push(rng);
            }
        }
        Frames f;
        add_triangles(&f.a, 1, 100, pts, c.key_mul);
        add_triangles(&f.b, 1, 100, later, c.key_mul);
        Result r = run(f);
        ASSERT_EQ(r.ok, 1) << (r.fit.reason ? r.fit.reason : "");
        const FgCamView& v = r.fit.views[0];
        EXPECT_EQ(v.inliers, (uint32_t)c.points * 7 / 10);

        double h = std::sin(m.angle / 2);
        EXPECT_NEAR(v.qw, std::cos(m.angle / 2), 1e-6);
        EXPECT_NEAR(v.qx, m.axis.x * h, 1e-6);
        EXPECT_NEAR(v.qy, m.axis.y * h, 1e-6);
        EXPECT_NEAR(v.qz, m.axis.z * h, 1e-6);
        // Translation to within a millionth of the scene's depth (the points are stored as floats).
        EXPECT_NEAR(v.tx, m.t.x, 1e-3);
        EXPECT_NEAR(v.ty, m.t.y, 1e-3);
        EXPECT_NEAR(v.tz, m.t.z, 1e-3);

        // Brute-force residual over every point, rotated by the quaternion product.
        uint32_t moving = 0;
        for (size_t i = 0; i < pts.size(); i++) {
            Vec p = quat_rotate(v, pts[i]);
            double dx = p.x + v.tx - later[i].x, dy = p.y + v.ty - later[i].y, dz = p.z + v.tz - later[i].z;
            double e = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (outlier[i]) {
                EXPECT_GT(e, 20);
                // An outlier whose raw distance between the frames (camera motion included) is below
                // 1 + a quarter of its depth moves on its own from its earlier place; the rest follow the
                // camera.
                double rx = pts[i].x - later[i].x, ry = pts[i].y - later[i].y, rz = pts[i].z - later[i].z;
                bool own = std::sqrt(rx * rx + ry * ry + rz * rz) < 1 + 0.25 * std::fabs(later[i].z);
                moving += own;
                ASSERT_EQ(r.verts[i].cls, own ? FG_VC_MOVING : FG_VC_CAMERA) << i;
                if (own) {
                    EXPECT_FLOAT_EQ(r.verts[i].ex, (float)pts[i].x);
                    EXPECT_FLOAT_EQ(r.verts[i].ez, (float)pts[i].z);
                }
            } else {
                ASSERT_LT(e, 1e-3) << i;
                ASSERT_EQ(r.verts[i].cls, FG_VC_CAMERA) << i;
            }
        }
        EXPECT_GT(moving, (uint32_t)c.points / 60);  // the fixture shows both kinds of outlier
        EXPECT_LT(moving, (uint32_t)c.points * 8 / 30);
        EXPECT_EQ(r.fit.class_count[0], (uint32_t)c.points - moving);
        EXPECT_EQ(r.fit.class_count[1], moving);

        // Deterministic: the same bits again.
        Result again = run(f);
        EXPECT_EQ(std::memcmp(&again.fit, &r.fit, sizeof r.fit), 0);
        EXPECT_EQ(std::memcmp(again.verts.data(), r.verts.data(), f.b.count * 3 * sizeof(FgVertex)), 0);
    }
}

TEST(FgCamFit, AcceptanceReasons) {
    struct Case {
        const char* name;
        Motion m;
        int ok;
        const char* reason;
    } cases[] = {
        {"turn about the view axis", motion({0, 0, 1}, 0.2, {0, 0, 0}), 1, nullptr},
        {"turn with tilt", motion({0.6, 0, 1}, 0.36, {0, 0, 0}), 0, "camera turned too far"},
        {"small move", motion({0, 1, 0}, 0.05, {300, 0, 0}), 1, nullptr},
        {"large move", motion({0, 1, 0}, 0.05, {700, 0, 0}), 0, "camera moved too far"},
    };
    std::vector<Vec> pts = scene(90, 4);
    for (const Case& c : cases) {
        Frames f;
        add_triangles(&f.a, 1, 1, pts);
        add_triangles(&f.b, 1, 1, moved(pts, c.m));
        Result r = run(f);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (c.reason) {
            EXPECT_STREQ(r.fit.reason, c.reason) << c.name;
            EXPECT_STREQ(r.fit.views[0].reason, c.reason) << c.name;
            EXPECT_EQ(r.fit.views[0].inliers, 90u) << c.name;  // the motion itself was found
            EXPECT_EQ(r.fit.ok, 0);
            for (const FgVertex& x : r.verts) EXPECT_EQ(x.cls, FG_VC_UNTRACKED) << c.name;
        } else {
            EXPECT_EQ(r.fit.reason, nullptr) << c.name;
        }
    }
}

TEST(FgCamFit, MedianDepthBoundsTheMove) {
    // Depths spread evenly over 500..1500: the median is about 1000, so half of it is the limit.
    std::vector<Vec> pts;
    for (int i = 0; i < 99; i++) pts.push_back({(double)(i % 10) * 30 - 150, (double)(i / 10) * 30 - 150, 500.0 + i * 1000.0 / 98});
    for (double move : {470.0, 530.0}) {
        Frames f;
        add_triangles(&f.a, 1, 1, pts);
        add_triangles(&f.b, 1, 1, moved(pts, motion({1, 0, 0}, 0, {0, move, 0})));
        Result r = run(f);
        EXPECT_EQ(r.ok, move < 500) << move;
    }
}

TEST(FgCamFit, PairingNeedsAClearNearest) {
    struct Case {
        double d1, d2;
        bool pairs;
    } cases[] = {{10, 15, false}, {10, 25, true}, {10, 20, true}, {10, 10, false}};
    std::vector<Vec> pts = scene(90, 5);
    for (const Case& c : cases) {
        Frames f;
        std::vector<Vec> earlier = pts;
        earlier[0].x += c.d1;  // key 1 appears twice in the earlier frame
        add_triangles(&f.a, 1, 1, earlier);
        uint32_t keys[3] = {1, 0, 0};
        Vec twin[3] = {{pts[0].x, pts[0].y + c.d2, pts[0].z}, {0, 0, 1}, {0, 0, 1}};
        FgPrim extra = prim(1, keys, twin);
        ASSERT_EQ(fg_prims_add(&f.a, &extra), 1);
        add_triangles(&f.b, 1, 1, pts);
        Result r = run(f);
        ASSERT_EQ(r.ok, 1) << c.d1 << "/" << c.d2;
        EXPECT_EQ(r.fit.views[0].pairs, c.pairs ? 90u : 89u) << c.d1 << "/" << c.d2;
        EXPECT_EQ(r.fit.views[0].inliers, 89u);
        const FgVertex& v0 = r.verts[0];
        if (c.pairs) {
            // Paired with the nearer, 10 away: an outlier that moved on its own from there.
            EXPECT_EQ(v0.cls, FG_VC_MOVING);
            EXPECT_FLOAT_EQ(v0.ex, (float)earlier[0].x);
            EXPECT_FLOAT_EQ(v0.ey, (float)pts[0].y);
        } else {
            EXPECT_EQ(v0.matched, 0);
            EXPECT_EQ(v0.cls, FG_VC_CAMERA);
        }
    }
}

TEST(FgCamFit, FewPairs) {
    // 24 sourced primitives with one keyed vertex each, so that the view counts for the fit.
    for (int missing : {0, 1}) {
        Frames f;
        std::vector<Vec> pts = scene(24, 6);
        for (uint32_t i = 0; i < 24; i++) {
            uint32_t keys[3] = {i + 1, 0, 0};
            Vec pos[3] = {pts[i], {1, 1, 500}, {2, 2, 500}};
            FgPrim p = prim(3, keys, pos);
            ASSERT_EQ(fg_prims_add(&f.b, &p), 1);
            if (!(missing && i == 5)) {
                ASSERT_EQ(fg_prims_add(&f.a, &p), 1);
            }
        }
        Result r = run(f);
        EXPECT_EQ(r.fit.views[0].pairs, 24u - missing);
        if (missing) {
            EXPECT_EQ(r.ok, 0);
            EXPECT_STREQ(r.fit.reason, "few pairs");
        } else {
            EXPECT_EQ(r.ok, 1);
            // One keyed vertex following the camera, two unkeyed: attached, in its view.
            EXPECT_EQ(r.verts[0].cls, FG_VC_CAMERA);
            EXPECT_EQ(r.verts[1].cls, FG_VC_ATTACHED);
            EXPECT_EQ(r.verts[2].cls, FG_VC_ATTACHED);
            EXPECT_EQ(r.verts[1].view, 0);
            EXPECT_EQ(r.verts[2].view, 0);
            EXPECT_EQ(r.fit.class_count[0], 24u);
            EXPECT_EQ(r.fit.class_count[2], 48u);
        }
    }
}

TEST(FgCamFit, ViewsAndTheirFailures) {
    std::vector<Vec> pts = scene(90, 7);
    std::vector<Vec> small = scene(15, 8);  // five primitives: too few to fail the fit
    std::vector<Vec> big = scene(72, 9);    // 24 primitives: a failure here fails the fit
    {
        Frames f;
        add_triangles(&f.a, 1, 1, pts);
        add_triangles(&f.b, 1, 1, pts);
        add_triangles(&f.b, 2, 1000, small);  // nothing in the earlier frame
        Result r = run(f);
        EXPECT_EQ(r.ok, 1);
        ASSERT_EQ(r.fit.view_count, 2u);
        EXPECT_EQ(r.fit.views[0].ok, 1);
        EXPECT_EQ(r.fit.views[1].ok, 0);
        EXPECT_STREQ(r.fit.views[1].reason, "few pairs");
        EXPECT_EQ(r.verts[90].cls, FG_VC_UNTRACKED);
        EXPECT_EQ(r.verts[90].view, -1);
    }
    for (int keep : {0, 1}) {
        Frames f;
        add_triangles(&f.a, 1, 1, pts);
        add_triangles(&f.b, 1, 1, pts);
        add_triangles(&f.b, 2, 1000, big);
        FgCamParams prm;
        fg_cam_defaults(&prm);
        prm.keep_partial = keep;
        Result r = run(f, &prm);
        EXPECT_EQ(r.ok, keep);
        EXPECT_STREQ(r.fit.reason, "few pairs");
        EXPECT_EQ(r.verts[0].cls, keep ? FG_VC_CAMERA : FG_VC_UNTRACKED);
        EXPECT_EQ(r.verts[90].cls, FG_VC_UNTRACKED);
    }
    {
        Frames f;
        for (uint32_t v = 0; v < 5; v++) add_triangles(&f.b, 10 + v, 1 + v * 10, scene(3, v));
        Result r = run(f);
        EXPECT_EQ(r.ok, 0);
        EXPECT_STREQ(r.fit.reason, "too many views");
        EXPECT_EQ(r.fit.views[0].pairs, 0u);
    }
    {
        Frames f;
        uint32_t none[3] = {0, 0, 0};
        Vec pos[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
        FgPrim p = prim(1, none, pos);
        ASSERT_EQ(fg_prims_add(&f.b, &p), 1);
        Result r = run(f);
        EXPECT_EQ(r.ok, 0);
        EXPECT_STREQ(r.fit.reason, "no projections");
    }
}

TEST(FgCamFit, UnmatchedNeighboursOfAMovingVertexAreAttached) {
    std::vector<Vec> pts = scene(90, 10);
    std::vector<Vec> earlier = pts;
    earlier[0].x += 10;  // vertex 0 moved on its own
    Frames f;
    add_triangles(&f.a, 1, 1, earlier);
    uint32_t keys[3] = {2, 0, 0};  // key 2 twice, equally far: vertex 1 does not pair
    Vec twin[3] = {{pts[1].x + 5, pts[1].y, pts[1].z}, {0, 0, 1}, {0, 0, 1}};
    FgPrim extra = prim(1, keys, twin);
    ASSERT_EQ(fg_prims_add(&f.a, &extra), 1);
    f.a.prims[0].view[3] -= 5;
    add_triangles(&f.b, 1, 1, pts);
    Result r = run(f);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.verts[0].cls, FG_VC_MOVING);
    EXPECT_EQ(r.verts[1].cls, FG_VC_ATTACHED);
    EXPECT_EQ(r.verts[2].cls, FG_VC_CAMERA);
    EXPECT_EQ(r.verts[3].cls, FG_VC_CAMERA);  // other primitives keep following the camera
}

TEST(FgCamFit, BadValuesNeverBreakTheFit) {
    const float nan = std::nanf(""), inf = INFINITY;
    std::vector<Vec> pts = scene(150, 11);
    Frames f;
    add_triangles(&f.a, 1, 1, pts);
    add_triangles(&f.b, 1, 1, pts);
    add_triangles(&f.b, 1, 1, pts);  // every point twice: repeats collapse
    for (uint32_t i = 0; i < f.b.count; i += 4) {
        float* v = f.b.prims[i].view;
        v[i % 9] = (i % 3 == 0) ? nan : (i % 3 == 1) ? inf : 1e30f;
        f.b.prims[i].proj[i % 3] = (i % 2) ? nan : -inf;
    }
    for (uint32_t i = 1; i < f.a.count; i += 5) f.a.prims[i].view[2] = nan;
    Result r = run(f);
    if (r.ok) {
        for (uint32_t v = 0; v < r.fit.view_count; v++) {
            const FgCamView& cv = r.fit.views[v];
            if (!cv.ok) continue;
            EXPECT_TRUE(std::isfinite(cv.qw) && std::isfinite(cv.qx) && std::isfinite(cv.tx));
        }
    }
    Result again = run(f);
    EXPECT_EQ(again.ok, r.ok);
    EXPECT_EQ(std::memcmp(&again.fit, &r.fit, sizeof r.fit), 0);

    // All of it unusable: refused, not accepted with a NaN camera.
    Frames g;
    add_triangles(&g.a, 1, 1, pts);
    add_triangles(&g.b, 1, 1, pts);
    for (uint32_t i = 0; i < g.b.count; i++) {
        for (float& x : g.b.prims[i].view) x = nan;
    }
    Result bad = run(g);
    EXPECT_EQ(bad.ok, 0);
}

}  // namespace

namespace {

TEST(FgCamFit, InlierShareAndSampling) {
    // 60 % of the points move on their own: too few inliers for a frame-to-frame fit, enough for the
    // reprojection's lower share.
    const Motion m = motion({0, 1, 0}, 0.1, {10, 0, 0});
    std::vector<Vec> pts = scene(150, 12);
    std::vector<Vec> later = moved(pts, m);
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> push(-60, 60);
    for (size_t i = 0; i < later.size(); i++) {
        if (i % 5 < 3) {  // scattered every way: no second camera among them
            later[i].x += push(rng);
            later[i].y += push(rng) > 0 ? 40 + push(rng) / 3 : -40 + push(rng) / 3;
            later[i].z += push(rng);
        }
    }
    Frames f;
    add_triangles(&f.a, 1, 1, pts);
    add_triangles(&f.b, 1, 1, later);
    struct Case {
        float share;
        int iterations, reproject;
        int ok;
        const char* reason;
    } cases[] = {
        {0.5f, 64, 0, 0, "few inliers"},
        {0.3f, 64, 1, 1, nullptr},
        {0.3f, 0, 1, 0, "no consistent camera"},
    };
    for (const Case& c : cases) {
        FgCamParams prm;
        fg_cam_defaults(&prm);
        prm.min_inlier_share = c.share;
        prm.iterations = c.iterations;
        prm.keep_partial = prm.reproject = c.reproject;
        Result r = run(f, &prm);
        EXPECT_EQ(r.ok, c.ok) << c.share << " " << c.iterations;
        EXPECT_EQ(r.fit.reproject, c.reproject);
        if (c.reason) {
            EXPECT_STREQ(r.fit.reason, c.reason);
        }
        if (c.iterations) {
            EXPECT_EQ(r.fit.views[0].inliers, 60u);
        }
    }
}

}  // namespace

namespace {

// The fit's whole answer, to the bit: every field of the fit and its views (reasons by their text),
// then every vertex record byte for byte. Its working memory and passes may be rearranged for speed;
// these sums say that its answers did not move.
uint64_t result_sum(const Result& r, uint32_t prims) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    auto text = [&mix](const char* s) { mix(s ? s : "(none)", std::strlen(s ? s : "(none)") + 1); };
    const FgCamFit& f = r.fit;
    mix(&r.ok, sizeof r.ok);
    mix(&f.ok, sizeof f.ok);
    mix(&f.reproject, sizeof f.reproject);
    text(f.reason);
    mix(&f.view_count, sizeof f.view_count);
    mix(&f.prim_count, sizeof f.prim_count);
    mix(f.class_count, sizeof f.class_count);
    for (uint32_t i = 0; i < FG_MAX_VIEWS; i++) {
        const FgCamView& v = f.views[i];
        mix(&v.view_key, sizeof v.view_key);
        mix(&v.source_points, sizeof v.source_points);
        mix(&v.pairs, sizeof v.pairs);
        mix(&v.inliers, sizeof v.inliers);
        mix(&v.ok, sizeof v.ok);
        mix(v.area, sizeof v.area);
        const double d[7] = {v.qw, v.qx, v.qy, v.qz, v.tx, v.ty, v.tz};
        mix(d, sizeof d);
        text(v.reason);
    }
    mix(r.verts.data(), (size_t)prims * 3 * sizeof(FgVertex));
    return h;
}

void bench_scene(Frames* f, int pairs) { ASSERT_TRUE(fg_cam_fit_bench_scene(&f->a, &f->b, pairs)); }

// `pts` moved by `m`, with every fifth point pushed aside and every seventh drawn in both frames
// twice more (shared vertices: exact repeats).
void moving_scene(Frames* f, uint32_t view_key, uint32_t first_key, const std::vector<Vec>& pts, const Motion& m,
                  uint32_t key_mul) {
    std::vector<Vec> later = moved(pts, m);
    for (size_t i = 0; i < later.size(); i += 5) later[i].x += 25, later[i].z -= 12;
    add_triangles(&f->a, view_key, first_key, pts, key_mul);
    add_triangles(&f->b, view_key, first_key, later, key_mul);
    for (size_t i = 0; i + 2 < pts.size(); i += 21) {
        std::vector<Vec> again_a(pts.begin() + i, pts.begin() + i + 3), again_b(later.begin() + i, later.begin() + i + 3);
        add_triangles(&f->a, view_key, first_key + (uint32_t)i, again_a, key_mul);
        add_triangles(&f->b, view_key, first_key + (uint32_t)i, again_b, key_mul);
    }
}

TEST(FgCamFitBits, AnswersKeepTheirBits) {
    struct Case {
        const char* name;
        uint64_t sum;
        void (*make)(Frames*, FgCamParams*);
    } cases[] = {
        {"benchmark, 2,000 pairs", 0x1e14a33aae9eea55ull, [](Frames* f, FgCamParams*) { bench_scene(f, 2000); }},
        {"benchmark, 20,000 pairs", 0xa2fbae1c25f49b6eull, [](Frames* f, FgCamParams*) { bench_scene(f, 20000); }},
        {"scattered keys, repeats",
         0x26954b2e12e90d09ull,
         [](Frames* f, FgCamParams*) {
             moving_scene(f, 1, 7, scene(900, 21), motion({0.2, 1, -0.1}, 0.12, {14, -3, 25}), 2654435761u);
         }},
        {"300 points, unkeyed corners",
         0xe9bec10137e3acf9ull,
         [](Frames* f, FgCamParams*) {
             moving_scene(f, 4, 1, scene(300, 22), motion({1, 0.5, 0}, 0.2, {-6, 9, 40}), 1);
             // Every fourth primitive of the later frame loses one key: its corner is attached.
             for (uint32_t i = 0; i < f->b.count; i += 4) f->b.prims[i].key[i % 3] = 0;
         }},
        {"three views",
         0x7d79033021872210ull,
         [](Frames* f, FgCamParams*) {
             moving_scene(f, 1, 1, scene(240, 23), motion({0, 1, 0}, 0.05, {5, 0, -10}), 40503u);
             moving_scene(f, 2, 5000, scene(150, 24), motion({1, 0, 0}, -0.1, {0, 8, 3}), 40503u);
             moving_scene(f, 3, 9000, scene(45, 25), motion({0, 0, 1}, 0.3, {2, 2, 2}), 40503u);
         }},
        {"NaN, infinite and huge values",
         0xfa1aeb28e2690364ull,
         [](Frames* f, FgCamParams*) {
             const float nan = std::nanf(""), inf = INFINITY;
             moving_scene(f, 1, 1, scene(450, 26), motion({0.3, 1, 0}, 0.1, {3, 4, 5}), 2654435761u);
             for (uint32_t i = 0; i < f->b.count; i += 4) {
                 float* v = f->b.prims[i].view;
                 v[i % 9] = (i % 3 == 0) ? nan : (i % 3 == 1) ? inf : 1e30f;
                 f->b.prims[i].proj[i % 3] = (i % 2) ? nan : -inf;
             }
             for (uint32_t i = 1; i < f->a.count; i += 5) f->a.prims[i].view[(i * 7) % 9] = nan;
         }},
        {"partial views under reprojection",
         0xe0678255370c7e0full,
         [](Frames* f, FgCamParams* prm) {
             prm->min_inlier_share = 0.3f;
             prm->keep_partial = prm->reproject = 1;
             moving_scene(f, 1, 1, scene(300, 27), motion({0, 1, 0.2}, 0.08, {6, 0, 12}), 2654435761u);
             // A second view that turns too far, large enough to count.
             moving_scene(f, 2, 7000, scene(120, 28), motion({1, 0, 0}, 0.5, {0, 0, 0}), 2654435761u);
         }},
        {"coordinates near zero",
         0xbd3b878ad1eb3d34ull,
         [](Frames* f, FgCamParams*) {
             // Some coordinates a billionth or less: the fit's sums round, so their order shows in the
             // bits.
             std::vector<Vec> pts = scene(600, 31);
             for (size_t i = 0; i < pts.size(); i++) {
                 if (i % 7 == 0) pts[i].x = 1e-9 * (double)(i + 1);
                 if (i % 11 == 0) pts[i].y = -3e-12 * (double)(i + 1);
             }
             moving_scene(f, 1, 1, pts, motion({0.1, 1, 0}, 0.03, {0.25, -0.5, 1}), 2654435761u);
         }},
        {"keys in several places, zero signs, ties",
         0x40762d80ccdb1018ull,
         [](Frames* f, FgCamParams*) {
             std::vector<Vec> pts = scene(240, 29);
             const Motion m = motion({0, 1, 0}, 0.04, {2, 1, 0});
             moving_scene(f, 1, 1, pts, m, 1);
             // Keys drawn again elsewhere (instances): near, far, equally far, at -0 and +0, and NaN.
             for (uint32_t i = 0; i < 30; i++) {
                 const uint32_t k = 1 + i * 3;
                 const double off = (i % 4 == 0) ? 3 : (i % 4 == 1) ? 400 : (i % 4 == 2) ? -3 : 0;
                 uint32_t keys[3] = {k, k + 1, k + 2};
                 Vec pa[3] = {{pts[i * 3].x + off, pts[i * 3].y, pts[i * 3].z},
                              {i % 2 ? -0.0 : 0.0, 0.0, 500},
                              {pts[i * 3 + 2].x, pts[i * 3 + 2].y - off, pts[i * 3 + 2].z}};
                 FgPrim p = prim(1, keys, pa);
                 if (i % 5 == 3) p.view[0] = std::nanf("");
                 ASSERT_EQ(fg_prims_add(&f->a, &p), 1);
                 Vec pb[3] = {m.apply(pa[0]), {i % 2 ? 0.0 : -0.0, 0.0, 500}, m.apply(pa[2])};
                 FgPrim q = prim(1, keys, pb);
                 if (i % 7 == 2) q.view[5] = 1e-30f;
                 ASSERT_EQ(fg_prims_add(&f->b, &q), 1);
             }
         }},
    };
    // Both the wide lanes this processor may have and the two lanes every one has.
    for (int narrow : {0, 1}) {
        fg_cam_fit_narrow_lanes(narrow);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(narrow ? "two lanes" : "widest lanes");
            Frames f;
            FgCamParams prm;
            fg_cam_defaults(&prm);
            c.make(&f, &prm);
            Result r = run(f, &prm);
            EXPECT_EQ(result_sum(r, f.b.count), c.sum);
        }
    }
    fg_cam_fit_narrow_lanes(0);
}

}  // namespace
