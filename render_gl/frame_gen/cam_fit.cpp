#include "render_gl/frame_gen/cam_fit.h"

#include <immintrin.h>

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
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na && nb) return 0;
    return na ? 1 : -1;
}

// Working memory kept per thread between fits: it grows to the largest frame seen, so that later
// fits neither allocate nor touch fresh pages. Each use has its own slot.
enum {
    SLOT_A_WORDS, SLOT_A_POS, SLOT_B_WORDS, SLOT_B_POS, SLOT_SORT, SLOT_TAGS, SLOT_PAIR_OF, SLOT_RUN, SLOT_PAIRS,
    SLOT_LIMITS, SLOT_STATE, SLOT_COLUMNS, SLOT_CHOSEN, SLOT_COUNT
};

struct Scratch {
    void* p[SLOT_COUNT] = {};
    size_t size[SLOT_COUNT] = {};
    void release() {
        for (int i = 0; i < SLOT_COUNT; i++) std::free(p[i]), p[i] = nullptr, size[i] = 0;
    }
    ~Scratch() { release(); }
};
thread_local Scratch s_scratch;

template <typename T>
T* scratch(int slot, size_t count) {
    const size_t bytes = (count ? count : 1) * sizeof(T);
    if (bytes > s_scratch.size[slot]) {
        void* q = std::realloc(s_scratch.p[slot], bytes);
        if (!q) return nullptr;
        s_scratch.p[slot] = q;
        s_scratch.size[slot] = bytes;
    }
    return static_cast<T*>(s_scratch.p[slot]);
}

// A tracked vertex's view-space position and projection distance.
struct Pos {
    float x, y, z, w;
};

int pos_cmp(const Pos& a, const Pos& b) {
    if (int c = cmp_f(a.x, b.x)) return c;
    if (int c = cmp_f(a.y, b.y)) return c;
    return cmp_f(a.z, b.z);
}

// How far ahead scattered reads are asked for.
constexpr uint32_t kAhead = 16;

// Radix digits of a 32-bit key: three passes of 11, 11 and 10 bits.
constexpr int kDigitBits = 11;
constexpr uint32_t kDigitValues = 1u << kDigitBits;
struct DigitCounts {
    uint32_t c[3][kDigitValues];
};

// A vertex's slot: its primitive's index times four plus its place in the primitive (lists never
// reach 2^30 primitives: a record is 112 bytes).
inline uint32_t slot_of(uint32_t prim, uint32_t v) { return prim << 2 | v; }

// The tracked vertices of one view of `list`: for each, the sort word (key << 32 | slot) in list
// order; the key digits are counted on the way.
uint32_t collect(const FgPrimList* list, uint32_t view_key, uint64_t* words, DigitCounts* counts) {
    std::memset(counts, 0, sizeof *counts);
    const uint32_t count = list ? list->count : 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++) {
        const FgPrim& pr = list->prims[i];
        if (pr.view_key != view_key) continue;
        for (int v = 0; v < 3; v++) {
            const uint32_t k = pr.key[v];
            if (!k) continue;
            words[n++] = (uint64_t)k << 32 | slot_of(i, v);
            counts->c[0][k & (kDigitValues - 1)]++;
            counts->c[1][k >> kDigitBits & (kDigitValues - 1)]++;
            counts->c[2][k >> (2 * kDigitBits)]++;
        }
    }
    return n;
}

// Orders the sort words by their key, keeping list order among equal keys: a radix sort between the
// two arrays, skipping a pass whose digit is the same everywhere. The answer is in whichever array the
// last pass wrote.
uint64_t* sort_by_key(uint64_t* v, uint64_t* tmp, uint32_t n, DigitCounts* counts) {
    if (n < 2) return v;
    const uint32_t first = (uint32_t)(v[0] >> 32);
    for (int pass = 0; pass < 3; pass++) {
        const int shift = 32 + kDigitBits * pass;
        uint32_t* c = counts->c[pass];
        if (c[first >> (kDigitBits * pass) & (kDigitValues - 1)] == n) continue;
        uint32_t at = 0;
        for (uint32_t b = 0; b < kDigitValues; b++) {
            const uint32_t k = c[b];
            c[b] = at;
            at += k;
        }
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const uint64_t w0 = v[i], w1 = v[i + 1], w2 = v[i + 2], w3 = v[i + 3];
            tmp[c[(w0 >> shift) & (kDigitValues - 1)]++] = w0;
            tmp[c[(w1 >> shift) & (kDigitValues - 1)]++] = w1;
            tmp[c[(w2 >> shift) & (kDigitValues - 1)]++] = w2;
            tmp[c[(w3 >> shift) & (kDigitValues - 1)]++] = w3;
        }
        for (; i < n; i++) tmp[c[(v[i] >> shift) & (kDigitValues - 1)]++] = v[i];
        std::swap(v, tmp);
    }
    return v;
}

// The pairs as columns: the points as the floats they were recorded as, all arithmetic on them in
// double. Column k of pair i is at c + k x stride + i: the passes over every pair read only what they
// use, in order.
enum { PX, PY, PZ, QX, QY, QZ, FLOAT_COLUMNS };

struct Pairs {
    float* c = nullptr;
    double* lim2 = nullptr;  // squared inlier distance: about one pixel at the point's depth
    size_t stride = 0;
    uint32_t n = 0;
    const float* col(int k) const { return c + (size_t)k * stride; }
    float* col(int k) { return c + (size_t)k * stride; }
};

struct Rigid {
    double w, x, y, z, tx, ty, tz;
};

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

// The coordinate sums of the chosen pairs, each added up in pair order.
struct Centroid {
    double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
};

Centroid centroid_sums(const Pairs& pairs, const uint32_t* idx, uint32_t n) {
    const float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    const float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    Centroid s;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t j = idx[i];
        s.p[0] += px[j], s.p[1] += py[j], s.p[2] += pz[j];
        s.q[0] += qx[j], s.q[1] += qy[j], s.q[2] += qz[j];
    }
    return s;
}

// Closed-form absolute orientation with a unit quaternion (Horn's method), in three steps: the
// symmetric 4 x 4 matrix of the chosen pairs' cross-covariance, its eigenvectors by cyclic Jacobi
// rotations, and the quaternion of the largest eigenvalue with the translation it leaves.
struct Horn {
    double a[4][4];
    double v[4][4];
    double cp[3], cq[3];
};

