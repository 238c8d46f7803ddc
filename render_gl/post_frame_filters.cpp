// The two-frame blend and the flash guard over ARGB8888 frames (byte 0 blue .. byte 3 alpha).
#include "render_gl/post_frame_filters.h"

#include <cstdlib>
#include <cstring>

// prev holds the last frame as it came in, packed at width pixels per row with no padding.
// capacity counts pixels, not bytes, and never shrinks, so the block may be larger than the
// current frame needs. Its contents mean something only while have_prev is set.
struct FrameBlendState {
    uint32_t* prev;
    uint64_t capacity;
    int width, height;
    int have_prev;
};

// prev and shown_mean describe the last frame as it was put out, after limiting, while input_mean
// describes the last frame as it came in. consecutive counts limited frames in a row, direction is
// the sign of the last large change, and hold_off counts down the frames for which limiting may go
// on without a break.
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

enum { HOLD_OFF_FRAMES = 45 };

// Per byte floor((x + y) / 2) on whole words.
inline uint32_t average(uint32_t x, uint32_t y) { return (x & y) + (((x ^ y) >> 1) & 0x7F7F7F7Fu); }

// pitch is in bytes and may exceed the packed row, but a smaller one would make rows overlap.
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
    // Callers must set *resized to false first, because it is only ever raised here.
    const uint64_t need = (uint64_t)width * (uint64_t)height;
    if (need > s->capacity || !s->prev) {
        // The result goes to a local because a failed realloc leaves the old block alive, and
        // s->prev must go on owning it.
        uint32_t* grown = static_cast<uint32_t*>(std::realloc(s->prev, need * 4u));
        if (!grown) return false;
        s->prev = grown;
        s->capacity = need;
        *resized = true;
    }
    // A frame of 320x240 and one of 240x320 need the same capacity, yet the stored rows have a
    // different stride, so the old contents are unusable.
    if (s->width != width || s->height != height) *resized = true;
    s->width = width;
    s->height = height;
    return true;
}

void store_frame(uint32_t* store, uint32_t* pixels, int width, int height, uint64_t pitch) {
    for (int y = 0; y < height; ++y) std::memcpy(store + (size_t)y * width, row(pixels, pitch, y), (size_t)width * 4u);
}

