// Present-image ring: one zeroed pixel store allocated on first use (or never, when switched off by
// PSX_PRESENT_IMAGE_RING=0), slot k owning 720 x 120 pixels of it.
#include "host/present/paths/image_ring.h"

#include <cstddef>
#include <cstdlib>

namespace {

// One slot is 720 x 120 = 86,400 pixels whatever the thumbnail's width, so the 600 slots take 600
// x 86,400 x 2 = 103,680,000 bytes.
constexpr int kSlotPixels = PRESENT_IMAGE_MAX_W * PRESENT_IMAGE_H;

// Describes one thumbnail. Rows are packed at the slot's own width, so pixel (x, y) is pixels[y *
// width + x]; the pointer leads into s_pixels and is not freed per slot.
struct PresentImageSlot {
    int32_t frame;
    uint32_t sequence;
    uint16_t width;
    uint8_t valid;
    uint16_t* pixels;
};

PresentImageSlot s_slots[PRESENT_IMAGE_SLOTS];
int s_head = 0;
// Last number handed out; the first picture gets 1, so 0 can stand for an empty ring.
uint32_t s_sequence = 0;
bool s_frozen = false;
int s_enabled = -1;
uint16_t* s_pixels = nullptr;

// Tests the freeze first, so a frozen ring neither reads the environment nor allocates. A failed
// allocation clears s_enabled, so later pushes do not try again.
bool ready() {
    if (s_frozen) return false;
    if (s_enabled < 0) {
        const char* v = std::getenv("PSX_PRESENT_IMAGE_RING");
        s_enabled = (v && v[0] == '0') ? 0 : 1;
    }
    if (!s_enabled) return false;
    if (!s_pixels) {
        s_pixels = (uint16_t*)std::calloc((size_t)PRESENT_IMAGE_SLOTS * kSlotPixels, sizeof(uint16_t));
        if (!s_pixels) {
            s_enabled = 0;
            return false;
        }
    }
    return true;
}

// Needs ready() to have returned true, since the slot's pointer is derived from s_pixels. The slot
// counts as valid before its pixels are written, so the caller must fill all width x 120 of them.
PresentImageSlot& take_slot(int32_t frame, int width) {
    PresentImageSlot& s = s_slots[s_head];
    s.pixels = s_pixels + (size_t)s_head * kSlotPixels;
    s_head = (s_head + 1) % PRESENT_IMAGE_SLOTS;
    s.frame = frame;
    s.sequence = ++s_sequence;
    s.width = (uint16_t)width;
    s.valid = 1;
    return s;
}

inline uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return (uint16_t)(((r / 8) << 11) | ((g / 4) << 5) | (b / 8));
}

// Widens each channel by shifting alone, so the low bits stay zero: full white comes back as 248,
// 252, 248. With a null pixels argument the copy is freed and the size is still reported.
bool copy_rgb(const PresentImageSlot& s, uint8_t** pixels, int* width, int* height) {
    const size_t n = (size_t)s.width * PRESENT_IMAGE_H;
    uint8_t* out = (uint8_t*)std::malloc(n * 3);
    if (!out) return false;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t p = s.pixels[i];
        out[i * 3 + 0] = (uint8_t)(((p >> 11) & 31) << 3);
        out[i * 3 + 1] = (uint8_t)(((p >> 5) & 63) << 2);
        out[i * 3 + 2] = (uint8_t)((p & 31) << 3);
    }
    if (pixels) *pixels = out;
    else std::free(out);
    if (width) *width = s.width;
    if (height) *height = PRESENT_IMAGE_H;
    return true;
}

}  // namespace

