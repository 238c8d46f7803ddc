// Draw matching of a first-layout pack: sampled VRAM areas, coverage by intact fragments, palette
// keys and ambiguity. Packs are written after the test knows the CRC-32 of its uploads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "hd_textures/hd_texture_pack.h"
#include "pack_tree.h"

namespace {

using hd_fixture::TempTree;

// Both numbers are padded to eight lower-case hex digits, so crc 0xAB with palette 0 gives
// "000000ab-00000000.png". That is 21 characters plus the terminator, which fits the 32-byte
// buffer.
std::string key_name(uint32_t crc, uint32_t palette) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x-%08x.png", crc, palette);
    return name;
}

// Stand-alone copy of video memory, 1024 words by 512 rows, stored row after row. at() does not
// wrap, so callers must reduce x and y first.
struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512);
    uint16_t& at(uint32_t x, uint32_t y) { return words[size_t(y) * 1024 + x]; }
    // Fills a rectangle with a pattern and returns its words in upload order.
    std::vector<uint16_t> fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
        std::vector<uint16_t> out;
        // Columns and rows wrap at the edges: with x = 1000 and w = 64, c = 24 lands in column 0.
        // The stored value is cut to 16 bits, and the steps of 977 per row and 13 per column make
        // neighbouring words differ.
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) out.push_back(at((x + c) % 1024, (y + r) % 512) = uint16_t(seed + r * 977 + c * 13));
        return out;
    }
    // Reads back n words of one row, wrapping at column 1024 to the start of the same row. y is
    // used as it is and must be below 512.
    std::vector<uint16_t> row(uint32_t x, uint32_t y, uint32_t n) {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(at((x + i) % 1024, y));
        return out;
    }
};

// Owns one opened pack for the length of a test. The tests finish writing their files into the
// tree before they build it.
struct Pack {
    HdTexturePack* pack = nullptr;
    explicit Pack(const TempTree& t) {
        char error[512];
        EXPECT_EQ(hd_texture_pack_create(t.str().c_str(), &pack, error, sizeof error), 1) << error;
    }
    ~Pack() { hd_texture_pack_destroy(pack); }
    // The words must come in upload order, w * h of them, as fill() returns them. The last
    // argument is null because these tests compute the CRC themselves.
    void track(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& words) {
        EXPECT_EQ(hd_texture_pack_track_upload(pack, x, y, w, h, words.data(), words.size(), nullptr), 1);
    }
};

// The query keeps a pointer into v, so v must outlive it and later changes to v are seen by an
// existing query. The u and v bounds are inclusive: v 10 to 20 is 11 rows.
HdTextureDrawQuery query(const Vram& v, uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0,
                         uint8_t v1, uint16_t clut_x = 0, uint16_t clut_y = 0) {
    return {page_x, page_y, mode, u0, u1, v0, v1, clut_x, clut_y, v.words.data(), v.words.size()};
}

TEST(BeetleMatch, FourBitDrawSamplesQuarterWidth) {
    Vram v;
    const std::vector<uint16_t> clut = v.fill(0, 480, 16, 1, 0x111);
    const std::vector<uint16_t> exact = v.fill(512, 266, 16, 11, 0x222);  // columns 512..527, rows 266..276
    const uint32_t palette = hd_fixture::reference_crc_words(clut);
    TempTree t;
    // The key joins the CRC of the whole upload with the CRC of the 16 palette words, so both must
    // be known before the file can be named.
    t.file(key_name(hd_fixture::reference_crc_words(exact), palette), "x");
    // This line names a different key, so the matched texture has no alias and m.alias is the
    // empty string, not null.
    t.file("Hashes.ini", "1-1 = unused\n");
    Pack p(t);
    p.track(512, 266, 16, 11, exact);
    // Mode 0 packs four texels in a word, so u 0..63 reads words 0..15, which are columns
    // 512..527. Rows are 256 + 10 to 256 + 20. That is exactly the uploaded rectangle, hence the
    // origin of 0, 0.
    const HdTextureDrawQuery q = query(v, 512, 256, 0, 0, 63, 10, 20, 0, 480);
    HdTextureMatch m;
    ASSERT_EQ(hd_texture_pack_match(p.pack, &q, &m), 1);
    EXPECT_EQ(m.crc, hd_fixture::reference_crc_words(exact));
    EXPECT_EQ(m.palette_crc, palette);
    EXPECT_EQ(m.upload_id, 1u);
    EXPECT_EQ(m.upload_width, 16u);
    EXPECT_EQ(m.upload_height, 11u);
    EXPECT_EQ(m.origin_x, 0u);
    EXPECT_EQ(m.origin_y, 0u);
    EXPECT_STREQ(m.alias, "");
    EXPECT_EQ(std::string(m.path), t.str(key_name(m.crc, m.palette_crc)));
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size(), 0, 480, 0), palette);

    // One texel column further needs word 528, which the upload does not hold.
    const HdTextureDrawQuery wider = query(v, 512, 256, 0, 0, 64, 10, 20, 0, 480);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &wider, &m), 0);
    // Another palette is another key.
    v.at(3, 480) ^= 1;
    // q still points at the changed words. The tracked upload is untouched, so only the palette
    // half of the key differs, and no file has the new one.
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q, &m), 0);
}

