// VRAM source tracking of a replacements-folder pack: snapshots, splits, wrapped writes, merging,
// eviction, copies, reset and handing tracking to a reloaded pack.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <random>

#include "duck_fixture.h"

namespace {

using duck_fixture::Opened;
using hd_fixture::TempTree;
using duck_pack::Rect;

// Words are stored row by row, so the word at (x, y) has index y * 1024 + x. Tests pass this array
// to the pack and may change it afterwards, which is how they tell a kept snapshot from live VRAM.
struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512);
    // What an upload leaves in VRAM: a pattern that differs per word and per seed.
    void write(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
        // There is no wrapping here: the caller must keep x + w <= 1024 and y + h <= 512, or the
        // writes spill into the next row or past the vector. The arithmetic wraps at 32 bits and
        // is then cut to 16. With seed 1 the first word is 40503, its right neighbour 40510 and
        // the word below it 41534.
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) words[(y + r) * 1024 + x + c] = uint16_t(seed * 40503u + r * 1031u + c * 7u);
    }
    // Computes the expected hash without the pack's code: the rectangle's words row by row, low
    // byte first, as one run of 2 * w * h bytes. A word 0x1234 contributes 0x34 and then 0x12,
    // whatever the host's byte order.
    uint64_t reference_hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        std::vector<uint8_t> bytes;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                const uint16_t v = words[(y + r) * 1024 + x + c];
                bytes.push_back(uint8_t(v));
                bytes.push_back(uint8_t(v >> 8));
            }
        return XXH3_64bits(bytes.data(), bytes.size());
    }
};

class Tracking : public testing::Test {
protected:
    // The replacements folder has to exist before the pack is opened. A failed ASSERT in this
    // helper ends the helper alone; the calling test records the failure and carries on.
    void open(const std::string& yaml = "") {
        tree_.dir("pack/replacements");
        if (!yaml.empty()) tree_.file("pack/config.yaml", yaml);
        pack_.open(tree_.str("pack"));
        ASSERT_EQ(pack_.rc, 1) << pack_.error;
    }
    // VRAM is filled before the pack is told, because the pack snapshots the words during the
    // call. The rectangle must lie inside VRAM; tests of wrapping uploads call the pack directly
    // instead.
    int upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
        vram_.write(x, y, w, h, seed);
        return duck_texture_pack_track_upload(pack_.pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h),
                                              vram_.words.data(), vram_.words.size());
    }
    // Flattens each upload to {x, y, w, h, splits} in list order, so a comparison checks the order
    // of the uploads as well as their rectangles.
    std::vector<std::vector<uint32_t>> upload_rects() const {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& u : pack_->uploads) out.push_back({u.rect.x, u.rect.y, u.rect.w, u.rect.h, u.splits});
        return out;
    }
    // Plants a cached match directly, without a draw. The two 0, 255 pairs make the query span the
    // whole texture page, so a write to any word of the page concerns it.
    void add_match_cache(uint16_t page_x, uint16_t page_y, uint8_t mode, uint16_t clut_x, uint16_t clut_y) {
        duck_pack::MatchCache m;
        m.query = {page_x, page_y, mode, 0, 255, 0, 255, clut_x, clut_y, vram_.words.data(), vram_.words.size()};
        pack_->match_cache.push_back(m);
    }

    // Members are destroyed in reverse order, so tree_ comes first in order to outlive the pack
    // opened from it.
    TempTree tree_;
    Opened pack_;
    Vram vram_;
};

using Rects = std::vector<std::vector<uint32_t>>;

TEST_F(Tracking, WholeVramUploadIsOneSnapshot) {
    open();
    ASSERT_EQ(upload(0, 0, 1024, 512, 3), 1);
    ASSERT_EQ(pack_->sources.size(), 1u);
    // The total is in bytes, not words: 1024 * 512 words of two bytes.
    EXPECT_EQ(pack_->source_bytes, 1048576u);
    const duck_pack::Source& s = *pack_->sources.front();
    EXPECT_EQ(s.hash, vram_.reference_hash(0, 0, 1024, 512));
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.owner, pack_.pack);
    // The snapshot stays what was uploaded, whatever VRAM holds later.
    vram_.write(0, 0, 16, 16, 99);
    // Hashing the stored pixels again must give the hash taken at upload time. It would not if the
    // source read live VRAM, since 16 x 16 words have just changed there.
    EXPECT_EQ(duck_texture_hash_words_le(s.pixels.data(), s.pixels.size()), s.hash);
    EXPECT_EQ(upload_rects(), (Rects{{0, 0, 1024, 512, 0}}));
}

