// replacements-folder replacement names: the grammar, the consistency of keys and the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "hd_textures/duck_pack/duck_texture_pack.h"

namespace {

// Split at its dashes, this name gives ten fields numbered from 0: kind, mode, texture hash,
// palette hash, size in VRAM words, x, y, region size, first palette index with its P, and last
// palette index. The region's 256 texels are the 64 words at 4 texels each.
const std::string kP4 = "texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-256x32-P0-15";

// kP4 with one dash-separated field replaced (0-based).
std::string p4_with(size_t field, const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The search resumes one past the dash just found, so two dashes in a row would yield an empty
    // field rather than being merged. The text after the last dash is left for the line below the
    // loop.
    for (size_t dash; (dash = kP4.find('-', start)) != std::string::npos; start = dash + 1)
        parts.push_back(kP4.substr(start, dash - start));
    parts.push_back(kP4.substr(start));
    // at() throws on a field number above 9, so a mistyped table row stops the test instead of
    // checking an unchanged name.
    parts.at(field) = text;
    std::string out;
    // An empty replacement keeps both of its dashes: field 5 set to "" gives "64x32--0-256x32",
    // which still has ten fields.
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "-" : "") + parts[i];
    return out;
}

// A row built by p4_with differs from a name that parses in one field only, so a refusal comes
// from that field or from its relation to the others.
TEST(DuckNames, ParseTable) {
    // The x field padded with zeros to a name of 192 characters, then one more.
    const std::string long_ok = p4_with(5, std::string(192 - kP4.size() - 3, '0')) + ".png";
    // kP4 has 69 characters and loses its one-character x. With 120 zeros and ".png" the first
    // name has 68 + 120 + 4 = 192, and with 121 zeros this one has 193. Both x fields still read
    // as 0, so length alone decides.
    const std::string long_bad = p4_with(5, std::string(192 - kP4.size() - 2, '0')) + ".png";
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {kP4 + ".png", true},
        {kP4, true},
        {kP4 + ".PNG", true},
        {kP4 + ".jpg", true},
        {kP4 + ".JPEG", true},
        {kP4 + ".webp", true},
        {kP4 + ".old.png", true},  // the stem ends at the first dot, the extension starts at the last
        {kP4 + ".png.old", false},
        {kP4 + ".gif", false},
        {kP4 + ".", false},
        {"texpage-STC16-FFFFFFFFFFFFFFFF-256x256-0-0-256x256", true},
        {"texpage-C16-FFFFFFFFFFFFFFFF-256x255-0-0-256x255", false},  // a page is 256 rows
        {"texpage-C16-FFFFFFFFFFFFFFFF-128x256-0-0-128x256", false},  // a C16 page is 256 words
        {"texpage-P8-FFFFFFFFFFFFFFFF-0000000000000001-128x256-0-0-256x256-P0-255", true},
        {"texpage-P8-FFFFFFFFFFFFFFFF-0000000000000001-64x256-0-0-128x256-P0-255", false},
        {"texpage-P4-FFFFFFFFFFFFFFFF-0000000000000001-64x256-4-0-256x256-P0-15", false},  // past texel 256
        {p4_with(9, "16"), false},  // P4 palette below 16
        {p4_with(8, "P3"), true},
        {p4_with(8, "P16"), false},  // first after last
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-128x32-P0-255", true},
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-128x32-P0-256", false},
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-2-0-126x32-P0-255", true},
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-1-0-126x32-P0-255", false},  // 8-bit x even
        {p4_with(5, "2"), false},        // 4-bit x a multiple of 4
        {p4_with(5, "4"), false},        // 4 + 256 texels > 64 words of 4
        {p4_with(7, "252x32"), true},
        {p4_with(7, "254x32"), false},   // region width a multiple of 4
        {p4_with(6, "1"), false},        // 1 + 32 rows > 32
        {p4_with(2, "0000000DEADBEEF"), false},  // 15 digits
        {p4_with(3, "123456789ABCDEF"), false},
        {p4_with(2, "00000000deadbeef"), true},  // hex in either case
        {p4_with(2, "0000000GDEADBEEF"), false},
        {p4_with(4, "64X32"), false},  // the x is small
        {p4_with(8, "p0"), false},     // the P is capital
        {p4_with(4, "0x32"), false},   // sizes are not 0
        {p4_with(7, "256x0"), false},
        {p4_with(4, "65600x32"), false},  // beyond 16 bits
        {p4_with(4, "2048x32"), false},   // wider than VRAM
        {p4_with(4, "64x513"), false},
        {p4_with(5, "+4"), false},
        {p4_with(5, ""), false},
        {p4_with(5, " 0"), false},
        {p4_with(4, "064x032"), true},  // leading zeros
        {p4_with(0, "texdump"), false},
        {p4_with(1, "P16"), false},
        {p4_with(1, "STP4"), true},
        {p4_with(1, "ST"), false},
        {p4_with(1, "stP4"), false},
        {"texupload-C16-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-64x32", false},  // C16 has no palette hash
        {"texupload-C16-00000000DEADBEEF-64x32-0-0-64x32", true},
        {"texupload-P4-00000000DEADBEEF-64x32-0-0-256x32", false},                   // P4 needs its palette
        {"a/" + kP4 + ".png", false},
        {kP4.substr(0, 20) + "/" + kP4.substr(20), false},
        {kP4 + "\\x.png", false},
        {long_ok, true},
        {long_bad, false},
        {"", false},
    };
    // Pins the two names to either side of the limit, so that a slip in the padding sums shows up
    // here and not as a puzzling parse result.
    ASSERT_EQ(long_ok.size(), 192u);
    ASSERT_EQ(long_bad.size(), 193u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DuckTextureKey key;
        // Fills the key with a known pattern so that a refused name can be shown to have left it
        // alone. Only the first byte is compared below.
        std::memset(&key, 0xA5, sizeof key);
        EXPECT_EQ(duck_texture_parse_name(c.name.c_str(), &key), c.ok ? 1 : 0);
        if (!c.ok) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(&key)[0], 0xA5) << "untouched on failure";
        }
    }
}