TEST(BeetleMatch, WrappedColumnsNeedBothRangesAndOverwritesInsideStopTheMatch) {
    Vram v;
    const std::vector<uint16_t> strip = v.fill(0, 0, 256, 4, 0x333);
    TempTree t;
    t.file(key_name(hd_fixture::reference_crc_words(strip), 0), "x");
    Pack p(t);
    p.track(0, 0, 256, 4, strip);
    // u0 greater than u1 means the draw wraps within the 256-texel page. Mode 2 has one texel per
    // word and uses palette key 0, which is why the file name ends in zeros.
    const HdTextureDrawQuery q = query(v, 0, 0, 2, 250, 5, 1, 2);  // columns 250..255 and 0..5
    HdTextureMatch m;
    ASSERT_EQ(hd_texture_pack_match(p.pack, &q, &m), 1);
    // The origin follows u0, the first sampled column, and not the lowest column touched, which
    // would be 0.
    EXPECT_EQ(m.origin_x, 250u);
    EXPECT_EQ(m.origin_y, 1u);

    // The writes add up on the same pack, so their order matters: the one that ends the match has
    // to come last.
    struct {
        const char* name;
        uint32_t x, y;
        int expect;
    } writes[] = {
        {"outside the sampled rows", 100, 3, 1},
        {"between the two column ranges", 128, 1, 1},
        {"inside the wrapped range", 3, 2, 0},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        hd_texture_pack_invalidate(p.pack, w.x, w.y, 1, 1);
        // After the second write, columns 0..5 of rows 1 and 2 lie in two different fragments of
        // the upload. The expected match therefore needs coverage summed over fragments, not one
        // fragment that holds the whole area.
        EXPECT_EQ(hd_texture_pack_match(p.pack, &q, &m), w.expect);
    }
}

TEST(BeetleMatch, EitherRangeAloneDoesNotCover) {
    Vram v;
    const std::vector<uint16_t> right = v.fill(250, 0, 6, 3, 0x444);
    TempTree t;
    t.file(key_name(hd_fixture::reference_crc_words(right), 0), "x");
    Pack p(t);
    p.track(250, 0, 6, 3, right);
    HdTextureMatch m;
    // The upload holds columns 250..255 only. This draw also needs 0..5, so partial coverage gives
    // no match, while the plain draw below stays within the upload.
    const HdTextureDrawQuery wrapped = query(v, 0, 0, 2, 250, 5, 0, 2);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &wrapped, &m), 0);
    const HdTextureDrawQuery plain = query(v, 0, 0, 2, 250, 255, 0, 2);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &plain, &m), 1);
}

