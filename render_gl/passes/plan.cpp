// The arithmetic of render-pass planning and generation choice.
#include "render_gl/passes/plan.h"

#include <algorithm>
#include <cmath>

namespace {

// Decides which moments of a guest frame interval get a rendered pass, and which images to show at
// a given moment. Phases are ascending 16.16 fractions of the interval: the planner writes them,
// and the select functions turn a position among them into two indices and a blend weight. The
// cost functions share a caller-owned model; its estimate reads 0 while unknown, which the planner
// accepts as a cost.
int select_core(const uint32_t* phases, uint32_t count, int hold, uint32_t* lo_out, uint32_t* hi_out,
                float* weight_out, double f) {
    if (!phases || count == 0 || !(f == f)) return 0;
    uint32_t lo = 0, hi = 0;
    float weight = 0.0f;
    const double x = f * 65536.0;
    if (x <= phases[0]) {
        lo = hi = 0;
    } else {
        // This stands when x is at or past the last phase, where the loop finds no interval.
        lo = hi = count - 1;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            if (phases[i] <= x && x < phases[i + 1]) {
                // Phases 16384 and 49152 with f = 0.5 give x = 32768 and a = 16384 / 32768 = 0.5,
                // an even blend. Within 1/256 of either end, that image is used alone.
                const double span = double(phases[i + 1]) - double(phases[i]);
                const double a = span > 0 ? (x - phases[i]) / span : 0.0;
                if (a <= 1.0 / 256.0) lo = hi = i;
                else if (a >= 255.0 / 256.0) lo = hi = i + 1;
                else lo = i, hi = i + 1, weight = float(a);
                break;
            }
        }
    }
    if (hold) hi = lo, weight = 0.0f;
    if (lo_out) *lo_out = lo;
    if (hi_out) *hi_out = hi;
    if (weight_out) *weight_out = weight;
    return 1;
}

}  // namespace