TEST_F(Tracking, UploadsThatAreNotTracked) {
    open();
    ASSERT_EQ(upload(0, 0, 16, 16, 1), 1);
    // 1016 + 8 = 1024, so this upload touches the right edge without crossing it. The next one
    // does the same at the bottom with 504 + 8 = 512. Both are still tracked.
    ASSERT_EQ(upload(1016, 100, 8, 8, 2), 1);
    ASSERT_EQ(upload(0, 504, 8, 8, 4), 1);
    const uint64_t revision = duck_texture_pack_revision(pack_.pack);
    // Crossing the right edge: not tracked, but its wrapped part at column 0 drops the first upload.
    EXPECT_EQ(duck_texture_pack_track_upload(pack_.pack, 1020, 8, 8, 4, vram_.words.data(), vram_.words.size()), 0);
    // 1020 + 8 = 1028, so four columns land at 0..3 in rows 8..11, inside the first upload. With
    // no splits configured that upload goes as a whole. The one at (1016, 100) shares columns with
    // the write but no rows.
    EXPECT_EQ(upload_rects(), (Rects{{1016, 100, 8, 8, 0}, {0, 504, 8, 8, 0}}));
    // Crossing the bottom edge wraps to row 0 as well; short VRAM is refused after invalidating.
    EXPECT_EQ(duck_texture_pack_track_upload(pack_.pack, 1016, 96, 8, 8, vram_.words.data(), 1024 * 512 - 1), 0);
    // Rows 510, 511, 0 and 1 are written, which hits the upload at rows 504..511. The call before
    // it covered rows 96..103 and so took the upload that starts at row 100.
    EXPECT_EQ(duck_texture_pack_track_upload(pack_.pack, 0, 510, 4, 4, vram_.words.data(), vram_.words.size()), 0);
    EXPECT_TRUE(pack_->uploads.empty());
    EXPECT_TRUE(pack_->sources.empty()) << "sources nothing refers to are retired";
    EXPECT_EQ(pack_->source_bytes, 0u);
    // Each of the three refused uploads still counted as a write and moved the revision by one.
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 3);
    // w = 0 changes nothing, not even the revision.
    EXPECT_EQ(duck_texture_pack_track_upload(pack_.pack, 5, 5, 0, 5, vram_.words.data(), vram_.words.size()), 0);
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 3);
    EXPECT_EQ(duck_texture_pack_track_upload(nullptr, 0, 0, 1, 1, vram_.words.data(), vram_.words.size()), 0);
}

