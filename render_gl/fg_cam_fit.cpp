/*
 * Estimates, for each view key in frame b, the rigid motion that carries tracked points of frame a
 * onto their partners in b, then classes b's vertices by how they follow it. fg_cam_fit lists the
 * views; fit_view takes each through sorted gathering, pairing by key, three-pair trials,
 * refinement and acceptance limits. A last pass over whole triangles marks attached vertices. The
 * working arrays belong to the thread and are reused by the next view, so pointers into them hold
 * only within one fit. The trials are seeded from the pair count, so equal input repeats the same
 * choices.
 */
#include "render_gl/fg_cam_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Total order on floats in which a NaN is greater than any number (and equal to another NaN), so that
// sorting and searching stay sound on bad input.
int cmp_f(float a, float b) {
    if (a < b) return -1;
    if (a > b) return 1;
    if (a == b) return 0;
    // Reached only when at least one side is a NaN, since all three comparisons above are false
    // then.
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na && nb) return 0;
    return na ? 1 : -1;
}

// proj takes no part: two points that differ in it alone count as repeats, and gather keeps the
// first in sorted order.
int src_cmp(const FgSrcPoint& a, const FgSrcPoint& b) {
    if (a.key != b.key) return a.key < b.key ? -1 : 1;
    if (int c = cmp_f(a.x, b.x)) return c;
    if (int c = cmp_f(a.y, b.y)) return c;
    return cmp_f(a.z, b.z);
}

// Working memory kept per thread between fits: it grows to the largest frame seen, so that later
// fits neither allocate nor touch fresh pages. Each use has its own slot.
enum {
    // The order matters: gather reaches the TAGGED and KEYS slots as base + 1 and base + 2, so
    // each such trio must stay together.
    SLOT_A_POINTS, SLOT_A_TAGGED, SLOT_A_KEYS, SLOT_B_POINTS, SLOT_B_TAGGED, SLOT_B_KEYS, SLOT_B_MAP, SLOT_SORT,
    SLOT_PAIRS, SLOT_LIMITS, SLOT_PAIR_OF, SLOT_INLIER, SLOT_COLUMNS, SLOT_CHOSEN, SLOT_COUNT
};

// Owns its blocks and frees them when the thread ends. After an earlier release the null pointers
// and zero sizes make the next request allocate anew.
struct Scratch {
    void* p[SLOT_COUNT] = {};
    size_t size[SLOT_COUNT] = {};
    void release() {
        for (int i = 0; i < SLOT_COUNT; i++) std::free(p[i]), p[i] = nullptr, size[i] = 0;
    }
    ~Scratch() { release(); }
};
thread_local Scratch s_scratch;

// Returns the slot's block, grown if needed and not cleared. Asking for the same slot again may
// move the block and end earlier pointers to it. If growing fails, the old block stays with the
// slot and the caller gets null.
template <typename T>
T* scratch(int slot, size_t count) {
    // A count of zero still asks for one element, so null can only mean that memory ran out.
    const size_t bytes = (count ? count : 1) * sizeof(T);
    if (bytes > s_scratch.size[slot]) {
        void* q = std::realloc(s_scratch.p[slot], bytes);
        if (!q) return nullptr;
        s_scratch.p[slot] = q;
        s_scratch.size[slot] = bytes;
    }
    return static_cast<T*>(s_scratch.p[slot]);
}

// The vertex number, 3 x primitive + v, travels with the point so that gather can fill of_vertex
// after sorting.
struct Tagged {
    FgSrcPoint pt;
    uint32_t vertex;
};

struct PointList {
    FgSrcPoint* p = nullptr;
    uint32_t n = 0;
    uint32_t* of_vertex = nullptr;  // for vertex 3 x primitive + v of the list: its point, or ~0u
};

