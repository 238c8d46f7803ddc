// Frame generation's emulation-side entry points without a GL context: the holds asked for by dynamic
// resolution (reasons, the reprojection cap, never shortened), the method switch and the history, and
// the JSON getter's keys, order and buffer bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/shared.h"
#include "render_gl/gl_renderer.h"

namespace {

// Seconds left on the current hold. The test comes before the subtraction because both values are
// unsigned: a deadline already past, or the cleared value 0, would otherwise wrap to a huge number
// instead of giving 0.
double held_for(void) {
    const uint64_t until = glr::s_fgs.hold_until.load(), now = glr::fg_now_ns();
    return until > now ? (double)(until - now) / 1e9 : 0;
}

// The tests work on state global to the renderer, so a hold or method left by one would reach the
// next. The fixture starts each test with no hold, method 0 and generation on, and ends it
// switched off.
class FrameGenSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        glr::s_fgs.hold_until.store(0);
        glr::s_fgs.hold_reason.store(nullptr);
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
    }
    void TearDown() override {
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(0);
    }
};

TEST_F(FrameGenSwitches, HoldsByKindAndMethod) {
    struct Case {
        int method, kind;
        double seconds, lo, hi;
        const char* reason;
    } cases[] = {
        {0, 1, 2.0, 1.9, 2.0, "dynres over budget"},
        {0, 2, 0.0, 0.05, 0.1, "dynres stepped down"},  // no length asks for 0.1 s
        {1, 2, 2.0, 0.0, 0.05, "dynres stepped down"},  // reprojection holds 0.05 s at most
        {1, 1, 2.0, 0.0, 0.0, nullptr},                 // over budget is ignored under reprojection
    };
    for (const Case& c : cases) {
        // Each row needs a fresh start: the first leaves nearly 2 s held, and since a later hold
        // never shortens an earlier one, the 0.1 s row would read far above its limit.
        SetUp();
        gl_renderer_set_frame_generation_method(c.method);
        gl_renderer_frame_gen_hold(c.kind, c.seconds);
        const double h = held_for();
        // The clock runs between asking and reading, so the lower bounds sit under the length
        // asked for: 2.0 s may read as 1.9. A failure prints method and kind as two digits, "12"
        // being method 1, kind 2.
        EXPECT_GE(h, c.lo) << c.method << c.kind;
        EXPECT_LE(h, c.hi + 1e-3) << c.method << c.kind;
        // The reprojection row has a lower bound of 0, which no hold at all would also meet; this
        // demands that some of it remains.
        if (c.hi > 0) {
            EXPECT_GT(h, 0.0);
        }
        const char* r = glr::s_fgs.hold_reason.load();
        // Compares the text, not the pointers. With null turned into "(none)" on both sides, the
        // last row passes only if no reason was stored.
        EXPECT_STREQ(r ? r : "(none)", c.reason ? c.reason : "(none)");
    }
}

TEST_F(FrameGenSwitches, ALaterShortHoldDoesNotShortenALongOne) {
    gl_renderer_frame_gen_hold(2, 1.0);
    gl_renderer_frame_gen_hold(2, 0.01);
    EXPECT_GT(held_for(), 0.9);
}

TEST_F(FrameGenSwitches, NothingIsHeldWhileOff) {
    gl_renderer_set_frame_generation(0);
    gl_renderer_frame_gen_hold(2, 1.0);
    EXPECT_EQ(held_for(), 0);
    EXPECT_EQ(glr::s_fgs.hold_reason.load(), nullptr);
}

TEST_F(FrameGenSwitches, TheSameMethodKeepsTheHistoryAnotherResetsIt) {
    glr::s_fg_l[glr::s_fg_newer].valid = 1;
    // SetUp already chose method 0, so this repeats the current choice and the entry marked by
    // hand must survive.
    gl_renderer_set_frame_generation_method(0);
    EXPECT_EQ(glr::s_fg_l[glr::s_fg_newer].valid, 1);
    gl_renderer_set_frame_generation_method(1);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
    for (const auto& e : glr::s_fg_l) EXPECT_EQ(e.valid, 0);
    EXPECT_EQ(glr::s_fg_cur, 2);
    EXPECT_EQ(glr::s_fg_newer, 1);
}

