// Draw matching of a replacements-folder pack on VRAM laid out as a game leaves it: textures and CLUTs
// uploaded as separate rectangles, pages drawn from whatever VRAM holds. Names are written once the
// test knows (from xxHash itself) the hashes of what it uploads.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cinttypes>
#include <random>
#include <set>

#include "duck_fixture.h"
#include "xxh3_spy.h"

namespace {

using duck_fixture::notes_of;
using duck_fixture::Opened;
using hd_fixture::TempTree;

// Sixteen digits and the terminator. The zero padding matters because the names hold hashes at
// full width: 1 becomes 0000000000000001.
std::string hex(uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016" PRIX64, v);
    return b;
}

struct Result {
    int rc = 0;
    std::vector<DuckTextureMatch> matches;
};

class Match : public testing::Test {
protected:
    // Random words make it very unlikely that two different rectangles hash alike, so a match
    // points to the intended place. The fixed seed keeps the names the same from run to run.
    Match() {
        std::mt19937 rng(1);
        for (uint16_t& w : vram_) w = uint16_t(rng());
    }
    uint16_t& at(uint32_t x, uint32_t y) { return vram_[y * 1024 + x]; }
    // A game's upload: new words in VRAM, then the tracking call the GPU makes after it.
    void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
        std::mt19937 rng(seed);
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) at(x + c, y + r) = uint16_t(rng());
        // Before open() there is no pack to tell, so the words just land in VRAM. A test that
        // uploads first has to call track() for the same rectangles once the pack is open.
        if (pack_.pack) track(x, y, w, h);
    }
    void track(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        ASSERT_EQ(duck_texture_pack_track_upload(pack_.pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h),
                                                 vram_.data(), vram_.size()),
                  1);
    }
    // Works out the hash without the pack's code: rows top to bottom, each word low byte first. It
    // reads VRAM as it is at the moment, so a name has to be built before the words under it
    // change.
    uint64_t hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint8_t> bytes;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                bytes.push_back(uint8_t(at(x + c, y + r)));
                bytes.push_back(uint8_t(at(x + c, y + r) >> 8));
            }
        return XXH3_64bits(bytes.data(), bytes.size());
    }
    // Creates a replacement file that has a name but no usable image, which is enough for
    // matching. The tests call it before open().
    void name(const std::string& n) { tree_.file("pack/replacements/" + n); }
    void open() {
        pack_.open(tree_.str("pack"));
        ASSERT_EQ(pack_.rc, 1) << pack_.error;
    }
    // The u and v bounds are inclusive, so 0 to 255 is the whole page. The query points into vram_
    // without copying it, so a query built earlier sees later uploads.
    HdTextureDrawQuery query(uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t clut_x = 0, uint16_t clut_y = 0) {
        return {page_x, page_y, mode, u0, u1, v0, v1, clut_x, clut_y, vram_.data(), vram_.size()};
    }
    Result match(const HdTextureDrawQuery& q, int semi = 0) {
        Result r;
        r.matches.resize(kDuckTextureMaxMatches);
        // A value the call has to overwrite: if it returned anything but 1 without setting the
        // count, 777 would fail the check below.
        size_t count = 777;
        r.rc = duck_texture_pack_match_parts(pack_.pack, &q, semi, r.matches.data(), r.matches.size(), &count);
        EXPECT_TRUE(r.rc == 1 ? count >= 1 : count == 0) << r.rc << " " << count;
        r.matches.resize(count);
        return r;
    }

    // Members are destroyed in reverse order: the pack goes first, while its folder and the VRAM
    // it was shown still exist.
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(1024 * 512);
    TempTree tree_;
    Opened pack_;
};

// Origin and size describe the entire replacement on the page; the cover values are the part of it
// that the draw reaches. All are in texels.
std::vector<int32_t> geometry(const DuckTextureMatch& m) {
    return {m.origin_u, m.origin_v, m.tex_width, m.tex_height, m.cover_u, m.cover_v, m.cover_w, m.cover_h};
}