// The matrix of the chosen pairs, whose coordinate sums are `sums`; false for no pairs.
bool horn_matrix(const Pairs& pairs, const uint32_t* idx, uint32_t n, const Centroid& sums, Horn* h) {
    if (n == 0) return false;
    const float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    const float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    double* cp = h->cp;
    double* cq = h->cq;
    for (int a = 0; a < 3; a++) {
        cp[a] = sums.p[a] / n;
        cq[a] = sums.q[a] / n;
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
    const double a[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    std::memcpy(h->a, a, sizeof a);
    return true;
}

// Sweeps end once the off-diagonal part is negligible against the whole matrix (a share far below
// the doubles' precision), or vanishes.
void horn_eigen(Horn* h) {
    double (*a)[4] = h->a;
    double (*v)[4] = h->v;
    for (int p = 0; p < 4; p++)
        for (int q = 0; q < 4; q++) v[p][q] = p == q;
    double whole = 0;
    for (int p = 0; p < 4; p++)
        for (int q = 0; q < 4; q++) whole += a[p][q] * a[p][q];
    for (int sweep = 0; sweep < 50; sweep++) {
        double off = 0;
        for (int p = 0; p < 3; p++) {
            for (int q = p + 1; q < 4; q++) off += a[p][q] * a[p][q];
        }
        if (!(off >= 1e-30) || !(off >= whole * 1e-40)) break;
        for (int p = 0; p < 3; p++) {
            for (int q = p + 1; q < 4; q++) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), sn = t * c;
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
}

typedef double V2d __attribute__((vector_size(16)));
typedef double V4d __attribute__((vector_size(32)));

// Square roots of the lanes in place (correctly rounded, as one at a time). They take the lanes'
// memory, not a vector: a vector wider than the caller's target may not cross a call.
template <int L>
void sqrt_lanes(double* x);
template <>
inline void sqrt_lanes<2>(double* x) {
    _mm_storeu_pd(x, _mm_sqrt_pd(_mm_loadu_pd(x)));
}
template <>
__attribute__((target("avx2"))) inline void sqrt_lanes<4>(double* x) {
    _mm256_storeu_pd(x, _mm256_sqrt_pd(_mm256_loadu_pd(x)));
}

// The same rotations on several matrices at once, one in each lane of V (doubles): a lane whose
// sweeps have ended, or whose pivot is negligible, keeps its values, so each lane's arithmetic is
// the one matrix's alone. Latency bound alone, the rotations of independent matrices overlap.
// Inlined into functions built for the lanes' width.
template <typename V, int L>
__attribute__((always_inline)) inline void horn_eigen_lanes(Horn* const* hs) {
    typedef decltype(V{} < V{}) M;
    // |x| as std::fabs gives it: the sign bit cleared.
    const M magnitude = (M)(V{} * 0) | INT64_MAX;
    V a[4][4], v[4][4];
    for (int p = 0; p < 4; p++) {
        for (int q = 0; q < 4; q++) {
            for (int l = 0; l < L; l++) a[p][q][l] = hs[l]->a[p][q], v[p][q][l] = p == q;
        }
    }
    const V zero = V{} * 0, one = zero + 1, minus = zero - 1, two = zero + 2;
    V whole = zero;
    for (int p = 0; p < 4; p++)
        for (int q = 0; q < 4; q++) whole += a[p][q] * a[p][q];
    M live = zero == zero;
    for (int sweep = 0; sweep < 50; sweep++) {
        V off = zero;
        for (int p = 0; p < 3; p++) {
            for (int q = p + 1; q < 4; q++) off += a[p][q] * a[p][q];
        }
        live &= (off >= 1e-30) & (off >= whole * 1e-40);
        bool any = false;
        for (int l = 0; l < L; l++) any |= live[l] != 0;
        if (!any) break;
        for (int p = 0; p < 3; p++) {
            for (int q = p + 1; q < 4; q++) {
                const V apq = a[p][q];
                const M turn = live & ~((V)((M)apq & magnitude) < 1e-300);
                const V theta = (a[q][q] - a[p][p]) / (two * apq);
                V root = theta * theta + 1;
                sqrt_lanes<L>(reinterpret_cast<double*>(&root));
                const V t = (theta >= 0 ? one : minus) / ((V)((M)theta & magnitude) + root);
                V norm = t * t + 1;
                sqrt_lanes<L>(reinterpret_cast<double*>(&norm));
                const V c = 1 / norm, sn = t * c;
                for (int k = 0; k < 4; k++) {
                    const V akp = a[k][p], akq = a[k][q];
                    a[k][p] = turn ? c * akp - sn * akq : akp;
                    a[k][q] = turn ? sn * akp + c * akq : akq;
                }
                for (int k = 0; k < 4; k++) {
                    const V apk = a[p][k], aqk = a[q][k];
                    a[p][k] = turn ? c * apk - sn * aqk : apk;
                    a[q][k] = turn ? sn * apk + c * aqk : aqk;
                }
                for (int k = 0; k < 4; k++) {
                    const V vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = turn ? c * vkp - sn * vkq : vkp;
                    v[k][q] = turn ? sn * vkp + c * vkq : vkq;
                }
            }
        }
    }
    for (int p = 0; p < 4; p++) {
        for (int q = 0; q < 4; q++) {
            for (int l = 0; l < L; l++) hs[l]->a[p][q] = a[p][q][l], hs[l]->v[p][q] = v[p][q][l];
        }
    }
}

// The quaternion of the largest eigenvalue (the lower index on ties) and the translation it leaves;
// false when the eigenvector vanishes (or is not a number).
bool horn_result(const Horn& h, Rigid* out) {
    int best = 0;
    for (int i = 1; i < 4; i++) {
        if (h.a[i][i] > h.a[best][best]) best = i;
    }
    double q[4] = {h.v[0][best], h.v[1][best], h.v[2][best], h.v[3][best]};
    double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(n2 > 0)) return false;  // a NaN fails too
    double inv = 1 / std::sqrt(n2);
    if (q[0] < 0) inv = -inv;
    Rigid r = {q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv, 0, 0, 0};
    double m[9];
    rotation(r, m);
    const double *cp = h.cp, *cq = h.cq;
    r.tx = cq[0] - (m[0] * cp[0] + m[1] * cp[1] + m[2] * cp[2]);
    r.ty = cq[1] - (m[3] * cp[0] + m[4] * cp[1] + m[5] * cp[2]);
    r.tz = cq[2] - (m[6] * cp[0] + m[7] * cp[1] + m[8] * cp[2]);
    *out = r;
    return true;
}

bool fit_rigid(const Pairs& pairs, const uint32_t* idx, uint32_t n, const Centroid& sums, Rigid* out) {
    Horn h;
    if (!horn_matrix(pairs, idx, n, sums, &h)) return false;
    horn_eigen(&h);
    return horn_result(h, out);
}

void horn_eigen2(Horn* const* hs) { horn_eigen_lanes<V2d, 2>(hs); }
__attribute__((target("avx2"))) void horn_eigen4(Horn* const* hs) { horn_eigen_lanes<V4d, 4>(hs); }

// Compiler vector types: four lanes, loaded from unaligned columns.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

template <typename V, typename T>
V load(const T* at) {
    V v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Two double lanes (SSE2).
typedef __m128d D2;

D2 splat(double v) { return _mm_set1_pd(v); }
// Two floats of a column, as doubles.
D2 widen(const float* at) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)))); }
// The lanes of `v` where `mask` is set; +0 elsewhere.
D2 keep(D2 v, D2 mask) { return _mm_and_pd(v, mask); }

