// Upload tracking of a first-layout pack and its "HDT1" blob: fragments with wrap-around, the cell
// index, refusals, ids, and blobs that must be rejected whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

#include "hd_textures/beetle_pack/internal.h"
#include "pack_tree.h"

namespace {

using beetle_pack::Fragment;
using hd_fixture::TempTree;

// Opens a fresh pack for each test and looks into its internal lists directly, so these tests
// depend on internal.h as well as on the public calls.
struct PackFixture : ::testing::Test {
    TempTree tree;
    HdTexturePack* pack = nullptr;
    void SetUp() override {
        // A folder without numeric PNGs would not open. The tracking tests do not use the file
        // otherwise.
        tree.file("1-0.png", "x");
        char error[512];
        ASSERT_EQ(hd_texture_pack_create(tree.str().c_str(), &pack, error, sizeof error), 1) << error;
    }
    void TearDown() override { hd_texture_pack_destroy(pack); }

    // Uploads a generated pattern and returns the CRC the pack reports. A different seed changes
    // the words, which keeps uploads of the same size apart.
    uint32_t track(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed = 1) {
        std::vector<uint16_t> words(size_t(w) * h);
        for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i * 31 + seed);
        uint32_t crc = 0;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, x, y, w, h, words.data(), words.size(), &crc), 1);
        return crc;
    }
    // Needs at least one tracked upload, because the count check reports a mismatch but does not
    // stop before front(). The reference points into the pack's list, so fetch it again after
    // tracking changes.
    const beetle_pack::Upload& only_upload() const {
        EXPECT_EQ(pack->uploads.size(), 1u);
        return pack->uploads.front();
    }
    // Adds up the entries of all cells. An upload listed in several cells counts once for each, so
    // 0 means that the index holds no leftovers.
    size_t cell_entries() const {
        size_t n = 0;
        for (const auto& c : pack->cells) n += c.size();
        return n;
    }
};

using Frag = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
// Turns fragments into tuples that can be compared and printed. The stored order is kept, so the
// tests fix the order of the pieces too.
std::vector<Frag> frags(const beetle_pack::Upload& u) {
    std::vector<Frag> out;
    for (const Fragment& f : u.fragments) out.emplace_back(f.x, f.y, f.w, f.h, f.src_x, f.src_y);
    return out;
}

using BeetleTracking = PackFixture;

TEST_F(BeetleTracking, UploadAcrossBothEdgesSplitsIntoFour) {
    // 1024 - 1000 = 24 columns and 512 - 500 = 12 rows fit before the edges, which leaves 40
    // columns and 52 rows to wrap. The last two numbers of each fragment are its offset within the
    // upload.
    track(1000, 500, 64, 64);
    const auto& u = only_upload();
    EXPECT_EQ(frags(u), (std::vector<Frag>{{1000, 500, 24, 12, 0, 0}, {0, 500, 40, 12, 24, 0},
                                           {1000, 0, 24, 52, 0, 12}, {0, 0, 40, 52, 24, 12}}));
    // The pieces sit in all four corners, so the box around them is the whole of video memory.
    EXPECT_EQ(std::make_tuple(u.bounds.x, u.bounds.y, u.bounds.w, u.bounds.h), std::make_tuple(0u, 0u, 1024u, 512u));
    // The cells follow that box, not the fragments: with cells of 32 by 32 words, 1024 / 32 times
    // 512 / 32 is 512.
    EXPECT_EQ(u.cells.size(), 512u);
}

TEST_F(BeetleTracking, CrcIsOfTheWordsLowByteFirst) {
    // With the low byte first, 0x3231 yields the characters 1 and 2, so the first four words spell
    // "12345678", whose CRC-32 is well known.
    std::vector<uint16_t> words = {0x3231, 0x3433, 0x3635, 0x3837, 0xA55A, 0x0001};
    uint32_t crc = 0;
    ASSERT_EQ(hd_texture_pack_track_upload(pack, 5, 6, 3, 2, words.data(), words.size(), &crc), 1);
    EXPECT_EQ(crc, hd_fixture::reference_crc_words(words));
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), 4), 0x9AE0DAAFu);  // CRC-32 of "12345678"
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), 0), 0u);
}