extern "C" {

uint32_t render_pass_plan_phases(const RenderPassPlanRecord* r, uint32_t* phases_out, uint32_t* wanted_out) {
    if (wanted_out) *wanted_out = 0;
    if (!r || !phases_out || r->max_count == 0) return 0;
    if (!std::isfinite(r->span) || !(r->span > 0) || !std::isfinite(r->present_interval) || !(r->present_interval > 0) ||
        !std::isfinite(r->next_present) || !std::isfinite(r->window_start))
        return 0;
    double next = r->next_present;
    const double start = r->window_start, end = start + r->span, step = r->present_interval;
    // Moves to the first present after the start: start 100, next 70, step 20 takes floor(30 / 20)
    // + 1 = 2 steps, to 110.
    if (next <= start) next += (std::floor((start - next) / step) + 1.0) * step;
    if (!(next < end)) return 0;
    double candidates[RENDER_PASS_CANDIDATES];
    uint32_t n = 0;
    for (double t = next; t < end && n < RENDER_PASS_CANDIDATES; t += step) {
        const double f = (t - start) / r->span;
        if (f < 1.0 / 64.0) continue;
        if (f >= 1.0) break;
        candidates[n++] = f;
    }
    if (n == 0) return 0;
    if (wanted_out) *wanted_out = n;
    uint32_t m = std::min<uint32_t>(std::min<uint32_t>(n, r->max_count), RENDER_PASS_PLAN_MAX);
    if (r->budget >= 0) {
        // An unknown cost affords one pass if any budget is left. The 1e9 limit precedes the cast
        // because converting a double beyond uint32_t's range is undefined.
        uint32_t affordable = 0;
        if (r->cost > 0) affordable = uint32_t(std::min(std::floor(r->budget / r->cost), 1e9));
        else affordable = r->budget > 0 ? 1 : 0;
        m = std::min(m, affordable);
    }
    if (m == 0) return 0;
    uint32_t written = 0;
    int last = -1;
    for (uint32_t k = 0; k < m; ++k) {
        // Spreads m picks evenly over n candidates: n = 5, m = 2 gives 1.25 and 3.75, so
        // candidates 1 and 3.
        const int i = m == n ? int(k) : std::min(int(std::floor((k + 0.5) * n / m)), int(n) - 1);
        if (i == last) continue;
        last = i;
        // Rounding could reach 65536; the clamp keeps both ends of the interval out.
        const double q = std::floor(candidates[i] * 65536.0 + 0.5);
        phases_out[written++] = uint32_t(std::clamp(q, 1.0, 65535.0));
    }
    return written;
}

// Negative times count as 0: spare -3, prior 8, fraction 0.5 and span 20 give 4.
double render_pass_budget(double spare, double prior, double span, double fraction) {
    if (!(span > 0) || !(fraction > 0)) return 0.0;
    return std::min(span, (std::max(prior, 0.0) + std::max(spare, 0.0)) * std::min(1.0, fraction));
}

uint32_t render_pass_image_cap(int width, int height) {
    if (width <= 0 || height <= 0) return RENDER_PASS_GEN_IMAGES;
    // 1920 x 1080 needs 24883200 bytes for three images, giving 10. Very large sizes can give 0.
    const uint64_t per = uint64_t(width) * uint64_t(height) * 4u * 3u;
    return uint32_t(std::min<uint64_t>((uint64_t(1) << 28) / per, RENDER_PASS_GEN_IMAGES));
}

void render_pass_cost_add(RenderPassCostModel* m, int allocated, double ticks) {
    if (!m || !std::isfinite(ticks) || !(ticks > 0)) return;
    // Up to eight allocating samples in a row are passed over; the ninth is taken, so constant
    // allocation can't block the model.
    if (allocated && m->skipped < 8) {
        ++m->skipped;
        return;
    }
    m->skipped = 0;
    m->plans_since_sample = 0;
    if (m->samples < 3) {
        m->cold[m->samples++] = ticks;
        if (m->samples == 3) {
            double s[3] = {m->cold[0], m->cold[1], m->cold[2]};
            std::sort(s, s + 3);
            // The median ignores one outlier: 5, 30, 6 gives 6.
            m->estimate = s[1];
            if (m->estimate_at_rewarm > 0) {
                const uint32_t interval = m->rewarm_interval;
                // A drop of at least a quarter restores the default wait of 30 plans; otherwise
                // the wait goes 60, 120, 240, 480, then stays at 960.
                if (m->estimate <= 0.75 * m->estimate_at_rewarm) m->rewarm_interval = 0;
                else if (interval == 0) m->rewarm_interval = 60;
                else m->rewarm_interval = 2 * std::min<uint32_t>(interval, 480);
                m->estimate_at_rewarm = 0;
            }
        }
        return;
    }
    m->estimate = m->estimate > 0 ? 0.75 * m->estimate + 0.25 * ticks : ticks;
}

double render_pass_cost_estimate(const RenderPassCostModel* m) { return m && m->samples >= 3 ? m->estimate : 0.0; }

// Counts plans since the last accepted sample. The old estimate is saved before the samples are
// dropped, so render_pass_cost_add can compare the new one with it.
int render_pass_cost_note_plan(RenderPassCostModel* m) {
    if (!m || m->samples < 3) return 0;
    ++m->plans_since_sample;
    const uint32_t interval = m->rewarm_interval ? m->rewarm_interval : 30;
    if (m->plans_since_sample < interval) return 0;
    m->estimate_at_rewarm = m->estimate;
    m->samples = m->skipped = m->plans_since_sample = 0;
    return 1;
}

double render_pass_ema(double average, double sample) {
    if (!std::isfinite(sample) || !(sample > 0)) return average;
    return average > 0 ? 0.75 * average + 0.25 * sample : sample;
}

// Prefers a slot without valid content, then the lowest sequence. The shown slot is never chosen;
// with no other, the result is -1.
int render_pass_generation_write(int shown, uint32_t valid_mask, const uint64_t* sequences, int count) {
    for (int i = 0; i < count; ++i)
        if (i != shown && !(valid_mask >> i & 1u)) return i;
    int best = -1;
    for (int i = 0; i < count; ++i)
        if (i != shown && (best < 0 || (sequences && sequences[i] < sequences[best]))) best = i;
    return best;
}

// Ties or null sequences keep the lowest set bit; an empty mask gives -1.
int render_pass_generation_oldest(uint32_t mask, const uint64_t* sequences, int count) {
    int best = -1;
    for (int i = 0; i < count; ++i)
        if ((mask >> i & 1u) && (best < 0 || (sequences && sequences[i] < sequences[best]))) best = i;
    return best;
}

int render_pass_gen_flip_matches(int flip_shown, int slot_x, int slot_y, int slot_wide, int slot_w, int slot_h,
                                 int origin_x, int origin_y, int path, int capture_w, int capture_h) {
    if (slot_wide != path || slot_w != capture_w || slot_h != capture_h) return 0;
    const bool same = slot_x == origin_x && slot_y == origin_y;
    return flip_shown ? !same : same;
}

int render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, int hold, uint32_t* lo_out, uint32_t* hi_out,
                                float* weight_out, double f) {
    // Refuses NaN as well; render_pass_select has no upper limit.
    if (!(f <= 4.0)) return 0;
    return select_core(phases, count, hold, lo_out, hi_out, weight_out, f);
}

int render_pass_gen_select(const uint32_t* phases, uint32_t count, uint32_t* lo_out, uint32_t* hi_out,
                           float* weight_out, double f) {
    return render_pass_gen_select_mode(phases, count, 0, lo_out, hi_out, weight_out, f);
}

int render_pass_select(const uint32_t* phases, uint32_t count, uint32_t* lo_out, uint32_t* hi_out, float* weight_out,
                       double f) {
    return select_core(phases, count, 0, lo_out, hi_out, weight_out, f);
}

}  // extern "C"
