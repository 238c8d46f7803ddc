// Texture dumping of a replacements-folder pack on VRAM laid out as a game leaves it: textures and CLUTs
// uploaded apart, draws offered as the GPU offers them, files read back with stb_image and named from
// hashes the test takes from xxHash itself.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <xxhash.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "duck_fixture.h"
#include "fs_fault_spy.h"

namespace {

namespace fs = std::filesystem;
using duck_fixture::Opened;
using hd_fixture::TempTree;
using namespace std::chrono_literals;

// Sixteen digits and the final NUL need 17 bytes. File names carry hashes in upper case and padded
// with zeros: 0x1A gives 000000000000001A.
std::string hex(uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016" PRIX64, v);
    return b;
}

// The bytes are laid out low byte first by hand, so 0x7333 is hashed as 33 73 on any host. The
// hash is taken without a seed and independently of the pack's own hashing, so an error there
// can't hide in the expected names.
uint64_t xxh_words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

// 5-bit channel to 8 bits, rounded to nearest.
uint8_t to8(uint32_t v) { return uint8_t(std::lround(v * 255.0 / 31.0)); }

// Four bytes per pixel, rows from the top without padding: pixel (x, y) starts at (y * w + x) * 4.
// After a failed load rgba is empty.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

// Time stands still until a test stores a new value, so checkpoints depend on the test's steps and
// not on how fast the machine is.
std::atomic<int64_t> fake_ns{0};
duck_pack::SteadyTime fake_clock() { return duck_pack::SteadyTime(std::chrono::nanoseconds(fake_ns.load())); }

// Holds the emulated VRAM, the pack and its folder, with helpers that return the pack's own result
// codes. The draw helper gives 1 for something newly recorded, 0 for nothing new and -1 for a
// failure, whose text is then in message_.
class Dumping : public testing::Test {
protected:
    // The file system spy is global state, so faults set by an earlier test are cleared first.
    // VRAM starts as seeded noise, not zeros, so reading outside an uploaded rectangle yields
    // wrong colours and hashes instead of plausible blanks.
    Dumping() {
        fs_spy::reset();
        std::mt19937 rng(3);
        for (uint16_t& w : vram_) w = uint16_t(rng());
    }
    ~Dumping() override {
        // Injected faults and held links are lifted before the pack is touched again, and this
        // runs while the members below still exist.
        fs_spy::reset();
        pack_.open("");
    }
    // Row-major words, 1024 to a row. There is no range check, so callers keep x below 1024 and y
    // below 512.
    uint16_t& at(uint32_t x, uint32_t y) { return vram_[y * 1024 + x]; }
    void open(const std::string& yaml = "") {
        tree_.dir("pack/replacements");
        // With an empty yaml nothing is written, so a config.yaml left by an earlier open in the
        // same test still applies.
        if (!yaml.empty()) tree_.file("pack/config.yaml", yaml);
        pack_.open(tree_.str("pack"));
        // A failed ASSERT leaves only this helper, not the calling test; it does keep the lines
        // below from using a pack that didn't open.
        ASSERT_EQ(pack_.rc, 1) << pack_.error;
        pack_->clock = fake_clock;
        // The time has to be zeroed before the deadline is computed from it, or a second open in
        // one test would start from the time the first one reached.
        fake_ns = 0;
        pack_->next_checkpoint = fake_clock() + 1s;
    }
    // A game's upload of words made by f(column, row), then the tracking call after it.
    template <typename F>
    void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, F f) {
        // Rows outside, columns inside: a generator passed as f gives its numbers in this order,
        // and words() reads them back the same way.
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) at(x + c, y + r) = uint16_t(f(c, r));
        ASSERT_EQ(duck_texture_pack_track_upload(pack_.pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h),
                                                 vram_.data(), vram_.size()),
                  1);
    }
    // The seed alone decides the content, so rectangles with different seeds get different hashes.
    // Each random number is cut to its low 16 bits.
    void upload_random(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
        std::mt19937 rng(seed);
        upload(x, y, w, h, [&](uint32_t, uint32_t) { return rng(); });
    }
    std::vector<uint16_t> words(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint16_t> out;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) out.push_back(at(x + c, y + r));
        return out;
    }
    // u and v ranges include both ends, so 0 to 127 is 128 texels. Modes 0, 1 and 2 are 4-bit,
    // 8-bit and 15-bit texels; the last has no CLUT, hence the defaults. The query holds a pointer
    // to vram_ and not a copy.
    HdTextureDrawQuery query(uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t clut_x = 0, uint16_t clut_y = 0) {
        return {page_x, page_y, mode, u0, u1, v0, v1, clut_x, clut_y, vram_.data(), vram_.size()};
    }
    int draw(const HdTextureDrawQuery& q, int semi = 0) {
        char buf[512] = "";
        const int rc = duck_texture_pack_dump_draw(pack_.pack, &q, semi, buf, sizeof buf);
        // Replaced on every call, so the text is never a leftover from an earlier failure.
        message_ = buf;
        return rc;
    }
    int flush() {
        char buf[512] = "";
        const int rc = duck_texture_pack_flush_dumps(pack_.pack, buf, sizeof buf);
        message_ = buf;
        return rc;
    }
    std::set<std::string> files() const {
        std::set<std::string> out;
        std::error_code ec;
        // The overload with an error code makes a missing dumps folder, or a plain file in its
        // place, an empty set instead of an exception.
        for (const auto& e : fs::directory_iterator(tree_.path("pack/dumps"), ec)) out.insert(e.path().filename());
        return out;
    }
    Picture picture(const std::string& name) const {
        Picture p;
        int channels = 0;
        // The final 4 makes stb expand to RGBA whatever channels the PNG stores. The buffer
        // belongs to stb and has to go back through stbi_image_free after the copy.
        stbi_uc* px = stbi_load(tree_.str("pack/dumps/" + name).c_str(), &p.w, &p.h, &channels, 4);
        EXPECT_NE(px, nullptr) << name;
        if (!px) return p;
        p.rgba.assign(px, px + size_t(p.w) * p.h * 4);
        stbi_image_free(px);
        return p;
    }
    DuckTexturePackInfo info() {
        DuckTexturePackInfo i;
        duck_texture_pack_get_info(pack_.pack, &i);
        return i;
    }

    // VRAM and the folder are declared before pack_, so both outlive it on destruction.
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(1024 * 512);
    TempTree tree_;
    Opened pack_;
    std::string message_;
};