// Orders (key << 32 | index) words by their key, keeping the index order among equal keys: a radix
// sort in passes of 8 bits between the two arrays, skipping a pass whose byte is the same everywhere.
// One walk counts all four bytes. The answer is in whichever array the last pass wrote.
uint64_t* sort_by_key(uint64_t* v, uint64_t* tmp, uint32_t n) {
    if (n < 2) return v;
    uint32_t count[4][256] = {};
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t k = (uint32_t)(v[i] >> 32);
        count[0][k & 255]++;
        count[1][k >> 8 & 255]++;
        count[2][k >> 16 & 255]++;
        count[3][k >> 24]++;
    }
    const uint32_t first = (uint32_t)(v[0] >> 32);
    for (int pass = 0; pass < 4; pass++) {
        const int shift = 32 + 8 * pass;
        uint32_t* c = count[pass];
        // Any key serves for this test: if the bucket of the first one holds all n, every key
        // shares that byte. Keys below 65536 skip the upper two passes this way.
        if (c[first >> (8 * pass) & 255] == n) continue;
        uint32_t at = 0;
        for (int b = 0; b < 256; b++) {
            const uint32_t k = c[b];
            // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
            c[b] = at;
            at += k;
        }
        // Walking forward keeps words with equal bytes in their order. Each later pass relies on
        // that to preserve the work of the ones before.
        for (uint32_t i = 0; i < n; i++) tmp[c[(v[i] >> shift) & 255]++] = v[i];
        std::swap(v, tmp);
    }
    return v;
}

// The tracked vertices of one view of `list`, sorted, exact repeats removed; with `map` set, also
// which point each vertex became. Points of one key are ordered by position, so the order is the
// same as a full comparison sort's.
bool gather(const FgPrimList* list, uint32_t view_key, PointList* out, bool map) {
    // A null list counts as empty. The extra element keeps the room above zero.
    const size_t count = list ? list->count : 0, room = count * 3 + 1;
    const int base = map ? SLOT_B_POINTS : SLOT_A_POINTS;
    out->p = scratch<FgSrcPoint>(base, room);
    Tagged* t = scratch<Tagged>(base + 1, room);
    uint64_t* keys = scratch<uint64_t>(base + 2, room);
    uint64_t* tmp = scratch<uint64_t>(SLOT_SORT, room);
    out->of_vertex = map ? scratch<uint32_t>(SLOT_B_MAP, room) : nullptr;
    if (!out->p || !t || !keys || !tmp || (map && !out->of_vertex)) return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++) {
        const FgPrim& pr = list->prims[i];
        for (int v = 0; v < 3; v++) {
            if (map) out->of_vertex[i * 3 + v] = ~0u;
            // A key of 0 means that the vertex is not tracked; its map entry stays ~0u.
            if (pr.view_key != view_key || !pr.key[v]) continue;
            t[n] = {{pr.key[v], pr.view[v * 3], pr.view[v * 3 + 1], pr.view[v * 3 + 2], pr.proj[v]}, i * 3u + v};
            // The low half leads from a sorted word back to its entry in t; the uint32_t casts
            // below cut it out.
            keys[n] = (uint64_t)pr.key[v] << 32 | n;
            n++;
        }
    }
    keys = sort_by_key(keys, tmp, n);
    uint32_t kept = 0;
    for (uint32_t run = 0; run < n;) {
        uint32_t end = run + 1;
        while (end < n && keys[end] >> 32 == keys[run] >> 32) end++;
        if (end - run > 1)
            std::sort(keys + run, keys + end, [t](uint64_t a, uint64_t b) {
                return src_cmp(t[(uint32_t)a].pt, t[(uint32_t)b].pt) < 0;
            });
        for (uint32_t i = run; i < end; i++) {
            const Tagged& e = t[(uint32_t)keys[i]];
            // Repeats are neighbours after sorting, so comparing with the last kept point is
            // enough. Three equal vertices give one point, and all three map to its index.
            if (!kept || out->p[kept - 1].key != e.pt.key || src_cmp(out->p[kept - 1], e.pt) != 0) out->p[kept++] = e.pt;
            if (map) out->of_vertex[e.vertex] = kept - 1;
        }
        run = end;
    }
    out->n = kept;
    return true;
}

// The pairs as columns: the points as the floats they were recorded as, all arithmetic on them in
// double. Column k of pair i is at c + k x stride + i: the passes over every pair read only what they
// use, in order.
enum { PX, PY, PZ, QX, QY, QZ, FLOAT_COLUMNS };

