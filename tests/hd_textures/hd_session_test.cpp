// The session front without a renderer: the layout a folder opens in, open, replace, reload and close
// with their messages, the dump switch after a writer failure, the VRAM event feed with its wrapping
// and limits, the "PHDR" residency blob, and draw acquisition with its leases.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hd_textures/session/hd_session.h"
#include "hd_textures/session/internal.h"
#include "pack_tree.h"

namespace {

namespace fs = std::filesystem;
using hd_fixture::TempTree;
using namespace std::chrono_literals;

// The upload's CRC comes first, then the palette's, each as eight upper-case hex digits: 0xABCD
// with palette 0 gives 0000ABCD-00000000.png. The 16-bit textures in these tests have no palette
// and use 0.
std::string beetle_name(uint32_t crc, uint32_t palette) {
    char name[40];
    std::snprintf(name, sizeof name, "%08X-%08X.png", crc, palette);
    return name;
}

// XXH3-64 of words fed low byte first, straight from the library.
uint64_t xxh_words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        // Splitting each word by hand keeps the hash the same on any host byte order: 0x1234 is
        // fed as 0x34, then 0x12.
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

// A file that cannot be opened reads as an empty string, so comparing the result with a known text
// also fails when the file is gone.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fixture for the session front, whose state is global to the process. It binds a VRAM of its own,
// filled from a fixed seed so that hashes and CRCs repeat from run to run. The tests drive the
// public gpu_hd_textures calls and look into the live session through session().
class Session : public testing::Test {
protected:
    Session() {
        std::mt19937 rng(7);
        for (uint16_t& w : vram_) w = uint16_t(rng());
        gpu_hd_textures_bind_vram(vram_.data());
    }
    ~Session() override {
        // The session is closed first, while the VRAM and the folder tree still exist: a
        // destructor's body runs before the members are destroyed. Unbinding then keeps the global
        // state from holding a pointer into the freed vector.
        gpu_hd_textures_configure(nullptr, 0, 0, nullptr, 0);
        gpu_hd_textures_bind_vram(nullptr);
    }
    // Coordinates wrap as VRAM does, 1024 words across and 512 rows down, so at(1024, 512) is the
    // word at 0, 0.
    uint16_t& at(uint32_t x, uint32_t y) { return vram_[size_t(y & 511) * 1024 + (x & 1023)]; }
    // Reads row by row through at(), so a rectangle may cross the right edge: words(1020, 0, 8, 2)
    // takes columns 1020 to 1023 and then 0 to 3 of row 0, and the same of row 1.
    std::vector<uint16_t> words(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint16_t> out;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) out.push_back(at(x + c, y + r));
        return out;
    }
    // An empty dir is passed as null, which with both switches at 0 closes the session. The buffer
    // starts as "stale", so a test that expects an empty message also proves that the call wrote
    // one.
    int configure(const std::string& dir, int replace, int dump) {
        char buf[512] = "stale";
        const int rc = gpu_hd_textures_configure(dir.empty() ? nullptr : dir.c_str(), replace, dump, buf, sizeof buf);
        message_ = buf;
        return rc;
    }
    GpuHdTextureDiag diag() {
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        return d;
    }
    // Looked up afresh on each call, because a configure can replace or drop the session; a
    // pointer kept across one could dangle.
    hd_session::Session* session() { return hd_session::state().session.get(); }
    // Acquires until the decode worker has the image (or two seconds pass).
    int acquire(uint16_t page, const int* bounds, GpuHdTextureImage* image, uint16_t clut_x = 0, uint16_t clut_y = 0,
                uint32_t window = 0, int semi = 0) {
        // An image that is still being decoded and a draw that matches nothing both return 0, so
        // this loop cannot tell them apart. Tests that expect a miss call
        // gpu_hd_textures_acquire_draw once rather than wait here for the full time.
        for (int i = 0; i < 2000; ++i) {
            if (gpu_hd_textures_acquire_draw(page, clut_x, clut_y, bounds, window, semi, image)) return 1;
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }

    std::vector<uint16_t> vram_ = std::vector<uint16_t>(1024 * 512);
    TempTree tree_;
    std::string message_;
};

// The layout each folder opens in, and what the front creates for the second layout.
TEST_F(Session, TheFolderNameAndHashesIniChooseTheLayout) {
    const hd_fixture::Bytes png = hd_fixture::png_rgba(4, 4, hd_fixture::pattern_rgba(4, 4));
    tree_.image("a/-texture-replacements/0000ABCD-00000000.png", png);
    tree_.dir("b/texture-replacements");
    tree_.file("c/Hashes.ini", "");
    tree_.image("c/sub/0000ABCD-00000000.png", png);
    tree_.dir("d/Replacements");
    tree_.dir("e/replacements");
    tree_.image("f/0000ABCD-00000000.png", png);
    tree_.dir("g/x-texture-replacements");  // first layout chosen by name, but nothing to open
    // Paths are relative to the tree. The first layout creates nothing. In the second, a folder
    // itself named replacements, in either spelling tried here, holds the images and gets dumps
    // beside it, while another folder gets both replacements and dumps inside.
    struct Case {
        const char* dir;
        int rc, format;
        std::vector<const char*> created, absent;
        const char* message;
    } cases[] = {
        {"a/-texture-replacements", 1, 1, {}, {"a/-texture-replacements/replacements", "a/-texture-replacements/dumps"}, ""},
        {"b/texture-replacements", 1, 2, {"b/texture-replacements/replacements", "b/texture-replacements/dumps"}, {}, ""},
        {"c/sub", 1, 1, {}, {"c/sub/replacements", "c/sub/dumps"}, ""},
        {"d/Replacements", 1, 2, {"d/dumps"}, {"d/Replacements/replacements", "d/Replacements/dumps", "d/replacements"}, ""},
        {"e/replacements/", 1, 2, {"e/dumps"}, {"e/replacements/replacements", "e/replacements/dumps"}, ""},
        {"f", 1, 1, {}, {"f/replacements", "f/dumps"}, ""},
        {"g/x-texture-replacements", 0, 0, {}, {"g/x-texture-replacements/replacements"},
         "no numeric PNGs or Hashes.ini + replacement directory found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // A refused folder leaves the earlier session open, so each case starts from none.
        // Otherwise the last case would report format 1, left over from "f", instead of 0.
        configure("", 0, 0);
        EXPECT_EQ(configure(tree_.str(c.dir), 1, 0), c.rc);
        EXPECT_EQ(message_, c.message);
        EXPECT_EQ(diag().format, c.format);
        for (const char* p : c.created) EXPECT_TRUE(fs::is_directory(tree_.path(p))) << p;
        for (const char* p : c.absent) EXPECT_FALSE(fs::exists(tree_.path(p))) << p;
    }
    EXPECT_TRUE(fs::is_empty(tree_.path("d/Replacements")));
}

// The generation rises by one for each accepted configure, the closing one included, and for the
// shutdown. Opening "one" gives g0 + 1, "two" g0 + 2, "two" again with both switches off g0 + 3,
// closing g0 + 4 and the shutdown g0 + 5. Refused folders and the refused reload add nothing.
TEST_F(Session, OpenReplaceAndCloseBumpTheGenerationAndFailuresKeepTheSession) {
    tree_.dir("one");
    tree_.dir("two");
    tree_.file("file", "not a folder");
    const uint64_t g0 = gpu_hd_textures_generation();
    // The summary line is printed while the folder opens, so the capture has to start before
    // configure.
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(tree_.str("one"), 1, 0), 1) << message_;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quenvar: texture pack '" + tree_.str("one") + "': 0 replacements, 0 ambiguous, 0 ignored\n");
    EXPECT_EQ(message_, "");
    EXPECT_EQ(gpu_hd_textures_generation(), g0 + 1);
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    EXPECT_EQ(gpu_hd_textures_replacements_enabled(), 1);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);

