// The two-frame blend and the flash guard over ARGB8888 frames (byte 0 blue .. byte 3 alpha).
#include "render_gl/post/frame_filters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Averages frames or damps sudden brightness jumps in the caller's own buffer, with one earlier
// frame kept per state on the heap. An apply call checks its arguments, sizes the store with
// fit_store, drops the history if the size changed, and then works row by row. The blend mixes
// with the last frame it stored, as it was before blending; the flash guard mixes with the last
// frame it let out, and decides from sampled mean colours whether to pull and how hard. The first
// frame after creation, a reset or a resize passes unchanged. Nothing here locks, so calls on one
// state must not overlap.
struct FrameBlendState {
    uint32_t* prev;
    uint64_t capacity;
    int width, height;
    int have_prev;
};

// input_mean and shown_mean differ once a frame has been pulled: the first follows what came in
// and finds reversals, the second follows what went out and sets the pull. Both are ordered blue,
// green, red.
struct FlashGuardState {
    uint32_t* prev;
    uint64_t capacity;
    int width, height;
    int have_prev;
    int limit;
    int shown_mean[3];
    int input_mean[3];
    int consecutive;
    int direction;
    int hold_off;
    uint64_t seen, limited, reversals;
    int largest;
};

namespace {

// Counted in apply calls. The call that finds a reversal sets 45 and already lowers it to 44, so
// the extended limiting covers that frame and the next 43.
enum { HOLD_OFF_FRAMES = 45 };

// Per byte floor((x + y) / 2) on whole words.
inline uint32_t average(uint32_t x, uint32_t y) { return (x & y) + (((x ^ y) >> 1) & 0x7F7F7F7Fu); }

// One colour byte pulled from the shown value toward the new one by k/256, rounded down; the
// alpha byte is the new frame's.
inline uint32_t pull(uint32_t now, uint32_t was, int k) {
    uint32_t out = now & 0xFF000000u;
    for (int b = 0; b < 3; ++b) {
        const int cn = (int)((now >> (8 * b)) & 0xFFu), cp = (int)((was >> (8 * b)) & 0xFFu);
        // From 200 toward 100 with k = 30, -3000 >> 8 is -12, giving 188. From 100 toward 101 it
        // is 30 >> 8 = 0, so the byte stays. With k from 1 to 255 the result lies between the two
        // values and needs no clamp.
        const int v = cp + (((cn - cp) * k) >> 8);  // arithmetic shift: floor
        out |= (uint32_t)v << (8 * b);
    }
    return out;
}

// The frame loops below run four pixels at a time where the processor has SSE2, with the same
// per-byte arithmetic as the words above; the tail of a row takes the word forms.
#if defined(__SSE2__)
inline __m128i average4(__m128i x, __m128i y) {
    // The shift works on 32-bit words, so the lowest bit of a byte falls into the top of its
    // neighbour; the 0x7F mask removes it.
    const __m128i half = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(x, y), 1), _mm_set1_epi8(0x7F));
    return _mm_add_epi32(_mm_and_si128(x, y), half);
}

// (cn - cp) * k >> 8 for 16-bit lanes: with d = cn - cp in [-255, 255] and k in [1, 255], the high
// half of (2d) * (128k) is exactly floor(d * k / 256), and neither factor leaves 16 bits.
inline __m128i pull8(__m128i now16, __m128i was16, __m128i k128) {
    const __m128i d2 = _mm_slli_epi16(_mm_sub_epi16(now16, was16), 1);
    // Same numbers as in pull: 2 * -100 = -200 times 30 * 128 = 3840 is -768000, whose high half
    // is -12, so 200 becomes 188.
    return _mm_add_epi16(was16, _mm_mulhi_epi16(d2, k128));
}

inline __m128i pull4(__m128i now, __m128i was, __m128i k128) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = pull8(_mm_unpacklo_epi8(now, zero), _mm_unpacklo_epi8(was, zero), k128);
    const __m128i hi = pull8(_mm_unpackhi_epi8(now, zero), _mm_unpackhi_epi8(was, zero), k128);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    return _mm_or_si128(_mm_andnot_si128(alpha, _mm_packus_epi16(lo, hi)), _mm_and_si128(alpha, now));
}
#endif

// r = average(r, p) over one row; with KeepCurrent, p then takes the old r.
template <bool KeepCurrent>
void blend_row(uint32_t* __restrict r, uint32_t* __restrict p, int width) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), average4(cur, old));
        if constexpr (KeepCurrent) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), cur);
    }
#endif
    for (; x < width; ++x) {
        const uint32_t cur = r[x];
        r[x] = average(cur, p[x]);
        if constexpr (KeepCurrent) p[x] = cur;
    }
}