// The P columns hold the point from frame a, the Q columns its partner from frame b.
struct Pairs {
    float* c = nullptr;
    double* lim2 = nullptr;  // squared inlier distance: about one pixel at the point's depth
    size_t stride = 0;
    uint32_t n = 0;
    const float* col(int k) const { return c + (size_t)k * stride; }
    float* col(int k) { return c + (size_t)k * stride; }
};

// A unit quaternion and a translation: a point p of frame a goes to R x p + t in frame b.
struct Rigid {
    double w, x, y, z, tx, ty, tz;
};

// Writes the matrix row by row and relies on unit length. With w = z = 0.7071, m[0] is 0, m[1] is
// -1 and m[3] is 1: the x axis turns onto y.
void rotation(const Rigid& r, double m[9]) {
    double w = r.w, x = r.x, y = r.y, z = r.z;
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

// Closed-form absolute orientation with a unit quaternion over the chosen pairs.
bool fit_rigid(const Pairs& pairs, const uint32_t* idx, uint32_t n, Rigid* out) {
    if (n == 0) return false;
    const float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    const float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    // With both centroids taken out, the rotation can be solved alone; the translation follows
    // from them at the end.
    double cp[3] = {0, 0, 0}, cq[3] = {0, 0, 0};
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t j = idx[i];
        cp[0] += px[j], cp[1] += py[j], cp[2] += pz[j];
        cq[0] += qx[j], cq[1] += qy[j], cq[2] += qz[j];
    }
    for (int a = 0; a < 3; a++) {
        cp[a] /= n;
        cq[a] /= n;
    }
    // Nine sums in registers, each added up in pair order.
    double sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t j = idx[i];
        const double ax = px[j] - cp[0], ay = py[j] - cp[1], az = pz[j] - cp[2];
        const double bx = qx[j] - cq[0], by = qy[j] - cq[1], bz = qz[j] - cq[2];
        sxx += ax * bx, sxy += ax * by, sxz += ax * bz;
        syx += ay * bx, syy += ay * by, syz += ay * bz;
        szx += az * bx, szy += az * by, szz += az * bz;
    }
    // The best rotation, as a quaternion, is the eigenvector of this symmetric matrix with the
    // largest eigenvalue. For two equal sets of spread-out points the first row is zero beyond its
    // corner, the corner is the largest eigenvalue, and the answer is no turn.
    double a[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    // Collects the turns made below; its columns end up as the eigenvectors that belong to the
    // diagonal of a.
    double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Sweeps end once the off-diagonal part is negligible against the whole matrix (a share far below
    // the doubles' precision), or vanishes.
    double whole = 0;
    for (int p = 0; p < 4; p++)
        for (int q = 0; q < 4; q++) whole += a[p][q] * a[p][q];
    for (int sweep = 0; sweep < 50; sweep++) {
        double off = 0;
        for (int p = 0; p < 3; p++) {
            for (int q = p + 1; q < 4; q++) off += a[p][q] * a[p][q];
        }
        // Written as negated tests so that a NaN ends the sweeps too.
        if (!(off >= 1e-30) || !(off >= whole * 1e-40)) break;
        for (int p = 0; p < 3; p++) {
            for (int q = p + 1; q < 4; q++) {
                // An entry that is already zero needs no turn and would be a zero divisor in
                // theta.
                if (std::fabs(a[p][q]) < 1e-300) continue;
                double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // The smaller of the two possible turns, at most 45 degrees, which zeroes a[p][q].
                // With both diagonal entries 2 and a[p][q] = 1, theta is 0 and t is 1, and the
                // diagonal becomes 1 and 3.
                double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                // Turning the columns and then the rows keeps the matrix symmetric and its
                // eigenvalues unchanged; v takes the column turn only.
                for (int k = 0; k < 4; k++) {
                    double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - sn * akq;
                    a[k][q] = sn * akp + c * akq;
                }
                for (int k = 0; k < 4; k++) {
                    double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - sn * aqk;
                    a[q][k] = sn * apk + c * aqk;
                }
                for (int k = 0; k < 4; k++) {
                    double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - sn * vkq;
                    v[k][q] = sn * vkp + c * vkq;
                }
            }
        }
    }
    int best = 0;
    for (int i = 1; i < 4; i++) {
        if (a[i][i] > a[best][best]) best = i;
    }
    double q[4] = {v[0][best], v[1][best], v[2][best], v[3][best]};
    double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(n2 > 0)) return false;  // a NaN fails too
    double inv = 1 / std::sqrt(n2);
    // q and -q are the same rotation; the sign is chosen so that w is not negative.
    if (q[0] < 0) inv = -inv;
    Rigid r = {q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv, 0, 0, 0};
    double m[9];
    rotation(r, m);
    // The translation is what still separates a's rotated centroid from b's.
    r.tx = cq[0] - (m[0] * cp[0] + m[1] * cp[1] + m[2] * cp[2]);
    r.ty = cq[1] - (m[3] * cp[0] + m[4] * cp[1] + m[5] * cp[2]);
    r.tz = cq[2] - (m[6] * cp[0] + m[7] * cp[1] + m[8] * cp[2]);
    *out = r;
    return true;
}

