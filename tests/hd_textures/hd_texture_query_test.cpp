// The draw query record: its layout is shared with C callers, and the page fields come from the
// texture-page word.
#include <gtest/gtest.h>

#include <cstddef>

#include "hd_textures/hd_texture_query.h"

namespace {

TEST(HdTextureDrawQuery, FieldOrderAndWidths) {
    static_assert(offsetof(HdTextureDrawQuery, page_x) == 0 && sizeof(HdTextureDrawQuery::page_x) == 2);
    static_assert(offsetof(HdTextureDrawQuery, page_y) == 2 && sizeof(HdTextureDrawQuery::page_y) == 2);
    static_assert(offsetof(HdTextureDrawQuery, mode) == 4 && sizeof(HdTextureDrawQuery::mode) == 1);
    static_assert(offsetof(HdTextureDrawQuery, u_first) == 5 && offsetof(HdTextureDrawQuery, u_last) == 6);
    static_assert(offsetof(HdTextureDrawQuery, v_first) == 7 && offsetof(HdTextureDrawQuery, v_last) == 8);
    static_assert(offsetof(HdTextureDrawQuery, clut_x) == 10 && sizeof(HdTextureDrawQuery::clut_x) == 2);
    static_assert(offsetof(HdTextureDrawQuery, clut_y) == 12 && sizeof(HdTextureDrawQuery::clut_y) == 2);
    static_assert(offsetof(HdTextureDrawQuery, vram) == 16 && offsetof(HdTextureDrawQuery, vram_words) == 24);
    static_assert(sizeof(HdTextureDrawQuery::vram_words) == 8 && sizeof(HdTextureDrawQuery) == 32);
    EXPECT_EQ(kHdTextureVramWords, 524288u);
}

TEST(HdTextureDrawQuery, PageFromTexturePageWord) {
    struct {
        uint32_t texpage;
        uint16_t page_x, page_y;
        unsigned mode;
    } cases[] = {
        {(1u << 4) | (1u << 7) | (1u << 8), 0, 256, 3},  // mode 3: no query carries it
        {0xFu | (1u << 7), 960, 0, 1},                    // 256 texels over 128 words
        {0x5u | (1u << 8) | 0xFFFF0000u, 320, 0, 2},      // bits above the word are ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texpage);
        HdTextureDrawQuery q{};
        EXPECT_EQ(hd_texture_query_set_page(&q, c.texpage), c.mode);
        EXPECT_EQ(q.page_x, c.page_x);
        EXPECT_EQ(q.page_y, c.page_y);
    }
}

}  // namespace