// Wider lanes where the processor has them (the same bits either way); tests may turn them off.
bool s_narrow_lanes = false;
bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && !s_narrow_lanes;
}

// What the last classing found of a pair.
enum : uint8_t { PAIR_OUTLIER = 0, PAIR_INLIER = 1, PAIR_MOVING = 2 };

// The pairs from `i` on, one at a time, going on from `count` inliers and the sums `s`; the sums end
// in `sums`.
template <bool kSums, bool kMoving>
uint32_t classify_rest(const Pairs& pairs, const Rigid& r, const double m[9], uint32_t i, uint32_t count,
                       uint8_t* state, uint32_t* chosen, double s[6], Centroid* sums, double moving_tolerance) {
    const float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    const float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    for (; i < pairs.n; i++) {
        const double x = px[i], y = py[i], z = pz[i];
        const double ex = qx[i], ey = qy[i], ez = qz[i];
        const double dx = m[0] * x + m[1] * y + m[2] * z + r.tx - ex;
        const double dy = m[3] * x + m[4] * y + m[5] * z + r.ty - ey;
        const double dz = m[6] * x + m[7] * y + m[8] * z + r.tz - ez;
        const bool in = dx * dx + dy * dy + dz * dz < pairs.lim2[i];
        if (kSums && in) s[0] += x, s[1] += y, s[2] += z, s[3] += ex, s[4] += ey, s[5] += ez;
        uint8_t st = in ? PAIR_INLIER : PAIR_OUTLIER;
        if (kMoving && !in) {
            const double ox = x - ex, oy = y - ey, oz = z - ez;
            if (std::sqrt(ox * ox + oy * oy + oz * oz) < 1 + moving_tolerance * std::fabs(ez)) st = PAIR_MOVING;
        }
        state[i] = st;
        chosen[count] = i;
        count += in;
    }
    if (kSums) {
        sums->p[0] = s[0], sums->p[1] = s[1], sums->p[2] = s[2];
        sums->q[0] = s[3], sums->q[1] = s[4], sums->q[2] = s[5];
    }
    return count;
}

// Inliers of `r`, each flagged in `state` and listed in order in `chosen`. With kSums, the inliers'
// coordinates are summed in pair order into `sums` (an outlier adds +0, which leaves a sum's bits as
// they are: sums that start at +0 never become -0). With kMoving, an outlier whose two places lie
// within the moving tolerance of its depth is flagged as moving on its own. Two pairs at a time in the
// lanes of double vectors, each lane's arithmetic the same as one pair's alone.
template <bool kSums, bool kMoving>
uint32_t classify(const Pairs& pairs, const Rigid& r, uint8_t* state, uint32_t* chosen, Centroid* sums,
                  double moving_tolerance) {
    double m[9];
    rotation(r, m);
    const float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    const float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    const double* lim2 = pairs.lim2;
    const uint32_t n = pairs.n;
    const D2 m0 = splat(m[0]), m1 = splat(m[1]), m2 = splat(m[2]), m3 = splat(m[3]), m4 = splat(m[4]),
             m5 = splat(m[5]), m6 = splat(m[6]), m7 = splat(m[7]), m8 = splat(m[8]);
    const D2 tx = splat(r.tx), ty = splat(r.ty), tz = splat(r.tz), tol = splat(moving_tolerance), one = splat(1.0);
    const D2 magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    D2 sxy = _mm_setzero_pd(), szx = sxy, syz = sxy;  // (p.x, p.y), (p.z, q.x), (q.y, q.z)
    uint32_t count = 0, i = 0;
    for (; i + 2 <= n; i += 2) {
        const D2 x = widen(px + i), y = widen(py + i), z = widen(pz + i);
        const D2 ex = widen(qx + i), ey = widen(qy + i), ez = widen(qz + i);
        const D2 dx = m0 * x + m1 * y + m2 * z + tx - ex;
        const D2 dy = m3 * x + m4 * y + m5 * z + ty - ey;
        const D2 dz = m6 * x + m7 * y + m8 * z + tz - ez;
        const D2 in = _mm_cmplt_pd(dx * dx + dy * dy + dz * dz, _mm_loadu_pd(lim2 + i));
        if (kSums) {
            // The first lane's pair is added before the second's, as one pair at a time would.
            const D2 mx = keep(x, in), my = keep(y, in), mz = keep(z, in);
            const D2 mex = keep(ex, in), mey = keep(ey, in), mez = keep(ez, in);
            sxy += _mm_unpacklo_pd(mx, my), szx += _mm_unpacklo_pd(mz, mex), syz += _mm_unpacklo_pd(mey, mez);
            sxy += _mm_unpackhi_pd(mx, my), szx += _mm_unpackhi_pd(mz, mex), syz += _mm_unpackhi_pd(mey, mez);
        }
        const int bits = _mm_movemask_pd(in);
        int moving_bits = 0;
        if (kMoving) {
            const D2 ox = x - ex, oy = y - ey, oz = z - ez;
            const D2 dist = _mm_sqrt_pd(ox * ox + oy * oy + oz * oz);
            moving_bits = _mm_movemask_pd(_mm_cmplt_pd(dist, one + tol * _mm_and_pd(ez, magnitude))) & ~bits;
        }
        state[i] = (uint8_t)((bits & 1) | (moving_bits & 1) << 1);
        state[i + 1] = (uint8_t)((bits >> 1) | (moving_bits >> 1) << 1);
        chosen[count] = i;
        count += bits & 1;
        chosen[count] = i + 1;
        count += bits >> 1;
    }
    alignas(16) double s[6];
    _mm_store_pd(s, sxy), _mm_store_pd(s + 2, szx), _mm_store_pd(s + 4, syz);
    return classify_rest<kSums, kMoving>(pairs, r, m, i, count, state, chosen, s, sums, moving_tolerance);
}