TEST_F(Match, UploadKindWithItsPalette) {
    // A 4-bit texture of 256 x 64 texels (64 words) at the left of page 640, and one 32 x 16 words further
    // in; the CLUT goes up on its own at (0, 480).
    upload(640, 0, 64, 64, 11);
    upload(650, 100, 8, 16, 12);
    upload(0, 480, 16, 1, 13);
    const uint64_t palette = hash(0, 480, 16, 1);
    const std::string p = hex(palette);
    // A VRAM word holds four 4-bit texels, so the 64-word upload is 256 texels wide.
    name("texupload-P4-" + hex(hash(640, 0, 64, 64)) + "-" + p + "-64x64-0-0-256x64-P0-15.png");
    name("texupload-P4-" + hex(hash(640, 0, 64, 64)) + "-" + p + "-64x64-16-8-32x16-P0-15.png");
    // Word 650 lies 10 words into the page, which is 40 texels, and the entry starts 4 texels
    // further: u = 44. Vertically it is 100 + 2 = 102.
    name("texupload-P4-" + hex(hash(650, 100, 8, 16)) + "-" + p + "-8x16-4-2-24x10-P0-15.png");
    // Right texture with a wrong palette hash; it must not turn up in any of the results below.
    name("texupload-P4-" + hex(hash(640, 0, 64, 64)) + "-" + hex(palette + 1) + "-64x64-0-0-256x64-P0-15.png");
    name("texupload-P4-" + hex(hash(640, 0, 64, 64)) + "-" + p + "-32x64-0-0-128x64-P0-15.png");  // other size
    open();
    // The uploads above happened before the pack was open, so they are announced now.
    track(640, 0, 64, 64);
    track(650, 100, 8, 16);
    track(0, 480, 16, 1);

    // In the clipped case the draw covers u 20 to 200 and v 10 to 30, so the large entry is cut to
    // 181 x 21. The small one spans u 16 to 47 and v 8 to 23, which leaves 28 x 14 from (20, 10).
    struct Case {
        const char* name;
        HdTextureDrawQuery q;
        int rc;
        std::vector<std::vector<int32_t>> geometry;  // in rank order
    } cases[] = {
        {"whole upload", query(640, 0, 0, 0, 255, 0, 63, 0, 480), 1,
         {{0, 0, 256, 64, 0, 0, 256, 64}, {16, 8, 32, 16, 16, 8, 32, 16}}},
        {"clipped to the draw", query(640, 0, 0, 20, 200, 10, 30, 0, 480), 1,
         {{0, 0, 256, 64, 20, 10, 181, 21}, {16, 8, 32, 16, 20, 10, 28, 14}}},
        {"inner upload: origin from its VRAM place", query(640, 0, 0, 40, 80, 100, 120, 0, 480), 1,
         {{44, 102, 24, 10, 44, 102, 24, 10}}},
        {"other CLUT", query(640, 0, 0, 0, 255, 0, 63, 16, 480), 0, {}},
        {"beside every entry's rectangle", query(640, 0, 0, 0, 255, 64, 99, 0, 480), 0, {}},
        {"15-bit draw of the same words", query(640, 0, 2, 0, 63, 0, 63, 0, 480), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = match(c.q);
        EXPECT_EQ(r.rc, c.rc);
        std::vector<std::vector<int32_t>> got;
        for (const auto& m : r.matches) got.push_back(geometry(m));
        EXPECT_EQ(got, c.geometry);
        for (const auto& m : r.matches) {
            EXPECT_EQ(m.key.kind, 0);
            // Entry numbers in a match start at 1, hence the - 1 for the index.
            EXPECT_EQ(std::string(m.name), pack_->entries[m.entry - 1].path);
        }
    }
}

TEST_F(Match, PageKindFromWhatVramHoldsNow) {
    // Page (512, 256) plus the offset (8, 16) is VRAM (520, 272), since a 15-bit texel is one
    // word. No upload is tracked for it: a page entry is compared with the words in VRAM.
    name("texpage-C16-" + hex(hash(520, 272, 32, 8)) + "-256x256-8-16-32x8.png");
    open();
    Result r = match(query(512, 256, 2, 0, 255, 0, 255));
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(geometry(r.matches.at(0)), (std::vector<int32_t>{8, 16, 32, 8, 8, 16, 32, 8}));
    EXPECT_EQ(r.matches[0].key.kind, 1);
    // The game draws something else into the page: the hash no longer matches.
    upload(530, 275, 4, 4, 5);
    // The 4 x 4 upload lies inside the entry's 32 x 8 words, and upload() has told the open pack
    // about it, so an older hash may not be reused.
    EXPECT_EQ(match(query(512, 256, 2, 0, 255, 0, 255)).rc, 0);
}

TEST_F(Match, QueriesOutsideVram) {
    name("texpage-C16-" + hex(hash(0, 0, 4, 4)) + "-256x256-0-0-4x4.png");
    open();
    // A page is 64, 128 or 256 words wide at 4, 8 or 15 bits. Both 960 + 128 and 832 + 256 come to
    // 1088, beyond the 1,024 words of a row.
    struct Case {
        const char* name;
        HdTextureDrawQuery q;
    } cases[] = {
        {"8-bit page at x 960 ends past column 1023", query(960, 0, 1, 0, 3, 0, 3)},
        {"15-bit page at x 832", query(832, 0, 2, 0, 3, 0, 3)},
        {"page x not a multiple of 64", query(32, 0, 2, 0, 3, 0, 3)},
        {"page y 128", query(0, 128, 2, 0, 3, 0, 3)},
        {"mode 3", query(0, 0, 3, 0, 3, 0, 3)},
        {"first after last", query(0, 0, 2, 4, 3, 0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(match(c.q).rc, 0);
    }
    HdTextureDrawQuery short_vram = query(0, 0, 2, 0, 3, 0, 3);
    short_vram.vram_words = 1024 * 512 - 1;
    EXPECT_EQ(match(short_vram).rc, 0);
    // The control: the entry is found by a proper query, so the refusal just above is due to the
    // short buffer and not to the name.
    EXPECT_EQ(match(query(0, 0, 2, 0, 3, 0, 3)).rc, 1);
}

TEST_F(Match, SemiTransparentTwinsCollapse) {
    const std::string h = hex(hash(520, 272, 32, 8));
    name("texpage-C16-" + h + "-256x256-8-16-32x8.png");
    name("texpage-STC16-" + h + "-256x256-8-16-32x8.png");
    open();
    // Both files have the same hash and rectangle, so without the collapse each draw would get two
    // matches. The 7 shows that any non-zero flag, not just 1, asks for the semi-transparent twin.
    const HdTextureDrawQuery q = query(512, 256, 2, 0, 255, 0, 255);
    Result plain = match(q, 0), semi = match(q, 7);
    ASSERT_EQ(plain.rc, 1);
    ASSERT_EQ(semi.rc, 1);
    ASSERT_EQ(plain.matches.size(), 1u);
    ASSERT_EQ(semi.matches.size(), 1u);
    EXPECT_EQ(plain.matches[0].key.semitransparent, 0);
    EXPECT_EQ(semi.matches[0].key.semitransparent, 1);
}

TEST_F(Match, AtMostSixtyFourMatches) {
    for (int n : {64, 65}) {
        SCOPED_TRACE(n);
        // A fresh tree per round, so the 64 names of the first do not add to the second.
        TempTree tree;
        for (int i = 0; i < n; ++i) {
            // 64 rectangles of 4 texels fill the 256-texel row at the top; the 65th goes to (0,
            // 4).
            const uint32_t x = uint32_t(i % 64) * 4, y = uint32_t(i / 64) * 4;
            tree.file("pack/replacements/texpage-C16-" + hex(hash(x, y, 4, 4)) + "-256x256-" + std::to_string(x) + "-" +
                      std::to_string(y) + "-4x4.png");
        }
        Opened o(tree.str("pack"));
        ASSERT_EQ(o.rc, 1);
        std::vector<DuckTextureMatch> out(kDuckTextureMaxMatches);
        size_t count = 0;
        const HdTextureDrawQuery q = query(0, 0, 2, 0, 255, 0, 255);
        const int rc = duck_texture_pack_match_parts(o.pack, &q, 0, out.data(), out.size(), &count);
        if (n == 64) {
            EXPECT_EQ(rc, 1);
            ASSERT_EQ(count, 64u);
            for (size_t i = 1; i < count; ++i) EXPECT_LT(out[i - 1].entry, out[i].entry) << "equal areas rank by entry";
        } else {
            // One match too many fails the whole query; the list is not cut to 64.
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(o->note_count, 0u) << "too many matches is not a budget";
        }
    }
}

TEST_F(Match, OneAmbiguousCandidateSpoilsTheQuery) {
    // The two names differ in the case of the extension alone, so both claim the same texture. The
    // filesystem has to tell upper from lower case for this test.
    const std::string a = "texpage-C16-" + hex(hash(0, 0, 4, 4)) + "-256x256-0-0-4x4";
    name(a + ".png");
    name(a + ".PNG");
    name("texpage-C16-" + hex(hash(8, 0, 4, 4)) + "-256x256-8-0-4x4.png");
    open();
    // The entry at u = 8 matches without doubt, yet nothing is returned: match() checks that the
    // count is 0 for a result of 2. Starting at u = 8, the next draw leaves the ambiguous texels 0
    // to 3 out.
    EXPECT_EQ(match(query(0, 0, 2, 0, 255, 0, 255)).rc, 2);
    EXPECT_EQ(match(query(0, 0, 2, 8, 255, 0, 255)).rc, 1) << "a draw that misses it matches";
}

TEST_F(Match, CachedAnswersDoNoHashing) {
    upload(0, 500, 256, 1, 3);
    const uint64_t pal = hash(0, 500, 256, 1);
    name("texpage-P8-" + hex(hash(64, 0, 16, 32)) + "-" + hex(pal) + "-128x256-0-0-32x32-P0-255.png");
    open();
    const HdTextureDrawQuery q = query(64, 0, 1, 0, 100, 0, 100, 0, 500);
    // Zeroed right before each measured call, so hashing done by earlier steps is not counted.
    xxh3_spy::resets = 0;
    const Result first = match(q);
    ASSERT_EQ(first.rc, 1);
    EXPECT_GT(xxh3_spy::resets.load(), 0);
    xxh3_spy::resets = 0;
    const Result again = match(q);
    EXPECT_EQ(xxh3_spy::resets.load(), 0);
    ASSERT_EQ(again.rc, 1);
    EXPECT_EQ(geometry(again.matches[0]), geometry(first.matches[0]));
    // The plain entry also serves a semi-transparent draw when it has no twin of that kind.
    EXPECT_EQ(match(q, 1).rc, 1) << "the semi-transparent flag is part of the question";

    // The game uploads the same words again: tracked, so the answer is worked out anew, and the same.
    track(64, 0, 16, 32);
    xxh3_spy::resets = 0;
    const Result anew = match(q);
    // Tracking drops the stored answer even though the words are unchanged; the pack has to hash
    // again to find that out.
    EXPECT_GT(xxh3_spy::resets.load(), 0);
    ASSERT_EQ(anew.rc, 1);
    EXPECT_EQ(geometry(anew.matches[0]), geometry(first.matches[0]));
    // New words: a new hash, no match.
    upload(64, 0, 16, 32, 77);
    EXPECT_EQ(match(q).rc, 0);
}

TEST_F(Match, BudgetOverflowIsNotedOnce) {
    // 40 page rectangles of nearly a whole 15-bit page: more than 4 MiB to hash for one draw.
    for (int i = 0; i < 40; ++i) name("texpage-C16-0000000000000001-256x256-0-0-256x" + std::to_string(256 - i) + ".png");
    open();
    // Heights run from 256 down to 217, 9,460 rows of 512 bytes in all: 4,843,520 bytes against a
    // limit of 4,194,304. The heights differ so that no rectangle can reuse the hash of another.
    EXPECT_EQ(match(query(0, 0, 2, 0, 255, 0, 255)).rc, -1);
    EXPECT_EQ(notes_of(*pack_), std::vector<std::string>{"page candidate geometry/hash budget exceeded"});
    EXPECT_EQ(match(query(256, 0, 2, 0, 255, 0, 255)).rc, -1) << "another page: as many bytes again";
    EXPECT_EQ(match(query(0, 0, 2, 0, 255, 0, 255)).rc, -1);
    EXPECT_EQ(pack_->note_count, 1u);
    EXPECT_TRUE(pack_->budget_noted);
    // Row 250 is reached by the six entries of height 251 to 256, 1,521 rows or 778,752 bytes.
    EXPECT_EQ(match(query(0, 0, 2, 0, 3, 250, 255)).rc, 0) << "a draw that only reaches the tall ones is within budget";
}

// Rectangles already hashed cost nothing of the byte budget.
TEST_F(Match, CachedRectanglesCostNoBudget) {
    // 31 tall rectangles from the top (3.8 MB to hash), and 10 across the bottom (0.5 MB): all of them
    // together are more than one draw may hash.
    for (int i = 0; i < 31; ++i) name("texpage-C16-0000000000000001-256x256-0-0-256x" + std::to_string(256 - i) + ".png");
    // These start at rows 150 to 159 and all end at the bottom of the page. The first draw stops
    // at row 100 and so does not touch them.
    for (int k = 0; k < 10; ++k)
        name("texpage-C16-0000000000000001-256x256-0-" + std::to_string(150 + k) + "-256x" + std::to_string(106 - k) + ".png");
    open();
    EXPECT_EQ(match(query(0, 0, 2, 0, 100, 0, 100)).rc, 0);
    // Counted afresh, 3,825,152 + 519,680 = 4,344,832 bytes would exceed the 4 MiB, so a result of
    // 0 shows that the first sum was not charged again.
    EXPECT_EQ(match(query(0, 0, 2, 0, 255, 0, 255)).rc, 0) << "only the bottom ones are new";
    EXPECT_FALSE(pack_->budget_noted);
}

TEST_F(Match, HashCacheDropsTheOldestAtItsLimit) {
    // The hash in the names matches nothing here, but each rectangle still has to be hashed to
    // find that out, and that is what fills the cache.
    for (int x : {0, 8, 16}) name("texpage-C16-0000000000000001-256x256-" + std::to_string(x) + "-0-4x4.png");
    tree_.file("pack/config.yaml", "MaxHashCacheEntries: 2\n");
    open();
    // One draw per rectangle, left to right.
    for (uint8_t u : {0, 8, 16}) match(query(0, 0, 2, u, uint8_t(u + 3), 0, 3));
    ASSERT_EQ(pack_->rect_hashes.size(), 2u);
    EXPECT_EQ(pack_->rect_hashes.find(vram_.data(), {0, 0, 4, 4}), nullptr);
    // Fatal, because the next line dereferences the result.
    ASSERT_NE(pack_->rect_hashes.find(vram_.data(), {8, 0, 4, 4}), nullptr);
    EXPECT_EQ(pack_->rect_hashes.find(vram_.data(), {8, 0, 4, 4})->hash, hash(8, 0, 4, 4));
    EXPECT_NE(pack_->rect_hashes.find(vram_.data(), {16, 0, 4, 4}), nullptr);
    // The VRAM pointer is part of the key, so the same rectangle in another buffer is not found.
    EXPECT_EQ(pack_->rect_hashes.find(vram_.data() + 1, {16, 0, 4, 4}), nullptr) << "another VRAM";
    // Word (10, 2) lies inside the rectangle at x 8 to 11 and outside the one at 16 to 19, so
    // exactly one of the two goes.
    duck_texture_pack_invalidate(pack_.pack, 10, 2, 1, 1);
    EXPECT_EQ(pack_->rect_hashes.find(vram_.data(), {8, 0, 4, 4}), nullptr);
    EXPECT_EQ(pack_->rect_hashes.size(), 1u);
}

TEST_F(Match, CandidateBudget) {
    // 257 one-word rectangles whose hashes all match.
    for (int i = 0; i < 257; ++i) {
        const uint32_t x = uint32_t(i % 256), y = uint32_t(i / 256);
        name("texpage-C16-" + hex(hash(x, y, 1, 1)) + "-256x256-" + std::to_string(x) + "-" + std::to_string(y) + "-1x1.png");
    }
    open();
    // 257 words are a mere 514 bytes, so the byte budget is not what fails. Nor is it the limit of
    // 64 matches, which leaves no note, as the test of that limit shows.
    EXPECT_EQ(match(query(0, 0, 2, 0, 255, 0, 1)).rc, -1);
    EXPECT_TRUE(pack_->budget_noted);
    EXPECT_EQ(pack_->note_count, 1u);
}

// Every entry index looked at and every page rectangle counts, whether or not it becomes a candidate.
TEST_F(Match, IndexAndRectangleBudgets) {
    // pack_ stays closed in this test, so this call just fills VRAM; each round tells its own pack
    // about the upload.
    upload(0, 0, 64, 128, 41);
    const std::string upload_hash = hex(hash(0, 0, 64, 128));
    struct Case {
        const char* name;
        bool pages;
        int n;
        int rc;
    } cases[] = {
        {"4,096 entries of one upload", false, 4096, 0},
        {"4,097 entries of one upload", false, 4097, -1},
        {"4,096 page rectangles", true, 4096, 0},
        {"4,097 page rectangles", true, 4097, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        for (int i = 0; i < c.n; ++i) {
            // One-word rectangles in rows 32 and below; the draw samples rows 0 to 31.
            const std::string x = std::to_string(i % 64), y = std::to_string(32 + i / 64);
            tree.file("pack/replacements/" +
                      (c.pages ? "texpage-C16-0000000000000001-256x256-" + x + "-" + y + "-1x1.png"
                               : "texupload-C16-" + upload_hash + "-64x128-" + x + "-" + y + "-1x1.png"));
        }
        Opened o(tree.str("pack"));
        ASSERT_EQ(o.rc, 1);
        ASSERT_EQ(duck_texture_pack_track_upload(o.pack, 0, 0, 64, 128, vram_.data(), vram_.size()), 1);
        // The upload entries lie below the sampled rows, so they are looked at but do not become
        // candidates. The page rectangles are within reach of the draw and fail on their hash.
        // Hence 0, not 1, at exactly 4,096.
        const HdTextureDrawQuery q = query(0, 0, 2, 0, 63, 0, c.pages ? 255 : 31);
        DuckTextureMatch out[4];
        size_t count = 0;
        EXPECT_EQ(duck_texture_pack_match_parts(o.pack, &q, 0, out, 4, &count), c.rc);
        EXPECT_EQ(o->budget_noted, c.rc == -1);
    }
}

TEST_F(Match, PaletteRanges) {
    upload(960, 500, 64, 1, 21);  // an 8-bit CLUT cut at the right edge of VRAM
    upload(1008, 501, 16, 1, 22);
    const std::string page = hex(hash(0, 0, 8, 16));
    // From x = 960 there are 64 words to the edge of VRAM, so a full 256-colour palette is hashed
    // over those 64.
    name("texpage-P8-" + page + "-" + hex(hash(960, 500, 64, 1)) + "-128x256-0-0-16x16-P0-255.png");
    // The range gives the number of words, not their place: P2-9 is 8 colours, hashed from the
    // start of the CLUT at 960. The next name holds the hash taken from 962 and must not match.
    name("texpage-P8-" + page + "-" + hex(hash(960, 500, 8, 1)) + "-128x256-0-0-16x16-P2-9.png");
    name("texpage-P8-" + page + "-" + hex(hash(962, 500, 8, 1)) + "-128x256-0-0-16x16-P2-9.png");  // not from 962
    const std::string page4 = hex(hash(0, 0, 4, 16));
    // 1008 + 16 = 1024, so this CLUT ends exactly at the edge and is hashed whole.
    name("texpage-P4-" + page4 + "-" + hex(hash(1008, 501, 16, 1)) + "-64x256-0-0-16x16-P0-15.png");
    name("texpage-P4-" + page4 + "-" + hex(hash(1016, 501, 8, 1)) + "-64x256-0-0-16x16-P0-15.png");
    open();
    Result r = match(query(0, 0, 1, 0, 15, 0, 15, 960, 500));
    ASSERT_EQ(r.rc, 1);
    ASSERT_EQ(r.matches.size(), 2u);
    // A set, since the order of the two matches is not the point here.
    std::set<uint64_t> palettes;
    for (const auto& m : r.matches) palettes.insert(m.key.palette_hash);
    EXPECT_EQ(palettes, (std::set<uint64_t>{hash(960, 500, 64, 1), hash(960, 500, 8, 1)}));
    r = match(query(0, 0, 0, 0, 15, 0, 15, 1008, 501));
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(match(query(0, 0, 0, 0, 15, 0, 15, 1016, 501)).rc, 0) << "a CLUT x not a multiple of 16";
    // VRAM has rows 0 to 511, so a CLUT in row 512 does not exist.
    EXPECT_EQ(match(query(0, 0, 0, 0, 15, 0, 15, 1008, 512)).rc, 0);
}

TEST_F(Match, RankingAndSingleMatches) {
    upload(256, 0, 128, 128, 31);
    upload(256, 128, 64, 64, 32);
    upload(320, 128, 64, 64, 33);
    // Created in an order unlike the expected ranking, so creation order alone does not explain
    // the result.
    name("texupload-C16-" + hex(hash(256, 0, 128, 128)) + "-128x128-0-0-128x128.png");
    name("texupload-C16-" + hex(hash(320, 128, 64, 64)) + "-64x64-0-0-64x64.png");
    name("texupload-C16-" + hex(hash(256, 128, 64, 64)) + "-64x64-0-0-64x64.png");
    name("texpage-C16-" + hex(hash(256, 0, 64, 64)) + "-256x256-0-0-64x64.png");
    open();
    track(256, 0, 128, 128);
    track(256, 128, 64, 64);
    track(320, 128, 64, 64);
    const Result r = match(query(256, 0, 2, 0, 255, 0, 255));
    ASSERT_EQ(r.rc, 1);
    ASSERT_EQ(r.matches.size(), 4u);
    EXPECT_EQ(r.matches[0].key.kind, 1) << "a 64 x 64 page before a 128 x 128 upload";
    EXPECT_EQ(r.matches[1].tex_width, 128);
    // Two uploads of equal area: the lower entry number goes first.
    EXPECT_LT(r.matches[2].entry, r.matches[3].entry);
    EXPECT_EQ(r.matches[2].tex_width, 64);

    // A single match has to contain the entire draw. At u 0 to 10 both the page entry and the
    // large upload do, which gives 2. From u = 70 the page entry, ending at 63, is out and the
    // upload remains. Rows 120 to 130 cross the seam at 128, so no entry holds them all.
    struct Case {
        const char* name;
        HdTextureDrawQuery q;
        int rc;
        uint16_t width;  // of the match on 1
    } cases[] = {
        {"inside the page entry and the upload", query(256, 0, 2, 0, 10, 0, 10), 2, 0},
        {"inside the upload only", query(256, 0, 2, 70, 100, 0, 10), 1, 128},
        {"across two uploads", query(256, 0, 2, 60, 70, 120, 130), 0, 0},
        {"inside a lower upload", query(256, 0, 2, 70, 100, 130, 140), 1, 64},
        {"nothing there", query(256, 0, 2, 200, 210, 200, 210), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DuckTextureMatch m;
        EXPECT_EQ(duck_texture_pack_match(pack_.pack, &c.q, &m), c.rc);
        // For results 0 and 2 the width has to be 0, so a caller cannot mistake m for a usable
        // match.
        EXPECT_EQ(m.tex_width, c.width);
        // There is no semi-transparent entry here, so the flag may not change the outcome.
        EXPECT_EQ(duck_texture_pack_match_draw(pack_.pack, &c.q, 1, &m), c.rc);
    }
    DuckTextureMatch m;
    const HdTextureDrawQuery q = query(256, 0, 2, 0, 10, 0, 10);
    EXPECT_EQ(duck_texture_pack_match(pack_.pack, &q, nullptr), -1);
    EXPECT_EQ(duck_texture_pack_match(nullptr, &q, &m), -1);
    EXPECT_EQ(duck_texture_pack_match_draw(pack_.pack, nullptr, 0, &m), -1);
}

TEST_F(Match, ArgumentsAndCapacity) {
    name("texpage-C16-" + hex(hash(0, 0, 4, 4)) + "-256x256-0-0-4x4.png");
    name("texpage-C16-" + hex(hash(8, 0, 4, 4)) + "-256x256-8-0-4x4.png");
    open();
    const HdTextureDrawQuery q = query(0, 0, 2, 0, 255, 0, 255);
    DuckTextureMatch out[2];
    size_t count = 5;
    EXPECT_EQ(duck_texture_pack_match_parts(pack_.pack, &q, 0, out, 2, nullptr), -1);
    EXPECT_EQ(duck_texture_pack_match_parts(nullptr, &q, 0, out, 2, &count), -1);
    // The count is cleared even when another argument is refused, so the earlier 5 does not
    // survive.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(duck_texture_pack_match_parts(pack_.pack, nullptr, 0, out, 2, &count), -1);
    EXPECT_EQ(duck_texture_pack_match_parts(pack_.pack, &q, 0, nullptr, 2, &count), -1);
    // Too little room is a failure with a count of 0, not a shortened list.
    EXPECT_EQ(duck_texture_pack_match_parts(pack_.pack, &q, 0, out, 1, &count), -1) << "two found, room for one";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(duck_texture_pack_match_parts(pack_.pack, &q, 0, out, 1, &count), -1) << "the same from the cache";
    // The earlier failure for lack of room does not stick: the same question succeeds once there
    // is space for both.
    EXPECT_EQ(duck_texture_pack_match_parts(pack_.pack, &q, 0, out, 2, &count), 1);
    EXPECT_EQ(count, 2u);
    // The capacity is not part of the question, so all these calls share one cached answer, and
    // the refused ones add none.
    EXPECT_EQ(pack_->match_cache.size(), 1u);
}

TEST_F(Match, CacheKeepsTheNewest256) {
    name("texpage-C16-" + hex(hash(0, 0, 4, 4)) + "-256x256-0-0-4x4.png");
    open();
    // 300 different questions: u_last runs through 0 to 255 and v_last goes from 0 to 1 at i =
    // 256.
    for (int i = 0; i < 300; ++i) match(query(0, 0, 2, 0, uint8_t(i % 256), 0, uint8_t(i / 256)));
    ASSERT_EQ(pack_->match_cache.size(), 256u);
    // The oldest 44 are gone, so the front is i = 44 with u_last 44. The back is i = 299, which
    // has v_last 1.
    EXPECT_EQ(pack_->match_cache.front().query.u_last, 300 - 256);
    EXPECT_EQ(pack_->match_cache.back().query.v_last, 1);
}

}  // namespace