// r = p = pull(r, p, k), over one row.
void pull_row(uint32_t* __restrict r, uint32_t* __restrict p, int width, int k) {
    int x = 0;
#if defined(__SSE2__)
    // k must stay at or below 255: 255 * 128 = 32640 fits a signed 16-bit lane, 256 * 128 = 32768
    // does not.
    const __m128i k128 = _mm_set1_epi16((short)(k * 128));
    for (; x + 4 <= width; x += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        const __m128i out = pull4(now, was, k128);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), out);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), out);
    }
#endif
    for (; x < width; ++x) r[x] = p[x] = pull(r[x], p[x], k);
}

bool args_ok(const void* state, const uint32_t* pixels, int width, int height, uint64_t pitch) {
    return state && pixels && width > 0 && height > 0 && pitch >= (uint64_t)width * 4u;
}

inline uint32_t* row(uint32_t* pixels, uint64_t pitch, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + pitch * (uint64_t)y);
}

// Grows the store to width x height; false (nothing changed) when memory is short. A new size
// forgets the stored frame.
template <typename S>
bool fit_store(S* s, int width, int height, bool* resized) {
    const uint64_t need = (uint64_t)width * (uint64_t)height;
    if (need > s->capacity || !s->prev) {
        // The result goes into a separate pointer first, so that a failed realloc leaves the old
        // buffer reachable and still owned by the state.
        uint32_t* grown = static_cast<uint32_t*>(std::realloc(s->prev, need * 4u));
        if (!grown) return false;
        s->prev = grown;
        s->capacity = need;
        *resized = true;
    }
    // A new shape counts even when the pixel count fits: 320 x 240 and 240 x 320 both need 76800
    // pixels, but the stored rows would start at different places.
    if (s->width != width || s->height != height) *resized = true;
    s->width = width;
    s->height = height;
    return true;
}

void store_frame(uint32_t* store, uint32_t* pixels, int width, int height, uint64_t pitch) {
    for (int y = 0; y < height; ++y) std::memcpy(store + (size_t)y * width, row(pixels, pitch, y), (size_t)width * 4u);
}

// Takes every fourth pixel of every second row, so 320 x 240 gives 80 * 120 = 9600 samples. The
// means are rounded down.
void sample_means(uint32_t* pixels, int width, int height, uint64_t pitch, int out[3]) {
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (int y = 0; y < height; y += 2) {
        const uint32_t* r = row(pixels, pitch, y);
        for (int x = 0; x < width;) {
            // Blue and red add up side by side in one word, 16 bits each, which 256 samples of at
            // most 255 cannot overflow; green has a word of its own.
            uint32_t blue_red = 0, green = 0;
            const int end = width - x > 4 * 256 ? x + 4 * 256 : width;
            for (; x < end; x += 4, ++n) {
                blue_red += r[x] & 0x00FF00FFu;
                green += (r[x] >> 8) & 0xFFu;
            }
            sum[0] += blue_red & 0xFFFFu;
            sum[1] += green;
            sum[2] += blue_red >> 16;
        }
    }
    if (n == 0) n = 1;
    for (int c = 0; c < 3; ++c) out[c] = (int)(sum[c] / n);
}

// The means may stay as they are: have_prev = 0 keeps them from being read until the next frame
// overwrites them. The limit and the statistics survive too.
void guard_forget(FlashGuardState* s) {
    s->have_prev = 0;
    s->consecutive = 0;
    s->direction = 0;
    s->hold_off = 0;
}

}  // namespace

