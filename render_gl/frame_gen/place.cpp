/*
 * Computes a screen displacement for each vertex of a frame and adds it to the vertex's real
 * position. fg_cam_place works in stages that depend on their order: tracked vertices get
 * displacements from projection, attached ones borrow from those, coinciding corners are averaged,
 * and the results are written out last. The stages share the per-vertex arrays dx, dy and moved,
 * which live for one call. The 2D functions at the end are separate: they pair untracked
 * primitives of two lists by key and list order, and use neither cameras nor the fit.
 */
#include "render_gl/frame_gen/place.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct Affine {
    double m[9];
    double t[3];
};

// Fills a row-major rotation matrix. The formula holds for a unit quaternion only.
void quat_matrix(double w, double x, double y, double z, double m[9]) {
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

// The view's camera at fraction x: q_x = M q + T for a point q of the source frame.
Affine view_at(const FgCamView& v, double x) {
    // Scales the half angle by x: for a quarter turn theta is 45 degrees, so x = 0.5 yields an
    // eighth of a turn. Taking the absolute value of qw, and flipping the axis to match below,
    // selects the shorter way round.
    const double c = std::fmin(std::fabs(v.qw), 1.0);
    const double s = std::sqrt(std::fmax(1 - c * c, 0.0));
    double wx = 1, vx = 0, vy = 0, vz = 0;
    // Near zero rotation the division by s would blow up, so the rotation at x stays the identity.
    if (s > 1e-9) {
        const double theta = std::acos(c);
        const double k = std::sin(theta * x) / s * (v.qw < 0 ? -1 : 1);
        wx = std::cos(theta * x);
        vx = v.qx * k, vy = v.qy * k, vz = v.qz * k;
    }
    double r[9], rx[9];
    quat_matrix(v.qw, v.qx, v.qy, v.qz, r);
    quat_matrix(wx, vx, vy, vz, rx);
    Affine a;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double sum = 0;
            // The point is first taken back through the full motion, then forward by the part x.
            // At x = 1 the two cancel and the transform is the identity; at x = 0 it is the
            // inverse of the full motion.
            for (int k = 0; k < 3; k++) sum += rx[i * 3 + k] * r[j * 3 + k];  // R_x R^T
            a.m[i * 3 + j] = sum;
        }
    const double t[3] = {v.tx, v.ty, v.tz};
    for (int i = 0; i < 3; i++)
        a.t[i] = x * t[i] - (a.m[i * 3] * t[0] + a.m[i * 3 + 1] * t[1] + a.m[i * 3 + 2] * t[2]);
    return a;
}

// Averages of displacements keyed by two integers: open addressing with linear probing.
struct SumTable {
    struct Slot {
        int64_t k1, k2;
        double dx, dy;
        // Zero marks a free slot, so whoever adds through find must raise n, or the next insertion
        // may claim the same slot.
        uint32_t n;
    };
    Slot* slots = nullptr;
    uint32_t mask = 0;

    // Rounds up to a power of two, at least 64, so that the mask can replace a modulo: 130 becomes
    // 256. Callers ask for twice their number of entries to keep probe runs short.
    bool init(uint64_t least) {
        uint64_t size = 64;
        while (size < least) size <<= 1;
        if (size > (1u << 30)) return false;
        slots = static_cast<Slot*>(std::calloc((size_t)size, sizeof(Slot)));
        mask = (uint32_t)size - 1;
        return slots != nullptr;
    }
    ~SumTable() { std::free(slots); }
    // Returns the matching slot or, with add, claims the first free one, whose sums are still zero
    // from calloc. Null means absent on lookup, or a full table on insertion.
    Slot* find(int64_t k1, int64_t k2, bool add) {
        uint32_t at = (uint32_t)(((uint64_t)k1 * 73856093u) ^ ((uint64_t)k2 * 19349663u)) & mask;
        for (uint32_t probes = 0; probes <= mask; probes++, at = (at + 1) & mask) {
            Slot& s = slots[at];
            if (s.n == 0) {
                if (!add) return nullptr;
                s.k1 = k1, s.k2 = k2;
                return &s;
            }
            if (s.k1 == k1 && s.k2 == k2) return &s;
        }
        return nullptr;
    }
};