// Compiler vector types: four lanes, loaded from unaligned columns.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

template <typename V, typename T>
V load(const T* at) {
    V v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Inliers of `r`, each flagged in `inlier` and listed in order in `chosen`. One pair at a time: in
// double the pass is bound by loads and conversions, and vector lanes gain nothing.
uint32_t classify(const Pairs& pairs, const Rigid& r, uint8_t* inlier, uint32_t* chosen) {
    double m[9];
    rotation(r, m);
    const float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    const float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    const double* lim2 = pairs.lim2;
    const uint32_t n = pairs.n;
    // In locals: the flag stores could otherwise alias them and force a reload per pair.
    const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
    const double tx = r.tx, ty = r.ty, tz = r.tz;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; i++) {
        const double x = px[i], y = py[i], z = pz[i];
        const double dx = m0 * x + m1 * y + m2 * z + tx - qx[i];
        const double dy = m3 * x + m4 * y + m5 * z + ty - qy[i];
        const double dz = m6 * x + m7 * y + m8 * z + tz - qz[i];
        // A NaN distance compares false and makes the pair an outlier.
        const uint32_t f = dx * dx + dy * dy + dz * dz < lim2[i];
        inlier[i] = (uint8_t)f;
        // Written for every pair, but count moves on only for an inlier, so a rejected index is
        // overwritten. With flags 1, 0, 1 the list ends as 0, 2. The write never passes position
        // i, so room for n entries is enough.
        chosen[count] = i;
        count += f;
    }
    return count;
}

// Trials are scored on at most this many pairs, spread evenly over all of them, as separate float
// columns: a trial's share of inliers is told apart long before every pair is looked at, and the
// refinement and the final classes use them all, in double.
constexpr uint32_t kScorePairs = 2048;

struct Columns {
    float* v = nullptr;
    uint32_t n = 0;
    bool make(const Pairs& pairs) {
        const uint32_t all = pairs.n, count = all < kScorePairs ? all : kScorePairs;
        n = count;
        v = scratch<float>(SLOT_COLUMNS, (size_t)(count ? count : 1) * 7);
        if (!v) return false;
        for (uint32_t i = 0; i < count; i++) {
            // Spreads the picks over all pairs: of 5000, pick 1 is pair 2 and pick 2047 is pair
            // 4997. The 64-bit product cannot wrap, and with 2048 pairs or fewer j equals i.
            const size_t j = (size_t)((uint64_t)i * all / count);
            for (int k = 0; k < FLOAT_COLUMNS; k++) v[k * n + i] = pairs.col(k)[j];
            v[6 * n + i] = (float)pairs.lim2[j];
        }
        return true;
    }
};