TEST(BeetleMatch, AmbiguousKeysEndTheMatchOnlyWhenTheyCover) {
    Vram v;
    const std::vector<uint16_t> a = v.fill(0, 0, 48, 64, 0x100);
    const std::vector<uint16_t> b = v.fill(48, 0, 48, 64, 0x200);  // shares the cells of columns 32..63 with a
    const uint32_t ca = hd_fixture::reference_crc_words(a), cb = hd_fixture::reference_crc_words(b);
    TempTree t;
    t.file(key_name(ca, 0), "x");
    char upper[32];
    // Upper case and no padding give another file name for the same pair of numbers, so both files
    // can exist side by side.
    std::snprintf(upper, sizeof upper, "%X-0.png", cb);
    t.file(key_name(cb, 0), "x");
    t.file(upper, "x");  // b's key twice: ambiguous
    Pack p(t);
    p.track(0, 0, 48, 64, a);
    p.track(48, 0, 48, 64, b);
    HdTextureMatch m;
    // Page 64 with u 0..31 reads columns 64..95, all inside b. The result 2 tells an ambiguous key
    // from no match (0), and no path is handed out.
    const HdTextureDrawQuery over_b = query(v, 64, 0, 2, 0, 31, 0, 63);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &over_b, &m), 2);
    EXPECT_EQ(m.path, nullptr);
    // Columns 34..47 lie in the cell that b also occupies, so b is a candidate here too. It does
    // not cover the area, so its ambiguous key must not stop a from matching.
    const HdTextureDrawQuery over_a = query(v, 0, 0, 2, 34, 47, 0, 63);
    ASSERT_EQ(hd_texture_pack_match(p.pack, &over_a, &m), 1);
    EXPECT_EQ(m.crc, ca);
    EXPECT_EQ(m.origin_x, 34u);
}

// Tracking never lets two uploads hold the same word, but a restored blob may.
TEST(BeetleMatch, TwoCoveringCandidatesAreAmbiguous) {
    Vram v;
    const std::vector<uint16_t> a = v.fill(0, 0, 16, 16, 0x100);
    const uint32_t crc = hd_fixture::reference_crc_words(a);
    TempTree t;
    t.file(key_name(crc, 0), "x");
    Pack p(t);
    std::vector<uint8_t> blob;
    // Appends the value low byte first, as the blob format expects.
    auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) blob.push_back(uint8_t(value >> (8 * i)));
    };
    // Header: magic, version 1, next id 3, two uploads, reserved 0. The next id has to be greater
    // than both ids written below.
    put(0x31544448u, 4), put(1, 4), put(3, 8), put(2, 4), put(0, 4);
    // Two records with the same CRC and the same single 16 by 16 fragment at 0, 0. Overlap between
    // separate uploads is accepted on load; only fragments of one upload must not overlap.
    for (uint64_t id : {1, 2}) {
        put(id, 8), put(crc, 4), put(16, 2), put(16, 2), put(1, 4);
        for (int field : {0, 0, 16, 16, 0, 0}) put(field, 2);
    }
    ASSERT_EQ(hd_texture_pack_tracking_state_load(p.pack, blob.data(), blob.size()), 1);
    HdTextureMatch m;
    // The file's key is unique here, so the 2 comes from two uploads covering the same words and
    // not from the file names.
    const HdTextureDrawQuery q = query(v, 0, 0, 2, 4, 7, 4, 7);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q, &m), 2);
    hd_texture_pack_invalidate(p.pack, 0, 0, 1, 1);  // cuts both; neither covers 0..3 any more
    const HdTextureDrawQuery corner = query(v, 0, 0, 2, 0, 3, 0, 3);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &corner, &m), 0);
}

TEST(BeetleMatch, OriginInsideAWrappedUpload) {
    Vram v;
    const std::vector<uint16_t> words = v.fill(1000, 500, 64, 64, 0x555);
    TempTree t;
    t.file(key_name(hd_fixture::reference_crc_words(words), 0), "x");
    Pack p(t);
    p.track(1000, 500, 64, 64, words);
    HdTextureMatch m;
    // The draw falls in the piece that wrapped to column 0, row 0, whose source starts at 24, 12.
    // The origin is thus 24 + 2 = 26 and 12 + 3 = 15.
    const HdTextureDrawQuery q = query(v, 0, 0, 2, 2, 5, 3, 4);
    ASSERT_EQ(hd_texture_pack_match(p.pack, &q, &m), 1);
    EXPECT_EQ(m.origin_x, 26u);  // 24 columns come before the wrap
    EXPECT_EQ(m.origin_y, 15u);  // 12 rows come before the wrap
}

