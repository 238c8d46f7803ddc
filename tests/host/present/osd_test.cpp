// On-screen display: message and line texts, the text image layout, the volume bar and the host volume.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/present/osd/osd.h"

namespace {

// Sets overlay texts and volume levels through the public calls and checks the pictures that come
// back, by size and by single pixels. Time comes from a counter the tests advance by hand, so
// expiry is checked to the millisecond. The overlay and the volume are global state, which the
// fixture resets before each of its tests and some tests reset again between cases. The layout
// tests at the end need none of this, as they only compute positions from an output size.
uint32_t s_now = 1000;
uint32_t fake_now() { return s_now; }

class Osd : public ::testing::Test {
protected:
    void SetUp() override {
        host_osd_reset();
        s_now = 1000;
        host_osd_set_clock(fake_now);
    }
    void TearDown() override { host_osd_set_clock(nullptr); }

    // Gives 0 x 0 when there is no image. Width and height start at -1, so an image call that
    // succeeds without setting them does not pass for an empty one.
    static std::pair<int, int> image_size() {
        const uint32_t* px = nullptr;
        int w = -1, h = -1;
        if (!host_osd_image(&px, &w, &h)) return {0, 0};
        return {w, h};
    }
};

TEST_F(Osd, ImageSizeFollowsTextCutAndLines) {
    struct Case {
        const char* message;
        const char* status;
        const char* d1;
        const char* d2;
        int w, h;
    };
    // A character cell is 16 pixels wide and high with 4 pixels of border around the text, so a
    // picture is 16 * characters + 8 by 16 * lines + 8: "hello" is 5 * 16 + 8 = 88 wide, and three
    // lines are 56 high. The string must outlive the table, which holds pointers into it.
    const std::string hundred(100, 'x');
    const Case cases[] = {
        {hundred.c_str(), nullptr, nullptr, nullptr, 16 * 63 + 8, 24},  // cut to 63 characters
        {nullptr, hundred.c_str(), nullptr, nullptr, 16 * 63 + 8, 24},  // the status line too
        {nullptr, nullptr, hundred.c_str(), hundred.c_str(), 16 * 63 + 8, 40},  // and each diagnostics line
        {"hello", "status", nullptr, nullptr, 88, 24},                   // the message hides the status
        {nullptr, "s", "a", "b", 24, 56},                                // three lines
        {nullptr, nullptr, "", "x", 24, 24},                             // empty first line, nothing else
        {"a\nb\nc\nd\ne", nullptr, nullptr, nullptr, 24, 56},            // at most three lines
    };
    for (const Case& c : cases) {
        // Without the reset a text from the previous case would still count towards this size.
        host_osd_reset();
        if (c.message) host_osd_push(c.message, 1000);
        if (c.status) host_osd_set_status(c.status);
        if (c.d1 || c.d2) host_osd_set_diagnostics(c.d1, c.d2);
        EXPECT_EQ(image_size(), std::make_pair(c.w, c.h)) << (c.message ? c.message : c.status ? c.status : "diag");
    }
}

TEST_F(Osd, MessageExpiresToTheStatusAndOneClearingPresent) {
    host_osd_push("", 1000);
    host_osd_push(nullptr, 1000);
    EXPECT_FALSE(host_osd_needs_present());
    host_osd_push("hello", 0);  // 0 gives 2000 ms
    host_osd_set_status("status");
    // The last millisecond of the 2000 still shows "hello", 88 wide. At exactly 2000 it is gone
    // and "status" gives 6 * 16 + 8 = 104.
    s_now += 1999;
    EXPECT_EQ(image_size().first, 88);
    s_now += 1;
    EXPECT_EQ(image_size().first, 104);  // expired: the status shows
    host_osd_set_status(nullptr);
    EXPECT_TRUE(host_osd_needs_present());  // one more present without the overlay
    // Asking does not use up the pending present; host_osd_present_done does.
    EXPECT_TRUE(host_osd_needs_present());
    host_osd_present_done();
    EXPECT_FALSE(host_osd_needs_present());
}

TEST_F(Osd, GlyphsAndUnprintableCharacters) {
    // The table starts at the space character, hence the - 32. A glyph is 8 bytes, one per row
    // from the top, with bit 0 as the leftmost pixel.
    EXPECT_EQ(0, std::memcmp(FONT8X8['A' - 32], "\x0C\x1E\x33\x33\x3F\x33\x33\x00", 8));
    EXPECT_EQ(0, std::memcmp(FONT8X8['0' - 32], "\x3E\x63\x73\x7B\x6F\x67\x3E\x00", 8));
    EXPECT_EQ(0, std::memcmp(FONT8X8['?' - 32], "\x1E\x33\x30\x18\x0C\x00\x0C\x00", 8));
    auto render = [&](const char* text) {
        host_osd_reset();
        host_osd_push(text, 1000);
        const uint32_t* px;
        int w, h;
        host_osd_image(&px, &w, &h);
        // Copies the pixels out, so that a picture can still be compared after the next render has
        // replaced it.
        return std::vector<uint32_t>(px, px + w * h);
    };
    // Characters without a glyph, such as a control code or a broken UTF-8 sequence, are drawn as
    // the question mark.
    const std::vector<uint32_t> question = render("?");
    EXPECT_EQ(render("\t"), question);
    EXPECT_EQ(render("\xC8"), question);  // code 200
    // "A" row 0 is 0x0C: bits 2 and 3 set, so pixels x 8..11 of rows 4..5 are ink.
    const std::vector<uint32_t> a = render("A");
    // The picture is 24 wide. Bit 2 starts at x = 4 + 2 * 2 = 8 and bit 3 ends at 11, so 7 and 12
    // are background.
    EXPECT_EQ(a[4 * 24 + 7], 0xFF202020u);
    EXPECT_EQ(a[4 * 24 + 8], 0xFFFFFFFFu);
    EXPECT_EQ(a[5 * 24 + 11], 0xFFFFFFFFu);
    EXPECT_EQ(a[4 * 24 + 12], 0xFF202020u);
}

TEST_F(Osd, VolumeBarRowsAndClamps) {
    // Counts the white rows in one column of the interior, rows 4 to 235. The fill is 232 *
    // percent / 100 rounded to nearest: 1 gives 2.32, so 2, and 99 gives 229.68, so 230. Above 100
    // the level is clamped.
    auto filled_rows = [](int percent) {
        host_osd_show_volume(percent, 1000);
        const uint32_t* px;
        int w, h;
        EXPECT_TRUE(host_osd_volume_image(&px, &w, &h));
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 240);
        int rows = 0;
        for (int y = 4; y < 236; ++y) rows += px[y * 32 + 10] == 0xFFFFFFFFu;
        EXPECT_EQ(px[0], 0xFFE0E0E0u);
        return rows;
    };
    EXPECT_EQ(filled_rows(0), 0);
    EXPECT_EQ(filled_rows(1), 2);
    EXPECT_EQ(filled_rows(50), 116);
    EXPECT_EQ(filled_rows(99), 230);
    EXPECT_EQ(filled_rows(100), 232);
    EXPECT_EQ(filled_rows(150), 232);

