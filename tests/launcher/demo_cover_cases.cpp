// The demo's cover: a picture stb_image reads (an independent reader of the TGA we write), of a box's
// portrait shape and with a picture on it rather than one colour.
#include <gtest/gtest.h>

#include <set>

#include <stb/stb_image.h>

namespace {

TEST(DemoCover, IsAPortraitPictureTheLauncherCanRead) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(QUENVAR_DEMO_COVER, &w, &h, &n, 4);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 300);
    std::set<uint32_t> colours;
    for (int i = 0; i < w * h; ++i) colours.insert(uint32_t(px[4 * i]) << 16 | uint32_t(px[4 * i + 1]) << 8 | px[4 * i + 2]);
    EXPECT_GT(colours.size(), 20u) << "a picture, not a plain box";
    // The title's light letters near the top, and the floor's grid lower down.
    auto at = [&](int x, int y) { return px + 4 * (y * w + x); };
    bool title = false;
    for (int x = 20; x < 220 && !title; ++x) title = at(x, 40)[0] > 200 && at(x, 40)[1] > 200;
    EXPECT_TRUE(title);
    EXPECT_EQ(at(0, 0)[3], 255) << "opaque";
    stbi_image_free(px);
}

}  // namespace