TEST_F(BeetleTracking, RefusedUploadsChangeNothing) {
    track(0, 0, 8, 8);
    // 2050 words are enough for the cases 1025 by 1 and 1 by 513, so those are refused for their
    // size and not for missing data.
    const std::vector<uint16_t> words(1025 * 2, 7);
    struct {
        const char* name;
        uint32_t w, h;
        size_t count;
        const uint16_t* data;
    } cases[] = {
        {"w 1025", 1025, 1, words.size(), words.data()}, {"h 0", 4, 0, words.size(), words.data()},
        {"h 513", 1, 513, words.size(), words.data()},   {"too few words", 32, 32, 32 * 32 - 1, words.data()},
        {"no words", 4, 4, 16, nullptr},                  {"w 0x10000 taken as 0", 0x10000, 1, words.size(), words.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts nonzero to show that a refused upload still writes 0 to the output.
        uint32_t crc = 0xDEADBEEF;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, 100, 100, c.w, c.h, c.data, c.count, &crc), 0);
        EXPECT_EQ(crc, 0u);
        EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 1u);
        // The first upload took id 1, and a refusal must not use up another id.
        EXPECT_EQ(pack->next_upload_id, 2u);
    }
    uint32_t crc = 5;
    EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 1, 1, words.data(), 1, &crc), 0);
    EXPECT_EQ(crc, 0u);
}

TEST_F(BeetleTracking, OverwritesShrinkOrRemoveUploads) {
    track(100, 100, 64, 64);
    track(100, 100, 64, 64, 9);  // same place again: only the newer stays
    ASSERT_EQ(only_upload().id, 2u);
    // Taken as a value, because the upload is changed by the next call.
    const uint32_t crc = only_upload().crc;

    // The hole lies at column 30, row 20 of the upload. What remains is 20 rows above, 43 below,
    // 30 words to the left and 33 to the right, in that order.
    hd_texture_pack_invalidate(pack, 130, 120, 1, 1);
    const auto& u = only_upload();
    EXPECT_EQ(u.id, 2u);
    // The CRC stays that of the complete upload, since the texture is still identified by it after
    // parts have been overwritten.
    EXPECT_EQ(u.crc, crc);
    EXPECT_EQ(frags(u), (std::vector<Frag>{{100, 100, 64, 20, 0, 0}, {100, 121, 64, 43, 0, 21},
                                           {100, 120, 30, 1, 0, 20}, {131, 120, 33, 1, 31, 20}}));

    // Once its last fragment is gone, the upload must leave the list, the id map, the cells and
    // the overall bounds together.
    hd_texture_pack_invalidate(pack, 90, 90, 200, 200);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    EXPECT_EQ(cell_entries(), 0u);
    EXPECT_TRUE(pack->upload_by_id.empty());
    EXPECT_EQ(pack->tracked_bounds.w, 0u);
}

TEST_F(BeetleTracking, WrappedWriteReachesAllFourCorners) {
    track(1016, 504, 8, 8, 1);
    track(0, 504, 8, 8, 2);
    track(1016, 0, 8, 8, 3);
    track(0, 0, 8, 8, 4);
    track(500, 200, 8, 8, 5);  // far away: untouched
    // Covers columns 1020..1023 and 0..3, rows 510..511 and 0..1, so it cuts 4 by 2 words from
    // each corner upload.
    hd_texture_pack_invalidate(pack, 1020, 510, 8, 4);
    ASSERT_EQ(pack->uploads.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pack->uploads[i].fragments.size(), 2u) << i;
    // The cut is at the lower right of this upload, so the six rows above and four words to the
    // left remain. In uploads[3] it is at the upper left, which leaves pieces below and to the
    // right.
    EXPECT_EQ(frags(pack->uploads[0]), (std::vector<Frag>{{1016, 504, 8, 6, 0, 0}, {1016, 510, 4, 2, 0, 6}}));
    EXPECT_EQ(frags(pack->uploads[3]), (std::vector<Frag>{{0, 2, 8, 6, 0, 2}, {4, 0, 4, 2, 4, 0}}));
    EXPECT_EQ(pack->uploads[4].fragments.size(), 1u);
}

TEST_F(BeetleTracking, IdsContinueAfterAReset) {
    track(0, 0, 4, 4);
    track(10, 0, 4, 4);
    hd_texture_pack_reset_tracking(pack);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    EXPECT_EQ(cell_entries(), 0u);
    track(0, 0, 4, 4);
    // Ids 1 and 2 were used before the reset, and the numbering goes on, so an id is not given out
    // twice.
    EXPECT_EQ(only_upload().id, 3u);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(nullptr), 0u);
}

// ---- "HDT1" ----