// Rounds to sixteenths so that nearly equal positions share a key: 10.0 and 10.03 both give 160.
// Values that are not finite or do not fit share INT64_MIN.
int64_t sub16(float v) {
    const double r = std::rint(16.0 * (double)v);
    return std::isfinite(r) && std::fabs(r) < 4e18 ? (int64_t)r : INT64_MIN;
}

bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

bool untracked(const FgPrim& p) { return !p.key[0] && !p.key[1] && !p.key[2]; }

constexpr int CELL = 16, CELL_LO = -64, CELL_HI = 128, CELLS = CELL_HI - CELL_LO + 1, EDGE_CELLS_MAX = 4096;

// Coordinate 100 falls in cell 6, index 70. Positions outside the grid are clamped into the border
// cells, so vertices far off the display are still found there.
int cell_of(double v) {
    const double c = std::floor(v / CELL);
    if (!(c >= CELL_LO)) return 0;  // NaN lands in the lowest cell too
    if (c > CELL_HI) return CELLS - 1;
    return (int)c - CELL_LO;
}

// Class-3 vertices lying on an edge of tracked vertices take the motion interpolated along it.
void attach_on_edges(const FgPrimList* list, const FgVertex* verts, const double* dx, const double* dy,
                     const uint8_t* moved, uint8_t* resolved, double* ox, double* oy) {
    const uint32_t nv = list->count * 3u;
    uint32_t n3 = 0;
    for (uint32_t i = 0; i < nv; i++) n3 += verts[i].cls == FG_VC_ATTACHED;
    if (!n3) return;
    uint32_t* start = static_cast<uint32_t*>(std::calloc((size_t)CELLS * CELLS + 1, sizeof(uint32_t)));
    uint32_t* items = static_cast<uint32_t*>(std::malloc((size_t)n3 * sizeof(uint32_t)));
    double* best = static_cast<double*>(std::malloc((size_t)nv * sizeof(double)));
    if (!start || !items || !best) {
        std::free(start), std::free(items), std::free(best);
        return;
    }
    auto pos = [&](uint32_t i, double* x, double* y) {
        const FgPrim& p = list->prims[i / 3];
        *x = p.sx[i % 3], *y = p.sy[i % 3];
    };
    for (uint32_t i = 0; i < nv; i++) {
        best[i] = 1e300;
        if (verts[i].cls != FG_VC_ATTACHED) continue;
        double x, y;
        pos(i, &x, &y);
        // Counts go one place up so that the running sum below turns them into start offsets:
        // counts 2, 0, 3 become 0, 2, 2, 5, and cell c owns items[start[c]] up to items[start[c +
        // 1]].
        start[cell_of(y) * CELLS + cell_of(x) + 1]++;
    }
    for (uint32_t c = 1; c <= (uint32_t)CELLS * CELLS; c++) start[c] += start[c - 1];
    {
        uint32_t* fill = static_cast<uint32_t*>(std::malloc((size_t)CELLS * CELLS * sizeof(uint32_t)));
        if (!fill) {
            std::free(start), std::free(items), std::free(best);
            return;
        }
        // Filling advances a copy of the offsets, because the search below still needs the
        // originals.
        std::memcpy(fill, start, (size_t)CELLS * CELLS * sizeof(uint32_t));
        for (uint32_t i = 0; i < nv; i++) {
            if (verts[i].cls != FG_VC_ATTACHED) continue;
            double x, y;
            pos(i, &x, &y);
            items[fill[cell_of(y) * CELLS + cell_of(x)]++] = i;
        }
        std::free(fill);
    }
    for (uint32_t p = 0; p < list->count; p++) {
        for (int e = 0; e < 3; e++) {
            const uint32_t a = p * 3 + e, b = p * 3 + (e + 1) % 3;
            // Both ends need a motion of their own, otherwise there is nothing to interpolate
            // between.
            if (!moved[a] || !moved[b]) continue;
            double ax, ay, bx, by;
            pos(a, &ax, &ay);
            pos(b, &bx, &by);
            const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
            // Rejects edges shorter than one unit, and NaN, before len2 is used as a divisor.
            if (!(len2 >= 1)) continue;
            const int cx0 = cell_of(std::fmin(ax, bx)), cx1 = cell_of(std::fmax(ax, bx));
            const int cy0 = cell_of(std::fmin(ay, by)), cy1 = cell_of(std::fmax(ay, by));
            // Bounds the work per edge: 64 by 64 cells is still searched, 65 by 64 is not.
            // Vertices missed here can still get a mean motion in fg_cam_place.
            if ((int64_t)(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > EDGE_CELLS_MAX) continue;
            for (int cy = cy0; cy <= cy1; cy++)
                for (int cx = cx0; cx <= cx1; cx++) {
                    const uint32_t c = (uint32_t)(cy * CELLS + cx);
                    for (uint32_t k = start[c]; k < start[c + 1]; k++) {
                        const uint32_t v = items[k];
                        double vx, vy;
                        pos(v, &vx, &vy);
                        const double u = ((vx - ax) * ex + (vy - ay) * ey) / len2;
                        // u is the position along the edge, 0 at a and 1 at b. Vertices level with
                        // an end or beyond it are left to the averaging by position.
                        if (!(u > 0 && u < 1)) continue;
                        const double px = ax + u * ex - vx, py = ay + u * ey - vy;
                        const double dist = std::sqrt(px * px + py * py);
                        // The nearest edge within 0.75 wins, whatever the order of primitives; on
                        // a tie the earlier one stays.
                        if (!(dist < 0.75 && dist < best[v])) continue;
                        best[v] = dist;
                        // With u = 0.25 and end motions 4 and 8, the vertex moves by 5.
                        ox[v] = dx[a] + u * (dx[b] - dx[a]);
                        oy[v] = dy[a] + u * (dy[b] - dy[a]);
                        resolved[v] = 1;
                    }
                }
        }
    }
    std::free(start), std::free(items), std::free(best);
}

}  // namespace