// The literals here are the numeric codes of the key: kind 0 is texupload and 1 is texpage, mode 0
// is P4 and 2 is C16. The index tests of the pack rely on the same mode numbers.
TEST(DuckNames, FieldsOfTheExamples) {
    DuckTextureKey k;
    ASSERT_EQ(duck_texture_parse_name((kP4 + ".png").c_str(), &k), 1);
    EXPECT_EQ(k.kind, 0);
    EXPECT_EQ(k.mode, 0);
    EXPECT_EQ(k.semitransparent, 0);
    EXPECT_EQ(k.texture_hash, 0xDEADBEEFull);
    EXPECT_EQ(k.palette_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(k.width, 64);
    EXPECT_EQ(k.height, 32);
    EXPECT_EQ(k.x, 0);
    EXPECT_EQ(k.y, 0);
    EXPECT_EQ(k.region_width, 256);
    EXPECT_EQ(k.region_height, 32);
    EXPECT_EQ(k.palette_first, 0);
    EXPECT_EQ(k.palette_last, 15);
    // The reserved bytes have to be zero because keys are compared whole with memcmp, and
    // leftovers there would make equal names differ.
    for (uint8_t b : k.reserved) EXPECT_EQ(b, 0);
    DuckTextureKey two_extensions;
    ASSERT_EQ(duck_texture_parse_name((kP4 + ".old.png").c_str(), &two_extensions), 1);
    // Neither key is initialized before parsing, so this equality also needs the parser to set all
    // the bytes of a key, not just the fields the name spells out.
    EXPECT_EQ(std::memcmp(&two_extensions, &k, sizeof k), 0) << "the stem before the first dot";

    ASSERT_EQ(duck_texture_parse_name("texpage-STC16-FFFFFFFFFFFFFFFF-256x256-0-0-256x256", &k), 1);
    EXPECT_EQ(k.kind, 1);
    EXPECT_EQ(k.mode, 2);
    EXPECT_EQ(k.semitransparent, 1);
    EXPECT_EQ(k.texture_hash, ~0ull);
    // k still held the palette hash of the P4 name before this parse, so the zero shows that a C16
    // name clears it.
    EXPECT_EQ(k.palette_hash, 0u);

    EXPECT_EQ(duck_texture_parse_name(nullptr, &k), 0);
    EXPECT_EQ(duck_texture_parse_name(kP4.c_str(), nullptr), 0);
}

TEST(DuckNames, WriterSpellsTheCanonicalName) {
    DuckTextureKey k;
    // The input departs from the written form in four ways: lower-case hex, a leading zero in 064,
    // another extension and its dot. Its region ends exactly at the edge, since 64 words of P8 are
    // 128 texels and 2 + 126 = 128.
    ASSERT_EQ(duck_texture_parse_name("texupload-STP8-00000000deadbeef-0000000000000ABC-064x32-2-7-126x20-P3-200.webp", &k), 1);
    char buf[kDuckTextureNameMax];
    ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "texupload-STP8-00000000DEADBEEF-0000000000000ABC-64x32-2-7-126x20-P3-200");
    ASSERT_EQ(duck_texture_parse_name("texpage-C16-00000000000000ff-256x256-16-8-32x16", &k), 1);
    ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "texpage-C16-00000000000000FF-256x256-16-8-32x16");

    // Exactly the room for the text and its terminator; one byte less fails.
    const size_t need = std::strlen(buf) + 1;
    // The last name written has 47 characters, so need is 48. A heap block of exactly that size
    // puts any write past the terminator outside the allocation, where a memory checker can see
    // it.
    std::vector<char> small(need);
    EXPECT_EQ(duck_texture_format_name(&k, small.data(), need), 1);
    EXPECT_EQ(duck_texture_format_name(&k, small.data(), need - 1), 0);
    EXPECT_EQ(duck_texture_format_name(&k, small.data(), 0), 0);
    EXPECT_EQ(duck_texture_format_name(nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(duck_texture_format_name(&k, nullptr, sizeof buf), 0);
    // The rest of the key is still the valid C16 page, so this one field is what makes the writer
    // refuse it.
    k.palette_first = 1;  // C16 carries no palette range
    EXPECT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 0);
}