// The inlier count of `r`, stopping once it can no longer exceed `beat`.
uint32_t score(const Columns& c, const Rigid& r, uint32_t beat) {
    double md[9];
    rotation(r, md);
    float m[9];
    for (int i = 0; i < 9; i++) m[i] = (float)md[i];
    const float tx = (float)r.tx, ty = (float)r.ty, tz = (float)r.tz;
    const uint32_t n = c.n;
    const float *px = c.v, *py = c.v + n, *pz = c.v + 2 * n, *qx = c.v + 3 * n, *qy = c.v + 4 * n, *qz = c.v + 5 * n,
                *lim = c.v + 6 * n;
    uint32_t count = 0;
    for (uint32_t start = 0; start < n; start += 1024) {
        // Even if all the remaining pairs were inliers, the count could not exceed beat. With n =
        // 2048, beat = 1500 and 400 found in the first block, 400 + 1024 = 1424 ends the trial.
        // The partial count returned is never above beat, so the caller rejects it.
        if (count + (n - start) <= beat) return count;
        const uint32_t end = std::min(n, start + 1024);
        uint32_t i = start;
        I4 lanes = {};
        for (; i + 4 <= end; i += 4) {
            const F4 x = load<F4>(px + i), y = load<F4>(py + i), z = load<F4>(pz + i);
            const F4 dx = m[0] * x + m[1] * y + m[2] * z + tx - load<F4>(qx + i);
            const F4 dy = m[3] * x + m[4] * y + m[5] * z + ty - load<F4>(qy + i);
            const F4 dz = m[6] * x + m[7] * y + m[8] * z + tz - load<F4>(qz + i);
            // A true lane is -1, so subtracting it adds one to that lane's count.
            lanes -= (I4)(dx * dx + dy * dy + dz * dz < load<F4>(lim + i));
        }
        for (int k = 0; k < 4; k++) count += (uint32_t)lanes[k];
        // Up to three pairs that do not fill a vector; 1024 divides by four, so only the last
        // block has them.
        for (; i < end; i++) {
            const float dx = m[0] * px[i] + m[1] * py[i] + m[2] * pz[i] + tx - qx[i];
            const float dy = m[3] * px[i] + m[4] * py[i] + m[5] * pz[i] + ty - qy[i];
            const float dz = m[6] * px[i] + m[7] * py[i] + m[8] * pz[i] + tz - qz[i];
            count += dx * dx + dy * dy + dz * dz < lim[i];
        }
    }
    return count;
}

// An estimate from 64 bins: it returns the middle of the bin in which half the points are reached.
// Depths 0, 10 and 64 put the 10 in bin 9 and give 9.5. Without a usable depth it returns 0.
double median_depth(const PointList& b) {
    bool any = false;
    double lo = 0, hi = 0;
    for (uint32_t i = 0; i < b.n; i++) {
        double z = b.p[i].z;
        if (std::isnan(z)) continue;
        if (!any || z < lo) lo = z;
        if (!any || z > hi) hi = z;
        any = true;
    }
    if (!any) return 0;
    // One common depth is the answer itself, and it would leave a zero span to divide by below.
    if (lo >= hi) return lo;
    uint32_t bins[64] = {};
    for (uint32_t i = 0; i < b.n; i++) {
        // The factor just under 64 keeps the deepest point in bin 63.
        double f = std::trunc(((double)b.p[i].z - lo) / (hi - lo) * 63.999);
        if (!(f >= 0)) f = 0;  // NaN, or a span too wide to divide
        if (f > 63) f = 63;
        bins[(int)f]++;
    }
    uint32_t run = 0;
    int bin = 0;
    for (; bin < 64; bin++) {
        run += bins[bin];
        if ((uint64_t)run * 2 >= b.n) break;
    }
    if (bin == 64) bin = 63;
    return lo + (hi - lo) * (bin + 0.5) / 64;
}

uint32_t lcg(uint32_t x) { return 1664525u * x + 1013904223u; }