    // Refusals change nothing.
    struct Refusal {
        std::string dir;
        int replace, dump;
        const char* message;
    } refusals[] = {
        {"", 1, 0, "Select an external texture-pack directory."},
        {"", 0, 1, "Select an external texture-pack directory."},
        {tree_.str("file"), 1, 0, nullptr},  // the file system's own message
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(configure(r.dir, r.replace, r.dump), 0);
        if (r.message)
            EXPECT_EQ(message_, r.message);
        else
            EXPECT_FALSE(message_.empty());
        EXPECT_EQ(diag().root, tree_.str("one"));
        EXPECT_EQ(gpu_hd_textures_generation(), g0 + 1);
    }
    ASSERT_EQ(configure(tree_.str("two"), 0, 1), 1);
    EXPECT_EQ(gpu_hd_textures_generation(), g0 + 2);
    EXPECT_EQ(diag().root, tree_.str("two"));
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    EXPECT_EQ(gpu_hd_textures_replacements_enabled(), 0);
    ASSERT_EQ(configure(tree_.str("two"), 0, 0), 1) << "a folder with nothing switched on still opens";
    // Active means that replacing or dumping is on, not that a session exists: it was 1 for each
    // switch alone and is 0 here although the folder is open.
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    ASSERT_EQ(configure("", 0, 0), 1);
    EXPECT_EQ(gpu_hd_textures_generation(), g0 + 4);
    char buf[512] = "stale";
    EXPECT_EQ(gpu_hd_textures_reload(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "No texture-pack session is active.");
    gpu_hd_textures_shutdown();
    EXPECT_EQ(gpu_hd_textures_generation(), g0 + 5);

    // diag() does not clear the struct before passing it, so with no session the call still has to
    // fill in empty strings and zeros.
    GpuHdTextureDiag d = diag();
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.format, 0);
    EXPECT_EQ(d.draw_queries, 0u);
    // A null struct is accepted; the test passes here simply by getting past the call.
    gpu_hd_textures_get_diag(nullptr);
}

