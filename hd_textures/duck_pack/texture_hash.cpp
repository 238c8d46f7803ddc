// The two hashes of a replacements-folder key: XXH3-64 with seed 0 over 16-bit VRAM words, low byte
// first, fed in pieces of at most 1024 words (or one VRAM row).
#define XXH_STATIC_LINKING_ONLY  // the state on the stack: no allocation per hash
#include <xxhash.h>

#include <algorithm>

#include "hd_textures/duck_pack/internal.h"

namespace {

constexpr size_t kMaxHashedWords = 524288;
constexpr size_t kPieceWords = 1024;

// Feeds words as little-endian bytes whatever the host's byte order.
void feed(XXH3_state_t* state, const uint16_t* words, size_t count) {
    uint8_t bytes[kPieceWords * 2];
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = uint8_t(words[i]);
        bytes[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    XXH3_64bits_update(state, bytes, count * 2);
}

struct HashState {
    XXH3_state_t storage;
    XXH3_state_t* state = &storage;
    HashState() {
        XXH3_INITSTATE(state);
        XXH3_64bits_reset(state);
    }
};

}  // namespace

namespace duck_pack {

uint64_t hash_rows(const uint16_t* words, size_t stride, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    HashState hs;
    for (uint32_t r = 0; r < h; ++r) {
        const uint16_t* row = words + size_t(y + r) * stride + x;
        for (uint32_t done = 0; done < w; done += kPieceWords)
            feed(hs.state, row + done, std::min<size_t>(kPieceWords, w - done));
    }
    return XXH3_64bits_digest(hs.state);
}

}  // namespace duck_pack

extern "C" {

uint64_t duck_texture_hash_words_le(const uint16_t* words, size_t count) {
    if (count > kMaxHashedWords || (!words && count)) return 0;
    HashState h;
    for (size_t done = 0; done < count; done += kPieceWords) feed(h.state, words + done, std::min(kPieceWords, count - done));
    return XXH3_64bits_digest(h.state);
}

uint64_t duck_texture_hash_rect(const uint16_t* vram, size_t vram_words, uint32_t x, uint32_t y, uint32_t w,
                                uint32_t h) {
    x &= 0xFFFF, y &= 0xFFFF, w &= 0xFFFF, h &= 0xFFFF;
    if (!vram || vram_words < duck_pack::kVramWords || w == 0 || h == 0 || x + w > duck_pack::kVramWidth ||
        y + h > duck_pack::kVramHeight)
        return 0;
    return duck_pack::hash_rows(vram, duck_pack::kVramWidth, x, y, w, h);
}

}  // extern "C"