// The default thresholds are 16 texels each way and inclusive: 15 x 16 and 16 x 15 are dropped
// when they are finalized, while 16 x 16 is written. Recording doesn't look at the size, since a
// use can still grow with later draws.
TEST_F(Dumping, TexturesBelowTheThresholdsAreRecordedButNeverWritten) {
    open("DumpC16Textures: true\n");
    struct Case {
        uint32_t x, w, h;
        bool written;
    } cases[] = {{512, 15, 16, false}, {576, 16, 15, false}, {640, 16, 16, true}};
    for (const Case& c : cases) upload_random(c.x, 0, c.w, c.h, c.x);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(draw(query(uint16_t(c.x), 0, 2, 0, uint8_t(c.w - 1), 0, uint8_t(c.h - 1))), 1);
    }
    EXPECT_EQ(info().pending_observations, 3u);
    EXPECT_EQ(flush(), 1) << message_;
    EXPECT_EQ(files(), (std::set<std::string>{"texupload-C16-" + hex(xxh_words(words(640, 0, 16, 16))) +
                                              "-16x16-0-0-16x16.png"}));
    // The two small uses are gone too, although no file came of them; a flush finishes what is
    // recorded whether or not it is written.
    EXPECT_EQ(info().pending_observations, 0u);
}

TEST_F(Dumping, FifteenBitDrawsAreNotRecordedByDefault) {
    open();
    upload_random(512, 0, 32, 32, 1);
    EXPECT_EQ(draw(query(512, 0, 2, 0, 31, 0, 31)), 0);
    EXPECT_EQ(info().pending_observations, 0u);
    EXPECT_EQ(pack_->uploads.front().source->used, true) << "the draw still marks the upload used";
}

// A 4-bit texture of 256 x 64 texels at (640, 0) with its CLUT uploaded on its own at (0, 480).
class FourBit : public Dumping {
protected:
    void SetUp() override {}
    void texture(const std::string& yaml = "") {
        open(yaml);
        // 64 words of four texels each make the 256 texels of width. The two CLUTs lie side by
        // side with different seeds, so clut_x 0 and 16 select different palettes.
        upload_random(640, 0, 64, 64, 11);
        upload_random(0, 480, 16, 1, 12);
        upload_random(16, 480, 16, 1, 13);
    }
    // The size after the hashes is that of the upload in words (64x64), while x, y, w and h are in
    // texels. The texture hash covers the whole upload, however small the drawn part was.
    std::string name(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint64_t palette, unsigned first = 0,
                     unsigned last = 15, bool st = false) {
        char b[200];
        std::snprintf(b, sizeof b, "texupload-%sP4-%s-%s-64x64-%u-%u-%ux%u-P%u-%u.png", st ? "ST" : "",
                      hex(xxh_words(words(640, 0, 64, 64))).c_str(), hex(palette).c_str(), x, y, w, h, first, last);
        return b;
    }
};

