// 60 FPS smoothing: a 30 FPS game shows each picture twice; the first showing of a new picture is
// blended 50/50 with the previous one (A A B B -> A A AB B), except across hard scene cuts.
#include "host/present/pacing/present_smoothing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "host/present/presenter_neighbours.h"

Smooth60State g_smooth_60_state;

namespace {

constexpr uint64_t kHashSeed = 0x14650fb0739d0383ull;
constexpr uint64_t kHashPrime = 0x100000001b3ull;
constexpr uint32_t kHashSamples = 4096;
constexpr int kCutPixelDelta = 320;
constexpr int kCutMeanDelta = 360;

int s_blend_cfg = -1;
uint32_t s_prev_buf[FRAME_BLEND_MAX_PIXELS];
// The number of pixels held in s_prev_buf; 0 means there is no previous picture.
uint32_t s_prev_px = 0;

// Spreads about 4096 samples over the picture. For 320x240, 76,800 pixels give a stride of 18 and
// 4267 samples; pictures under 8192 pixels are read in full.
uint32_t stride_for(uint32_t n) {
    const uint32_t s = n / kHashSamples;
    return s ? s : 1;
}

// Sums the differences of the low three bytes, giving 0 to 765; the top byte is ignored.
int channel_delta(uint32_t a, uint32_t b) {
    int d = 0;
    for (int sh = 0; sh < 24; sh += 8) d += std::abs((int)((a >> sh) & 0xFF) - (int)((b >> sh) & 0xFF));
    return d;
}

bool mdec_active(int tenths) { return mdec_recently_active && mdec_recently_active(tenths) != 0; }

}  // namespace

extern "C" {

int32_t g_smooth_60fps = 0;
int32_t s_d24_prev_mdec = 0;
bool s_d24_saw_gap = false;
int32_t s_d24_cutover_blank = 0;
int32_t g_video_depth24_trailing_margin = 8;

// Covers only the sampled pixels, so equal hashes do not prove equal pictures and the caller
// compares the memory as well. The size is mixed in at the end.
uint64_t smooth_60_hash(const uint32_t* pixels, uint32_t n) {
    const uint32_t stride = stride_for(n);
    uint64_t h = kHashSeed;
    for (uint32_t i = 0; i < n; i += stride) h = (h ^ pixels[i]) * kHashPrime;
    return (h ^ n) * kHashPrime;
}

void smooth_60_reset(void) {
    Smooth60State& s = g_smooth_60_state;
    s.pixels.clear();
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = s.last_was_repeat = false;
}

void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, bool allowed) {
    Smooth60State& s = g_smooth_60_state;
    if (!allowed || !pixels || !g_smooth_60fps) {
        if (s.valid) smooth_60_reset();
        return;
    }
    const uint32_t n = width * height;
    if (n == 0) {
        smooth_60_reset();
        return;
    }
    const uint64_t h = smooth_60_hash(pixels, n);
    // With nothing comparable stored, the picture is kept as the reference and shown unchanged.
    if (!s.valid || s.width != width || s.height != height) {
        s.pixels.assign(pixels, pixels + n);
        s.hash = h;
        s.width = width;
        s.height = height;
        s.valid = true;
        s.last_was_repeat = false;
        return;
    }
    // The hash rules out most changed pictures cheaply; the full comparison catches changes that
    // fall between the samples.
    if (h == s.hash && std::memcmp(pixels, s.pixels.data(), (size_t)n * 4) == 0) {
        s.last_was_repeat = true;
        return;
    }
    // Two new pictures in a row mean the game is already drawing at the full rate, so A B C passes
    // through untouched. Only A A B goes on to the blend.
    if (!s.last_was_repeat) {
        s.hash = h;
        std::memcpy(s.pixels.data(), pixels, (size_t)n * 4);
        return;
    }
    // A new picture after a repeat: blend unless it is a hard cut.
    const uint32_t stride = stride_for(n);
    uint64_t k = 0, big = 0, sum = 0;
    for (uint32_t i = 0; i < n; i += stride) {
        const int d = channel_delta(pixels[i], s.pixels[i]);
        big += d > kCutPixelDelta;
        sum += (uint64_t)d;
        ++k;
    }
    s.last_was_repeat = false;
    s.hash = h;
    // A cut needs both conditions: more than three quarters of the samples changed by over 320,
    // and a mean change above 360. With 4267 samples that takes at least 3201 of them. A fast pan
    // or a local flash that meets only one is still blended.
    if (big * 4 > 3 * k && sum > (uint64_t)kCutMeanDelta * k) {
        std::memcpy(s.pixels.data(), pixels, (size_t)n * 4);
        return;
    }
    if (!s.announced) {
        s.announced = true;
        std::printf("quenvar: 60 FPS smoothing active (guest timing preserved)\n");
    }
    uint32_t* stored = s.pixels.data();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t now = pixels[i];
        pixels[i] = blend_halves(now, stored[i]);
        // The reference keeps the unblended picture, matching the hash stored above. The second
        // showing of B is then recognised as a repeat and appears unblended.
        stored[i] = now;
    }
}