// One view: pairs, sampled fit, refinement, acceptance; on success its vertices of `b` are classed.
void fit_view(const FgPrimList* a, const FgPrimList* b, const FgCamParams* prm, int view_index, FgCamView* view,
              FgVertex* verts) {
    uint32_t key = (uint32_t)view->view_key;
    PointList pa, pb;
    if (!gather(a, key, &pa, false) || !gather(b, key, &pb, true)) {
        view->reason = "out of memory";
        return;
    }
    view->source_points = pb.n;
    Pairs pairs;
    // Each point of b makes at most one pair, so pb.n entries hold them all; the extra one keeps
    // the sizes above zero for an empty view.
    pairs.stride = (size_t)pb.n + 1;
    pairs.c = scratch<float>(SLOT_PAIRS, pairs.stride * FLOAT_COLUMNS);
    pairs.lim2 = scratch<double>(SLOT_LIMITS, pairs.stride);
    int32_t* pair_of = scratch<int32_t>(SLOT_PAIR_OF, pairs.stride);
    uint8_t* inlier = scratch<uint8_t>(SLOT_INLIER, pairs.stride);
    uint32_t* chosen = scratch<uint32_t>(SLOT_CHOSEN, pairs.stride);
    if (!pairs.c || !pairs.lim2 || !pair_of || !inlier || !chosen) {
        view->reason = "out of memory";
        return;
    }

    // Both lists are sorted by key: one walk finds each point's candidates.
    uint32_t np = 0;
    float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    // Moves forward only, and stops at the start of a key's run: several points of b may share
    // that key, and each must see all of a's candidates.
    const FgSrcPoint* first = pa.p;
    for (uint32_t i = 0; i < pb.n; i++) {
        pair_of[i] = -1;
        const FgSrcPoint& q = pb.p[i];
        while (first < pa.p + pa.n && first->key < q.key) first++;
        const FgSrcPoint* nearest = nullptr;
        float best = 0, second = 0;
        bool has_second = false;
        for (const FgSrcPoint* c = first; c < pa.p + pa.n && c->key == q.key; c++) {
            float dx = c->x - q.x, dy = c->y - q.y, dz = c->z - q.z;
            float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (!nearest || d < best) {
                if (nearest) {
                    second = best;
                    has_second = true;
                }
                nearest = c;
                best = d;
            } else if (!has_second || d < second) {
                second = d;
                has_second = true;
            }
        }
        // With several candidates the nearest must be at most half as far as the second: distances
        // 1 and 3 pair up, 2 and 3 do not. A single candidate is taken at any distance, and wrong
        // ones are left for the inlier test.
        if (!nearest || (has_second && !(best <= 0.5f * second))) continue;
        px[np] = nearest->x, py[np] = nearest->y, pz[np] = nearest->z;
        qx[np] = q.x, qy[np] = q.y, qz[np] = q.z;
        // At depth 2000 with proj 500 and tolerance 1 the limit is 4 units. Both floors of 1 keep
        // the division valid and stop the limit from shrinking to nothing near depth 0.
        const double lim = std::max(std::fabs((double)q.z), 1.0) * prm->tolerance / std::max((double)q.proj, 1.0);
        pairs.lim2[np] = lim * lim;
        pair_of[i] = (int32_t)np++;
    }
    pairs.n = np;
    view->pairs = np;
    // The floor at 0 matters because the cast would turn a negative minimum into a huge one.
    if (np < (uint32_t)std::max(prm->min_pairs, 0)) {
        view->reason = "few pairs";
        return;
    }
    // Three different pairs are needed for a trial, and this also keeps np from being zero in the
    // remainders below.
    if (prm->iterations < 1 || np < 3) {
        view->reason = "no consistent camera";
        return;
    }

    Columns columns;
    if (!columns.make(pairs)) {
        view->reason = "out of memory";
        return;
    }
    uint32_t state = np ^ 0x9e3779b9u;
    Rigid best = {};
    uint32_t best_count = 0;
    for (int trial = 0; trial < prm->iterations; trial++) {
        uint32_t x1 = lcg(state), x2 = lcg(x1), x3 = lcg(x2);
        state = x3;
        // The low bits of such a generator repeat after short cycles, so the lowest eight are
        // dropped before the remainder is taken.
        uint32_t idx[3] = {(x1 >> 8) % np, (x2 >> 8) % np, (x3 >> 8) % np};
        if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2]) continue;
        Rigid r;
        if (!fit_rigid(pairs, idx, 3, &r)) continue;
        uint32_t c = score(columns, r, best_count);
        // A tie keeps the earlier trial, which is why score may stop as soon as it can no longer
        // exceed best_count.
        if (c > best_count) {
            best_count = c;
            best = r;
        }
    }
    if (best_count < 3) {
        view->reason = "no consistent camera";
        return;
    }

    // Refits to all inliers of the current motion, and keeps that motion when they are too few or
    // the fit fails. It runs twice because the first better motion can change which pairs are
    // inliers.
    auto refit = [&](uint32_t need) {
        const uint32_t c = classify(pairs, best, inlier, chosen);
        Rigid r;
        if (c >= need && fit_rigid(pairs, chosen, c, &r)) best = r;
    };
    refit(3);
    refit(3);
    // Has to follow the last refit: the vertex loop at the end reads these flags, and they must
    // belong to the final motion.
    const uint32_t inliers = classify(pairs, best, inlier, chosen);

    // Filled in before the acceptance tests, so a rejected view still reports its motion; only ok
    // tells whether it was accepted.
    view->inliers = inliers;
    view->qw = best.w, view->qx = best.x, view->qy = best.y, view->qz = best.z;
    view->tx = best.tx, view->ty = best.ty, view->tz = best.tz;

    double median = median_depth(pb);
    // The angle in radians. A turn of 20 degrees has w = 0.9848 and gives 0.349, just inside the
    // default limit of 0.35. The cap at 1 protects acos from rounding.
    double turn = 2 * std::acos(std::min(std::fabs(best.w), 1.0));
    double move = std::sqrt(best.tx * best.tx + best.ty * best.ty + best.tz * best.tz);
    if ((double)inliers < (double)np * prm->min_inlier_share || inliers < (uint32_t)std::max(prm->min_pairs, 0)) {
        view->reason = "few inliers";
        return;
    }
    // Negated so that a NaN angle is refused as well.
    if (!(turn <= prm->max_turn)) {
        view->reason = "camera turned too far";
        return;
    }
    // The allowed move grows with the scene: at a median depth of 1000 the default share of 0.5
    // permits 500 units. A median of 0 or less offers no scale, so the test is skipped.
    if (median > 0 && !(move <= median * prm->max_move)) {
        view->reason = "camera moved too far";
        return;
    }
    view->ok = 1;

    // Vertices are first written here, so a view rejected above leaves them as fg_cam_fit cleared
    // them.
    for (uint32_t i = 0; i < b->count; i++) {
        const FgPrim& pr = b->prims[i];
        if (pr.view_key != key) continue;
        for (int v = 0; v < 3; v++) {
            if (!pr.key[v]) continue;
            FgVertex& vx = verts[i * 3 + v];
            // A tracked vertex counts as camera even without a partner; matched keeps the two
            // cases apart for the attached pass in fg_cam_fit.
            vx.cls = FG_VC_CAMERA;
            vx.view = (int8_t)view_index;
            uint32_t at = pb.of_vertex[i * 3 + v];
            if (at == ~0u) continue;
            const FgSrcPoint& me = pb.p[at];
            int32_t pi = pair_of[at];
            if (pi < 0) continue;
            vx.matched = 1;
            if (inlier[pi]) continue;
            const float ex = px[pi], ey = py[pi], ez = pz[pi];
            double dx = (double)ex - me.x, dy = (double)ey - me.y, dz = (double)ez - me.z;
            double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            // At depth 400 and the default 0.25 the reach is 101 units. An outlier within it is
            // moving and keeps its earlier position; one beyond it stays a camera vertex with
            // matched set.
            if (dist < 1 + prm->moving_tolerance * std::fabs((double)me.z)) {
                vx.cls = FG_VC_MOVING;
                vx.ex = ex, vx.ey = ey, vx.ez = ez;
            }
        }
    }
}

