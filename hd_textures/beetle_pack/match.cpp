// Draw matching of a first-layout pack: a draw matches an upload when every VRAM word its texture
// coordinates can reach is still covered by that upload's intact fragments.
#include "hd_textures/beetle_pack/internal.h"

using namespace beetle_pack;

namespace {

// Both ends are included, so a range holds hi - lo + 1 texels.
struct Range {
    uint32_t lo, hi;
};

// [first, last], or [first, 255] and [0, last] when the range wraps past 255.
std::vector<Range> texel_ranges(uint8_t first, uint8_t last) {
    // A draw over 250..5 becomes 250..255 and 0..5. Kept as one range, its width and height sums
    // in the matcher would run below zero.
    if (last < first) return {{first, 255}, {0, last}};
    return {{first, last}};
}

// Checksum of the palette words a draw uses: 16 in mode 0, 256 in mode 1. From mode 2 up no
// palette is read and the result is 0, which then serves as the palette half of the entry key.
uint32_t clut_crc(const uint16_t* vram, uint32_t clut_x, uint32_t clut_y, uint8_t mode) {
    if (mode >= 2) return 0;
    const uint32_t n = mode == 0 ? 16 : 256;
    const uint16_t* row = vram + size_t(clut_y % kVramHeight) * kVramWidth;
    uint16_t words[256];
    // The column wraps inside the same row: with clut_x 1020, word 4 comes from column 0. The copy
    // makes a wrapped palette contiguous for the checksum.
    for (uint32_t i = 0; i < n; ++i) words[i] = row[(clut_x + i) % kVramWidth];
    return hd_texture_crc32_words_le(words, n);
}

// Cuts each fragment out of what is still left of the rectangle, so several fragments can cover it
// together. An upload without fragments covers nothing.
bool covers(const Upload& upload, const Rect& rect) {
    std::vector<Fragment> left = {{rect.x, rect.y, rect.w, rect.h, 0, 0}};
    for (const Fragment& f : upload.fragments) {
        std::vector<Fragment> next;
        for (const Fragment& piece : left)
            for (const Fragment& rest : subtract_fragment(piece, {f.x, f.y, f.w, f.h})) next.push_back(rest);
        left = std::move(next);
        if (left.empty()) return true;
    }
    return false;
}

}  // namespace

extern "C" {

uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint32_t clut_x, uint32_t clut_y, uint8_t mode) {
    if (!vram || vram_words < kHdTextureVramWords || mode >= 2) return 0;
    return clut_crc(vram, clut_x, clut_y, mode);
}

int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out) {
    if (out) *out = {};
    if (!pack || !query || query->mode > 2 || !query->vram || query->vram_words < kHdTextureVramWords) return -1;
    const HdTextureDrawQuery& q = *query;
    // Shift from texels to VRAM words: 2 in mode 0 (four texels a word), 1 in mode 1, 0 in mode 2.
    const unsigned s = 2 - q.mode;

    std::vector<Rect> sampled;
    for (const Range& v : texel_ranges(q.v_first, q.v_last))
        for (const Range& u : texel_ranges(q.u_first, q.u_last)) {
            // Both ends are shifted before subtracting: in mode 0, texels 3..4 lie in words 0 and
            // 1, so w is 2, while shifting their count of 2 would give 0.
            const uint32_t w = (u.hi >> s) - (u.lo >> s) + 1, h = v.hi - v.lo + 1;
            for (const Rect& r : physical_rects(q.page_x + (u.lo >> s), q.page_y + v.lo, w, h)) sampled.push_back(r);
        }
    if (sampled.empty()) return -1;

    const uint32_t palette = clut_crc(q.vram, q.clut_x, q.clut_y, q.mode);
    const Upload* found = nullptr;
    const Entry* found_entry = nullptr;
    for (uint64_t id : upload_index_collect(*pack, sampled)) {
        const auto at = pack->upload_by_id.find(id);
        if (at == pack->upload_by_id.end()) continue;
        const Upload& upload = *at->second;
        const auto entry = pack->entries.find(key_of(upload.crc, palette));
        if (entry == pack->entries.end()) continue;
        bool covered = true;
        // A single upload has to cover all the sampled rectangles; halves held by two uploads do
        // not add up to a match.
        for (const Rect& r : sampled)
            if (!covers(upload, r)) {
                covered = false;
                break;
            }
        if (!covered) continue;
        // The loop goes on after a first hit because a second covering upload with an entry makes
        // the draw ambiguous. On 2, out stays as it was reset at the top.
        if (entry->second.ambiguous || found) return 2;
        found = &upload;
        found_entry = &entry->second;
    }
    if (!found) return 0;
    if (out) {
        out->crc = found_entry->crc;
        out->palette_crc = found_entry->palette_crc;
        // Both texts are borrowed from the pack's entry and last no longer than that entry.
        out->path = found_entry->path.c_str();
        out->alias = found_entry->alias.c_str();
        out->upload_id = found->id;
        out->upload_width = found->width;
        out->upload_height = found->height;
        const uint32_t x = (q.page_x + (q.u_first >> s)) % kVramWidth, y = (q.page_y + q.v_first) % kVramHeight;
        for (const Fragment& f : found->fragments)
            if (x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h) {
                // Position of the draw's first texel inside the upload, in words. If an upload at
                // x 1000 wrapped, its second fragment starts at x 0 with src_x 24, so a draw at
                // word 10 gets origin_x 34.
                out->origin_x = uint16_t(x - f.x + f.src_x);
                out->origin_y = uint16_t(y - f.y + f.src_y);
                break;
            }
    }
    return 1;
}

int hd_texture_pack_match_draw(const HdTexturePack* pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint8_t u_first, uint8_t u_last, uint8_t v_first, uint8_t v_last,
                               const uint16_t* vram, size_t vram_words, HdTextureMatch* out) {
    if (out) *out = {};
    HdTextureDrawQuery q{};
    const unsigned mode = hd_texture_query_set_page(&q, texpage);
    if (mode == 3) return -1;
    q.mode = uint8_t(mode);
    q.u_first = u_first, q.u_last = u_last, q.v_first = v_first, q.v_last = v_last;
    // Dropping the high bits does not move the palette: 65536 is a multiple of both VRAM sizes,
    // and clut_crc wraps the position anyway.
    q.clut_x = uint16_t(clut_x), q.clut_y = uint16_t(clut_y);
    q.vram = vram;
    q.vram_words = vram_words;
    return hd_texture_pack_match(pack, &q, out);
}

}  // extern "C"