TEST_F(FourBit, SameTexelsTwiceThenALargerPartWritesTheUnion) {
    texture("ReducePaletteRange: false\n");
    EXPECT_EQ(draw(query(640, 0, 0, 0, 127, 0, 31, 0, 480)), 1);
    EXPECT_EQ(draw(query(640, 0, 0, 0, 127, 0, 31, 0, 480)), 0);
    // The union is a bounding rectangle: 0-127 by 0-31 joined with 100-255 by 20-63 gives 0-255 by
    // 0-63. It takes in texels neither draw touched, such as (200, 5), which is why the full-size
    // draw next adds nothing.
    EXPECT_EQ(draw(query(640, 0, 0, 100, 255, 20, 63, 0, 480)), 1);
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 0) << "inside the union already";
    ASSERT_EQ(flush(), 1) << message_;
    const std::string n = name(0, 0, 256, 64, xxh_words(words(0, 480, 16, 1)));
    ASSERT_EQ(files(), std::set<std::string>{n});
    // Each texel through its CLUT entry, channels widened from 5 bits; colour 0 is see-through.
    const Picture p = picture(n);
    ASSERT_EQ(p.w, 256);
    ASSERT_EQ(p.h, 64);
    for (uint32_t v = 0; v < 64; ++v)
        for (uint32_t u = 0; u < 256; ++u) {
            // The lowest four bits are the leftmost texel: for u = 5 the word is at 641 and the
            // shift is 4. The value is an index into the CLUT row at y 480.
            const uint16_t colour = at(0 + ((at(640 + u / 4, v) >> (u % 4 * 4)) & 15), 480);
            const uint8_t* px = &p.rgba[(v * 256 + u) * 4];
            ASSERT_EQ(px[0], to8(colour & 31)) << u << "," << v;
            ASSERT_EQ(px[1], to8((colour >> 5) & 31));
            ASSERT_EQ(px[2], to8((colour >> 10) & 31));
            ASSERT_EQ(px[3], colour == 0 ? 0 : 255);
        }
}

TEST_F(FourBit, TwoPalettesGiveTwoFiles) {
    texture("ReducePaletteRange: false\n");
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 1);
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 16, 480)), 1);
    ASSERT_EQ(flush(), 1) << message_;
    EXPECT_EQ(files(), (std::set<std::string>{name(0, 0, 256, 64, xxh_words(words(0, 480, 16, 1))),
                                              name(0, 0, 256, 64, xxh_words(words(16, 480, 16, 1)))}));
    // The same texels under two CLUTs are two uses and so two dumps, told apart in the file name
    // only by the palette hash.
    EXPECT_EQ(pack_->dumps_queued, 2u);
}

// With ReducePaletteRange the name carries the indices used, but its palette hash covers entries 0 to
// last - first, not first to last: the names other packs' files carry, and what matching hashes.
TEST_F(FourBit, ReducedPaletteRangeHashesFromEntryZero) {
    // The round without a config file has to come first, because open("") would keep the file
    // written by the other one.
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce);
        tree_.dir("pack/dumps");
        fs::remove_all(tree_.path("pack/dumps"));
        open(reduce ? "" : "ReducePaletteRange: false\n");
        std::mt19937 rng(5);
        upload(640, 0, 64, 64, [&](uint32_t, uint32_t) {  // indices 3 to 7 only
            uint16_t w = 0;
            for (int i = 0; i < 4; ++i) w |= uint16_t(3 + rng() % 5) << (i * 4);
            return w;
        });
        // Lowest four bits first this is 3, 3, 3, 7, so both ends of the range occur for certain
        // and the name must say P3-7.
        at(640, 0) = 0x7333;  // index 7 somewhere
        // The word was changed after the upload, so the rectangle is tracked again; otherwise the
        // expected hash, taken from VRAM now, would not be that of the tracked words.
        duck_texture_pack_track_upload(pack_.pack, 640, 0, 64, 64, vram_.data(), vram_.size());
        upload_random(0, 480, 16, 1, 12);
        EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 1);
        ASSERT_EQ(flush(), 1) << message_;
        // Indices 3 to 7 are five entries, so the hash covers CLUT words 0 to 4.
        const std::string expected = reduce ? name(0, 0, 256, 64, xxh_words(words(0, 480, 5, 1)), 3, 7)
                                            : name(0, 0, 256, 64, xxh_words(words(0, 480, 16, 1)), 0, 15);
        EXPECT_EQ(files(), std::set<std::string>{expected});
        if (reduce) {
            EXPECT_FALSE(files().count(name(0, 0, 256, 64, xxh_words(words(3, 480, 5, 1)), 3, 7)));
        }
    }
}

