// The texels one textured draw samples: input of pack matching and texture dumping. Borrows VRAM.
#pragma once

#include <cstdint>

extern "C" {

constexpr uint64_t kHdTextureVramWords = 1024u * 512u;

struct HdTextureDrawQuery {
    uint16_t page_x;  // VRAM words
    uint16_t page_y;  // rows: 0 or 256
    uint8_t mode;     // 0 4-bit CLUT, 1 8-bit CLUT, 2 15-bit direct; one word holds 4 >> mode texels
    uint8_t u_first;  // texel range sampled, relative to the page, after the texture window
    uint8_t u_last;
    uint8_t v_first;
    uint8_t v_last;
    uint16_t clut_x;  // VRAM words
    uint16_t clut_y;  // VRAM rows
    const uint16_t* vram;
    uint64_t vram_words;
};

// Page position from a texture-page word; returns its mode bits (0..3). Mode 3 has no texels: callers
// refuse the draw rather than store it in a query.
inline unsigned hd_texture_query_set_page(HdTextureDrawQuery* query, uint32_t texpage) {
    query->page_x = uint16_t((texpage & 15u) * 64u);
    query->page_y = uint16_t(((texpage >> 4) & 1u) * 256u);
    return (texpage >> 7) & 3u;
}

}  // extern "C"