// Each case starts from the upload (64, 64, 100, 50), which covers columns 64..163 and rows
// 64..113, and applies one write to it.
TEST_F(Tracking, SplitLimits) {
    struct Case {
        const char* name;
        const char* yaml;
        std::vector<uint32_t> write;  // x, y, w, h
        // The remaining pieces in list order: above, below, left, right. The fifth number is the
        // split count, 0 for an untouched upload and one more than its parent's for a piece.
        Rects after;
    } cases[] = {
        {"splits 0 drops a touched upload", "", {70, 70, 1, 1}, {}},
        {"touching edges do not overlap", "", {164, 64, 4, 4}, {{64, 64, 100, 50, 0}}},
        {"splits 1 leaves four pieces", "MaxVRAMWriteSplits: 1\n", {80, 70, 10, 5},
         {{64, 64, 100, 6, 1}, {64, 75, 100, 39, 1}, {64, 70, 16, 5, 1}, {90, 70, 74, 5, 1}}},
        {"a write over the left edge leaves three", "MaxVRAMWriteSplits: 1\n", {60, 70, 10, 5},
         {{64, 64, 100, 6, 1}, {64, 75, 100, 39, 1}, {70, 70, 94, 5, 1}}},
        {"covering drops whatever the limit", "MaxVRAMWriteSplits: 65535\n", {64, 64, 100, 50}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // The split limit comes from the config, so each case needs a pack of its own. An empty
        // config file leaves the default limit of 0.
        tree.file("pack/config.yaml", c.yaml);
        Opened o(tree.str("pack"));
        ASSERT_EQ(o.rc, 1);
        vram_.write(64, 64, 100, 50, 1);
        ASSERT_EQ(duck_texture_pack_track_upload(o.pack, 64, 64, 100, 50, vram_.words.data(), vram_.words.size()), 1);
        // For the write (80, 70, 10, 5) the piece above has 70 - 64 = 6 rows and the one below
        // starts at 75 with 114 - 75 = 39. In the written rows 80 - 64 = 16 columns stay on the
        // left and 164 - 90 = 74 on the right. A write starting at column 60 leaves no left piece.
        duck_texture_pack_invalidate(o.pack, uint16_t(c.write[0]), uint16_t(c.write[1]), uint16_t(c.write[2]),
                                     uint16_t(c.write[3]));
        Rects got;
        for (const auto& u : o->uploads) {
            got.push_back({u.rect.x, u.rect.y, u.rect.w, u.rect.h, u.splits});
            // Splitting narrows the rectangles but must not copy pixels. Separate sources would
            // count the same bytes several times.
            EXPECT_EQ(u.source, o->uploads.front().source) << "the pieces keep the one snapshot";
        }
        EXPECT_EQ(got, c.after);
        // The source lives as long as one piece refers to it and goes with the last.
        EXPECT_EQ(o->sources.size(), c.after.empty() ? 0u : 1u);
    }
}

// The limit applies to each piece's own count, not to the number of pieces. The bottom piece (64,
// 75, 100, 39) already has one split, so a single word written at (100, 100) drops it whole, while
// the three pieces not touched stay in order.
TEST_F(Tracking, SecondWriteDropsAPieceAtTheLimit) {
    open("MaxVRAMWriteSplits: 1\n");
    ASSERT_EQ(upload(64, 64, 100, 50, 1), 1);
    duck_texture_pack_invalidate(pack_.pack, 80, 70, 10, 5);
    ASSERT_EQ(pack_->uploads.size(), 4u);
    duck_texture_pack_invalidate(pack_.pack, 100, 100, 1, 1);  // inside the bottom piece
    EXPECT_EQ(upload_rects(), (Rects{{64, 64, 100, 6, 1}, {64, 70, 16, 5, 1}, {90, 70, 74, 5, 1}}));
}

TEST_F(Tracking, WrappedWriteAppliesToFourPieces) {
    open();
    // Uploads exactly where the four pieces of (1020, 510, 8, 4) land, and neighbours just outside.
    const std::vector<std::vector<uint32_t>> inside = {{1020, 510, 4, 2}, {0, 510, 4, 2}, {1020, 0, 4, 2}, {0, 0, 4, 2}};
    // Each neighbour shares a border with one piece: two lie beside the pieces in rows 510..511,
    // two just below the pieces in rows 0..1. A piece one word too wide or too tall would drop one
    // of them.
    const std::vector<std::vector<uint32_t>> outside = {{1016, 510, 4, 2}, {4, 510, 4, 2}, {1020, 2, 4, 2}, {0, 2, 4, 2}};
    uint32_t seed = 1;
    for (const auto& r : inside) ASSERT_EQ(upload(r[0], r[1], r[2], r[3], seed++), 1);
    for (const auto& r : outside) ASSERT_EQ(upload(r[0], r[1], r[2], r[3], seed++), 1);
    const uint64_t revision = duck_texture_pack_revision(pack_.pack);
    duck_texture_pack_invalidate(pack_.pack, 1020, 510, 8, 4);
    // The four pieces together are one write and advance the revision once.
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 1);
    Rects expected;
    // The survivors keep the order in which they were uploaded, so the expected list follows the
    // same loop.
    for (const auto& r : outside) expected.push_back({r[0], r[1], r[2], r[3], 0});
    EXPECT_EQ(upload_rects(), expected);
    // Coordinates wrap before splitting: (2044, 1022) is the same write.
    for (size_t i = 0; i < inside.size(); ++i) ASSERT_EQ(upload(inside[i][0], inside[i][1], inside[i][2], inside[i][3], 9), 1);
    // 2044 - 1024 = 1020 and 1022 - 512 = 510, so the uploads just put back are dropped again and
    // the neighbours stay.
    duck_texture_pack_invalidate(pack_.pack, 2044, 1022, 8, 4);
    EXPECT_EQ(upload_rects(), expected);
}