TEST_F(Dumping, AlphaFollowsColourZeroTheSemiBitAndTheForcedChannel) {
    // In order: colour zero, black with the semi-transparency bit (bit 15), white without it, and
    // red with it.
    const uint16_t colours[] = {0x0000, 0x8000, 0x7FFF, 0x801F};
    struct Case {
        const char* yaml;
        int semi;
        // A semi-transparent draw gives 143 to the texels whose bit 15 is set and leaves white at
        // 255. The forced channel makes even colour zero opaque, and the name then loses its ST
        // although the draw was semi-transparent.
        std::vector<uint8_t> alpha;  // per colour above
        bool st_name;
    } cases[] = {
        {"", 0, {0, 255, 255, 255}, false},
        {"", 1, {0, 143, 255, 143}, true},
        {"DumpTextureForceAlphaChannel: true\n", 1, {255, 255, 255, 255}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaml << " semi " << c.semi);
        // Two of the rounds expect the same file name, so the last round's file must go or it
        // would satisfy this one.
        fs::remove_all(tree_.path("pack/dumps"));
        open(std::string("DumpC16Textures: true\n") + c.yaml);
        upload(512, 0, 16, 16, [&](uint32_t col, uint32_t) { return colours[col % 4]; });
        EXPECT_EQ(draw(query(512, 0, 2, 0, 15, 0, 15), c.semi), 1);
        ASSERT_EQ(flush(), 1) << message_;
        const std::string n = std::string("texupload-") + (c.st_name ? "ST" : "") + "C16-" +
                              hex(xxh_words(words(512, 0, 16, 16))) + "-16x16-0-0-16x16.png";
        ASSERT_EQ(files(), std::set<std::string>{n});
        const Picture p = picture(n);
        ASSERT_EQ(p.w, 16);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.rgba[i * 4 + 0], to8(colours[i] & 31)) << i;
            EXPECT_EQ(p.rgba[i * 4 + 2], to8((colours[i] >> 10) & 31)) << i;
            EXPECT_EQ(p.rgba[i * 4 + 3], c.alpha[i]) << i;
        }
    }
}

TEST_F(FourBit, ANameDumpedOnceIsNotQueuedAgainUntilReset) {
    texture();
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 1);
    ASSERT_EQ(flush(), 1) << message_;
    EXPECT_EQ(pack_->dumps_queued, 1u);
    // The same words uploaded again: a new source of the same hash, drawn the same way.
    upload(640, 0, 64, 64, [&](uint32_t c, uint32_t r) { return at(640 + c, r); });
    // The draw is recorded because the source is new; the repeated name is caught later, at the
    // flush, and dumps_queued stays at 1.
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 1);
    ASSERT_EQ(flush(), 1) << message_;
    EXPECT_EQ(pack_->dumps_queued, 1u);
    const std::set<std::string> before = files();
    ASSERT_EQ(before.size(), 1u);
    // Three bytes can't be a PNG the writer made, so the size at the end shows whether the file
    // was replaced.
    fs::resize_file(tree_.path("pack/dumps/" + *before.begin()), 3);  // an author's edit
    duck_texture_pack_reset_dump(pack_.pack);
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 1);
    ASSERT_EQ(flush(), 1) << message_;
    // After the reset the name is queued again, yet the file on disk stays as it was: the history
    // of names and the check for an existing file are separate guards.
    EXPECT_EQ(pack_->dumps_queued, 2u);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(fs::file_size(tree_.path("pack/dumps/" + *before.begin())), 3u) << "an existing file is kept";
}