extern "C" {

FrameBlendState* tessor_frame_blend_create(void) {
    return static_cast<FrameBlendState*>(std::calloc(1, sizeof(FrameBlendState)));
}

void tessor_frame_blend_destroy(FrameBlendState* state) {
    if (!state) return;
    std::free(state->prev);
    std::free(state);
}

void tessor_frame_blend_reset(FrameBlendState* state) {
    if (state) state->have_prev = 0;
}

int tessor_frame_blend_apply(FrameBlendState* state, uint32_t* pixels, int width, int height, uint64_t pitch) {
    if (!args_ok(state, pixels, width, height, pitch)) return 0;
    bool resized = false;
    if (!fit_store(state, width, height, &resized)) return 0;
    if (resized) state->have_prev = 0;
    const int had = state->have_prev;
    if (had) {
        // The caller's frame and the store never overlap.
        for (int y = 0; y < height; ++y) blend_row<true>(row(pixels, pitch, y), state->prev + (size_t)y * width, width);
    } else {
        store_frame(state->prev, pixels, width, height, pitch);
    }
    state->have_prev = 1;
    return had;
}

// Does not prime: without a stored frame the pixels stay as they are, and tessor_frame_blend_apply
// has to store one first.
int tessor_frame_blend_apply_holding(FrameBlendState* state, uint32_t* pixels, int width, int height, uint64_t pitch) {
    if (!args_ok(state, pixels, width, height, pitch)) return 0;
    bool resized = false;
    if (!fit_store(state, width, height, &resized)) return 0;
    if (resized) {
        state->have_prev = 0;
        return 0;
    }
    if (!state->have_prev) return 0;
    for (int y = 0; y < height; ++y)
        blend_row<false>(row(pixels, pitch, y), state->prev + (size_t)y * width, width);
    return 1;
}

FlashGuardState* tessor_flash_guard_create(void) {
    FlashGuardState* s = static_cast<FlashGuardState*>(std::calloc(1, sizeof(FlashGuardState)));
    if (s) s->limit = 12;
    return s;
}

void tessor_flash_guard_destroy(FlashGuardState* state) {
    if (!state) return;
    std::free(state->prev);
    std::free(state);
}

void tessor_flash_guard_set_limit(FlashGuardState* state, int limit) {
    if (state) state->limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

int tessor_flash_guard_get_limit(const FlashGuardState* state) { return state ? state->limit : 0; }

void tessor_flash_guard_reset(FlashGuardState* state) {
    if (state) guard_forget(state);
}

int tessor_flash_guard_apply(FlashGuardState* s, uint32_t* pixels, int width, int height, uint64_t pitch) {
    if (!args_ok(s, pixels, width, height, pitch) || s->limit <= 0) return 0;
    bool resized = false;
    if (!fit_store(s, width, height, &resized)) return 0;
    if (resized) guard_forget(s);
    ++s->seen;
    int cur[3];
    sample_means(pixels, width, height, pitch, cur);
    if (s->have_prev) {
        int c = 0, sum = 0;
        for (int i = 0; i < 3; ++i) {
            const int d = cur[i] - s->input_mean[i];
            sum += d;
            if (std::abs(d) > c) c = std::abs(d);
        }
        if (c > s->largest) s->largest = c;
        // A blue rise matched by an equal red fall sums to 0, has no brighter or darker direction
        // and leaves the last one standing.
        if (c >= s->limit && sum != 0) {
            const int dir = sum > 0 ? 1 : -1;
            if (s->direction != 0 && s->direction != dir) {
                if (s->hold_off == 0) ++s->reversals;
                s->hold_off = HOLD_OFF_FRAMES;
            }
            s->direction = dir;
        }
        if (s->hold_off > 0) --s->hold_off;
    }
    std::memcpy(s->input_mean, cur, sizeof cur);
    if (!s->have_prev) {
        store_frame(s->prev, pixels, width, height, pitch);
        std::memcpy(s->shown_mean, cur, sizeof cur);
        s->have_prev = 1;
        s->consecutive = 0;
        return 0;
    }
    int d = 0;
    for (int i = 0; i < 3; ++i)
        if (std::abs(cur[i] - s->shown_mean[i]) > d) d = std::abs(cur[i] - s->shown_mean[i]);
    // Outside a hold-off at most two frames in a row are pulled, so a lasting scene change comes
    // through on the third. With limit 12 and a jump from mean 0 to a flat 200, k is 15 and the
    // first frame shows 11; then d = 189 and k = 16 show 22; the third frame shows 200.
    if (d > s->limit && (s->consecutive < 2 || s->hold_off > 0)) {
        int k = s->limit * 256 / d;
        k = k < 1 ? 1 : (k > 255 ? 255 : k);
        for (int y = 0; y < height; ++y) pull_row(row(pixels, pitch, y), s->prev + (size_t)y * width, width, k);
        // Measured again instead of computed, because every byte was rounded down on its own.
        sample_means(pixels, width, height, pitch, s->shown_mean);
        ++s->consecutive;
        ++s->limited;
        return 1;
    }
    s->consecutive = 0;
    store_frame(s->prev, pixels, width, height, pitch);
    std::memcpy(s->shown_mean, cur, sizeof cur);
    return 0;
}

// A null state yields all zeros. The counters run from creation, as a reset does not clear them.
void tessor_flash_guard_get_stats(const FlashGuardState* state, FlashGuardStats* stats) {
    if (!stats) return;
    *stats = FlashGuardStats{};
    if (!state) return;
    stats->frames_seen = state->seen;
    stats->frames_limited = state->limited;
    stats->reversals = state->reversals;
    stats->largest_change = (uint32_t)state->largest;
    stats->hold_off_active = state->hold_off > 0 ? 1u : 0u;
}

}  // extern "C"