// classify() four pairs at a time, for processors with AVX2: the same arithmetic in each lane, the
// same sums in the same order.
template <bool kSums, bool kMoving>
__attribute__((target("avx2"))) uint32_t classify_avx2(const Pairs& pairs, const Rigid& r, uint8_t* state,
                                                        uint32_t* chosen, Centroid* sums, double moving_tolerance) {
    double m[9];
    rotation(r, m);
    const float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    const float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    const double* lim2 = pairs.lim2;
    const uint32_t n = pairs.n & ~3u;
    const __m256d m0 = _mm256_set1_pd(m[0]), m1 = _mm256_set1_pd(m[1]), m2 = _mm256_set1_pd(m[2]),
                  m3 = _mm256_set1_pd(m[3]), m4 = _mm256_set1_pd(m[4]), m5 = _mm256_set1_pd(m[5]),
                  m6 = _mm256_set1_pd(m[6]), m7 = _mm256_set1_pd(m[7]), m8 = _mm256_set1_pd(m[8]);
    const __m256d tx = _mm256_set1_pd(r.tx), ty = _mm256_set1_pd(r.ty), tz = _mm256_set1_pd(r.tz);
    const __m256d tol = _mm256_set1_pd(moving_tolerance), one = _mm256_set1_pd(1.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    __m128d sxy = _mm_setzero_pd(), szx = sxy, syz = sxy;  // (p.x, p.y), (p.z, q.x), (q.y, q.z)
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; i += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(px + i)), y = _mm256_cvtps_pd(_mm_loadu_ps(py + i)),
                      z = _mm256_cvtps_pd(_mm_loadu_ps(pz + i));
        const __m256d ex = _mm256_cvtps_pd(_mm_loadu_ps(qx + i)), ey = _mm256_cvtps_pd(_mm_loadu_ps(qy + i)),
                      ez = _mm256_cvtps_pd(_mm_loadu_ps(qz + i));
        const __m256d dx = _mm256_sub_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0, x), _mm256_mul_pd(m1, y)), _mm256_mul_pd(m2, z)), tx), ex);
        const __m256d dy = _mm256_sub_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m3, x), _mm256_mul_pd(m4, y)), _mm256_mul_pd(m5, z)), ty), ey);
        const __m256d dz = _mm256_sub_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m6, x), _mm256_mul_pd(m7, y)), _mm256_mul_pd(m8, z)), tz), ez);
        const __m256d d2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
        const __m256d in = _mm256_cmp_pd(d2, _mm256_loadu_pd(lim2 + i), _CMP_LT_OQ);
        if (kSums) {
            const __m256d mx = _mm256_and_pd(x, in), my = _mm256_and_pd(y, in), mz = _mm256_and_pd(z, in);
            const __m256d mex = _mm256_and_pd(ex, in), mey = _mm256_and_pd(ey, in), mez = _mm256_and_pd(ez, in);
            // Lanes in pair order: the low half's two, then the high half's.
            const __m128d xl = _mm256_castpd256_pd128(mx), yl = _mm256_castpd256_pd128(my), zl = _mm256_castpd256_pd128(mz);
            const __m128d el = _mm256_castpd256_pd128(mex), fl = _mm256_castpd256_pd128(mey), gl = _mm256_castpd256_pd128(mez);
            const __m128d xh = _mm256_extractf128_pd(mx, 1), yh = _mm256_extractf128_pd(my, 1), zh = _mm256_extractf128_pd(mz, 1);
            const __m128d eh = _mm256_extractf128_pd(mex, 1), fh = _mm256_extractf128_pd(mey, 1), gh = _mm256_extractf128_pd(mez, 1);
            sxy = _mm_add_pd(sxy, _mm_unpacklo_pd(xl, yl)), szx = _mm_add_pd(szx, _mm_unpacklo_pd(zl, el));
            syz = _mm_add_pd(syz, _mm_unpacklo_pd(fl, gl));
            sxy = _mm_add_pd(sxy, _mm_unpackhi_pd(xl, yl)), szx = _mm_add_pd(szx, _mm_unpackhi_pd(zl, el));
            syz = _mm_add_pd(syz, _mm_unpackhi_pd(fl, gl));
            sxy = _mm_add_pd(sxy, _mm_unpacklo_pd(xh, yh)), szx = _mm_add_pd(szx, _mm_unpacklo_pd(zh, eh));
            syz = _mm_add_pd(syz, _mm_unpacklo_pd(fh, gh));
            sxy = _mm_add_pd(sxy, _mm_unpackhi_pd(xh, yh)), szx = _mm_add_pd(szx, _mm_unpackhi_pd(zh, eh));
            syz = _mm_add_pd(syz, _mm_unpackhi_pd(fh, gh));
        }
        const int bits = _mm256_movemask_pd(in);
        int moving_bits = 0;
        if (kMoving) {
            const __m256d ox = _mm256_sub_pd(x, ex), oy = _mm256_sub_pd(y, ey), oz = _mm256_sub_pd(z, ez);
            const __m256d dist = _mm256_sqrt_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ox, ox), _mm256_mul_pd(oy, oy)), _mm256_mul_pd(oz, oz)));
            const __m256d near = _mm256_add_pd(one, _mm256_mul_pd(tol, _mm256_and_pd(ez, magnitude)));
            moving_bits = _mm256_movemask_pd(_mm256_cmp_pd(dist, near, _CMP_LT_OQ)) & ~bits;
        }
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t f = (uint32_t)bits >> k & 1;
            state[i + k] = (uint8_t)(f | ((uint32_t)moving_bits >> k & 1) << 1);
            chosen[count] = i + k;
            count += f;
        }
    }
    // The last pairs one at a time, going on from these sums.
    alignas(16) double s[6];
    _mm_store_pd(s, sxy), _mm_store_pd(s + 2, szx), _mm_store_pd(s + 4, syz);
    return classify_rest<kSums, kMoving>(pairs, r, m, n, count, state, chosen, s, sums, moving_tolerance);
}