bool sourced(const FgPrim& p) { return p.key[0] || p.key[1] || p.key[2]; }

}  // namespace

extern "C" {

// Frees the working memory of the calling thread only; other threads keep theirs until they call
// this or end.
void fg_cam_fit_release(void) { s_scratch.release(); }

// The units differ: tolerance is in pixels, max_turn in radians, and max_move and moving_tolerance
// are shares of depth.
void fg_cam_defaults(FgCamParams* p) {
    if (!p) return;
    p->iterations = 64;
    p->tolerance = 1.0f;
    p->min_inlier_share = 0.5f;
    p->min_pairs = 24;
    p->max_turn = 0.35f;
    p->max_move = 0.5f;
    p->moving_tolerance = 0.25f;
    p->keep_partial = 0;
    p->reproject = 0;
}

int fg_cam_fit(const FgPrimList* a, const FgPrimList* b, const FgCamParams* params, FgCamFit* fit,
               FgVertex* verts) {
    if (!fit) return 0;
    // Cleared before the other checks, so the counts and the reason are valid on every later
    // return.
    std::memset(fit, 0, sizeof *fit);
    if (!b || !params || (b->count && !verts)) {
        fit->reason = "no projections";
        return 0;
    }
    fit->reproject = params->reproject;
    fit->prim_count = b->count;
    // Whole records, padding too: the same two frames give the same bytes.
    if (b->count) std::memset(verts, 0, (size_t)b->count * 3 * sizeof(FgVertex));
    // View 0 is a real index, so the zeroed records need -1 to say that they have no view.
    for (uint32_t i = 0; i < b->count * 3u; i++) verts[i].view = -1;

    uint32_t sourced_prims[FG_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < b->count; i++) {
        const FgPrim& pr = b->prims[i];
        // A primitive without a tracked vertex opens no view and is not counted.
        if (!sourced(pr)) continue;
        uint32_t v = 0;
        while (v < fit->view_count && (uint32_t)fit->views[v].view_key != pr.view_key) v++;
        if (v == fit->view_count) {
            if (v == FG_MAX_VIEWS) {
                fit->reason = "too many views";
                return 0;
            }
            fit->view_count++;
            fit->views[v].view_key = (int32_t)pr.view_key;
            // The area comes from the first tracked primitive of the view; later ones do not
            // change it.
            std::memcpy(fit->views[v].area, pr.area, sizeof pr.area);
        }
        sourced_prims[v]++;
    }
    if (!fit->view_count) {
        fit->reason = "no projections";
        return 0;
    }

    bool failed = false, any_ok = false;
    for (uint32_t v = 0; v < fit->view_count; v++) {
        FgCamView& view = fit->views[v];
        fit_view(a, b, params, (int)v, &view, verts);
        any_ok |= view.ok != 0;
        // A rejected view with fewer tracked primitives than min_pairs does not fail the frame.
        // The first larger one does, and supplies the reason.
        if (!view.ok && sourced_prims[v] >= (uint32_t)std::max(params->min_pairs, 0) && !failed) {
            failed = true;
            fit->reason = view.reason;
        }
    }
    if (failed) {
        // A partial result needs both the option and at least one accepted view; otherwise no
        // vertex keeps a class.
        if (!(params->keep_partial && any_ok)) {
            for (uint32_t i = 0; i < b->count * 3u; i++) verts[i].cls = FG_VC_UNTRACKED;
            return 0;
        }
        for (uint32_t i = 0; i < b->count * 3u; i++) {
            FgVertex& vx = verts[i];
            if (vx.view >= 0 && !fit->views[vx.view].ok) {
                std::memset(&vx, 0, sizeof vx);
                vx.view = -1;
            }
        }
    }

    for (uint32_t i = 0; i < b->count; i++) {
        FgVertex* v = &verts[i * 3];
        const FgPrim& pr = b->prims[i];
        // A camera vertex without a partner goes along with a moving corner of its triangle. This
        // runs before the tracked count below, which it leaves unchanged.
        if (v[0].cls == FG_VC_MOVING || v[1].cls == FG_VC_MOVING || v[2].cls == FG_VC_MOVING) {
            for (int k = 0; k < 3; k++) {
                if (v[k].cls == FG_VC_CAMERA && !v[k].matched) v[k].cls = FG_VC_ATTACHED;
            }
        }
        int tracked = (v[0].cls != 0) + (v[1].cls != 0) + (v[2].cls != 0);
        if (tracked == 1 || tracked == 2) {
            // The last corner that has a view decides which one the attached corners take.
            int8_t view = v[2].view >= 0 ? v[2].view : v[1].view >= 0 ? v[1].view : v[0].view >= 0 ? v[0].view : -1;
            for (int k = 0; k < 3; k++) {
                if (v[k].cls == FG_VC_UNTRACKED && !pr.key[k]) {
                    v[k].cls = FG_VC_ATTACHED;
                    v[k].view = view;
                }
            }
        }
    }
    for (uint32_t i = 0; i < b->count * 3u; i++) {
        uint8_t c = verts[i].cls;
        // Class 0 is counted in the last place: classes 1, 2 and 3 go to entries 0, 1 and 2, and 0
        // goes to entry 3.
        fit->class_count[c == 0 ? 3 : c - 1]++;
    }
    fit->ok = 1;
    return 1;
}

}  // extern "C"