// A reload of the same folder keeps both packs' tracking; another folder starts empty.
TEST_F(Session, AReloadOfTheSameFolderKeepsTheUploadTracking) {
    // A page of 2 << 7 selects 16-bit texels at page column 0. One texel is then one word, so the
    // inclusive bounds 0 to 15 cover exactly this 16 x 16 upload.
    const std::vector<uint16_t> texture = words(0, 0, 16, 16);
    const uint32_t crc = hd_fixture::reference_crc_words(texture);
    tree_.image("pack/" + beetle_name(crc, 0), hd_fixture::png_rgba(16, 16, hd_fixture::pattern_rgba(16, 16)));
    tree_.image("other/" + beetle_name(crc, 0), hd_fixture::png_rgba(16, 16, hd_fixture::pattern_rgba(16, 16)));
    ASSERT_EQ(configure(tree_.str("pack"), 1, 0), 1) << message_;
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    const int bounds[4] = {0, 0, 15, 15};
    GpuHdTextureImage image{};
    ASSERT_EQ(acquire(2 << 7, bounds, &image), 1);
    gpu_hd_textures_release_image(&image);
    char buf[512];
    ASSERT_EQ(gpu_hd_textures_reload(buf, sizeof buf), 1) << buf;
    // Checked before any new upload is fed, so the rectangle can only have come from the session
    // before the reload.
    EXPECT_EQ(session()->beetle_rects.size(), 1u);
    EXPECT_EQ(acquire(2 << 7, bounds, &image), 1) << "tracking came over";
    gpu_hd_textures_release_image(&image);
    ASSERT_EQ(configure(tree_.str("other"), 1, 0), 1);
    // "other" holds a replacement for the same CRC, so the pack's content does not explain a miss.
    // As a single call also returns 0 during decoding, the empty rectangle list below is the
    // firmer proof that no tracking came over.
    EXPECT_EQ(gpu_hd_textures_acquire_draw(2 << 7, 0, 0, bounds, 0, 0, &image), 0);
    EXPECT_TRUE(session()->beetle_rects.empty());
}