template <bool kSums, bool kMoving>
uint32_t classify_any(const Pairs& pairs, const Rigid& r, uint8_t* state, uint32_t* chosen, Centroid* sums,
                      double moving_tolerance) {
    return has_avx2() ? classify_avx2<kSums, kMoving>(pairs, r, state, chosen, sums, moving_tolerance)
                      : classify<kSums, kMoving>(pairs, r, state, chosen, sums, moving_tolerance);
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
    for (uint32_t start = 0; start < n; start += 256) {
        if (count + (n - start) <= beat) return count;
        const uint32_t end = std::min(n, start + 256);
        uint32_t i = start;
        I4 lanes = {};
        for (; i + 4 <= end; i += 4) {
            const F4 x = load<F4>(px + i), y = load<F4>(py + i), z = load<F4>(pz + i);
            const F4 dx = m[0] * x + m[1] * y + m[2] * z + tx - load<F4>(qx + i);
            const F4 dy = m[3] * x + m[4] * y + m[5] * z + ty - load<F4>(qy + i);
            const F4 dz = m[6] * x + m[7] * y + m[8] * z + tz - load<F4>(qz + i);
            lanes -= (I4)(dx * dx + dy * dy + dz * dz < load<F4>(lim + i));
        }
        for (int k = 0; k < 4; k++) count += (uint32_t)lanes[k];
        for (; i < end; i++) {
            const float dx = m[0] * px[i] + m[1] * py[i] + m[2] * pz[i] + tx - qx[i];
            const float dy = m[3] * px[i] + m[4] * py[i] + m[5] * pz[i] + ty - qy[i];
            const float dz = m[6] * px[i] + m[7] * py[i] + m[8] * pz[i] + tz - qz[i];
            count += dx * dx + dy * dy + dz * dz < lim[i];
        }
    }
    return count;
}

// score() eight pairs at a time, for processors with AVX2: the same float arithmetic in each lane.
__attribute__((target("avx2"))) uint32_t score_avx2(const Columns& c, const Rigid& r, uint32_t beat) {
    double md[9];
    rotation(r, md);
    float m[9];
    for (int i = 0; i < 9; i++) m[i] = (float)md[i];
    const float tx = (float)r.tx, ty = (float)r.ty, tz = (float)r.tz;
    const __m256 m0 = _mm256_set1_ps(m[0]), m1 = _mm256_set1_ps(m[1]), m2 = _mm256_set1_ps(m[2]),
                 m3 = _mm256_set1_ps(m[3]), m4 = _mm256_set1_ps(m[4]), m5 = _mm256_set1_ps(m[5]),
                 m6 = _mm256_set1_ps(m[6]), m7 = _mm256_set1_ps(m[7]), m8 = _mm256_set1_ps(m[8]);
    const __m256 vx = _mm256_set1_ps(tx), vy = _mm256_set1_ps(ty), vz = _mm256_set1_ps(tz);
    const uint32_t n = c.n;
    const float *px = c.v, *py = c.v + n, *pz = c.v + 2 * n, *qx = c.v + 3 * n, *qy = c.v + 4 * n, *qz = c.v + 5 * n,
                *lim = c.v + 6 * n;
    uint32_t count = 0;
    for (uint32_t start = 0; start < n; start += 256) {
        if (count + (n - start) <= beat) return count;
        const uint32_t end = std::min(n, start + 256);
        uint32_t i = start;
        __m256i lanes = _mm256_setzero_si256();
        for (; i + 8 <= end; i += 8) {
            const __m256 x = _mm256_loadu_ps(px + i), y = _mm256_loadu_ps(py + i), z = _mm256_loadu_ps(pz + i);
            const __m256 dx = _mm256_sub_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, x), _mm256_mul_ps(m1, y)), _mm256_mul_ps(m2, z)), vx),
                _mm256_loadu_ps(qx + i));
            const __m256 dy = _mm256_sub_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m3, x), _mm256_mul_ps(m4, y)), _mm256_mul_ps(m5, z)), vy),
                _mm256_loadu_ps(qy + i));
            const __m256 dz = _mm256_sub_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m6, x), _mm256_mul_ps(m7, y)), _mm256_mul_ps(m8, z)), vz),
                _mm256_loadu_ps(qz + i));
            const __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
            lanes = _mm256_sub_epi32(lanes, _mm256_castps_si256(_mm256_cmp_ps(d2, _mm256_loadu_ps(lim + i), _CMP_LT_OQ)));
        }
        alignas(32) uint32_t l[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(l), lanes);
        for (int k = 0; k < 8; k++) count += l[k];
        for (; i < end; i++) {
            const float dx = m[0] * px[i] + m[1] * py[i] + m[2] * pz[i] + tx - qx[i];
            const float dy = m[3] * px[i] + m[4] * py[i] + m[5] * pz[i] + ty - qy[i];
            const float dz = m[6] * px[i] + m[7] * py[i] + m[8] * pz[i] + tz - qz[i];
            count += dx * dx + dy * dy + dz * dz < lim[i];
        }
    }
    return count;
}


// The median depth of a view from a 64-bin histogram of its points' depths over [lo, hi].
struct DepthHistogram {
    double lo = 0, hi = 0, span = 0, scale = 0;
    bool spread = false;  // lo < hi: the points fall into bins
    bool quick = false;   // bins may be found by multiplying with `scale`
    uint32_t bins[64] = {};
    uint32_t n = 0;
    void start(const float z[2]) {
        lo = z[0], hi = z[1], span = hi - lo;
        spread = lo < hi;
        scale = 63.999 / span;
        quick = spread && std::isfinite(span) && std::isfinite(scale) && scale > 0;
    }
    // The bin of a depth d above the least: trunc(d / span x 63.999), kept to 0..63.
    int bin(double d) const {
        const double f = d / span * 63.999;
        return f >= 0 ? (f < 63 ? (int)f : 63) : 0;  // NaN, or a span too wide to divide: bin 0
    }
    void add(float z) {
        n++;
        if (!spread) return;
        const double d = (double)z - lo;
        if (!quick) {
            bins[bin(d)]++;
            return;
        }
        // d x scale is within a few units in the last place of the quotient: unless it lies within
        // 1e-9 of a bin's edge it falls into the same bin, and the division is left out.
        const double g = d * scale;
        int at;
        if (g >= 64) {
            at = 63;
        } else if (g >= 0) {
            const int t = (int)g;
            const double above = g - t;
            at = (t == 0 || above > 1e-9) && (t == 63 || above < 1 - 1e-9) ? t : bin(d);
        } else {
            at = bin(d);  // NaN
        }
        bins[at]++;
    }
    double median() const {
        if (lo > hi) return 0;  // no depth is a number
        if (!spread) return lo;
        uint32_t run = 0;
        int bin = 0;
        for (; bin < 64; bin++) {
            run += bins[bin];
            if ((uint64_t)run * 2 >= n) break;
        }
        if (bin == 64) bin = 63;
        return lo + (hi - lo) * (bin + 0.5) / 64;
    }
};