// A dump the worker cannot write fails every later offer with its text until reset; what was recorded
// but not yet handed over stays and is written once the folder works again.
TEST_F(FourBit, AWriterFailureStopsDumpingAndKeepsWhatWasRecorded) {
    // The three stages of a write: making the folder, creating the temporary file and filling it.
    // The first is made to fail by a real file in the folder's place, the others by errors from
    // the spy.
    struct Case {
        const char* what;
        int create_errno, write_errno;
        bool blocker;
        const char* message;
    } cases[] = {
        {"dumps is a file", 0, 0, true, "cannot create texture dump directory: Not a directory"},
        {"read-only folder", EROFS, 0, false, "cannot create temporary texture dump PNG"},
        {"full disk", 0, ENOSPC, false, "cannot write texture dump PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs_spy::reset();
        fs::remove_all(tree_.path("pack/dumps"));
        texture();
        upload_random(512, 0, 16, 16, 21);
        if (c.blocker) tree_.file("pack/dumps", "not a folder");
        // The faults are set only after the setup, so that opening the pack and writing its test
        // files are not hit by them.
        fs_spy::create_errno = c.create_errno;
        fs_spy::write_errno = c.write_errno;
        EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 1);
        // A 15-bit draw of the same upload adds nothing, as such dumps are off by default; the
        // 8-bit draw after it is the one that must survive the failure.
        EXPECT_EQ(draw(query(512, 0, 2, 0, 15, 0, 15)), 0);
        EXPECT_EQ(draw(query(512, 0, 1, 0, 31, 0, 15, 16, 480)), 1);  // recorded, not yet handed over
        duck_texture_pack_invalidate(pack_.pack, 640, 0, 64, 64);       // retires the first: it is queued
        // The worker fails on its own thread, so the text is polled for, up to 10000 times with a
        // millisecond between.
        for (int tries = 0; tries < 10000 && std::string(info().diagnostic).empty(); ++tries) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(info().diagnostic, std::string(c.message));
        EXPECT_EQ(flush(), -1);
        EXPECT_EQ(message_, c.message);
        // Twice, because reporting the failure must not clear it. The CLUT is a new one, so this
        // draw would have been recorded if dumping still worked, and the count below would be 2.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(draw(query(512, 0, 1, 0, 31, 0, 15, 0, 480)), -1);
            EXPECT_EQ(message_, c.message);
        }
        EXPECT_EQ(pack_->observation_count, 1u) << "the 8-bit use stays";
        EXPECT_TRUE(files().empty() || c.blocker);
        DuckTexturePackInfo i = info();
        EXPECT_EQ(i.pending_observations, 1u);
        // The info joins several texts, so the message is searched for and not compared as a
        // whole.
        EXPECT_NE(std::string(i.diagnostic).find(c.message), std::string::npos);

        fs_spy::reset();
        if (c.blocker) fs::remove(tree_.path("pack/dumps"));
        duck_texture_pack_reset_dump(pack_.pack);
        EXPECT_EQ(flush(), 1) << message_;
        EXPECT_EQ(files().size(), 1u) << "the kept use is written";
        EXPECT_EQ(pack_->observation_count, 0u);
        // The invalidated upload can't be drawn from any more, so 0 is the right answer here; -1
        // would mean the failure was still held.
        EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 16, 480)), 0) << "dumping works again (nothing tracked there)";
    }
}

TEST_F(Dumping, TheObservationBudgetDumpsTheOldestSourcesFirst) {
    open();
    // Two 4-bit textures of 12 texels width, under the width threshold: finalizing writes nothing.
    upload_random(512, 0, 3, 64, 1);
    upload_random(576, 0, 3, 64, 2);
    const HdTextureDrawQuery base = query(512, 0, 0, 0, 11, 0, 63);
    // Each i gives a CLUT position of its own, 64 to a row: 5000 is x = 128, y = 78. A new CLUT
    // makes a new observation even when the texels are the same.
    auto with_clut = [&](HdTextureDrawQuery q, uint32_t i) {
        q.clut_x = uint16_t(i % 64 * 16);
        q.clut_y = uint16_t(i / 64);
        return q;
    };
    for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(draw(with_clut(base, i)), 1) << i;
    HdTextureDrawQuery second = base;
    second.page_x = 576;
    for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(draw(with_clut(second, i)), 1) << i;
    EXPECT_EQ(pack_->observation_count, 8192u);
    // Use number 8193 goes over the limit. Finalizing the first source frees its 4096 uses,
    // leaving 4096 plus the new one, 4097.
    EXPECT_EQ(draw(with_clut(second, 5000)), 1) << message_;
    EXPECT_EQ(pack_->observation_count, 4097u);
    EXPECT_TRUE(pack_->sources[0]->observations.empty()) << "the oldest made room";
    EXPECT_EQ(pack_->sources[1]->observations.size(), 4097u);

    // When nothing can make room the draw fails with the budget's message.
    for (auto& s : pack_->sources) s->observations.clear();
    // The count is set by hand with no observation behind it, so finalizing sources frees nothing
    // and the draw has to fail.
    pack_->observation_count = 8192;
    EXPECT_EQ(draw(with_clut(base, 1)), -1);
    EXPECT_EQ(message_, "palette record budget exhausted");
}