// A writer failure stops dumping; switching it off and on again starts it afresh, keeps the message
// and leaves a dump file that exists as it was.
TEST_F(Session, SwitchingDumpingAfterAWriterFailureStartsAgain) {
    tree_.file("pack/config.yaml", "DumpC16Textures: true\n");
    ASSERT_EQ(configure(tree_.str("pack"), 0, 1), 1) << message_;
    // The folder is swapped for a plain file only after the session has opened, so opening
    // succeeds and the failure comes from the writer when it needs the directory.
    fs::remove_all(tree_.path("pack/dumps"));
    tree_.file("pack/dumps", "not a folder");
    const int bounds[4] = {0, 0, 63, 63};
    GpuHdTextureImage image{};
    gpu_hd_textures_track_upload(0, 0, 64, 64, nullptr);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(2 << 7, 0, 0, bounds, 0, 0, &image), 0);
    EXPECT_EQ(session()->counters.dumped_textures, 1u) << "the draw was recorded";
    gpu_hd_textures_invalidate(0, 0, 64, 64);  // the source is retired: its dump is queued and fails
    const std::string failure = "cannot create texture dump directory: Not a directory";
    // The failure does not show at once, so the loop keeps feeding an upload and a draw, up to
    // 2000 times a millisecond apart, until the session notes it. These use column 256, which is
    // page 4 in steps of 64 words, and leave the first texture's area alone.
    for (int i = 0; i < 2000 && !session()->dump_failed; ++i) {
        gpu_hd_textures_track_upload(256, 0, 64, 64, nullptr);
        const int b[4] = {0, 0, 63, 63};
        gpu_hd_textures_acquire_draw(4 | (2 << 7), 0, 0, b, 0, 0, &image);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(session()->dump_failed);
    EXPECT_EQ(diag().dump, 0u);
    EXPECT_NE(std::string(diag().diagnostic).find(failure), std::string::npos) << diag().diagnostic;

    // The first texture's file exists by now (written by someone else): it must stay as it is.
    fs::remove(tree_.path("pack/dumps"));
    char name[128];
    // The hash is taken from the words that were uploaded, so this is the very name the first
    // texture's dump gets. The file made under it below must survive the second round of dumping.
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-64x64-0-0-64x64.png", xxh_words(words(0, 0, 64, 64)));
    tree_.file(std::string("pack/dumps/") + name, "kept");
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_FALSE(session()->dump_failed);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    // Replacing was off from the start, so with dumping off as well nothing is active, though the
    // session and its last_error remain.
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(session()->last_error, failure);
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(diag().dump, 1u);
    EXPECT_NE(std::string(diag().diagnostic).find(failure), std::string::npos) << "the text is kept";
    // Dumping works again: the first texture's name queues again and its file is not touched, a new
    // texture is written.
    gpu_hd_textures_track_upload(0, 0, 64, 64, nullptr);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(2 << 7, 0, 0, bounds, 0, 0, &image), 0);
    // The words run from 1 to 4095 * 7 + 1 = 28666, so none overflows 16 bits. The new content
    // gives this texture a hash, and so a file name, of its own.
    for (uint32_t i = 0; i < 64 * 64; ++i) at(512 + i % 64, i / 64) = uint16_t(i * 7 + 1);
    gpu_hd_textures_track_upload(512, 0, 64, 64, nullptr);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(8 | (2 << 7), 0, 0, bounds, 0, 0, &image), 0);
    configure("", 0, 0);  // closing writes what is queued
    EXPECT_EQ(read_all(tree_.path(std::string("pack/dumps/") + name)), "kept");
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-64x64-0-0-64x64.png", xxh_words(words(512, 0, 64, 64)));
    EXPECT_TRUE(fs::exists(tree_.path(std::string("pack/dumps/") + name))) << name;
}