uint32_t lcg(uint32_t x) { return 1664525u * x + 1013904223u; }

// The positions of sorted words, in their order, read from the list's records. With `z`, the least
// and greatest depth that is a number (lo > hi when none is).
void positions(const FgPrimList* list, const uint64_t* words, uint32_t n, Pos* out, float z[2]) {
    const FgPrim* prims = list->prims;
    float lo = INFINITY, hi = -INFINITY;
    bool any = false;
    for (uint32_t i = 0; i < n; i++) {
        // Records are read all over the list: ask for them well ahead.
        if (i + kAhead < n) {
            const uint32_t ahead = (uint32_t)words[i + kAhead];
            const FgPrim& later = prims[ahead >> 2];
            __builtin_prefetch(&later.view[(ahead & 3) * 3]);
            __builtin_prefetch(&later.proj[ahead & 3]);
        }
        const uint32_t at = (uint32_t)words[i], v = at & 3;
        const FgPrim& pr = prims[at >> 2];
        out[i] = {pr.view[v * 3], pr.view[v * 3 + 1], pr.view[v * 3 + 2], pr.proj[v]};
        if (z) {
            const float d = pr.view[v * 3 + 2];
            if (std::isnan(d)) continue;
            // The first of equal extremes is kept (a zero's sign is the first one's).
            if (!any || d < lo) lo = d;
            if (!any || d > hi) hi = d;
            any = true;
        }
    }
    if (z) z[0] = any ? lo : 1, z[1] = any ? hi : 0;
}

// The points among the sorted words [run, end) of one key, repeats (same position) left out, in
// position order: the order of the words is the list's, so a comparison sort orders them as one over
// the list's points would. `order` gets the words' order, `first` the word of each point, `of` for each
// place of `order` the point it became. Returns the number of points.
uint32_t unique_points(const Pos* pos, uint32_t run, uint32_t end, uint32_t* order, uint32_t* first, uint32_t* of) {
    const uint32_t len = end - run;
    for (uint32_t t = 0; t < len; t++) order[t] = run + t;
    std::sort(order, order + len, [pos](uint32_t a, uint32_t b) { return pos_cmp(pos[a], pos[b]) < 0; });
    uint32_t kept = 0;
    for (uint32_t t = 0; t < len; t++) {
        const uint32_t j = order[t];
        if (!kept || pos_cmp(pos[first[kept - 1]], pos[j]) != 0) first[kept++] = j;
        if (of) of[t] = kept - 1;
    }
    return kept;
}

constexpr uint32_t kNoPair = ~0u;

