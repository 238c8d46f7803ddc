// The translator's text writer against {fmt}: every number form it writes, at the edges of its
// type, and text that outgrows the unit buffer and the short buffer of cat().
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "tools/codegen/text_out.h"

using namespace QuenvarV4::codegen;

namespace {

template <class... A>
std::string written(const A&... a) {
    Out o;
    o.put(a...);
    return o.take();
}

TEST(CodegenTextOut, NumbersAreWrittenAsFmtWritesThem) {
    constexpr int64_t i64min = std::numeric_limits<int64_t>::min(), i64max = std::numeric_limits<int64_t>::max();
    constexpr uint64_t u64max = std::numeric_limits<uint64_t>::max();
    for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(9), int64_t(10), int64_t(-10), int64_t(INT32_MIN),
                      int64_t(INT32_MAX), i64min, i64max}) {
        EXPECT_EQ(written(v), fmt::format("{}", v));
        if (v >= INT32_MIN && v <= INT32_MAX) {
            EXPECT_EQ(written(int32_t(v)), fmt::format("{}", int32_t(v)));
        }
    }
    EXPECT_EQ(written(int8_t(-128), ' ', uint8_t(255), ' ', uint16_t(65535)), "-128 255 65535");
    for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(0xF), uint64_t(0x10), uint64_t(0xABCDEF), uint64_t(0xFFFFFFFF),
                       uint64_t(0x8000000000000000ull), u64max}) {
        EXPECT_EQ(written(v), fmt::format("{}", v));
        EXPECT_EQ(written(hx(v)), fmt::format("{:X}", v));
        EXPECT_EQ(written(h8(uint32_t(v))), fmt::format("{:08X}", uint32_t(v)));
    }
    EXPECT_EQ(written(size_t(12345678901234ull)), "12345678901234");
    EXPECT_EQ(written(hx(int64_t(0x7F))), "7F");
}

struct Named {
    uint32_t id;
    template <class O>
    void write_to(O& o) const {
        o.put("func_", h8(id));
    }
};

TEST(CodegenTextOut, PiecesJoinInOrder) {
    const std::string s = "middle";
    EXPECT_EQ(written("a", 'b', std::string_view("cd"), s, "", Named{0x80010000u}, 7u),
              "abcdmiddlefunc_800100007");
    EXPECT_EQ(cat("x", h8(0x1234u), "_", hx(0u), Named{0xA}), "x00001234_0func_0000000A");
}

TEST(CodegenTextOut, TextOutgrowsBothBuffers) {
    // Far past the unit buffer's first size, in pieces of every length up to a few kilobytes.
    Out o;
    std::string expect;
    for (int i = 0; expect.size() < 3u * 1024 * 1024; ++i) {
        const std::string piece(size_t(i % 4096), char('a' + i % 26));
        o.put(piece, h8(uint32_t(i)), ';');
        expect += piece + fmt::format("{:08X};", uint32_t(i));
    }
    EXPECT_EQ(o.size(), expect.size());
    EXPECT_EQ(o.take(), expect);

    // No buffer until the first piece; an empty piece first is fine.
    Out none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.take(), "");
    EXPECT_EQ(written("", 1), "1");

    // A reserve in the middle keeps what was written.
    Out r;
    r.put("kept ");
    r.reserve(5u * 1024 * 1024);
    r.put(42);
    EXPECT_EQ(r.take(), "kept 42");

    // cat() past its short buffer, once and many times over.
    for (size_t n : {size_t(255), size_t(256), size_t(257), size_t(5000)}) {
        const std::string long_text(n, 'q');
        EXPECT_EQ(cat(long_text, "|", long_text, 99), long_text + "|" + long_text + "99") << n;
    }
    // Many short pieces once the text has left the short buffer: the long buffer grows only as needed.
    const std::string near(250, 'z');
    EXPECT_EQ(cat(near, "a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9", "j0", "k1", "l2", "m3", "n4", "o5", "p6",
                  "q7", "r8", "s9", "t0", "u1", "v2", "w3", "x4", "y5", "z6", "A7", "B8", "C9", "D0", "E1", "F2", "G3",
                  "H4", "I5", "J6", "K7", "L8", "M9", "N0", "O1", "P2", "Q3", "R4", "S5", "T6", "U7", "V8", "W9", "X0"),
              near + "a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p6q7r8s9t0u1v2w3x4y5z6A7B8C9D0E1F2G3H4I5J6K7L8M9N0O1P2Q3R4S5T6U7V8W9X0");
}

TEST(CodegenTextOut, ShortTextIsWrittenAsItStands) {
    // A cat() result goes into a unit, another cat() and a string, whether it stayed in its short
    // buffer or left it, and a copy keeps its own text.
    for (size_t n : {size_t(0), size_t(10), size_t(256), size_t(257), size_t(3000)}) {
        const std::string body(n, 'k');
        const StrOut piece = cat("<", body, h8(0xABCDu), ">");
        const std::string expect = "<" + body + "0000ABCD>";
        StrOut copy = piece;
        copy.put("!");
        EXPECT_EQ(written("a", piece, "b"), "a" + expect + "b") << n;
        EXPECT_EQ(cat(piece, piece), expect + expect) << n;
        EXPECT_EQ(std::string(piece), expect) << n;
        EXPECT_EQ(piece + "z", expect + "z") << n;
        EXPECT_EQ(std::string("y") + piece, "y" + expect) << n;
        EXPECT_EQ(copy.view(), expect + "!") << n;
        EXPECT_EQ(piece.size(), expect.size()) << n;
    }
}

}  // namespace