extern "C" {

int present_image_ring_thumb_w(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Keeps the aspect ratio, with half the divisor added for rounding: 256 x 224 gives (30,720 +
    // 112) / 224 = 137.
    long long w = ((long long)width * PRESENT_IMAGE_H + height / 2) / height;
    if (w < 1) w = 1;
    if (w > PRESENT_IMAGE_MAX_W) w = PRESENT_IMAGE_MAX_W;
    return (int)w;
}

bool present_image_ring_accepting(void) { return ready(); }

void present_image_ring_push(int32_t frame, const uint8_t* pixels, int width, int stride_bytes, int bottom_up) {
    if (!pixels || width < 1 || width > PRESENT_IMAGE_MAX_W || !ready()) return;
    PresentImageSlot& s = take_slot(frame, width);
    for (int y = 0; y < PRESENT_IMAGE_H; ++y) {
        // Bottom-up input is flipped here: output row 0 reads source row 119.
        const int src_row = bottom_up ? PRESENT_IMAGE_H - 1 - y : y;
        const uint8_t* row = pixels + (std::ptrdiff_t)src_row * stride_bytes;
        for (int x = 0; x < width; ++x)
            s.pixels[y * width + x] = rgb565(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
    }
}

void present_image_ring_push_argb(int32_t frame, const uint32_t* pixels, int width, int height, int stride_pixels) {
    if (!pixels || width < 1 || height < 1 || !ready()) return;
    const int tw = present_image_ring_thumb_w(width, height);
    PresentImageSlot& s = take_slot(frame, tw);
    for (int y = 0; y < PRESENT_IMAGE_H; ++y) {
        // Each output row averages source rows y0 up to but not including y1: with 240 rows, row 5
        // takes 10 and 11. A source under 120 rows would give empty ranges, so y1 is raised and
        // rows repeat.
        const int y0 = (int)((long long)height * y / PRESENT_IMAGE_H);
        int y1 = (int)((long long)height * (y + 1) / PRESENT_IMAGE_H);
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > height) y1 = height;
        for (int x = 0; x < tw; ++x) {
            const int x0 = (int)((long long)width * x / tw);
            int x1 = (int)((long long)width * (x + 1) / tw);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > width) x1 = width;
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    const uint32_t p = pixels[(size_t)yy * stride_pixels + xx];
                    r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF, ++n;
                }
            s.pixels[y * tw + x] = n ? rgb565((uint32_t)(r / n), (uint32_t)(g / n), (uint32_t)(b / n)) : 0;
        }
    }
}

int present_image_ring_set_frozen(int on) {
    s_frozen = on != 0;
    return s_frozen;
}

bool present_image_ring_frozen(void) { return s_frozen; }

// Compares frame numbers as unsigned values. An empty ring yields 0 for both ends and for the
// count.
int present_image_ring_span(uint32_t* oldest, uint32_t* newest, int* count) {
    int n = 0;
    uint32_t lo = 0, hi = 0;
    for (const auto& s : s_slots) {
        if (!s.valid) continue;
        const uint32_t f = (uint32_t)s.frame;
        if (n == 0 || f < lo) lo = f;
        if (n == 0 || f > hi) hi = f;
        ++n;
    }
    if (oldest) *oldest = lo;
    if (newest) *newest = hi;
    if (count) *count = n;
    return n;
}

uint32_t present_image_ring_sequence_span(uint32_t* oldest, uint32_t* newest) {
    bool any = false;
    uint32_t lo = 0, hi = 0;
    for (const auto& s : s_slots) {
        if (!s.valid) continue;
        if (!any || s.sequence < lo) lo = s.sequence;
        if (!any || s.sequence > hi) hi = s.sequence;
        any = true;
    }
    if (oldest) *oldest = lo;
    if (newest) *newest = hi;
    return hi;
}

// Still works while the ring is frozen. If a frame number was pushed more than once, the lowest
// slot index wins, which need not be the latest picture; sequence numbers tell them apart.
bool present_image_ring_get_rgb(int32_t frame, uint8_t** pixels, int* width, int* height) {
    if (!s_pixels) return false;
    for (const auto& s : s_slots)
        if (s.valid && s.frame == frame) return copy_rgb(s, pixels, width, height);
    return false;
}

bool present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** pixels, int* width, int* height,
                                         int32_t* frame) {
    if (!s_pixels) return false;
    for (const auto& s : s_slots)
        if (s.valid && s.sequence == sequence) {
            if (frame) *frame = s.frame;
            return copy_rgb(s, pixels, width, height);
        }
    return false;
}

}  // extern "C"