TEST_F(Dumping, TexturePagesAreCapturedPerClut) {
    open("DumpTexturePages: true\n");
    upload_random(0, 480, 256, 2, 7);
    // No upload covers this page, so its texels come from VRAM as it stands. 256 texels of 8 bits
    // are 128 words, hence the 128x256 in the name.
    EXPECT_EQ(draw(query(128, 0, 1, 0, 255, 0, 255, 0, 480)), 1);
    EXPECT_EQ(draw(query(128, 0, 1, 0, 255, 0, 255, 0, 481)), 1);
    EXPECT_EQ(draw(query(128, 0, 1, 0, 255, 0, 255, 0, 480)), 0);
    // Each CLUT gets a page source of its own; the third draw repeats the first and adds none.
    ASSERT_EQ(pack_->page_sources.size(), 2u);
    ASSERT_EQ(flush(), 1) << message_;
    const std::string page = hex(xxh_words(words(128, 0, 128, 256)));
    std::set<std::string> expected;
    for (uint32_t row : {480u, 481u})
        expected.insert("texpage-P8-" + page + "-" + hex(xxh_words(words(0, row, 256, 1))) +
                        "-128x256-0-0-256x256-P0-255.png");
    // The palette is reduced to the indices the random page uses: all 256 of them.
    EXPECT_EQ(files(), expected);
}