// Uploads are read with wrapping, whole-VRAM events reset, and the rectangle list keeps its limits.
TEST_F(Session, TheFeedWrapsUploadsAndKeepsTheNewestRectangles) {
    const uint32_t wrapped = hd_fixture::reference_crc_words(words(1020, 0, 8, 2));  // columns 1020-1023, 0-3
    const uint32_t single = hd_fixture::reference_crc_words({0});
    const hd_fixture::Bytes png = hd_fixture::png_rgba(4, 4, hd_fixture::pattern_rgba(4, 4));
    tree_.image("pack/" + beetle_name(wrapped, 0), png);
    tree_.image("pack/" + beetle_name(single, 0), png);
    ASSERT_EQ(configure(tree_.str("pack"), 1, 0), 1) << message_;
    gpu_hd_textures_track_upload(1020, 512, 8, 2, nullptr);  // y 512 is row 0
    ASSERT_EQ(session()->beetle_rects.size(), 1u);
    EXPECT_EQ(session()->beetle_rects[0].x, 1020);
    EXPECT_EQ(session()->beetle_rects[0].y, 0);
    // The same place as the upload at y 512 once that has wrapped, so the list must not grow.
    gpu_hd_textures_track_upload(1020, 0, 8, 2, nullptr);
    EXPECT_EQ(session()->beetle_rects.size(), 1u) << "the same rectangle once";

    // 257 distinct single-word uploads of a word the pack knows: the oldest goes.
    for (uint32_t i = 0; i < 257; ++i) {
        at(i, 400) = 0;
        gpu_hd_textures_track_upload(int(i), 400, 1, 1, nullptr);
    }
    // The wrapped rectangle from above was already listed, which makes 258 with the 257 added
    // here. Keeping 256 drops the two oldest, the wrapped one and the one at x 0, so the list runs
    // from x 1 to x 256.
    ASSERT_EQ(session()->beetle_rects.size(), 256u);
    EXPECT_EQ(session()->beetle_rects.front().x, 1);
    EXPECT_EQ(session()->beetle_rects.back().x, 256);

    gpu_hd_textures_reset_tracking();
    gpu_hd_textures_track_upload(0, 0, 1024, 511, nullptr);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(session()->beetle_pack), 1u) << "1024 x 511 is tracked";
    // Three events that must drop all tracking: an upload as large as VRAM, an invalidation one
    // column wider than VRAM and a copy with an extent of 0. The unary plus turns each lambda into
    // a plain function pointer, which gives the list a single element type.
    for (auto event : {+[] { gpu_hd_textures_track_upload(0, 0, 1024, 512, nullptr); },
                       +[] { gpu_hd_textures_invalidate(0, 0, 1025, 1); },
                       +[] { gpu_hd_textures_begin_copy(0, 0, 8, 8, 0, 4); }}) {
        // Tracks something again before each event; without it the zero count afterwards would
        // prove nothing from the second event on.
        gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
        ASSERT_GT(hd_texture_pack_tracking_upload_count(session()->beetle_pack), 0u);
        event();
        EXPECT_EQ(hd_texture_pack_tracking_upload_count(session()->beetle_pack), 0u);
    }
    gpu_hd_textures_end_copy();  // no accepted begin: nothing
    EXPECT_FALSE(session()->copy_pending);
}