TEST_F(Tracking, OversizedWriteResets) {
    open();
    ASSERT_EQ(upload(0, 0, 8, 8, 1), 1);
    add_match_cache(512, 0, 2, 0, 0);
    // 1024 x 512 is the largest size treated as a normal write. It covers all of VRAM, so both the
    // upload and the cached match overlap it.
    duck_texture_pack_invalidate(pack_.pack, 0, 0, 1024, 512);  // fits: an ordinary write
    EXPECT_TRUE(pack_->uploads.empty() && pack_->match_cache.empty());
    ASSERT_EQ(upload(600, 0, 8, 8, 1), 1);
    add_match_cache(0, 256, 2, 0, 0);
    const uint64_t revision = duck_texture_pack_revision(pack_.pack);
    // One column more than VRAM has. The upload at (600, 0) is not in row 300, so it disappears
    // because the whole tracking state is cleared, not because the write overlaps it.
    duck_texture_pack_invalidate(pack_.pack, 900, 300, 1025, 1);
    EXPECT_TRUE(pack_->uploads.empty());
    EXPECT_TRUE(pack_->sources.empty());
    EXPECT_TRUE(pack_->match_cache.empty());
    EXPECT_EQ(pack_->source_bytes, 0u);
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 1);
    // 513 rows are one too many as well. Nothing is tracked any more, yet the revision still
    // advances.
    duck_texture_pack_invalidate(pack_.pack, 0, 0, 1, 513);
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 2);
}

// The writes aim at the last word of a page or palette, or stop just beside one, so an error of
// one in a computed extent shows up as a wrong count.
TEST_F(Tracking, InvalidationPrunesCachedMatchesByPageAndClut) {
    open();
    add_match_cache(0, 0, 0, 512, 480);    // 4-bit page 0..63, CLUT 512..527 row 480
    add_match_cache(64, 0, 1, 1008, 481);  // 8-bit page 64..191, CLUT 1008..1023 (cut at 1024) row 481
    add_match_cache(768, 0, 2, 0, 481);    // 15-bit page: its CLUT position means nothing
    duck_pack::RectHash h;
    // Covers columns and rows 300..309, outside the three cached pages and their CLUT rows, so
    // pruning of hashes can be checked apart from pruning of matches.
    h.rect = {300, 300, 10, 10};
    pack_->rect_hashes.add(h, 0);
    duck_texture_pack_invalidate(pack_.pack, 527, 480, 1, 1);  // last CLUT word of the first
    ASSERT_EQ(pack_->match_cache.size(), 2u);
    EXPECT_EQ(pack_->match_cache.front().query.page_x, 64);
    // Columns 0..1006 end short of the 8-bit CLUT at 1008. The 15-bit entry names (0, 481), which
    // is written, but it must survive because direct colour uses no CLUT.
    duck_texture_pack_invalidate(pack_.pack, 0, 481, 1007, 1);  // beside the 8-bit CLUT, over the 15-bit one's
    EXPECT_EQ(pack_->match_cache.size(), 2u);
    // An 8-bit page is 128 words wide, so its last column is 64 + 127 = 191. The 15-bit page
    // starts at 768 and is not affected.
    duck_texture_pack_invalidate(pack_.pack, 191, 255, 1, 1);  // last word of the 8-bit page
    ASSERT_EQ(pack_->match_cache.size(), 1u);
    EXPECT_EQ(pack_->rect_hashes.size(), 1u);
    // The write begins on the last word of the hashed rectangle, so an overlap of one word is
    // enough to drop the hash. Row 309 lies below the remaining page, which ends at row 255.
    duck_texture_pack_invalidate(pack_.pack, 309, 309, 50, 50);
    EXPECT_TRUE(pack_->rect_hashes.empty());
    EXPECT_EQ(pack_->match_cache.size(), 1u);
    duck_texture_pack_invalidate(pack_.pack, 1023, 255, 1, 1);  // last word of the 15-bit page
    EXPECT_TRUE(pack_->match_cache.empty());
}