// One view: pairs, sampled fit, refinement, acceptance; on success its vertices of `b` are classed.
// `tags` gives each vertex slot of `b` its view index + 1 when it has a source key, else 0.
void fit_view(const FgPrimList* a, const FgPrimList* b, const FgCamParams* prm, int view_index, FgCamView* view,
              FgVertex* verts, const uint8_t* tags) {
    const uint32_t key = (uint32_t)view->view_key;
    const size_t room_a = (size_t)(a ? a->count : 0) * 3 + 1, room_b = (size_t)b->count * 3 + 1;
    const size_t slots_b = (size_t)b->count * 4 + 1;
    // Either sort's answer may end in the other array: both are as large as the larger list needs.
    uint64_t* const words_a = scratch<uint64_t>(SLOT_A_WORDS, std::max(room_a, room_b));
    uint64_t* wa = words_a;
    uint64_t* wb = scratch<uint64_t>(SLOT_B_WORDS, room_b);
    uint64_t* tmp = scratch<uint64_t>(SLOT_SORT, std::max(room_a, room_b));
    // The positions of the sorted words, in their order.
    Pos* pos_a = scratch<Pos>(SLOT_A_POS, room_a);
    Pos* pos_b = scratch<Pos>(SLOT_B_POS, room_b);
    // For each vertex slot of `b` in the view: its pair, or kNoPair.
    uint32_t* pair_of = scratch<uint32_t>(SLOT_PAIR_OF, slots_b);
    // Runs of one key with more than one word: their order, points and which point each word became.
    uint32_t* run_room = scratch<uint32_t>(SLOT_RUN, 2 * room_a + 3 * room_b);
    Pairs pairs;
    pairs.stride = room_b;
    pairs.c = scratch<float>(SLOT_PAIRS, pairs.stride * FLOAT_COLUMNS);
    pairs.lim2 = scratch<double>(SLOT_LIMITS, pairs.stride);
    uint8_t* state = scratch<uint8_t>(SLOT_STATE, pairs.stride);
    uint32_t* chosen = scratch<uint32_t>(SLOT_CHOSEN, pairs.stride);
    if (!words_a || !wb || !tmp || !pos_a || !pos_b || !pair_of || !run_room || !pairs.c || !pairs.lim2 || !state ||
        !chosen) {
        view->reason = "out of memory";
        return;
    }

    DigitCounts counts;
    const uint32_t na = collect(a, key, wa, &counts);
    wa = sort_by_key(wa, tmp, na, &counts);
    // The second sort's spare array is whichever the first one's answer is not in.
    uint64_t* const spare = wa == tmp ? words_a : tmp;
    const uint32_t nb = collect(b, key, wb, &counts);
    wb = sort_by_key(wb, spare, nb, &counts);
    float zspan[2];
    if (na) positions(a, wa, na, pos_a, nullptr);
    positions(b, wb, nb, pos_b, zspan);
    DepthHistogram depth;
    depth.start(zspan);

    // Both lists sorted by key: one walk over the later list's runs of one key finds each point's
    // candidates in the earlier list's run of that key.
    uint32_t np = 0;
    float *px = pairs.col(PX), *py = pairs.col(PY), *pz = pairs.col(PZ);
    float *qx = pairs.col(QX), *qy = pairs.col(QY), *qz = pairs.col(QZ);
    uint32_t ia = 0, points = 0;
    for (uint32_t run = 0; run < nb;) {
        // The pairs are noted at their slots, all over the map: ask for the lines a few runs ahead.
        if (run + kAhead < nb) __builtin_prefetch(&pair_of[(uint32_t)wb[run + kAhead]], 1);
        const uint32_t k = (uint32_t)(wb[run] >> 32);
        uint32_t end = run + 1;
        while (end < nb && (uint32_t)(wb[end] >> 32) == k) end++;
        while (ia < na && (uint32_t)(wa[ia] >> 32) < k) ia++;
        uint32_t aend = ia;
        while (aend < na && (uint32_t)(wa[aend] >> 32) == k) aend++;

        // One word of the key in each list (the usual case): a point with a single candidate, which
        // it pairs with whatever their distance.
        if (end == run + 1 && aend == ia + 1) {
            const Pos& q = pos_b[run];
            const Pos& p = pos_a[ia];
            depth.add(q.z);
            px[np] = p.x, py[np] = p.y, pz[np] = p.z;
            qx[np] = q.x, qy[np] = q.y, qz[np] = q.z;
            const double lim = std::max(std::fabs((double)q.z), 1.0) * prm->tolerance / std::max((double)q.w, 1.0);
            pairs.lim2[np] = lim * lim;
            pair_of[(uint32_t)wb[run]] = np++;
            points++;
            ia = aend;
            run = end;
            continue;
        }
        // A run of one word is its own point.
        uint32_t one_order = run, one_b = run, one_of = 0, one_a = ia;
        uint32_t *order_b = &one_order, *pts_b = &one_b, *of_b = &one_of, *pts_a = &one_a;
        uint32_t count_b = 1, count_a = aend - ia;
        if (end - run > 1) {
            order_b = run_room;
            pts_b = order_b + (end - run);
            of_b = pts_b + (end - run);
            count_b = unique_points(pos_b, run, end, order_b, pts_b, of_b);
        }
        if (count_a > 1) {
            uint32_t* order_a = run_room + 3 * (end - run);
            pts_a = order_a + count_a;
            count_a = unique_points(pos_a, ia, aend, order_a, pts_a, nullptr);
        }
        points += count_b;

        // Each point of `b` pairs with its nearest candidate when that is clearly nearer than the next.
        for (uint32_t u = 0; u < count_b; u++) {
            const Pos& q = pos_b[pts_b[u]];
            depth.add(q.z);
            const Pos* nearest = nullptr;
            float best = 0, second = 0;
            bool has_second = false;
            for (uint32_t c = 0; c < count_a; c++) {
                const Pos& p = pos_a[pts_a[c]];
                float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (!nearest || d < best) {
                    if (nearest) {
                        second = best;
                        has_second = true;
                    }
                    nearest = &p;
                    best = d;
                } else if (!has_second || d < second) {
                    second = d;
                    has_second = true;
                }
            }
            uint32_t pair = kNoPair;
            if (nearest && !(has_second && !(best <= 0.5f * second))) {
                px[np] = nearest->x, py[np] = nearest->y, pz[np] = nearest->z;
                qx[np] = q.x, qy[np] = q.y, qz[np] = q.z;
                const double lim = std::max(std::fabs((double)q.z), 1.0) * prm->tolerance / std::max((double)q.w, 1.0);
                pairs.lim2[np] = lim * lim;
                pair = np++;
            }
            // The point's word is no longer needed: its place keeps the point's pair.
            pts_b[u] = pair;
        }
        for (uint32_t t = 0; t < end - run; t++) pair_of[(uint32_t)wb[order_b[t]]] = pts_b[of_b[t]];
        ia = aend;
        run = end;
    }
    view->source_points = points;
    pairs.n = np;
    view->pairs = np;
    if (np < (uint32_t)std::max(prm->min_pairs, 0)) {
        view->reason = "few pairs";
        return;
    }
    if (prm->iterations < 1 || np < 3) {
        view->reason = "no consistent camera";
        return;
    }

    Columns columns;
    if (!columns.make(pairs)) {
        view->reason = "out of memory";
        return;
    }
    uint32_t rng = np ^ 0x9e3779b9u;
    Rigid best = {};
    uint32_t best_count = 0;
    // The trials' three-point fits are found a batch at a time, one in each lane of the eigenvector
    // rotations, then scored in trial order.
    const bool wide = has_avx2();
    const int lanes = wide ? 4 : 2;
    Horn batch[4];
    Horn* in_batch[4] = {&batch[0], &batch[1], &batch[2], &batch[3]};
    int queued = 0;
    auto score_batch = [&] {
        if (!queued) return;
        for (int l = queued; l < lanes; l++) *in_batch[l] = *in_batch[0];  // idle lanes repeat one
        if (wide) {
            horn_eigen4(in_batch);
        } else {
            horn_eigen2(in_batch);
        }
        for (int l = 0; l < queued; l++) {
            Rigid r;
            if (!horn_result(batch[l], &r)) continue;
            const uint32_t c = wide ? score_avx2(columns, r, best_count) : score(columns, r, best_count);
            if (c > best_count) {
                best_count = c;
                best = r;
            }
        }
        queued = 0;
    };
    for (int trial = 0; trial < prm->iterations; trial++) {
        uint32_t x1 = lcg(rng), x2 = lcg(x1), x3 = lcg(x2);
        rng = x3;
        uint32_t idx[3] = {(x1 >> 8) % np, (x2 >> 8) % np, (x3 >> 8) % np};
        if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2]) continue;
        if (!horn_matrix(pairs, idx, 3, centroid_sums(pairs, idx, 3), &batch[queued])) continue;
        if (++queued == lanes) score_batch();
    }
    score_batch();
    if (best_count < 3) {
        view->reason = "no consistent camera";
        return;
    }

    // Each classing also sums the inliers' coordinates for the refit that follows it.
    auto refit = [&](uint32_t need) {
        Centroid sums;
        const uint32_t c = classify_any<true, false>(pairs, best, state, chosen, &sums, 0);
        Rigid r;
        if (c >= need && fit_rigid(pairs, chosen, c, sums, &r)) best = r;
    };
    refit(3);
    refit(3);
    const uint32_t inliers = classify_any<false, true>(pairs, best, state, chosen, nullptr, prm->moving_tolerance);

    view->inliers = inliers;
    view->qw = best.w, view->qx = best.x, view->qy = best.y, view->qz = best.z;
    view->tx = best.tx, view->ty = best.ty, view->tz = best.tz;

    const double median = depth.median();
    double turn = 2 * std::acos(std::min(std::fabs(best.w), 1.0));
    double move = std::sqrt(best.tx * best.tx + best.ty * best.ty + best.tz * best.tz);
    if ((double)inliers < (double)np * prm->min_inlier_share || inliers < (uint32_t)std::max(prm->min_pairs, 0)) {
        view->reason = "few inliers";
        return;
    }
    if (!(turn <= prm->max_turn)) {
        view->reason = "camera turned too far";
        return;
    }
    if (median > 0 && !(move <= median * prm->max_move)) {
        view->reason = "camera moved too far";
        return;
    }
    view->ok = 1;

    const uint8_t tag = (uint8_t)(view_index + 1);
    for (uint32_t i = 0; i < b->count; i++) {
        for (uint32_t v = 0; v < 3; v++) {
            const uint32_t at = slot_of(i, v);
            if (tags[at] != tag) continue;
            FgVertex& vx = verts[i * 3 + v];
            vx.cls = FG_VC_CAMERA;
            vx.view = (int8_t)view_index;
            const uint32_t pi = pair_of[at];
            if (pi == kNoPair) continue;
            vx.matched = 1;
            if (state[pi] != PAIR_MOVING) continue;
            vx.cls = FG_VC_MOVING;
            vx.ex = px[pi], vx.ey = py[pi], vx.ez = pz[pi];
        }
    }
}