TEST_F(Session, TheResidencyBlobFitsOnlyItsPackAndItsVram) {
    const uint32_t crc = hd_fixture::reference_crc_words(words(64, 0, 16, 16));
    const hd_fixture::Bytes png = hd_fixture::png_rgba(16, 16, hd_fixture::pattern_rgba(16, 16));
    tree_.image("pack/" + beetle_name(crc, 0), png);
    tree_.image("other/" + beetle_name(crc, 0), png);
    // "other" knows the uploaded CRC too and differs only by this extra image, so its refusal of
    // the blob below is due to the pack as a whole and not to an unknown texture.
    tree_.image("other/" + beetle_name(crc + 1, 0), png);
    uint8_t* blob = nullptr;
    size_t size = 0;
    EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &size), 0) << "no session";
    ASSERT_EQ(configure(tree_.str("pack"), 1, 0), 1) << message_;
    gpu_hd_textures_track_upload(64, 0, 16, 16, nullptr);
    ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &size), 1);
    ASSERT_GT(size, 16u);
    // The blob starts with the four letters and the version 2, low byte first. Bytes 8 to 11 hold
    // the CRC of the whole VRAM, also low byte first, and the tracking data starts at byte 16.
    EXPECT_EQ(std::memcmp(blob, "PHDR\x02\0\0\0", 8), 0);
    EXPECT_EQ(blob[8] | blob[9] << 8 | blob[10] << 16 | uint32_t(blob[11]) << 24,
              hd_fixture::reference_crc_words(vram_));
    // The caller owns the blob and gives it back with free, so the test works on a copy from here
    // on.
    const std::vector<uint8_t> good(blob, blob + size);
    std::free(blob);

    // Emptied first, so that a count of 0 after each refused load shows that nothing was restored,
    // not even in part.
    gpu_hd_textures_reset_tracking();
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(session()->beetle_pack), 0u);
    std::vector<uint8_t> bad_magic = good, bad_version = good, bad_tracking = good;
    bad_magic[0] = 'X';
    bad_version[4] = 3;
    bad_tracking[16] ^= 0xFF;
    // The length is passed apart from the bytes: 15 is one short of the 16 bytes before the
    // tracking data, and size - 1 cuts the tracking itself.
    for (const auto& [what, bytes, length] :
         {std::tuple{"truncated", good, size_t(15)}, std::tuple{"cut tracking", good, good.size() - 1},
          std::tuple{"magic", bad_magic, good.size()}, std::tuple{"version", bad_version, good.size()},
          std::tuple{"tracking", bad_tracking, good.size()}}) {
        EXPECT_EQ(gpu_hd_textures_residency_load(bytes.data(), length), 0) << what;
        EXPECT_EQ(hd_texture_pack_tracking_upload_count(session()->beetle_pack), 0u) << what;
    }
    // This word lies far outside the tracked upload at 64, 0, so the refusal shows that the check
    // covers all of VRAM. The second flip restores the word for the loads that follow.
    at(1000, 500) ^= 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(good.data(), good.size()), 0) << "VRAM changed";
    at(1000, 500) ^= 1;
    ASSERT_EQ(configure(tree_.str("other"), 1, 0), 1);
    EXPECT_EQ(gpu_hd_textures_residency_load(good.data(), good.size()), 0) << "another pack";
    // Coming from another folder, the session starts with no tracking, so the one upload counted
    // at the end came from the blob.
    ASSERT_EQ(configure(tree_.str("pack"), 1, 0), 1);
    EXPECT_EQ(gpu_hd_textures_residency_load(good.data(), good.size()), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(session()->beetle_pack), 1u);
}