// Adjoining uploads become one upload with one source, as long as no draw has sampled the earlier
// one.
TEST_F(Tracking, CoalescingMergesRowsUntilADrawUsesThem) {
    open("MaxVRAMWriteCoalesceHeight: 16\nMaxVRAMWriteCoalesceWidth: 8\n");
    ASSERT_EQ(upload(0, 0, 64, 8, 1), 1);
    ASSERT_EQ(upload(0, 8, 64, 8, 2), 1);
    EXPECT_EQ(upload_rects(), (Rects{{0, 0, 64, 16, 0}}));
    ASSERT_EQ(pack_->sources.size(), 1u);
    // The merged source hashes as if the whole 64 x 16 rectangle had been uploaded at once, and
    // the sources of the two halves are gone.
    EXPECT_EQ(pack_->sources.front()->hash, vram_.reference_hash(0, 0, 64, 16));
    EXPECT_EQ(pack_->source_bytes, 64u * 16 * 2);
    // Too tall to join, then side by side within the width limit.
    ASSERT_EQ(upload(0, 16, 64, 17, 3), 1);
    EXPECT_EQ(pack_->uploads.size(), 2u);
    ASSERT_EQ(upload(200, 0, 4, 4, 4), 1);
    // 4 + 8 = 12 columns is more than the limit of 8 and still merges: the limit is on the width
    // of the arriving upload, not of the result. The next one is 9 wide and stays apart.
    ASSERT_EQ(upload(204, 0, 8, 4, 5), 1);
    ASSERT_EQ(upload(212, 0, 9, 4, 6), 1);  // wider than 8
    EXPECT_EQ(upload_rects(), (Rects{{0, 0, 64, 16, 0}, {0, 16, 64, 17, 0}, {200, 0, 12, 4, 0}, {212, 0, 9, 4, 0}}));

    // A draw that samples the last upload marks its source used: the next one stays apart.
    ASSERT_EQ(upload(300, 0, 64, 8, 7), 1);
    // A 15-bit page at column 256 sampled at 44..50 reads columns 300..306 in rows 0..3, which
    // lies inside the upload just made.
    HdTextureDrawQuery q{256, 0, 2, 44, 50, 0, 3, 0, 0, vram_.words.data(), vram_.words.size()};
    size_t count = 9;
    // The pack holds no replacements, so nothing matches and the result is 0. The call is made for
    // its side effect, the used mark on the sampled source.
    EXPECT_EQ(duck_texture_pack_match_parts(pack_.pack, &q, 0, nullptr, 0, &count), 0);
    EXPECT_TRUE(pack_->uploads.back().source->used);
    ASSERT_EQ(upload(300, 8, 64, 8, 8), 1);
    // The new rows lie directly under the previous upload and would merge as the first pair did.
    // Keeping them apart preserves the snapshot the draw has already used.
    EXPECT_EQ(pack_->uploads.size(), 6u);
    EXPECT_EQ(pack_->sources.size(), 6u);
}

TEST_F(Tracking, OldestSourceIsEvicted) {
    open();
    // One-word uploads fill rows 0..7 (8 * 1024 = 8192) without overlapping, so none is lost to
    // invalidation and the table is exactly full.
    for (uint32_t i = 0; i < 8192; ++i) ASSERT_EQ(upload(i % 1024, i / 1024, 1, 1, i), 1);
    const duck_pack::Source* oldest = pack_->sources.front().get();
    // Row 100 is free, so only the limit on the number of sources can push something out.
    ASSERT_EQ(upload(0, 100, 1, 1, 77), 1);
    EXPECT_EQ(pack_->sources.size(), 8192u);
    EXPECT_EQ(pack_->uploads.size(), 8192u);
    EXPECT_NE(pack_->sources.front().get(), oldest);
    EXPECT_EQ(pack_->uploads.front().rect.x, 1u) << "the oldest upload went with its source";
    EXPECT_EQ(pack_->source_bytes, 8192u * 2);
}

TEST_F(Tracking, ByteBudget) {
    open("MaxHashCacheVRAMUsageMB: 1\n");
    // Each half takes 1024 * 256 * 2 = 524,288 bytes. Two of them fill the 1 MiB budget exactly,
    // which is still allowed.
    ASSERT_EQ(upload(0, 0, 1024, 256, 1), 1);
    ASSERT_EQ(upload(0, 256, 1024, 256, 2), 1);  // 1 MiB in all
    EXPECT_EQ(pack_->source_bytes, 1048576u);
    // The overwritten half has to be retired before the budget is checked. Counted with it, the
    // two new bytes would give 1,048,578 and be refused; without it the total is 524,290.
    ASSERT_EQ(upload(0, 0, 1, 1, 3), 1);  // the first half, written over, is retired
    EXPECT_EQ(pack_->source_bytes, 1024u * 256 * 2 + 2);
    EXPECT_TRUE(pack_->last_error.empty());

    TempTree tree;
    tree.file("pack/config.yaml", "MaxHashCacheVRAMUsageMB: 0\n");
    // With a budget of zero even a snapshot of two bytes is refused, and the reason is left in
    // last_error.
    Opened none(tree.str("pack"));
    ASSERT_EQ(none.rc, 1);
    EXPECT_EQ(duck_texture_pack_track_upload(none.pack, 0, 0, 1, 1, vram_.words.data(), vram_.words.size()), 0);
    EXPECT_EQ(none->last_error, "upload snapshot exceeds bounded authoring budget");
}