extern "C" {

// Leaves matrix and translation untouched when it returns 0. Unlike fg_cam_place, it uses x as
// given, without limiting it to 0..1.
int fg_view_affine(const FgCamFit* fit, int view, float matrix[9], float translation[3], double x) {
    if (!fit || view < 0 || (uint32_t)view >= fit->view_count || view >= FG_MAX_VIEWS) return 0;
    const Affine a = view_at(fit->views[view], x);
    for (int i = 0; i < 9; i++) matrix[i] = (float)a.m[i];
    for (int i = 0; i < 3; i++) translation[i] = (float)a.t[i];
    return 1;
}

void fg_cam_place(const FgPrimList* list, FgCamFit* fit, const FgVertex* verts, float* x_out, float* y_out,
                  float margins[FG_MAX_VIEWS][4], double x) {
    if (margins) std::memset(margins, 0, sizeof(float) * FG_MAX_VIEWS * 4);
    if (!list || !x_out || !y_out) return;
    const uint32_t nv = list->count * 3u;
    // The real positions go in first, so every return after this leaves a usable, unmoved frame.
    for (uint32_t i = 0; i < nv; i++) {
        x_out[i] = list->prims[i / 3].sx[i % 3];
        y_out[i] = list->prims[i / 3].sy[i % 3];
    }
    // Written as a negation so that NaN also ends here, along with x = 1, where the real positions
    // are already the answer.
    if (!(x < 1) || !fit || !fit->ok || !verts || !nv) return;
    if (!(x >= 0)) x = 0;
    const uint32_t nview = fit->view_count < (uint32_t)FG_MAX_VIEWS ? fit->view_count : (uint32_t)FG_MAX_VIEWS;
    Affine cams[FG_MAX_VIEWS];
    for (uint32_t v = 0; v < nview; v++) cams[v] = view_at(fit->views[v], x);

    double* dx = static_cast<double*>(std::calloc(nv, sizeof(double)));
    double* dy = static_cast<double*>(std::calloc(nv, sizeof(double)));
    // One block holds two flag arrays: moved in the first half, resolved in the second. Freeing
    // moved releases both.
    uint8_t* moved = static_cast<uint8_t*>(std::calloc(nv, 2));
    if (!dx || !dy || !moved) {
        std::free(dx), std::free(dy), std::free(moved);
        return;
    }
    uint8_t* resolved = moved + nv;
    int clamps = 0, uneven = 0;

    // Camera-following and self-moving vertices.
    for (uint32_t i = 0; i < nv; i++) {
        const FgVertex& vx = verts[i];
        if (vx.cls != FG_VC_CAMERA && vx.cls != FG_VC_MOVING) continue;
        const FgPrim& p = list->prims[i / 3];
        const int k = (int)(i % 3);
        const double q[3] = {p.view[k * 3], p.view[k * 3 + 1], p.view[k * 3 + 2]}, h = p.proj[k], z = q[2];
        double qx[3];
        if (vx.cls == FG_VC_MOVING) {
            const double e[3] = {vx.ex, vx.ey, vx.ez};
            // Runs from the vertex's other position e at x = 0 to its own position q at x = 1.
            for (int c = 0; c < 3; c++) qx[c] = e[c] + (q[c] - e[c]) * x;
        } else {
            // Without a usable view the vertex keeps zero displacement and moved stays clear, so
            // it lends no motion to attached neighbours.
            if (vx.view < 0 || (uint32_t)vx.view >= nview) continue;
            const Affine& a = cams[vx.view];
            for (int c = 0; c < 3; c++)
                qx[c] = a.m[c * 3] * q[0] + a.m[c * 3 + 1] * q[1] + a.m[c * 3 + 2] * q[2] + a.t[c];
        }
        moved[i] = 1;  // it has a displacement, possibly none
        if (!(z >= 1)) continue;
        double d = qx[2];
        // Limits how much a vertex can be magnified by approaching the camera: at z = 100 the
        // depth used never drops below 25, and for z under 64 the floor is 16.
        const double floor_d = std::fmax(0.25 * z, 16.0);
        if (!(d >= floor_d)) ++clamps;  // also counts a vertex carried behind the camera
        if (!(qx[2] >= 1)) continue;
        if (floor_d > d) d = floor_d;
        // Keeps the difference of two projections, so a constant screen offset drops out. With
        // q[0] = 100, h = 500 and z = 100, moving to depth 125 gives 400 - 500 = -100.
        dx[i] = qx[0] * h / d - q[0] * h / z;
        dy[i] = qx[1] * h / d - q[1] * h / z;
    }

    // Input and output arrays may be the same here: the function writes attached vertices only and
    // reads the motion of moved ones, which are never of that class.
    attach_on_edges(list, verts, dx, dy, moved, resolved, dx, dy);

    // Attached vertices left over take the mean motion of their primitives' tracked vertices.
    {
        uint32_t n3 = 0;
        for (uint32_t i = 0; i < nv; i++) n3 += verts[i].cls == FG_VC_ATTACHED && !resolved[i];
        SumTable t;
        if (n3 && t.init(2ull * n3)) {
            for (uint32_t p = 0; p < list->count; p++) {
                double mx = 0, my = 0;
                int n = 0;
                for (int k = 0; k < 3; k++) {
                    const uint32_t i = p * 3 + k;
                    if (moved[i] && finite2(dx[i], dy[i])) mx += dx[i], my += dy[i], ++n;
                }
                // A primitive without tracked vertices contributes nothing, but its attached
                // corners can still pick up a motion that a neighbour stored at the same position.
                if (!n) continue;
                mx /= n, my /= n;
                double spread = 0;
                for (int k = 0; k < 3; k++) {
                    const uint32_t i = p * 3 + k;
                    if (!(moved[i] && finite2(dx[i], dy[i]))) continue;
                    // Measures the largest squared distance from the mean. Above 1 the tracked
                    // vertices disagree noticeably, and the primitive is counted in uneven once,
                    // however many attached corners it has.
                    const double ex = dx[i] - mx, ey = dy[i] - my;
                    spread = std::fmax(spread, ex * ex + ey * ey);
                }
                bool counted = false;
                for (int k = 0; k < 3; k++) {
                    const uint32_t i = p * 3 + k;
                    if (verts[i].cls != FG_VC_ATTACHED || resolved[i]) continue;
                    SumTable::Slot* s = t.find(sub16(list->prims[p].sx[k]), sub16(list->prims[p].sy[k]), true);
                    if (!s) continue;
                    s->dx += mx, s->dy += my, s->n++;
                    if (spread > 1 && !counted) ++uneven, counted = true;
                }
            }
            // Reading waits until all primitives have added their share, so each corner gets the
            // mean over every primitive that meets there.
            for (uint32_t i = 0; i < nv; i++) {
                if (verts[i].cls != FG_VC_ATTACHED || resolved[i]) continue;
                const FgPrim& p = list->prims[i / 3];
                const SumTable::Slot* s = t.find(sub16(p.sx[i % 3]), sub16(p.sy[i % 3]), false);
                if (s && s->n) dx[i] = s->dx / s->n, dy[i] = s->dy / s->n;
            }
        }
    }

    // Welding: vertices of one view at one place move together.
    {
        SumTable t;
        if (t.init(6ull * list->count)) {
            auto key1 = [&](uint32_t i) {
                // The view sits above the low 24 bits that hold the position, so equal places in
                // two views are not welded together.
                return (int64_t)(((uint64_t)(uint32_t)verts[i].view << 24) ^ (uint64_t)sub16(list->prims[i / 3].sx[i % 3]));
            };
            for (uint32_t i = 0; i < nv; i++) {
                // A displacement that is not finite stays out, since one would spoil the whole
                // average. Zero displacements do count.
                if (verts[i].cls == FG_VC_UNTRACKED || !finite2(dx[i], dy[i])) continue;
                SumTable::Slot* s = t.find(key1(i), sub16(list->prims[i / 3].sy[i % 3]), true);
                if (s) s->dx += dx[i], s->dy += dy[i], s->n++;
            }
            for (uint32_t i = 0; i < nv; i++) {
                if (verts[i].cls == FG_VC_UNTRACKED || !finite2(dx[i], dy[i])) continue;
                const SumTable::Slot* s = t.find(key1(i), sub16(list->prims[i / 3].sy[i % 3]), false);
                // Two vertices at one place with motions 4 and 6 both end up at 5, so the edge
                // they share stays closed.
                if (s && s->n) dx[i] = s->dx / s->n, dy[i] = s->dy / s->n;
            }
        }
    }
    // These counters are written only when placement gets this far; the early returns leave the
    // previous values in the fit.
    fit->depth_clamps = clamps;
    fit->uneven_averages = uneven;

    // Reprojection leaves small inset views still.
    bool small[FG_MAX_VIEWS] = {};
    if (fit->reproject) {
        double largest = 0, area[FG_MAX_VIEWS];
        for (uint32_t v = 0; v < nview; v++) {
            const float* a = fit->views[v].area;
            area[v] = (double)(a[2] - a[0]) * (double)(a[3] - a[1]);
            largest = std::fmax(largest, area[v]);
        }
        // Beside a view of 1920 by 1080 the threshold is 311040, so one of 400 by 300 stays still.
        // A single view is never small against itself.
        for (uint32_t v = 0; v < nview; v++) small[v] = area[v] < 0.15 * largest;
    }

    for (uint32_t i = 0; i < nv; i++) {
        const FgVertex& vx = verts[i];
        if (vx.cls == FG_VC_UNTRACKED) continue;
        // Skipping here also leaves the margins of a still view at zero.
        if (vx.view >= 0 && (uint32_t)vx.view < nview && small[vx.view]) continue;
        const float sx = x_out[i], sy = y_out[i];
        x_out[i] = (float)(sx + dx[i]);
        y_out[i] = (float)(sy + dy[i]);
        if (!margins || vx.view < 0 || (uint32_t)vx.view >= nview || !finite2(dx[i], dy[i])) continue;
        const float* a = fit->views[vx.view].area;
        float* m = margins[vx.view];
        // A vertex on the view's border that moves inward uncovers a strip. With the left border
        // at 0, a move from 0 to 12 gives a margin of 12, while a move outward leaves it as it is.
        // The widest strip per side is kept.
        if (sx <= a[0] + 1) m[0] = std::fmax(m[0], x_out[i] - a[0]);
        if (sy <= a[1] + 1) m[1] = std::fmax(m[1], y_out[i] - a[1]);
        if (sx >= a[2] - 1) m[2] = std::fmax(m[2], a[2] - x_out[i]);
        if (sy >= a[3] - 1) m[3] = std::fmax(m[3], a[3] - y_out[i]);
    }
    std::free(dx), std::free(dy), std::free(moved);
}

// Writes only the corners of primitives that are matched and moved, so the caller must fill x_out
// and y_out with the list's positions beforehand.
void fg_hud_lerp(const FgPrimList* list, const FgPrimList* other, float* x_out, float* y_out, double fraction,
                 float tolerance) {
    if (!(fraction > 0 && fraction < 1) || !list || !other || !x_out || !y_out) return;
    // Search resumes after the last match, so pairs keep the order of both lists and no
    // counterpart is used twice.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const FgPrim& p = list->prims[i];
        if (!untracked(p)) continue;
        int misses = 0;
        for (uint32_t j = cursor; j < other->count && misses < 8; j++) {
            const FgPrim& o = other->prims[j];
            if (!untracked(o)) continue;
            if (o.prim_key != p.prim_key || o.view_key != p.view_key) {
                // Gives up after eight untracked candidates with other keys, which keeps the
                // search short. The cursor does not move then, so the next primitive sees the same
                // candidates.
                ++misses;
                continue;
            }
            // Equal keys use up the candidate even if it turns out to be too far away to follow.
            cursor = j + 1;
            bool near = true, any = false;
            for (int k = 0; k < 3; k++) {
                const float ex = o.sx[k] - p.sx[k], ey = o.sy[k] - p.sy[k];
                // All three corners must be within tolerance on both axes; a single far corner
                // leaves the whole primitive in place.
                near = near && std::fabs(ex) <= tolerance && std::fabs(ey) <= tolerance;
                any = any || ex != 0 || ey != 0;
            }
            if (near && any)
                for (int k = 0; k < 3; k++) {
                    // From 100 towards 108 at fraction 0.25 gives 102.
                    x_out[i * 3 + k] = (float)(p.sx[k] + (o.sx[k] - p.sx[k]) * fraction);
                    y_out[i * 3 + k] = (float)(p.sy[k] + (o.sy[k] - p.sy[k]) * fraction);
                }
            break;
        }
    }
}

