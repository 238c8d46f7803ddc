// The VRAM event feed: uploads, copies and overwrites reach both packs of the open session, events
// that cannot be followed reset all tracking, and the residency blob "PHDR" carries the first
// layout's tracking through a save state.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "hd_textures/session/internal.h"

namespace hd_session {
namespace {

constexpr uint32_t kResidencyVersion = 2;
// Four 4-byte fields: the tag, the version, the CRC of all VRAM and the pack identity. The
// tracking blob follows at byte 16.
constexpr size_t kResidencyHeader = 16;

// The rectangle's words, rows in order, columns and rows wrapping at the VRAM edges.
bool copy_wrapped(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<uint16_t>& out) {
    try {
        out.resize(size_t(w) * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The masks work because both VRAM sides are powers of two. A rectangle at x 1020 with width 8
    // reads columns 1020..1023 and then 0..3 of the same row.
    for (uint32_t j = 0; j < h; ++j) {
        const uint16_t* row = vram + size_t((y + j) & (kVramHeight - 1)) * kVramWidth;
        uint16_t* dst = out.data() + size_t(j) * w;
        for (uint32_t i = 0; i < w; ++i) dst[i] = row[(x + i) & (kVramWidth - 1)];
    }
    return true;
}

// Writes the low byte first whatever the host's byte order, so get_u32 reads the same value on
// another machine.
void put_u32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Remembers where a first-layout texture was uploaded, newest last, within the list's limits.
void note_beetle_rect(Session& session, const BeetleRect& r) {
    std::vector<BeetleRect>& list = session.beetle_rects;
    bool known = false;
    // Only an identical rectangle counts as known, and it keeps its place in the list. Overlapping
    // ones are kept side by side.
    for (const BeetleRect& e : list) known |= e.x == r.x && e.y == r.y && e.w == r.w && e.h == r.h;
    if (!known) list.push_back(r);
    auto pixels = [&list] {
        uint64_t n = 0;
        for (const BeetleRect& e : list) n += uint64_t(e.w) * e.h;
        return n;
    };
    // Drops from the front until both the count and the pixel total fit. The last rectangle stays
    // even if it alone exceeds the pixel limit.
    while (list.size() >= 2 && (list.size() > kBeetleRectLimit || pixels() > kBeetleRectPixelLimit))
        list.erase(list.begin());
}

}  // namespace
}  // namespace hd_session

using namespace hd_session;

extern "C" {

// Reports that a rectangle is about to change or has changed. An empty one is ignored, and one
// larger than VRAM resets all tracking because it cannot be expressed as a rectangle.
void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
    Session* session = state().session.get();
    if (w <= 0 || h <= 0 || !session) return;
    if (w > int(kVramWidth) || h > int(kVramHeight)) {
        tracking_reset(*session);
        return;
    }
    // Masking the unsigned value also wraps negative coordinates: x = -1 becomes column 1023.
    const uint32_t cx = uint32_t(x) & (kVramWidth - 1), cy = uint32_t(y) & (kVramHeight - 1);
    hd_texture_pack_invalidate(session->beetle_pack, cx, cy, uint32_t(w), uint32_t(h));
    duck_texture_pack_invalidate(session->duck_pack, uint16_t(cx), uint16_t(cy), uint16_t(w), uint16_t(h));
}

// The old contents stop matching before the new words arrive; gpu_hd_textures_track_upload then
// registers what was written.
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { gpu_hd_textures_invalidate(x, y, w, h); }

// Must run once the upload is in VRAM: the words are read back from native_vram and the pointer
// argument is ignored.
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t*) {
    State& s = state();
    Session* session = s.session.get();
    if (w < 1 || w > int(kVramWidth) || h < 1 || h > int(kVramHeight) || !session || !s.native_vram) return;
    // An upload of the whole VRAM replaces everything, so tracking starts afresh and the upload
    // itself is not registered.
    if (w == int(kVramWidth) && h == int(kVramHeight)) {
        tracking_reset(*session);
        return;
    }
    const uint32_t cx = uint32_t(x) & (kVramWidth - 1), cy = uint32_t(y) & (kVramHeight - 1);
    std::vector<uint16_t> words;
    // Without the words there is no key for the new contents, so all tracking is given up rather
    // than left describing old data.
    if (!copy_wrapped(s.native_vram, cx, cy, uint32_t(w), uint32_t(h), words)) {
        tracking_reset(*session);
        return;
    }
    uint32_t key = 0;
    hd_texture_pack_track_upload(session->beetle_pack, cx, cy, uint32_t(w), uint32_t(h), words.data(), words.size(), &key);
    duck_texture_pack_track_upload(session->duck_pack, uint16_t(cx), uint16_t(cy), uint16_t(w), uint16_t(h),
                                   s.native_vram, kVramWords);
    // Only uploads the pack has a texture for are remembered, which keeps the list short for
    // gpu_hd_textures_restage.
    if (session->beetle_pack && hd_texture_pack_has_texture(session->beetle_pack, key)) {
        try {
            note_beetle_rect(*session, {uint16_t(cx), uint16_t(cy), uint16_t(w), uint16_t(h)});
        } catch (const std::bad_alloc&) {
            // The list only helps restaging after a state load; without room it stays as it was.
        }
    }
}

// Runs before the words move, and gpu_hd_textures_end_copy runs after. The first-layout pack has
// no copy tracking, so its destination is simply invalidated. The other pack is shown VRAM on both
// sides of the copy.
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    State& s = state();
    Session* session = s.session.get();
    if (!session || !s.native_vram) return;
    // Cleared before any other exit, so a copy that was begun but not ended cannot be completed by
    // the end call of a later one.
    session->copy_pending = false;
    if (w < 1 || w > int(kVramWidth) || h < 1 || h > int(kVramHeight)) {
        tracking_reset(*session);
        return;
    }
    const uint16_t cdx = uint16_t(uint32_t(dx) & (kVramWidth - 1)), cdy = uint16_t(uint32_t(dy) & (kVramHeight - 1));
    hd_texture_pack_invalidate(session->beetle_pack, cdx, cdy, uint32_t(w), uint32_t(h));
    const int rc = duck_texture_pack_begin_copy(session->duck_pack, uint16_t(uint32_t(sx) & (kVramWidth - 1)),
                                                uint16_t(uint32_t(sy) & (kVramHeight - 1)), cdx, cdy, uint16_t(w),
                                                uint16_t(h), s.native_vram, kVramWords);
    session->copy_pending = rc > 0;
    // When the pack does not take the copy, its destination is invalidated, as the old textures
    // there are overwritten anyway.
    if (rc <= 0) duck_texture_pack_invalidate(session->duck_pack, cdx, cdy, uint16_t(w), uint16_t(h));
}