// Reads every fourth pixel of every second row, so 320x240 gives 80 * 120 = 9600 samples. out is
// in the order blue, green, red.
void sample_means(uint32_t* pixels, int width, int height, uint64_t pitch, int out[3]) {
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (int y = 0; y < height; y += 2) {
        const uint32_t* r = row(pixels, pitch, y);
        for (int x = 0; x < width; x += 4, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += (r[x] >> (8 * c)) & 0xFFu;
    }
    if (n == 0) n = 1;
    for (int c = 0; c < 3; ++c) out[c] = (int)(sum[c] / n);
}

// The limit and the statistics survive. The two means need no clearing, since with have_prev at 0
// the next apply writes both before anything reads them.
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

// Returns 1 when the pixels were blended and 0 when the frame was refused or only stored. The
// store takes the unblended input, so the mix never reaches further back than one frame: inputs
// 100 then 200 show 150 and store 200.
int tessor_frame_blend_apply(FrameBlendState* state, uint32_t* pixels, int width, int height, uint64_t pitch) {
    if (!args_ok(state, pixels, width, height, pitch)) return 0;
    bool resized = false;
    if (!fit_store(state, width, height, &resized)) return 0;
    if (resized) state->have_prev = 0;
    const int had = state->have_prev;
    if (had) {
        for (int y = 0; y < height; ++y) {
            // The caller's frame and the store never overlap: the loop runs several pixels at a time.
            uint32_t* __restrict r = row(pixels, pitch, y);
            uint32_t* __restrict p = state->prev + (size_t)y * width;
            for (int x = 0; x < width; ++x) {
                const uint32_t cur = r[x];
                r[x] = average(cur, p[x]);
                p[x] = cur;
            }
        }
    } else {
        store_frame(state->prev, pixels, width, height, pitch);
    }
    state->have_prev = 1;
    return had;
}

// Blends against the stored frame but leaves the store as it is, so the frame passed here does not
// become the partner of the next blend.
int tessor_frame_blend_apply_holding(FrameBlendState* state, uint32_t* pixels, int width, int height, uint64_t pitch) {
    if (!args_ok(state, pixels, width, height, pitch)) return 0;
    bool resized = false;
    if (!fit_store(state, width, height, &resized)) return 0;
    if (resized) {
        // fit_store has already taken over the new size, so the next call would not report a
        // resize. The flag has to be dropped now.
        state->have_prev = 0;
        return 0;
    }
    if (!state->have_prev) return 0;
    for (int y = 0; y < height; ++y) {
        uint32_t* __restrict r = row(pixels, pitch, y);
        const uint32_t* __restrict p = state->prev + (size_t)y * width;
        for (int x = 0; x < width; ++x) r[x] = average(r[x], p[x]);
    }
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

// Clamped to 0..255, the range of a channel mean. A limit of 0 turns tessor_flash_guard_apply off.
void tessor_flash_guard_set_limit(FlashGuardState* state, int limit) {
    if (state) state->limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

int tessor_flash_guard_get_limit(const FlashGuardState* state) { return state ? state->limit : 0; }

void tessor_flash_guard_reset(FlashGuardState* state) {
    if (state) guard_forget(state);
}

// Returns 1 only when the pixels were changed. A frame passed while the limit is 0 is neither
// counted nor stored.
int tessor_flash_guard_apply(FlashGuardState* s, uint32_t* pixels, int width, int height, uint64_t pitch) {
    if (!args_ok(s, pixels, width, height, pitch) || s->limit <= 0) return 0;
    bool resized = false;
    if (!fit_store(s, width, height, &resized)) return 0;
    if (resized) guard_forget(s);
    ++s->seen;
    int cur[3];
    sample_means(pixels, width, height, pitch, cur);
    if (s->have_prev) {
        // c becomes the largest change of one channel, sum the signed change of all three, which
        // gives the direction.
        int c = 0, sum = 0;
        for (int i = 0; i < 3; ++i) {
            const int d = cur[i] - s->input_mean[i];
            sum += d;
            if (std::abs(d) > c) c = std::abs(d);
        }
        if (c > s->largest) s->largest = c;
        // Opposite changes such as blue +20 and red -20 cancel to a sum of 0 and have no
        // direction, so they leave the last one in place.
        if (c >= s->limit && sum != 0) {
            const int dir = sum > 0 ? 1 : -1;
            if (s->direction != 0 && s->direction != dir) {
                // Reversals during a running hold-off only restart it, so a long flicker counts
                // once.
                if (s->hold_off == 0) ++s->reversals;
                s->hold_off = HOLD_OFF_FRAMES;
            }
            s->direction = dir;
        }
        if (s->hold_off > 0) --s->hold_off;
    }
    // Has to follow the comparison above and precede the early return below, so that every counted
    // frame updates it.
    std::memcpy(s->input_mean, cur, sizeof cur);
    if (!s->have_prev) {
        store_frame(s->prev, pixels, width, height, pitch);
        std::memcpy(s->shown_mean, cur, sizeof cur);
        s->have_prev = 1;
        s->consecutive = 0;
        return 0;
    }
    // Measured against the frame last shown, not the last input, because a limited picture lags
    // behind its input.
    int d = 0;
    for (int i = 0; i < 3; ++i)
        if (std::abs(cur[i] - s->shown_mean[i]) > d) d = std::abs(cur[i] - s->shown_mean[i]);
    // Without a hold-off at most two frames in a row are limited and the third passes in full, so
    // a lasting scene change gets through.
    if (d > s->limit && (s->consecutive < 2 || s->hold_off > 0)) {
        // k is the step in 256ths. With a limit of 12 and d of 48 it is 64, so a channel going
        // from 100 to 200 is shown as 100 + (100 * 64 >> 8) = 125.
        int k = s->limit * 256 / d;
        k = k < 1 ? 1 : (k > 255 ? 255 : k);
        for (int y = 0; y < height; ++y) {
            uint32_t* r = row(pixels, pitch, y);
            uint32_t* p = s->prev + (size_t)y * width;
            for (int x = 0; x < width; ++x) {
                const uint32_t now = r[x], was = p[x];
                uint32_t out = now & 0xFF000000u;
                for (int b = 0; b < 3; ++b) {
                    const int cn = (int)((now >> (8 * b)) & 0xFFu), cp = (int)((was >> (8 * b)) & 0xFFu);
                    const int v = cp + (((cn - cp) * k) >> 8);  // arithmetic shift: floor
                    out |= (uint32_t)v << (8 * b);
                }
                // The store takes the limited pixel, so the next frame steps on from what was
                // shown.
                r[x] = p[x] = out;
            }
        }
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