// Back-pressure: at most 8 dumps and 32 MiB wait for the worker; beyond that the caller waits. The
// worker is held at its first link, so what the caller queued is seen while it waits.
TEST_F(Dumping, TheCallerWaitsWhenTheWriterIsBehind) {
    struct Case {
        const char* what;
        uint32_t textures;
        bool big;  // 4096 x 512 texels, 8 MiB each
        // One dump is in the worker's hands and not in the queue: 1 + 8 leaves the tenth waiting.
        // The large ones take 4096 * 512 * 4 bytes, 8 MiB, and the one being written still counts
        // towards the 32 MiB, so only three more fit and the fifth waits.
        size_t queued_while_waiting;
    } cases[] = {{"eight dumps", 10, false, 8}, {"32 MiB", 5, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs_spy::reset();
        fs::remove_all(tree_.path("pack/dumps"));
        open(c.big ? "" : "ReducePaletteRange: false\n");
        if (c.big) upload_random(0, 0, 1024, 512, 9);
        else upload_random(640, 0, 16, 64, 9);
        for (uint32_t t = 0; t < c.textures; ++t) {
            // Each texture has its own CLUT on row 500, so the same texels give a separate dump
            // and file name each time.
            const uint16_t clut_x = uint16_t(16 * t);
            if (!c.big) {
                EXPECT_EQ(draw(query(640, 0, 0, 0, 63, 0, 63, clut_x, 500)), 1);
                continue;
            }
            // Sixteen pages across and two down grow one use to the whole of VRAM. Some draws
            // return 0: once (64, 0) is joined to the first column, (64, 256) already lies inside
            // the union.
            for (uint16_t px = 0; px < 1024; px += 64)
                for (uint16_t py : {0, 256}) EXPECT_GE(draw(query(px, py, 0, 0, 255, 0, 255, clut_x, 500)), 0);
        }
        fs_spy::hold_links();
        // 2 is not a result the flush gives, so it stands for "not returned yet".
        std::atomic<int> flushed{2};
        std::thread caller([&] { flushed = duck_texture_pack_flush_dumps(pack_.pack, nullptr, 0); });
        // From here on the worker is known to be stuck in its first link, so the first dump has
        // left the queue and the numbers below are stable.
        ASSERT_TRUE(fs_spy::wait_links_entered(1));
        // The caller fills the queue up to its limit, then waits however long the writer takes.
        auto queued = [&] {
            std::lock_guard<std::mutex> g(pack_->worker.lock);
            return pack_->worker.dump_queue.size();
        };
        for (int tries = 0; tries < 20000 && queued() < c.queued_while_waiting; ++tries) std::this_thread::sleep_for(1ms);
        // The loop ends as soon as the limit is reached; the extra time gives a caller that
        // doesn't stop there the chance to go over it and be seen.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(flushed, 2) << "the caller waits";
        {
            // All three values are read under one lock, so they describe the same moment, and the
            // lock is released before the worker goes on.
            std::lock_guard<std::mutex> g(pack_->worker.lock);
            EXPECT_EQ(pack_->worker.dump_queue.size(), c.queued_while_waiting);
            EXPECT_TRUE(pack_->worker.busy);
            EXPECT_LE(pack_->worker.pending_dump_bytes, 32u << 20);
        }
        fs_spy::release_links();
        caller.join();
        EXPECT_EQ(flushed, 1);
        EXPECT_EQ(files().size(), c.textures) << "every PNG is in place when the flush returns";
        EXPECT_EQ(fs_spy::links, int(c.textures));
    }
}

// Two conditions must meet: the call number is a multiple of 256 and the deadline has passed. The
// count includes draws that record nothing, so repeating one draw is enough to reach it.
TEST_F(FourBit, CheckpointsRunOnEvery256thCallOnceASecondHasPassed) {
    texture();
    auto offer = [&](int n, uint8_t u_last) {
        for (int i = 0; i < n; ++i) ASSERT_GE(draw(query(640, 0, 0, 0, u_last, 0, 63, 0, 480)), 0);
    };
    offer(255, 127);
    fake_ns = std::chrono::nanoseconds(999ms).count();
    offer(1, 127);  // the 256th call, before the second has passed
    EXPECT_EQ(pack_->dumps_queued, 0u);
    fake_ns = std::chrono::nanoseconds(1s).count();
    // Calls 257 to 511. The second has passed by now, but time alone starts nothing.
    offer(255, 127);
    EXPECT_EQ(pack_->dumps_queued, 0u) << "not on the 256th call";
    offer(1, 127);  // call 512
    EXPECT_EQ(pack_->dumps_queued, 1u);
    DuckTexturePackInfo i = info();
    EXPECT_EQ(i.pending_dump_sources, 0u) << "handed over, no longer dirty";
    EXPECT_EQ(pack_->observation_count, 1u) << "a checkpoint keeps the observation";
    // Calls 513 to 768 widen the use from 128 to 256 texels, which makes it dirty again. The
    // checkpoint at one second moved the deadline to two, so the 768th call leaves it waiting.
    offer(256, 255);  // the use grows; the next second has not passed
    EXPECT_EQ(pack_->dumps_queued, 1u);
    EXPECT_EQ(info().pending_dump_sources, 1u);
    fake_ns = std::chrono::nanoseconds(2s).count();
    offer(256, 255);
    EXPECT_EQ(pack_->dumps_queued, 2u) << "dumped again under the larger rectangle's name";
    ASSERT_EQ(flush(), 1) << message_;
    const uint64_t palette = xxh_words(words(0, 480, 16, 1));  // random texels use every index
    EXPECT_EQ(files(), (std::set<std::string>{name(0, 0, 128, 64, palette), name(0, 0, 256, 64, palette)}));
}

TEST_F(Dumping, PackInfoJoinsItsTextsAndCountsPendingSources) {
    DuckTexturePackInfo i;
    // The fill shows that a null pack really clears the struct: an untouched pointer or counter
    // would be non-zero.
    std::memset(&i, 0xAB, sizeof i);
    duck_texture_pack_get_info(nullptr, &i);
    EXPECT_EQ(i.root, nullptr);
    EXPECT_EQ(i.diagnostic, nullptr);
    EXPECT_EQ(i.replacement_count + i.ambiguous_count + i.ignored_count + i.dumped_textures + i.pending_dump_sources +
                  i.pending_observations + i.source_bytes + i.decoded_images + i.decode_evictions + i.decoded_bytes,
              0u);
    duck_texture_pack_get_info(nullptr, nullptr);

    // The file has to be there before the pack is opened, as the note and the ignored count come
    // from the scan at that time.
    tree_.file("pack/replacements/texupload-nonsense.png");
    open("DumpC16Textures: true\n");
    EXPECT_EQ(info().diagnostic, std::string("invalid or unsupported replacement filename"));
    EXPECT_EQ(info().ignored_count, 1u);
    upload_random(512, 0, 16, 16, 1);  // drawn: dirty
    upload_random(576, 0, 16, 16, 2);  // drawn, then handed over: not dirty
    upload_random(640, 0, 16, 16, 3);  // never drawn
    EXPECT_EQ(draw(query(576, 0, 2, 0, 15, 0, 15)), 1);
    EXPECT_EQ(duck_texture_pack_checkpoint_dumps(pack_.pack, nullptr, 0), 1);
    EXPECT_EQ(draw(query(512, 0, 2, 0, 15, 0, 7)), 1);
    EXPECT_EQ(draw(query(512, 0, 2, 0, 15, 0, 7), 1), 1);  // the same use turns semi-transparent
    EXPECT_EQ(draw(query(512, 0, 2, 0, 15, 0, 7), 1), 0);
    // The first draws covered rows 0 to 7, this one covers 8 to 15, so the use grows but remains a
    // single one, as the count of 1 pending observation shows.
    EXPECT_EQ(draw(query(512, 0, 2, 0, 7, 8, 15)), 1);
    i = info();
    EXPECT_EQ(i.pending_dump_sources, 1u);
    EXPECT_EQ(i.pending_observations, 1u);
    EXPECT_EQ(i.dumped_textures, 1u);
    // Three uploads of 16 x 16 words at two bytes make 1536; the one never drawn takes memory as
    // well.
    EXPECT_EQ(i.source_bytes, 3u * 16 * 16 * 2);
    EXPECT_EQ(std::string(i.root), tree_.str("pack"));

    pack_->last_error = "dump failed";
    {
        // The worker's error is shared with its thread and is therefore written under the lock,
        // unlike last_error above.
        std::lock_guard<std::mutex> g(pack_->worker.lock);
        pack_->worker.error = "writer failed";
    }
    const std::string joined = "invalid or unsupported replacement filename; dump failed; writer failed";
    EXPECT_EQ(info().diagnostic, joined);
    EXPECT_EQ(info().diagnostic, joined) << "rebuilt, not appended to";
    pack_->notes.clear();
    // The order is notes, last error, worker error. An empty part brings no separator with it, so
    // the text doesn't start with "; ".
    EXPECT_EQ(info().diagnostic, std::string("dump failed; writer failed"));
    // The reset clears both errors; the notes were already emptied by hand, which is why nothing
    // remains.
    duck_texture_pack_reset_dump(pack_.pack);
    EXPECT_EQ(info().diagnostic, std::string());
}

}  // namespace

