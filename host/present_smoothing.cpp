// 60 FPS smoothing, environment blend and the 24-bit cut-over.
#include "host/present_smoothing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "host/present_state.h"
#include "host/presenter_neighbours.h"


// Keeps the last unblended picture with its hash and size. The announced flag survives
// smooth_60_reset, so the message appears once per run.
Smooth60State g_smooth_60_state;

namespace {

constexpr uint64_t kHashSeed = 0x14650fb0739d0383ull;
constexpr uint64_t kHashPrime = 0x100000001b3ull;
constexpr uint32_t kHashSamples = 4096;
// Both cut limits apply to channel_delta, which runs from 0 to 765 (three channels of 255).
constexpr int kCutDelta = 320;
constexpr int kCutMeanDelta = 360;

// -1 means not decided yet; frame_blend_apply then reads the environment.
int s_blend_cfg = -1;
uint32_t s_prev_buf[FRAME_BLEND_MAX_PIXELS];
uint32_t s_prev_px = 0;

bool mdec_active(int tenths) { return mdec_recently_active && mdec_recently_active(tenths) != 0; }

// Adds the differences of the three low bytes and ignores the top one.
int channel_delta(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
    return d;
}

}  // namespace

extern "C" {

int32_t g_smooth_60fps = 0;
int32_t s_d24_prev_mdec = 0;
bool s_d24_saw_gap = false;
int32_t s_d24_cutover_blank = 0;
int32_t g_video_depth24_trailing_margin = 8;

void smooth_60_reset(void) {
    Smooth60State& s = g_smooth_60_state;
    s.pixels.clear();
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = false;
    s.last_was_repeat = false;
}

void psx_smooth_60fps_set(int on) { g_smooth_60fps = on != 0; }

// Smooths pictures that are each shown twice. For A A B B the output is A, A, the mix of A and B,
// then B, so the step between pictures gets a middle frame without added delay.
void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, bool allowed) {
    Smooth60State& s = g_smooth_60_state;
    if (!allowed || !pixels || g_smooth_60fps == 0 || uint64_t(width) * height == 0) {
        if (s.valid || uint64_t(width) * height == 0) smooth_60_reset();
        return;
    }
    const uint32_t n = width * height;
    // Samples about 4096 pixels: 320x240 gives a stride of 18 and 4267 samples. Below 8192 pixels
    // each one is read.
    const uint32_t stride = n / kHashSamples > 1 ? n / kHashSamples : 1;
    uint64_t h = kHashSeed;
    for (uint32_t i = 0; i < n; i += stride) h = (h ^ pixels[i]) * kHashPrime;
    h = (h ^ n) * kHashPrime;

    if (!s.valid || s.width != width || s.height != height) {
        s.pixels.assign(pixels, pixels + n);
        s.hash = h;
        s.width = width;
        s.height = height;
        s.valid = true;
        s.last_was_repeat = false;
        return;
    }
    // The hash sees only samples, so equal hashes still need the full comparison.
    if (h == s.hash && std::memcmp(pixels, s.pixels.data(), size_t(n) * 4) == 0) {
        s.last_was_repeat = true;
        return;
    }
    // Two new pictures in a row mean the source already changes at each present, so there is
    // nothing to fill in.
    if (!s.last_was_repeat) {
        s.hash = h;
        std::memcpy(s.pixels.data(), pixels, size_t(n) * 4);
        return;
    }
    // A new picture after a repeat: blend it with the previous one unless the scene cut.
    uint64_t k = 0, big = 0, sum = 0;
    for (uint32_t i = 0; i < n; i += stride) {
        const int d = channel_delta(pixels[i], s.pixels[i]);
        ++k;
        if (d > kCutDelta) ++big;
        sum += uint64_t(d);
    }
    s.last_was_repeat = false;
    s.hash = h;
    // A cut needs both more than three quarters of the samples above kCutDelta and a mean above
    // kCutMeanDelta; it is shown unmixed.
    if (big * 4 > 3 * k && sum > uint64_t(kCutMeanDelta) * k) {
        std::memcpy(s.pixels.data(), pixels, size_t(n) * 4);
        return;
    }
    if (!s.announced) {
        std::printf("quenvar: 60 FPS smoothing active (guest timing preserved)\n");
        s.announced = true;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t fresh = pixels[i];
        pixels[i] = blend_halves(fresh, s.pixels[i]);
        // Storing the fresh pixel, not the mix, keeps blends from piling up and lets the next
        // repeat be recognised.
        s.pixels[i] = fresh;
    }
}

void frame_blend_set_enabled(int on) {
    s_blend_cfg = on;
    // Forgets the history so that the next picture is not mixed with an old one.
    s_prev_px = 0;
}

bool frame_blend_apply(uint32_t* pixels, uint32_t count) {
    if (s_blend_cfg < 0) {
        const char* v = std::getenv("PSX_FRAME_BLEND");
        s_blend_cfg = (v && v[0] == '1') ? 1 : 0;
    }
    if (s_blend_cfg != 1 || !pixels || count > FRAME_BLEND_MAX_PIXELS) return false;
    // With no history of this size the picture is only stored; false tells the caller that the
    // pixels are unchanged.
    if (count != s_prev_px) {
        std::memcpy(s_prev_buf, pixels, size_t(count) * 4);
        s_prev_px = count;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t fresh = pixels[i];
        pixels[i] = blend_halves(fresh, s_prev_buf[i]);
        s_prev_buf[i] = fresh;
    }
    return true;
}

void depth24_cutover_reset(int prev_mdec) {
    s_d24_prev_mdec = prev_mdec;
    s_d24_saw_gap = false;
    s_d24_cutover_blank = 0;
}

// Arms two blank frames when decoding starts in 24-bit mode after a gap, which is either a spell
// outside that mode or no activity within 30 tenths. A shorter pause clears s_d24_prev_mdec but
// sets no gap, so resuming does not blank again.
void depth24_cutover_tick(int is24) {
    if (!is24) {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = true;
        return;
    }
    const bool a = mdec_active(3);
    if (!mdec_active(30)) s_d24_saw_gap = true;
    if (a && s_d24_saw_gap && s_d24_prev_mdec == 0) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = false;
    }
    s_d24_prev_mdec = a ? 1 : 0;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* dst, uint32_t width) {
    if (!dst || width == 0) return;
    const int ok = gpu_depth24_stage_scanout(info, dst, int(width), g_video_depth24_trailing_margin);
    // Black overwrites the staged picture, and a blank frame is used up only when staging
    // succeeded.
    if (ok && width >= 8 && s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        const uint64_t n = uint64_t(width) * uint64_t(info->frame_height > 0 ? info->frame_height : info->height);
        for (uint64_t i = 0; i < n; ++i) dst[i] = 0xFF000000u;
    }
}

}  // extern "C"