void gpu_hd_textures_end_copy(void) {
    State& s = state();
    Session* session = s.session.get();
    if (!session || !session->copy_pending) return;
    session->copy_pending = false;
    duck_texture_pack_end_copy(session->duck_pack, s.native_vram, kVramWords);
}

// Rebuilds first-layout tracking from VRAM alone. Each remembered rectangle is hashed again and
// registered only if its present words still name a texture in the pack, so rectangles overwritten
// since then are passed over.
void gpu_hd_textures_restage(void) {
    State& s = state();
    Session* session = s.session.get();
    if (!session) return;
    tracking_reset(*session);
    if (!session->beetle_pack || !s.native_vram) return;
    std::vector<uint16_t> words;
    for (const BeetleRect& r : session->beetle_rects) {
        // Running out of memory ends the rebuild early; rectangles registered so far stay tracked.
        if (!copy_wrapped(s.native_vram, r.x, r.y, r.w, r.h, words)) return;
        if (hd_texture_pack_has_texture(session->beetle_pack, hd_texture_crc32_words_le(words.data(), words.size())))
            hd_texture_pack_track_upload(session->beetle_pack, r.x, r.y, r.w, r.h, words.data(), words.size(), nullptr);
    }
}

// The outputs are cleared before any check, so a return of 0 hands over nothing. On success the
// caller owns the blob, which comes from malloc.
int gpu_hd_textures_residency_save(uint8_t** out_blob, size_t* out_length) {
    if (out_blob) *out_blob = nullptr;
    if (out_length) *out_length = 0;
    State& s = state();
    Session* session = s.session.get();
    if (!out_blob || !out_length || !session || !session->beetle_pack || !s.native_vram) return 0;
    void* tracking = nullptr;
    size_t tracking_size = 0;
    if (!hd_texture_pack_tracking_state_save(session->beetle_pack, &tracking, &tracking_size)) return 0;
    uint8_t* blob = static_cast<uint8_t*>(std::malloc(tracking_size + kResidencyHeader));
    if (!blob) {
        std::free(tracking);
        return 0;
    }
    std::memcpy(blob, "PHDR", 4);
    put_u32(blob + 4, kResidencyVersion);
    // Ties the blob to the exact VRAM contents, since tracking is only true for the words it was
    // recorded with.
    put_u32(blob + 8, hd_texture_crc32_words_le(s.native_vram, kVramWords));
    put_u32(blob + 12, hd_texture_pack_identity(session->beetle_pack));
    if (tracking_size) std::memcpy(blob + kResidencyHeader, tracking, tracking_size);
    std::free(tracking);
    *out_blob = blob;
    *out_length = tracking_size + kResidencyHeader;
    return 1;
}

// VRAM must already be restored when this runs, because its CRC is compared with the saved one.
// The same pack must be open too.
int gpu_hd_textures_residency_load(const uint8_t* blob, size_t length) {
    State& s = state();
    Session* session = s.session.get();
    if (!blob || length < kResidencyHeader || !session || !session->beetle_pack || !s.native_vram) return 0;
    if (std::memcmp(blob, "PHDR", 4) != 0 || get_u32(blob + 4) != kResidencyVersion) return 0;
    if (get_u32(blob + 12) != hd_texture_pack_identity(session->beetle_pack)) return 0;
    // Hashes all 524288 words, so it comes after the cheap header tests.
    if (get_u32(blob + 8) != hd_texture_crc32_words_le(s.native_vram, kVramWords)) return 0;
    const uint8_t* tracking = blob + kResidencyHeader;
    const size_t tracking_size = length - kResidencyHeader;
    if (!hd_texture_pack_tracking_state_check(tracking, tracking_size)) return 0;
    return hd_texture_pack_tracking_state_load(session->beetle_pack, tracking, tracking_size) ? 1 : 0;
}

}  // extern "C"