TEST_F(Tracking, CopyWithoutConversionOnlyInvalidates) {
    open();
    ASSERT_EQ(upload(0, 0, 16, 16, 1), 1);
    ASSERT_EQ(upload(100, 0, 16, 16, 2), 1);
    add_match_cache(512, 256, 2, 0, 0);
    const uint64_t revision = duck_texture_pack_revision(pack_.pack);
    const uint16_t* v = vram_.words.data();
    // Copies 16 x 4 words from (0, 0) to (100, 8), inside the second upload. By default the
    // destination counts as an ordinary write.
    EXPECT_EQ(duck_texture_pack_begin_copy(pack_.pack, 0, 0, 100, 8, 16, 4, v, vram_.words.size()), 1);
    EXPECT_EQ(upload_rects(), (Rects{{0, 0, 16, 16, 0}})) << "the source is not followed, the destination is dropped";
    // The cached page at (512, 256) is not touched by the copy, so beginning it leaves the entry
    // alone. Ending the copy empties the match cache whatever the position.
    EXPECT_EQ(pack_->match_cache.size(), 1u);
    EXPECT_EQ(duck_texture_pack_end_copy(pack_.pack, v, vram_.words.size()), 1);
    EXPECT_TRUE(pack_->match_cache.empty());
    // Begin and end each advance the revision. A second end finds no pending copy, returns 0 and
    // leaves the revision as it is.
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 2);
    EXPECT_EQ(duck_texture_pack_end_copy(pack_.pack, v, vram_.words.size()), 0);
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 2);

    // A source rectangle over the edge: refused, the destination still invalidated.
    EXPECT_EQ(duck_texture_pack_begin_copy(pack_.pack, 1020, 0, 0, 0, 8, 4, v, vram_.words.size()), 0);
    EXPECT_TRUE(pack_->uploads.empty());
    // A refused begin leaves no copy pending, so there is nothing to end.
    EXPECT_EQ(duck_texture_pack_end_copy(pack_.pack, v, vram_.words.size()), 0);
    EXPECT_EQ(duck_texture_pack_begin_copy(pack_.pack, 0, 0, 0, 0, 8, 4, v, 100), 0);
    EXPECT_EQ(duck_texture_pack_begin_copy(nullptr, 0, 0, 0, 0, 8, 4, v, vram_.words.size()), 0);
}

TEST_F(Tracking, CopyWithConversionCapturesTheDestinationAgain) {
    open("ConvertCopiesToWrites: true\nMaxVRAMWriteSplits: 2\n");
    ASSERT_EQ(upload(0, 0, 64, 64, 1), 1);
    ASSERT_EQ(upload(200, 0, 8, 8, 2), 1);
    duck_texture_pack_invalidate(pack_.pack, 0, 0, 64, 8);  // the first keeps (0, 8, 64, 56), splits 1
    // The hash is taken by value now because the source object may be gone once the copy has
    // begun.
    const uint64_t before = pack_->uploads.front().source->hash;
    const uint16_t* v = vram_.words.data();
    ASSERT_EQ(duck_texture_pack_begin_copy(pack_.pack, 200, 0, 10, 20, 8, 8, v, vram_.words.size()), 1);
    // The destination, rows 20..27, lies inside the piece (0, 8, 64, 56). The piece has one split
    // of the two allowed, yet it is taken out whole instead of being split, to be captured again
    // when the copy ends.
    EXPECT_EQ(upload_rects(), (Rects{{200, 0, 8, 8, 0}}));
    // The copy runs: the destination words change.
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c) vram_.words[(20 + r) * 1024 + 10 + c] = vram_.words[r * 1024 + 200 + c];
    // The end call must follow the change in VRAM, because the new snapshot is read from the words
    // passed here.
    ASSERT_EQ(duck_texture_pack_end_copy(pack_.pack, v, vram_.words.size()), 1);
    // The recaptured upload returns at the end of the list with its old rectangle and split count,
    // although its new source spans the full 64 x 64.
    EXPECT_EQ(upload_rects(), (Rects{{200, 0, 8, 8, 0}, {0, 8, 64, 56, 1}}));
    const duck_pack::Source& again = *pack_->uploads.back().source;
    EXPECT_EQ(std::vector<uint32_t>({again.rect.x, again.rect.y, again.rect.w, again.rect.h}),
              std::vector<uint32_t>({0, 0, 64, 64}))
        << "the whole earlier source";
    EXPECT_EQ(again.hash, vram_.reference_hash(0, 0, 64, 64));
    EXPECT_NE(again.hash, before);
}