TEST_F(FrameGenSwitches, ForceIsReadAtEachSwitch) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    EXPECT_TRUE(glr::fg_forced());
    setenv("PSX_FRAME_GEN_FORCE", "0", 1);
    // Generation is already on here, so the variable must be read even when the switch changes
    // nothing. A value of "0" counts as not forced, although the variable is set.
    gl_renderer_set_frame_generation(1);
    EXPECT_FALSE(glr::fg_forced());
    unsetenv("PSX_FRAME_GEN_FORCE");
}

TEST_F(FrameGenSwitches, RealShareIsWholeWithoutTheRenderThread) {
    EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0);
}

// Collects the names of the outermost members in order: `"a":"b","c":[1,2]` gives a and c. A
// quoted string counts as a key only if a colon follows it directly, and whatever lies inside
// square brackets is passed over. Strings must hold no escaped quotes.
std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '[') depth++;
        if (text[i] == ']') depth--;
        if (text[i] != '"' || depth) continue;
        const size_t end = text.find('"', i + 1);
        if (end == std::string::npos) break;
        if (end + 1 < text.size() && text[end + 1] == ':') keys.push_back(text.substr(i + 1, end - i - 1));
        // Jumps to the closing quote, which the loop then steps past; otherwise it would be taken
        // as the opening of another string.
        i = end;
    }
    return keys;
}

TEST_F(FrameGenSwitches, JsonHasEveryKeyInOrder) {
    char text[4096];
    const int n = gl_renderer_frame_gen_json(text, (int)sizeof text);
    ASSERT_GT(n, 0);
    EXPECT_EQ((size_t)n, std::strlen(text));
    const std::vector<std::string> want = {
        "enabled", "active", "forced", "generated", "real", "flips", "dups", "flushed", "not_planned", "last_n",
        "slots", "flip_vblanks", "refresh_hz", "real_ms", "gen_ms", "gen_cpu_ms", "gen_gpu_ms", "swap_ms",
        "match_ms", "prims", "views", "pairs", "inliers", "src_triangles", "breaker_s", "trips", "last_trip",
        "held_s", "last_hold", "swaps", "gen_samples", "gen_cold", "gen_probes", "ignored_late", "ignored_bp",
        "real_cpu_ms", "real_gpu_ms", "ceiling", "trips_late", "trips_backed_up", "trips_behind", "place_camera",
        "place_object", "place_neighbour", "place_unchanged", "cam_angle_deg", "cam_shift", "clamped", "guessed",
        "verdict_ok", "rejected", "reject_why", "noplan_why", "rp_ms", "rp_zn", "reprojected",
        "reproject_fallback", "reproject", "np", "end_ahead", "end_bp", "end_phase"};
    EXPECT_EQ(keys_of(text), want);
    // The text starts with a member and has no opening brace. The value is 1 because SetUp
    // switched generation on.
    EXPECT_EQ(std::string(text).substr(0, 12), "\"enabled\":1,");
    EXPECT_NE(std::string(text).find("\"rp_ms\":[0,0.000,0.000]"), std::string::npos);
}

TEST_F(FrameGenSwitches, JsonStaysInsideSmallBuffers) {
    char full[4096];
    const int whole = gl_renderer_frame_gen_json(full, (int)sizeof full);
    // With a size of whole, the terminator costs the last character; whole + 1 is the first size
    // that fits everything.
    for (int size : {1, 2, 17, 100, whole, whole + 1}) {
        // Eight extra bytes of '#' lie past the size passed in, so a write beyond it shows up
        // below.
        std::vector<char> buf((size_t)size + 8, '#');
        const int n = gl_renderer_frame_gen_json(buf.data(), size);
        // The return value counts characters written without the terminator, not the length
        // wanted: size 17 gives 16, size 1 gives 0 and an empty string.
        EXPECT_EQ(n, size - 1 < whole ? size - 1 : whole) << size;
        EXPECT_EQ(buf[(size_t)n], '\0') << size;
        EXPECT_EQ(std::strncmp(buf.data(), full, (size_t)n), 0) << size;
        for (int i = size; i < size + 8; i++) EXPECT_EQ(buf[(size_t)i], '#') << size;
    }
    EXPECT_EQ(gl_renderer_frame_gen_json(nullptr, 10), 0);
    char one = '#';
    // With size 0 there is no room even for the terminator, so the byte must stay untouched.
    EXPECT_EQ(gl_renderer_frame_gen_json(&one, 0), 0);
    EXPECT_EQ(one, '#');
}

}  // namespace