    // The level rises from the bottom of the 24 x 232 interior inside a 4-pixel frame.
    host_osd_show_volume(50, 1000);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_osd_volume_image(&px, &w, &h));
    // At 50 percent 116 rows are filled, 120 to 235. The probes sit on both sides of that edge and
    // of the frame's inner edges at columns 3 and 28 and rows 3 and 236.
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {4, 119, 0xFF202020u},  {27, 119, 0xFF202020u}, {4, 120, 0xFFFFFFFFu},  {27, 235, 0xFFFFFFFFu},
        {3, 200, 0xFFE0E0E0u},  {28, 200, 0xFFE0E0E0u}, {31, 10, 0xFFE0E0E0u},  {15, 3, 0xFFE0E0E0u},
        {15, 236, 0xFFE0E0E0u}, {15, 239, 0xFFE0E0E0u}, {15, 4, 0xFF202020u},
    };
    for (const Probe& p : probes) EXPECT_EQ(px[p.y * 32 + p.x], p.colour) << p.x << "," << p.y;

    host_osd_reset();
    host_volume_set(98);
    EXPECT_EQ(host_volume_adjust(5), 100);
    host_volume_set(3);
    EXPECT_EQ(host_volume_adjust(-5), 0);
    // The adjustments above have put the bar up. It must be gone before the check that setting the
    // volume shows none.
    host_osd_reset();
    host_volume_set(150);
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_FALSE(host_osd_volume_image(nullptr, nullptr, nullptr));  // set shows no bar
    host_volume_adjust(-10);
    EXPECT_TRUE(host_osd_volume_image(nullptr, nullptr, nullptr));
    s_now += 2000;
    EXPECT_FALSE(host_osd_volume_image(nullptr, nullptr, nullptr));
    // The expired bar is still on the last presented picture, so one more present is needed to
    // remove it.
    EXPECT_TRUE(host_osd_needs_present());
}

}  // namespace

namespace {

TEST(OsdLayout, ScaleMarginAndVolumeBarPosition) {
    // At scale 2 the margin is 8 * 2 and the 32 x 240 bar becomes 64 x 480. It sits a margin from
    // the right edge, 1920 - 16 - 64 = 1840, and is centred vertically, (1080 - 480) / 2 = 300.
    OsdLayout l = host_osd_layout(1920, 1080);
    EXPECT_EQ(l.scale, 2);
    EXPECT_EQ(l.margin, 16);
    EXPECT_EQ(l.text_x, 16);
    EXPECT_EQ(l.text_y, 16);
    EXPECT_EQ(l.vol_x, 1840);
    EXPECT_EQ(l.vol_y, 300);
    EXPECT_EQ(l.vol_w, 64);
    EXPECT_EQ(l.vol_h, 480);
    // The scale matches height / 480 rounded down and held within 1 to 8: 2160 gives 4, 959 gives
    // 1, 8000 would give 16 and is cut to 8.
    struct Case {
        int h, scale;
    } cases[] = {{2160, 4}, {3840, 8}, {8000, 8}, {959, 1}, {100, 1}};
    for (const auto& c : cases) EXPECT_EQ(host_osd_layout(640, c.h).scale, c.scale) << c.h;
    // Centring the 240-row bar in 200 rows would start it at -20.
    l = host_osd_layout(640, 200);
    EXPECT_EQ(l.vol_y, l.margin) << "a bar taller than the output starts at the margin";
}

}  // namespace