void psx_smooth_60fps_set(int on) { g_smooth_60fps = on != 0; }

bool frame_blend_apply(uint32_t* pixels, uint32_t count) {
    if (s_blend_cfg < 0) {
        const char* v = std::getenv("PSX_FRAME_BLEND");
        s_blend_cfg = (v && v[0] == '1') ? 1 : 0;
    }
    if (!s_blend_cfg || !pixels || count > FRAME_BLEND_MAX_PIXELS) return false;
    // A changed size has no matching predecessor, so this picture only fills the buffer and false
    // tells the caller that nothing was altered.
    if (count != s_prev_px) {
        std::memcpy(s_prev_buf, pixels, (size_t)count * 4);
        s_prev_px = count;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t now = pixels[i];
        pixels[i] = blend_halves(now, s_prev_buf[i]);
        s_prev_buf[i] = now;
    }
    return true;
}

void frame_blend_set_enabled(int on) {
    // A negative value returns to the unread state, so PSX_FRAME_BLEND is consulted again at the
    // next call.
    s_blend_cfg = on < 0 ? -1 : (on != 0);
    // Forgets the old picture, so blending does not resume with one from before the switch.
    s_prev_px = 0;
}

void depth24_cutover_tick(int is24) {
    if (!is24) {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        // Leaving 24-bit display counts as a gap, so the next decoder activity in 24-bit mode
        // starts a new blanking.
        s_d24_saw_gap = true;
        return;
    }
    const bool a = mdec_active(3);
    if (!mdec_active(30)) s_d24_saw_gap = true;
    // Blanks two pictures when decoding starts after a gap. Clearing the gap flag keeps short
    // pauses, which fail the test for 3 but pass the one for 30, from blanking again in
    // mid-playback.
    if (a && s_d24_saw_gap && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = false;
    }
    s_d24_prev_mdec = a ? 1 : 0;
}

// Starts without a gap, so playback already under way is not blanked after a reset.
void depth24_cutover_reset(int prev_mdec) {
    s_d24_prev_mdec = prev_mdec ? 1 : 0;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = false;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* dst, uint32_t width) {
    if (!dst || !width || !info) return;
    if (!gpu_depth24_stage_scanout(info, dst, (int)width, g_video_depth24_trailing_margin)) return;
    // Reached only after a successful staging, so a failed one does not use up a blank. The
    // finished pixels are then overwritten with opaque black; widths below 8 are left alone and do
    // not count.
    if (width >= 8 && s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        const size_t n = (size_t)width * (size_t)(info->frame_height > 0 ? info->frame_height : info->height);
        for (size_t i = 0; i < n; ++i) dst[i] = 0xFF000000u;
    }
}

}  // extern "C"