TEST(BeetleMatch, PaletteRowWrapsAtTheRightEdge) {
    Vram v;
    v.fill(0, 7, 1024, 2, 0x77);  // rows 7 and 8 differ everywhere
    // Mode 1 hashes 256 entries: four words from 1020..1023, then 252 from column 0 of the same
    // row. Running on into row 8 would give another CRC.
    std::vector<uint16_t> expect = v.row(1020, 7, 4);
    const std::vector<uint16_t> head = v.row(0, 7, 252);
    expect.insert(expect.end(), head.begin(), head.end());
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size(), 1020, 7, 1), hd_fixture::reference_crc_words(expect));
    // Coordinates are reduced first: 2044 becomes 1020 and 519 becomes 7.
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size(), 1020 + 1024, 7 + 512, 1), hd_fixture::reference_crc_words(expect));
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size(), 1020, 7, 0), hd_fixture::reference_crc_words(v.row(1020, 7, 16)));
    // Mode 2 has no palette, so the hash is 0. The calls below also give 0, for memory one word
    // short and for a null pointer.
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size(), 1020, 7, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size() - 1, 1020, 7, 1), 0u);
    EXPECT_EQ(hd_texture_hash_clut(nullptr, v.words.size(), 1020, 7, 1), 0u);
}

TEST(BeetleMatch, InvalidQueries) {
    Vram v;
    TempTree t;
    t.file("1-0.png", "x");
    Pack p(t);
    const HdTextureDrawQuery good = query(v, 0, 0, 2, 0, 1, 0, 1);
    HdTextureDrawQuery mode3 = good, no_vram = good, short_vram = good;
    mode3.mode = 3;
    no_vram.vram = nullptr;
    // One word less than 1024 * 512 = 524288.
    short_vram.vram_words = 524287;
    HdTextureMatch m;
    // A valid query with nothing tracked answers 0, which sets "no match" apart from the -1 of an
    // unusable query.
    EXPECT_EQ(hd_texture_pack_match(p.pack, &good, &m), 0);
    for (const HdTextureDrawQuery* q : {&mode3, &no_vram, &short_vram}) EXPECT_EQ(hd_texture_pack_match(p.pack, q, &m), -1);
    EXPECT_EQ(hd_texture_pack_match(nullptr, &good, &m), -1);
    EXPECT_EQ(hd_texture_pack_match(p.pack, nullptr, &m), -1);
    // Filling the result with junk proves that a failed call clears every byte of it, as the
    // memcmp checks.
    std::memset(&m, 0xAB, sizeof m);
    const uint32_t mode3_texpage = (1u << 4) | (3u << 7);
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, mode3_texpage, 0, 0, 0, 1, 0, 1, v.words.data(), v.words.size(), &m), -1);
    const HdTextureMatch zero{};
    EXPECT_EQ(std::memcmp(&m, &zero, sizeof m), 0);
    // Stops the build when the size of the result struct changes.
    static_assert(sizeof(HdTextureMatch) == 40);
}

TEST(BeetleMatch, MatchDrawReadsTheTexturePageWord) {
    Vram v;
    // The palette runs over the right edge: four words from column 1020, then 252 from column 0 of
    // row 300.
    const std::vector<uint16_t> clut = v.fill(1020, 300, 256, 1, 0x999);
    const std::vector<uint16_t> tex = v.fill(960, 256, 64, 32, 0x888);  // page 15 of the lower half
    TempTree t;
    t.file(key_name(hd_fixture::reference_crc_words(tex), hd_fixture::reference_crc_words(v.row(1020, 300, 256))), "x");
    Pack p(t);
    p.track(960, 256, 64, 32, tex);
    HdTextureMatch m;
    // The low four bits give the page column in steps of 64 words (15 * 64 = 960), bit 4 adds 256
    // rows, and bits 7 and 8 hold the mode.
    const uint32_t texpage = 0xFu | (1u << 4) | (1u << 7);  // 8-bit, page (960, 256)
    // Two texels share a word in 8-bit mode, so u 0..127 reads 64 words, the full upload width. u
    // = 128 needs a 65th column and fails.
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, texpage, 1020, 300, 0, 127, 0, 31, v.words.data(), v.words.size(), &m), 1);
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, texpage, 1020, 300, 0, 128, 0, 31, v.words.data(), v.words.size(), &m), 0);
    (void)clut;
}

}  // namespace