TEST_F(Tracking, ResetForgetsEverything) {
    open();
    ASSERT_EQ(upload(0, 0, 16, 16, 1), 1);
    add_match_cache(0, 0, 2, 0, 0);
    pack_->rect_hashes.add({}, 0);
    const uint16_t* v = vram_.words.data();
    // The destination at (500, 0) overlaps nothing tracked. The call only leaves a copy pending
    // for the reset to forget.
    ASSERT_EQ(duck_texture_pack_begin_copy(pack_.pack, 0, 0, 500, 0, 4, 4, v, vram_.words.size()), 1);
    const uint64_t revision = duck_texture_pack_revision(pack_.pack);
    duck_texture_pack_reset_tracking(pack_.pack);
    EXPECT_TRUE(pack_->uploads.empty() && pack_->sources.empty() && pack_->match_cache.empty() &&
                pack_->rect_hashes.empty());
    EXPECT_EQ(pack_->source_bytes, 0u);
    EXPECT_EQ(duck_texture_pack_revision(pack_.pack), revision + 1);
    EXPECT_EQ(duck_texture_pack_end_copy(pack_.pack, v, vram_.words.size()), 0) << "the pending copy is forgotten";
    duck_texture_pack_reset_tracking(nullptr);
}

TEST_F(Tracking, CopyTrackingToAReloadedPack) {
    open();
    ASSERT_EQ(upload(0, 0, 16, 16, 1), 1);
    ASSERT_EQ(upload(100, 0, 16, 16, 2), 1);
    duck_pack::Observation seen;
    seen.mode = 2;
    pack_->uploads.front().source->observations.push_back(seen);
    // The observation was inserted by hand, so the pack's count has to be brought in line by hand
    // too.
    pack_->observation_count = 1;
    // An upload and a page source on one snapshot: cloned once.
    const duck_pack::SourceRef page = pack_->uploads.back().source;
    pack_->page_sources.push_back({page, 2, 0, 0});

    // One target is opened from the same folder as the original, the other from a different one.
    // The comparisons below turn on that difference.
    Opened same(tree_.str("pack"));
    TempTree other_tree;
    other_tree.dir("pack");
    Opened other(other_tree.str("pack"));
    ASSERT_TRUE(same.pack && other.pack);
    const uint64_t revision = duck_texture_pack_revision(same.pack);
    ASSERT_EQ(duck_texture_pack_copy_tracking(same.pack, pack_.pack), 1);
    EXPECT_EQ(duck_texture_pack_revision(same.pack), revision + 1);
    ASSERT_EQ(same->uploads.size(), 2u);
    ASSERT_EQ(same->sources.size(), 2u);
    // References that shared a snapshot before the copy must share its clone. Cloning once per
    // reference would give three sources and too many bytes.
    EXPECT_EQ(same->page_sources.at(0).source, same->uploads[1].source);
    EXPECT_NE(same->uploads[0].source, pack_->uploads[0].source) << "clones, not shared";
    EXPECT_EQ(same->uploads[0].source->owner, same.pack);
    EXPECT_EQ(same->uploads[0].source->hash, pack_->uploads[0].source->hash);
    EXPECT_FALSE(same->uploads[0].source->dirty);
    EXPECT_EQ(same->dump_history, pack_->dump_history) << "the same root shares what was dumped";
    EXPECT_EQ(same->source_bytes, pack_->source_bytes);
    EXPECT_EQ(same->observation_count, 1u);

    ASSERT_EQ(duck_texture_pack_copy_tracking(other.pack, pack_.pack), 1);
    EXPECT_TRUE(other->uploads[0].source->dirty) << "observations are dumped again into the other pack";
    // The second source has no observations, so nothing has to be dumped for it and it stays clean
    // even in a different folder.
    EXPECT_FALSE(other->uploads[1].source->dirty);
    EXPECT_NE(other->dump_history, pack_->dump_history);

    // Copying a pack onto itself succeeds; a null on either side returns 0.
    EXPECT_EQ(duck_texture_pack_copy_tracking(pack_.pack, pack_.pack), 1);
    EXPECT_EQ(duck_texture_pack_copy_tracking(nullptr, pack_.pack), 0);
    EXPECT_EQ(duck_texture_pack_copy_tracking(pack_.pack, nullptr), 0);

    // Too many bytes for the destination's budget: refused, the destination unchanged.
    TempTree small_tree;
    small_tree.file("pack/config.yaml", "MaxHashCacheVRAMUsageMB: 0\n");
    Opened small(small_tree.str("pack"));
    ASSERT_TRUE(small.pack);
    const uint64_t small_revision = duck_texture_pack_revision(small.pack);
    // The two snapshots need 2 * 16 * 16 * 2 = 1,024 bytes against a budget of zero. The unchanged
    // revision shows that the check comes before any change to the destination.
    EXPECT_EQ(duck_texture_pack_copy_tracking(small.pack, pack_.pack), 0);
    EXPECT_TRUE(small->uploads.empty());
    EXPECT_EQ(duck_texture_pack_revision(small.pack), small_revision);
}