namespace {

// A reloaded pack takes over the tracking: with another root its copies of what was recorded are
// dumped into its own folder; with the same root the names dumped before are not dumped again.
TEST_F(FourBit, AReloadedPackDumpsWhatItTookOver) {
    texture();
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 0, 480)), 1);
    EXPECT_EQ(duck_texture_pack_checkpoint_dumps(pack_.pack, nullptr, 0), 1);  // dumped, and kept
    // An empty queue isn't enough: the worker takes a dump out before writing it, so it may still
    // be busy with the last one.
    auto writing = [&] {
        std::lock_guard<std::mutex> g(pack_->worker.lock);
        return !pack_->worker.dump_queue.empty() || pack_->worker.busy;
    };
    // Waiting this way instead of flushing keeps the recorded uses, which a flush would finish and
    // so leave nothing to copy.
    for (int tries = 0; tries < 10000 && writing(); ++tries) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(draw(query(640, 0, 0, 0, 255, 0, 63, 16, 480)), 1);  // a second use, not yet dumped
    const std::set<std::string> first = files();
    ASSERT_EQ(first.size(), 1u);

    for (bool same_root : {true, false}) {
        SCOPED_TRACE(same_root);
        const std::string root = same_root ? "pack" : "other";
        tree_.dir(root + "/replacements");
        Opened reloaded(tree_.str(root));
        ASSERT_EQ(reloaded.rc, 1) << reloaded.error;
        // The old pack serves as the source in both rounds, so the copy must leave its tracking
        // intact.
        ASSERT_EQ(duck_texture_pack_copy_tracking(reloaded.pack, pack_.pack), 1);
        ASSERT_EQ(duck_texture_pack_flush_dumps(reloaded.pack, nullptr, 0), 1);
        std::set<std::string> written;
        for (const auto& e : fs::directory_iterator(tree_.path(root + "/dumps"))) written.insert(e.path().filename());
        EXPECT_EQ(written.size(), 2u) << "both uses, each once";
        for (const std::string& n : first) EXPECT_TRUE(written.count(n)) << n;
        // In the same folder the first file is already present and its name is known, so only the
        // second use is queued. In the other folder neither use has been dumped, so both are.
        EXPECT_EQ(reloaded->dumps_queued, same_root ? 1u : 2u) << "the shared history knows the first";
    }
}

}  // namespace