// Keys built by the consistency rules, near their edges: the writer accepts every one, and its name
// reads back as the same key.
TEST(DuckNames, EveryConsistentKeyRoundTrips) {
    // The fixed seed gives the same sequence of keys on each run, so a failure can be repeated.
    std::mt19937_64 rng(61);
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    // Often an edge value, else anything in [lo, hi].
    auto edge = [&](uint32_t lo, uint32_t hi) {
        // Picks lo and hi a quarter of the time each and a uniform value otherwise. When lo equals
        // hi the span is 1, so below() is never asked for a remainder by zero.
        const uint32_t pick = below(4);
        return pick == 0 ? lo : pick == 1 ? hi : lo + below(hi - lo + 1);
    };
    for (int i = 0; i < 100000; ++i) {
        // Zeroed on each turn, so a C16 key keeps a palette hash and range of 0, as the writer
        // demands.
        DuckTextureKey k{};
        k.kind = uint8_t(below(2));
        k.mode = uint8_t(below(3));
        k.semitransparent = uint8_t(below(2));
        k.texture_hash = below(8) ? rng() : below(2) ? 0 : ~0ull;
        // Texels per 16-bit VRAM word: 4 for P4, 2 for P8 and 1 for C16.
        const uint32_t t = k.mode == 0 ? 4 : k.mode == 1 ? 2 : 1;
        if (k.kind == 1) {
            // A page is 256 texels wide in any mode, hence 64, 128 or 256 words.
            k.width = uint16_t(256 / t);
            k.height = 256;
        } else {
            k.width = uint16_t(edge(1, 1024));
            k.height = uint16_t(edge(1, 512));
        }
        const uint32_t texels = k.width * t;
        // The region is drawn in whole words and scaled up afterwards, which keeps its width and x
        // multiples of t. For a P4 width of 64 words, 63 units give a region 252 wide, and x can
        // then be 0 or 4, since 4 + 252 = 256.
        const uint32_t region_units = edge(1, texels / t);
        k.region_width = uint16_t(region_units * t);
        k.x = uint16_t(edge(0, texels / t - region_units) * t);
        k.region_height = uint16_t(edge(1, k.height));
        k.y = uint16_t(edge(0, k.height - k.region_height));
        if (k.mode < 2) {
            k.palette_hash = below(8) ? rng() : 0;
            const uint32_t last = k.mode == 0 ? 15 : 255;
            k.palette_last = uint8_t(edge(0, last));
            // Drawn after palette_last and bounded by it, so the range never runs backwards.
            k.palette_first = uint8_t(edge(0, k.palette_last));
        }
        char buf[kDuckTextureNameMax];
        ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1)
            << int(k.kind) << " " << int(k.mode) << " " << k.width << "x" << k.height << " " << k.x << "," << k.y << " "
            << k.region_width << "x" << k.region_height;
        DuckTextureKey back;
        ASSERT_EQ(duck_texture_parse_name(buf, &back), 1) << buf;
        // Comparing whole keys covers the fields a C16 name does not spell out, which have to come
        // back as zero.
        ASSERT_EQ(std::memcmp(&back, &k, sizeof k), 0) << buf;
    }
}

}  // namespace