// Random writes, copies and uploads keep the invariants: every upload inside its source, every source
// referenced, the byte count the sum of the snapshots.
TEST_F(Tracking, InvariantsUnderRandomTraffic) {
    // Splitting, merging, copy conversion and a tight budget are all enabled together, so the run
    // also covers their combinations.
    open("MaxVRAMWriteSplits: 3\nMaxVRAMWriteCoalesceHeight: 4\nConvertCopiesToWrites: on\nMaxHashCacheVRAMUsageMB: 1\n");
    std::mt19937 rng(5);
    const uint16_t* v = vram_.words.data();
    for (int step = 0; step < 3000; ++step) {
        // Starts go up to column 1099 and row 599, past both edges, so wrapped writes and refused
        // uploads occur as well.
        const uint32_t x = rng() % 1100, y = rng() % 600, w = 1 + rng() % 300, h = 1 + rng() % 200;
        switch (rng() % 4) {
            case 0:
            case 1:
                // The fixture's upload writes into the array without wrapping, so it may be used
                // only for rectangles that fit. The others go straight to the pack with VRAM
                // unchanged.
                if (x + w <= 1024 && y + h <= 512) upload(x, y, w, h, step);
                else duck_texture_pack_track_upload(pack_.pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), v, vram_.words.size());
                break;
            case 2:
                // The remainder can be 0, so empty writes are part of the mix. The small size also
                // leaves uploads with something to split.
                duck_texture_pack_invalidate(pack_.pack, uint16_t(x), uint16_t(y), uint16_t(w % 40), uint16_t(h % 40));
                break;
            case 3:
                // A copy is ended only if it was begun successfully. VRAM stays as it is in
                // between, so this exercises the bookkeeping and not the content.
                if (duck_texture_pack_begin_copy(pack_.pack, uint16_t(rng() % 1024), uint16_t(rng() % 512), uint16_t(x),
                                                 uint16_t(y), uint16_t(w % 64), uint16_t(h % 64), v, vram_.words.size()))
                    duck_texture_pack_end_copy(pack_.pack, v, vram_.words.size());
                break;
        }
        // The running total is checked against a fresh sum after each step, so a missed addition
        // or subtraction shows up at the step that caused it.
        uint64_t bytes = 0;
        for (const auto& s : pack_->sources) bytes += s->pixels.size() * 2;
        ASSERT_EQ(bytes, pack_->source_bytes);
        ASSERT_LE(bytes, pack_->max_source_bytes);
        for (const auto& u : pack_->uploads) {
            ASSERT_TRUE(duck_pack::contains(u.source->rect, u.rect)) << step;
            // Splitting must not leave pieces without width or height, such as the part above a
            // write that starts on the upload's first row.
            ASSERT_TRUE(u.rect.w && u.rect.h);
            ASSERT_NE(std::find(pack_->sources.begin(), pack_->sources.end(), u.source), pack_->sources.end());
        }
    }
}

}  // namespace