// A 4-bit draw at texel 13 of an upload that starts at its page: the image's left edge is texel 0.
TEST_F(Session, AFirstLayoutImageSpansItsUploadAndOutlivesItsSession) {
    // Page 1 starts at word 64, where the upload lies. At 4 bits a word holds four texels, so 16
    // words give the tex_width of 64 checked below, and the 128 x 32 image is twice the size each
    // way.
    const std::vector<uint16_t> upload = words(64, 0, 16, 16);
    const std::vector<uint16_t> clut = words(0, 480, 16, 1);
    const uint32_t crc = hd_fixture::reference_crc_words(upload), palette = hd_fixture::reference_crc_words(clut);
    const hd_fixture::Bytes rgba = hd_fixture::pattern_rgba(128, 32, 5);
    tree_.image("pack/" + beetle_name(crc, palette), hd_fixture::png_rgba(128, 32, rgba));
    ASSERT_EQ(configure(tree_.str("pack"), 1, 0), 1) << message_;
    gpu_hd_textures_track_upload(64, 0, 16, 16, nullptr);
    const int bounds[4] = {13, 2, 20, 9};
    GpuHdTextureImage image{};
    ASSERT_EQ(acquire(1, bounds, &image, 0, 480), 1);
    EXPECT_EQ(image.kind, 1);
    EXPECT_EQ(image.origin_u, 0);
    EXPECT_EQ(image.origin_v, 0);
    EXPECT_EQ(image.tex_width, 64);
    EXPECT_EQ(image.tex_height, 16);
    EXPECT_EQ(image.width, 128u);
    // The key packs the two CRCs of the file name, the upload's in the high half and the palette's
    // in the low half.
    EXPECT_EQ(image.key, uint64_t(crc) << 32 | palette);
    EXPECT_EQ(image.generation, gpu_hd_textures_generation());
    ASSERT_NE(image.pixels, nullptr);

    // A texture window of mask x 31 and offset 0 folds every u into 0..7: a draw over u 100..200
    // samples the upload's first two words only.
    const int wide[4] = {100, 2, 200, 9};
    GpuHdTextureImage folded{};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(1, 0, 480, wide, 0, 0, &folded), 0) << "without the window: past the upload";
    // The mask counts in steps of eight texels, so 31 clears the bits worth 248: u 100 becomes 4
    // and u 200 becomes 0. No retry loop is needed, as the first acquire has already waited for
    // this image to be decoded.
    ASSERT_EQ(gpu_hd_textures_acquire_draw(1, 0, 480, wide, 31, 0, &folded), 1);
    EXPECT_EQ(folded.origin_u, 0);
    gpu_hd_textures_release_image(&folded);

    // The session goes away while image still holds its lease. The pixels are then compared with
    // the source in one block, which relies on rows of width * 4 bytes with no padding.
    configure("", 0, 0);
    EXPECT_EQ(std::memcmp(image.pixels, rgba.data(), rgba.size()), 0) << "the lease keeps the pixels";
    gpu_hd_textures_release_image(&image);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.lease, nullptr);
    gpu_hd_textures_release_image(&image);  // a second release does nothing
    gpu_hd_textures_release_image(nullptr);
}

TEST_F(Session, RefusedDrawsCountOnlyAsExamined) {
    tree_.dir("pack");
    ASSERT_EQ(configure(tree_.str("pack"), 1, 0), 1);
    const int ok[4] = {0, 0, 15, 15};
    // Bounds are in the order left, top, right, bottom and are inclusive, so 255 is the last valid
    // right edge and 256 is refused. An edge before its opposite, such as left 5 with right 4, is
    // refused as well.
    struct Case {
        const char* what;
        uint16_t page;
        std::vector<int> bounds;
    } cases[] = {
        {"mode 3", 3 << 7, {0, 0, 15, 15}}, {"left < 0", 0, {-1, 0, 15, 15}},  {"right > 255", 0, {0, 0, 256, 15}},
        {"right < left", 0, {5, 0, 4, 15}}, {"top < 0", 0, {0, -1, 15, 15}},   {"bottom < top", 0, {0, 9, 15, 8}},
    };
    uint64_t examined = 0;
    for (const Case& c : cases) {
        GpuHdTextureImage image{};
        // A marker value: a refused draw has to clear the caller's image, not leave it as it was.
        image.key = 99;
        EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(c.page, 0, 0, c.bounds.data(), 0, 0, &image), 0) << c.what;
        EXPECT_EQ(image.key, 0u) << c.what;
        GpuHdTextureDiag d = diag();
        // Raised once per case, so a draw refused for its mode or bounds still counts as a query
        // while matched_draws stays at 0.
        EXPECT_EQ(d.draw_queries, ++examined) << c.what;
        EXPECT_EQ(d.matched_draws, 0u) << c.what;
    }
    GpuHdTextureImage image{};
    // These bounds are valid, but the pack is empty, so the draw is looked up in vain and counted
    // like the refused ones. The null bounds in the last call must simply return 0.
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0, 0, 0, ok, 0, 0, &image), 0) << "nothing matches";
    EXPECT_EQ(diag().draw_queries, examined + 1);
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0, 0, 0, nullptr, 0, 0, &image), 0);
}

}  // namespace