bool sourced(const FgPrim& p) { return p.key[0] || p.key[1] || p.key[2]; }

}  // namespace

extern "C" {

void fg_cam_fit_release(void) { s_scratch.release(); }

void fg_cam_fit_narrow_lanes(int on) { s_narrow_lanes = on != 0; }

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
    std::memset(fit, 0, sizeof *fit);
    if (!b || !params || (b->count && !verts)) {
        fit->reason = "no projections";
        return 0;
    }
    fit->reproject = params->reproject;
    fit->prim_count = b->count;
    uint8_t* tags = scratch<uint8_t>(SLOT_TAGS, (size_t)b->count * 4);
    // Every vertex record starts untracked (whole records, padding too: the same two frames give the
    // same bytes), and is tagged with its view when it has a source key.
    FgVertex blank;
    std::memset(&blank, 0, sizeof blank);
    blank.view = -1;
    if (!tags) {
        for (uint32_t i = 0; i < b->count * 3u; i++) verts[i] = blank;
        fit->reason = "out of memory";
        return 0;
    }
    uint32_t sourced_prims[FG_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < b->count; i++) {
        const FgPrim& pr = b->prims[i];
        verts[i * 3] = verts[i * 3 + 1] = verts[i * 3 + 2] = blank;
        std::memset(&tags[slot_of(i, 0)], 0, 4);
        if (!sourced(pr)) continue;
        uint32_t v = 0;
        while (v < fit->view_count && (uint32_t)fit->views[v].view_key != pr.view_key) v++;
        if (v == fit->view_count) {
            if (v == FG_MAX_VIEWS) {
                for (uint32_t j = i + 1; j < b->count; j++) verts[j * 3] = verts[j * 3 + 1] = verts[j * 3 + 2] = blank;
                fit->reason = "too many views";
                return 0;
            }
            fit->view_count++;
            fit->views[v].view_key = (int32_t)pr.view_key;
            std::memcpy(fit->views[v].area, pr.area, sizeof pr.area);
        }
        for (uint32_t k = 0; k < 3; k++) tags[slot_of(i, k)] = pr.key[k] ? (uint8_t)(v + 1) : 0;
        sourced_prims[v]++;
    }
    if (!fit->view_count) {
        fit->reason = "no projections";
        return 0;
    }

    bool failed = false, any_ok = false;
    for (uint32_t v = 0; v < fit->view_count; v++) {
        FgCamView& view = fit->views[v];
        fit_view(a, b, params, (int)v, &view, verts, tags);
        any_ok |= view.ok != 0;
        if (!view.ok && sourced_prims[v] >= (uint32_t)std::max(params->min_pairs, 0) && !failed) {
            failed = true;
            fit->reason = view.reason;
        }
    }
    if (failed) {
        if (!(params->keep_partial && any_ok)) {
            for (uint32_t i = 0; i < b->count * 3u; i++) verts[i].cls = FG_VC_UNTRACKED;
            return 0;
        }
        for (uint32_t i = 0; i < b->count * 3u; i++) {
            FgVertex& vx = verts[i];
            if (vx.view >= 0 && !fit->views[vx.view].ok) vx = blank;
        }
    }

    // Attachment, with the classes counted on the way.
    uint32_t classes[4] = {};
    for (uint32_t i = 0; i < b->count; i++) {
        FgVertex* v = &verts[i * 3];
        const uint8_t* tag = &tags[slot_of(i, 0)];
        if (v[0].cls == FG_VC_MOVING || v[1].cls == FG_VC_MOVING || v[2].cls == FG_VC_MOVING) {
            for (int k = 0; k < 3; k++) {
                if (v[k].cls == FG_VC_CAMERA && !v[k].matched) v[k].cls = FG_VC_ATTACHED;
            }
        }
        int tracked = (v[0].cls != 0) + (v[1].cls != 0) + (v[2].cls != 0);
        if (tracked == 1 || tracked == 2) {
            int8_t view = v[2].view >= 0 ? v[2].view : v[1].view >= 0 ? v[1].view : v[0].view >= 0 ? v[0].view : -1;
            for (int k = 0; k < 3; k++) {
                if (v[k].cls == FG_VC_UNTRACKED && !tag[k]) {
                    v[k].cls = FG_VC_ATTACHED;
                    v[k].view = view;
                }
            }
        }
        classes[v[0].cls]++, classes[v[1].cls]++, classes[v[2].cls]++;
    }
    fit->class_count[0] = classes[FG_VC_CAMERA];
    fit->class_count[1] = classes[FG_VC_MOVING];
    fit->class_count[2] = classes[FG_VC_ATTACHED];
    fit->class_count[3] = classes[FG_VC_UNTRACKED];
    fit->ok = 1;
    return 1;
}

}  // extern "C"