struct BlobWriter {
    std::vector<uint8_t> b;
    // Writes the low `bytes` bytes of v, lowest first, and drops the rest.
    void put(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    // 24 bytes in all. The defaults make a valid header, and the damage tests override one field
    // at a time.
    void header(uint64_t next_id, uint32_t count, uint32_t reserved = 0, uint32_t magic = 0x31544448u, uint32_t version = 1) {
        put(magic, 4), put(version, 4), put(next_id, 8), put(count, 4), put(reserved, 4);
    }
    // A record of 20 bytes. The given number of 12-byte fragments has to follow directly, because
    // nothing else marks where the next record starts.
    void upload(uint64_t id, uint32_t crc, uint32_t w, uint32_t h, uint32_t fragments) {
        put(id, 8), put(crc, 4), put(w, 2), put(h, 2), put(fragments, 4);
    }
    void fragment(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t sx, uint32_t sy) {
        for (uint32_t v : {x, y, w, h, sx, sy}) put(v, 2);
    }
};

// The save call allocates the buffer and the caller releases it with free(), so the bytes are
// copied out first.
std::vector<uint8_t> save(const HdTexturePack* pack) {
    void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(hd_texture_pack_tracking_state_save(pack, &data, &size), 1);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    std::free(data);
    return out;
}

using BeetleTrackingBlob = PackFixture;

TEST_F(BeetleTrackingBlob, EmptyPackSavesTheHeaderOnly) {
    BlobWriter expect;
    expect.header(1, 0);
    EXPECT_EQ(save(pack), expect.b);
    // A null pack saves the same bytes as a fresh one, with next id 1.
    EXPECT_EQ(save(nullptr), expect.b);
    track(0, 0, 2, 2);
    hd_texture_pack_reset_tracking(pack);
    BlobWriter after;
    // The reset removes the upload but not the count of ids, so the blob carries next id 2.
    after.header(2, 0);
    EXPECT_EQ(save(pack), after.b);
}

TEST_F(BeetleTrackingBlob, RoundTripIntoAFreshPack) {
    const uint32_t crc = track(1000, 500, 64, 64);
    track(200, 100, 16, 16);
    // The 2 by 2 hole splits the second upload into four fragments, so both uploads have four.
    hd_texture_pack_invalidate(pack, 205, 105, 2, 2);
    const std::vector<uint8_t> blob = save(pack);
    // Written independently: header, then the first upload's record.
    BlobWriter head;
    head.header(3, 2);
    head.upload(1, crc, 64, 64, 4);
    head.fragment(1000, 500, 24, 12, 0, 0);
    ASSERT_GE(blob.size(), head.b.size());
    EXPECT_TRUE(std::equal(head.b.begin(), head.b.end(), blob.begin()));
    // Header, two records and eight fragments: 24 + 40 + 96 = 160 bytes.
    EXPECT_EQ(blob.size(), 24u + 2 * 20 + (4 + 4) * 12);

    HdTexturePack* other = nullptr;
    char error[512];
    ASSERT_EQ(hd_texture_pack_create(tree.str().c_str(), &other, error, sizeof error), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(other, blob.data(), blob.size()), 1);
    EXPECT_EQ(other->next_upload_id, 3u);
    ASSERT_EQ(other->uploads.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(other->uploads[i].id, pack->uploads[i].id);
        EXPECT_EQ(other->uploads[i].crc, pack->uploads[i].crc);
        EXPECT_EQ(frags(other->uploads[i]), frags(pack->uploads[i]));
        // The blob does not contain the cells, so equal lists show that loading rebuilds the
        // index.
        EXPECT_EQ(other->uploads[i].cells, pack->uploads[i].cells);
    }
    EXPECT_EQ(other->upload_by_id.size(), 2u);
    // Saving again must give the same bytes, which includes the order of uploads and fragments.
    EXPECT_EQ(save(other), blob);
    hd_texture_pack_destroy(other);
}

TEST_F(BeetleTrackingBlob, DamagedBlobsAreRejectedWithNothingApplied) {
    // Builds a new copy on each call, so a case can damage it freely.
    auto valid = [] {
        BlobWriter w;
        w.header(10, 2);
        w.upload(3, 0xAAAA, 8, 8, 2);
        w.fragment(0, 0, 8, 4, 0, 0);
        w.fragment(0, 4, 8, 4, 0, 4);
        w.upload(4, 0xBBBB, 4, 4, 1);
        w.fragment(100, 100, 4, 4, 0, 0);
        return w;
    };
    const std::vector<uint8_t> good = valid().b;
    // Confirms that the undamaged blob passes; otherwise the rejections below would prove nothing.
    ASSERT_EQ(hd_texture_pack_tracking_state_check(good.data(), good.size()), 1);

    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    {
        auto w = valid();
        w.b.push_back(0);
        bad.emplace_back("one byte appended", w.b);
        // One byte was added just before, so removing two leaves the blob one byte short.
        w.b.resize(w.b.size() - 2);
        bad.emplace_back("one byte missing", w.b);
    }
    {
        BlobWriter w;
        w.header(10, 1);
        w.upload(3, 1, 8, 8, 2);
        w.fragment(0, 0, 8, 4, 0, 0);
        // The first fragment covers columns 0..7 and rows 0..3, so 7, 3 is its last word. The
        // source position fits the upload, which leaves the overlap as the only fault.
        w.fragment(7, 3, 1, 1, 7, 3);  // one pixel shared with the first
        bad.emplace_back("overlapping fragments", w.b);
    }
    {
        BlobWriter w;
        w.header(10, 2);
        w.upload(3, 1, 4, 4, 1);
        w.fragment(0, 0, 4, 4, 0, 0);
        w.upload(3, 2, 4, 4, 1);
        // Placed beside the first upload, so nothing but the repeated id is wrong.
        w.fragment(10, 0, 4, 4, 0, 0);
        bad.emplace_back("duplicate id", w.b);
    }
    {
        BlobWriter w;
        // Ids must be lower than the next id; otherwise a later upload could receive an id already
        // in use.
        w.header(3, 1);
        w.upload(3, 1, 4, 4, 1);
        w.fragment(0, 0, 4, 4, 0, 0);
        bad.emplace_back("id equal to next id", w.b);
    }
    {
        BlobWriter w;
        w.header(9000, 8193);
        // Each upload is a single word at its own place, with ids 1..8193 below the next id 9000.
        // Only the number of uploads is left to reject.
        for (uint32_t i = 0; i < 8193; ++i) {
            w.upload(i + 1, i, 1, 1, 1);
            w.fragment(i % 1024, i / 1024, 1, 1, 0, 0);
        }
        bad.emplace_back("8193 uploads", w.b);
    }
    {
        BlobWriter w;
        w.header(10, 1);
        w.upload(3, 1, 4, 4, 1);
        // 1023 + 2 passes 1024. A stored fragment may not wrap; a wrapped upload is stored as
        // separate pieces instead.
        w.fragment(1023, 0, 2, 1, 0, 0);
        bad.emplace_back("fragment past the right edge", w.b);
    }
    {
        BlobWriter w;
        w.header(10, 1);
        w.upload(3, 1, 4, 4, 1);
        w.fragment(0, 0, 2, 2, 3, 0);  // source columns 3..4 of a 4-wide upload
        bad.emplace_back("fragment outside its upload", w.b);
    }
    // Each row spoils one header field of an otherwise valid blob without uploads.
    for (auto [name, reserved, magic, version, next] :
         {std::tuple{"reserved 1", 1u, 0x31544448u, 1u, 10ull}, std::tuple{"magic", 0u, 0x32544448u, 1u, 10ull},
          std::tuple{"version 2", 0u, 0x31544448u, 2u, 10ull}, std::tuple{"next id 0", 0u, 0x31544448u, 1u, 0ull}}) {
        BlobWriter w;
        w.header(next, 0, reserved, magic, version);
        bad.emplace_back(name, w.b);
    }
    {
        BlobWriter w;
        w.header(10, 1);
        // An upload with nothing left is dropped from tracking, so a record without fragments is
        // not valid.
        w.upload(3, 1, 4, 4, 0);
        bad.emplace_back("no fragments", w.b);
    }
    bad.emplace_back("shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 23));

    // The pack needs contents of its own, so that a load which clears or partly replaces them
    // would show in the comparison.
    track(300, 300, 8, 8);
    const std::vector<uint8_t> before = save(pack);
    for (const auto& [name, blob] : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), blob.size()), 0);
        EXPECT_EQ(hd_texture_pack_tracking_state_load(pack, blob.data(), blob.size()), 0);
        // A null pack still has the blob checked: damaged ones give 0, while the good one at the
        // end gives 1.
        EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, blob.data(), blob.size()), 0);
        EXPECT_EQ(save(pack), before);
    }
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, good.data(), good.size()), 1);
}

}  // namespace