void fg_hud_match(const FgPrimList* list, const FgPrimList* other, uint8_t* flags, float tolerance) {
    if (!list || !flags) return;
    // Cleared before the other checks, so a missing list or a failed allocation reports that
    // nothing moved.
    std::memset(flags, 0, list->count);
    if (!other || !list->count) return;
    float* xs = static_cast<float*>(std::malloc((size_t)list->count * 6 * sizeof(float)));
    if (!xs) return;
    // The second half of the same block, released together with xs.
    float* ys = xs + (size_t)list->count * 3;
    for (uint32_t i = 0; i < list->count * 3u; i++) {
        xs[i] = list->prims[i / 3].sx[i % 3];
        ys[i] = list->prims[i / 3].sy[i % 3];
    }
    // Runs the matcher on a scratch copy; any nonzero fraction would reveal movement, and half is
    // used.
    fg_hud_lerp(list, other, xs, ys, 0.5, tolerance);
    for (uint32_t i = 0; i < list->count; i++) {
        const FgPrim& p = list->prims[i];
        const float w = std::fmax(std::fmax(p.sx[0], p.sx[1]), p.sx[2]) - std::fmin(std::fmin(p.sx[0], p.sx[1]), p.sx[2]);
        const float h = std::fmax(std::fmax(p.sy[0], p.sy[1]), p.sy[2]) - std::fmin(std::fmin(p.sy[0], p.sy[1]), p.sy[2]);
        // Pieces wider or taller than 48 keep flag 0 even if they moved, as do those whose size is
        // NaN.
        if (!(w <= 48 && h <= 48)) continue;
        // Exact comparison works because unmatched corners still hold the very values copied in
        // above.
        for (int k = 0; k < 3; k++)
            if (xs[i * 3 + k] != p.sx[k] || ys[i * 3 + k] != p.sy[k]) flags[i] = 1;
    }
    std::free(xs);
}

}  // extern "C"
