// The virtual disc as the CD-ROM's disc layer reads it (iso_open and friends) over a disc made by
// the mkdisc builder: user-space writes in raw Mode 2 Form 1 reads, overlays over writes, guards,
// data extents appended by a plugin and CD-DA tracks in their own view.
#include <cstring>

#include "cdrom/disc/iso_interface.h"
#include "cdrom/mod_disc_hooks.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "runtime_fixture.h"
#include "tools/mkdisc/disc_builder.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// An activation function that takes no arguments reads its orders from g_appends and leaves its
// results there. A test fills next_plan and, for appends, g_appends; commit_and_enable() then
// commits, activates the plugins, enables the patches and opens the disc, in that order. Reads
// through that handle are compared with stock bytes, or with bytes the test built itself.
// Appending is possible only while activation is running, so one test opens that window by hand to
// make a single further call.
struct Appends {
    uint32_t extent_sectors = 0;
    uint32_t extent_lba = 0;
    int extent_result = -1;
    std::vector<PSXModCddaTrack> tracks;
    std::vector<uint32_t> first, count;
    int cdda_result = -1;
} g_appends;

void append_during_activation() {
    // Zero sectors or an empty track list skips the call, and the result then stays at -1, which
    // differs from both success and refusal.
    if (g_appends.extent_sectors)
        g_appends.extent_result = psx_mod_append_disc_extent("sectors", 0, g_appends.extent_sectors, &g_appends.extent_lba);
    if (!g_appends.tracks.empty()) {
        // One slot for each track, filled with 7 so that zeros written by a refused call can be
        // recognised.
        g_appends.first.assign(g_appends.tracks.size(), 7);
        g_appends.count.assign(g_appends.tracks.size(), 7);
        g_appends.cdda_result = psx_mod_append_cdda_tracks(g_appends.tracks.data(), uint32_t(g_appends.tracks.size()),
                                                           g_appends.first.data(), g_appends.count.data());
    }
}

const bool registered = mod_register_activation_plugin("test.appender", append_during_activation);

// Builds a stock disc for each test and holds the one handle through which the patched disc is
// read.
class VirtualDiscTest : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        ASSERT_TRUE(registered);
        mkdisc::DiscLayout layout;
        layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(80, 'S')});
        layout.files.push_back({"DATA", "BIG.DAT", patterned_bytes(5000, 9)});
        // The tests patch LBAs 20 to 22, so the image must be longer than its two small files
        // would make it.
        layout.min_sectors = 40;
        std::string error;
        ASSERT_TRUE(mkdisc::write_disc(layout, folder.dir().string(), "demo", &error)) << error;
        cue = folder.dir() / "demo.cue";
        // g_appends is global, so the orders and results of an earlier test are cleared.
        g_appends = Appends();
    }
    // The handle is opened last, when the appended sectors and tracks already exist and the
    // patches are on.
    void commit_and_enable() {
        std::string error;
        ASSERT_TRUE(mod_runtime_commit(cue, &error, true)) << error;
        mod_runtime_activate_plugins();
        mod_runtime_enable_disc_patches();
        handle = iso_open(cue.string().c_str());
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        // The handle is null when a test stopped before opening the disc.
        if (handle) iso_close(handle);
        ModRuntimeTest::TearDown();
    }
    std::vector<uint8_t> stock_raw(uint32_t lba) {
        void* h = iso_open(cue.string().c_str());
        std::vector<uint8_t> s(2352);
        EXPECT_EQ(iso_read_raw_sector(h, lba, s.data(), s.size()), 1);
        iso_close(h);
        return s;
    }
    // Must be called before commit_and_enable(), so that the expected bytes come from the
    // unpatched image. The range from pos has to stay within the sector's 2048 user bytes.
    ModResolution::Write user_write(uint32_t lba, uint32_t pos, std::vector<uint8_t> replace) {
        const std::vector<uint8_t> raw = stock_raw(lba);
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        // disc_user addresses count 2048 bytes to a sector: LBA 20 and position 100 give 41060.
        w.address = uint64_t(lba) * 2048 + pos;
        // In a raw Mode 2 sector the user data starts at byte 24, after 12 sync, 4 header and 8
        // subheader bytes.
        w.expected.assign(raw.begin() + 24 + pos, raw.begin() + 24 + pos + replace.size());
        w.replace = std::move(replace);
        return w;
    }
    fs::path cue;
    void* handle = nullptr;
};

TEST_F(VirtualDiscTest, AUserWriteShowsInCookedAndRawForm1ReadsAndAnOverlayWinsOverIt) {
    next_plan.writes = {user_write(20, 100, {1, 2, 3, 4})};
    ModResolution::Overlay o;
    o.target = ModPatchTarget::disc_user;
    // The write covers positions 100 to 103 and the overlay 102 to 104, so they share two bytes.
    // The write's 1 and 2 remain, and the overlay supplies the next three.
    o.offset = 20 * 2048 + 102;
    o.payload = {0xEE, 0xEE, 0xEE};
    next_plan.overlays = {o};
    const std::vector<uint8_t> before = stock_raw(20);
    ASSERT_EQ(before[15], 2);            // Mode 2
    ASSERT_EQ(before[18] & 0x20, 0);     // Form 1
    commit_and_enable();
    std::vector<uint8_t> raw(2352), user(2048);
    ASSERT_EQ(iso_read_raw_sector(handle, 20, raw.data(), raw.size()), 1);
    ASSERT_EQ(iso_read_sector(handle, 20, user.data(), user.size()), 1);
    const uint8_t expected[] = {1, 2, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(raw.data() + 24 + 100, expected, 5), 0);
    EXPECT_EQ(std::memcmp(user.data() + 100, expected, 5), 0);
    // 124 is 24 + 100, the raw offset where the write begins.
    EXPECT_EQ(std::memcmp(raw.data(), before.data(), 124), 0);  // sync, header and the rest untouched
    EXPECT_FALSE(state().disc_guard_failed);
}

TEST_F(VirtualDiscTest, AGuardMismatchStopsAllLaterPatchingButKeepsTheRawPassOfThatRead) {
    const std::vector<uint8_t> stock = stock_raw(21);
    ModResolution::Write raw_write;
    raw_write.target = ModPatchTarget::disc_raw;
    // disc_raw addresses count 2352 bytes to a sector, so this is raw byte 2000 of LBA 21.
    raw_write.address = 21ull * 2352 + 2000;
    raw_write.expected = {stock[2000]};
    raw_write.replace = {uint8_t(stock[2000] ^ 0xFF)};
    ModResolution::Write bad = user_write(21, 8, {9});
    // Flipping one bit makes the guard differ from the disc, so this write has to be rejected.
    bad.expected[0] ^= 1;
    // The write at LBA 22 has a correct guard and would apply by itself; it is there to show that
    // the failure at LBA 21 stops it too.
    next_plan.writes = {raw_write, bad, user_write(22, 0, {0x42})};
    commit_and_enable();
    std::vector<uint8_t> raw(2352);
    testing::internal::CaptureStderr();
    ASSERT_EQ(iso_read_raw_sector(handle, 21, raw.data(), raw.size()), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rejected at LBA 21+8 (expected-byte guard failed; disc overlay disabled)"), std::string::npos) << log;
    // The raw write was applied before the user write's guard failed, and it is not taken back.
    EXPECT_EQ(raw[2000], uint8_t(stock[2000] ^ 0xFF));
    EXPECT_EQ(raw[24 + 8], stock[24 + 8]);
    EXPECT_TRUE(state().disc_guard_failed);
    ASSERT_EQ(iso_read_raw_sector(handle, 22, raw.data(), raw.size()), 1);
    EXPECT_EQ(raw, stock_raw(22));
}

TEST_F(VirtualDiscTest, AnExtentOfKSectorsStartsAtTheImageEndAsOneMoreTrack) {
    // The length is measured before the commit, while the image has nothing appended.
    const uint32_t image_sectors = [&] {
        void* h = iso_open(cue.string().c_str());
        const uint32_t n = iso_sector_count(h);
        iso_close(h);
        return n;
    }();
    // A stored sector is 2336 bytes, the 2352 of a raw one without its 16 bytes of sync and
    // header, which the disc layer has to supply.
    std::vector<uint8_t> stored(3 * 2336);
    for (uint32_t s = 0; s < 3; ++s) {
        uint8_t* p = stored.data() + s * 2336;
        // The subheader is stored twice. Bit 0x20 of its third byte is clear, which marks Form 1.
        const uint8_t sub[4] = {1, 2, 0x08, 0};
        std::memcpy(p, sub, 4);
        std::memcpy(p + 4, sub, 4);
        // The sectors are filled with 0x30, 0x31 and 0x32, so one byte tells which of them was
        // read.
        std::memset(p + 8, int(0x30 + s), 2048);
    }
    ModResolution::Resource r;
    r.package_id = "p";
    r.feature_id = "f";
    r.id = "sectors";
    r.data = std::make_shared<const std::vector<uint8_t>>(stored);
    r.sha256 = std::string(64, '0');
    next_plan.resources = {r};
    // The plugin carries the same package and feature as the resource it appends by id.
    next_plan.plugins = {{"test.appender", "p", "f"}};
    g_appends.extent_sectors = 3;
    commit_and_enable();
    EXPECT_EQ(g_appends.extent_result, 1);
    EXPECT_EQ(g_appends.extent_lba, image_sectors);
    EXPECT_EQ(iso_sector_count(handle), image_sectors + 3);
    EXPECT_EQ(iso_track_count(handle), 2);
    EXPECT_EQ(iso_track_start_lba(handle, 2), image_sectors);
    std::vector<uint8_t> raw(2352), user(2048);
    ASSERT_EQ(iso_read_raw_sector(handle, image_sectors + 1, raw.data(), raw.size()), 1);
    // Header addresses count from 150 sectors before LBA 0, with 75 sectors to a second and 4500
    // to a minute. With an image of 40 sectors n would be 191, which is 00:02:41, and bcd(41) is
    // 0x41.
    const uint32_t n = image_sectors + 1 + 150;
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); };
    EXPECT_EQ(raw[12], bcd(n / 4500));
    EXPECT_EQ(raw[13], bcd(n / 75 % 60));
    EXPECT_EQ(raw[14], bcd(n % 75));
    EXPECT_EQ(raw[15], 2);
    // The stored bytes follow the 16 built ones, so user data starts 8 further on; 0x31 marks the
    // second appended sector.
    EXPECT_EQ(raw[16 + 8], 0x31);
    ASSERT_EQ(iso_read_sector(handle, image_sectors + 2, user.data(), user.size()), 1);
    EXPECT_EQ(user[0], 0x32);
    // Outside activation nothing can be appended.
    uint32_t lba = 99;
    EXPECT_EQ(psx_mod_append_disc_extent("sectors", 0, 1, &lba), 0);
    // The refusal overwrites the 99 with zero.
    EXPECT_EQ(lba, 0u);
}

TEST_F(VirtualDiscTest, CddaTracksTakeTheirOwnViewAndTheNinetyNinthIsRefused) {
    ModResolution::Resource r;
    r.package_id = "p";
    r.feature_id = "f";
    r.id = "audio";
    auto pcm = std::make_shared<std::vector<uint8_t>>(size_t(1000) * 2352);
    // Each byte holds its sector's index modulo 256, so a single byte identifies the sector.
    for (size_t i = 0; i < pcm->size(); ++i) (*pcm)[i] = uint8_t(i / 2352);
    r.data = pcm;
    next_plan.resources = {r};
    next_plan.plugins = {{"test.appender", "p", "f"}};
    g_appends.tracks = {{"audio", 0, 1000, 0}};
    commit_and_enable();
    ASSERT_EQ(g_appends.cdda_result, 1);
    // The CD-DA view has its own numbering: the first track takes sectors 0 to 149, and the 1000
    // appended ones follow from 150, 1150 in all.
    EXPECT_EQ(g_appends.first[0], 150u);
    EXPECT_EQ(g_appends.count[0], 1000u);
    EXPECT_EQ(iso_cdda_track_count(handle), 2);
    EXPECT_EQ(iso_cdda_track_start_lba(handle, 1), 0u);
    EXPECT_EQ(iso_cdda_track_start_lba(handle, 2), 150u);
    EXPECT_EQ(iso_cdda_sector_count(handle), 1150u);
    EXPECT_EQ(iso_cdda_track_is_audio(handle, 2), 1);
    std::vector<uint8_t> sector(2352);
    // Sector 157 of the view is sector 7 of the resource.
    ASSERT_EQ(iso_read_cdda_sector(handle, 150 + 7, sector.data(), sector.size()), 1);
    EXPECT_EQ(sector[0], 7);
    // Sector 149 lies before the audio track and has no audio to give.
    EXPECT_EQ(iso_read_cdda_sector(handle, 149, sector.data(), sector.size()), 0);

    // 98 tracks fit in one batch; a 99th is refused across batches, and a refused batch leaves nothing.
    g_appends = Appends();
    g_appends.tracks.assign(98, PSXModCddaTrack{"audio", 0, 10, 0});
    // Activation starts the track list afresh: the count becomes 1 + 98 = 99, with nothing left of
    // the track appended before.
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_appends.cdda_result, 1);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 99);
    // Activating again would discard the 98 tracks, so the window is opened by hand and the call
    // is made in the plugin's context.
    state().appending_open = true;
    const PSXModCddaTrack one{"audio", 0, 10, 0};
    uint32_t first = 5, count = 5;
    PluginContextScope as_plugin(&state().committed.plugins[0]);
    EXPECT_EQ(psx_mod_append_cdda_tracks(&one, 1, &first, &count), 0);
    EXPECT_EQ(first, 0u);
    state().appending_open = false;
    g_appends = Appends();
    g_appends.tracks.assign(99, PSXModCddaTrack{"audio", 0, 10, 0});
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_appends.cdda_result, 0);
    // The count is zero, not 1: after a refused batch the view has no first track either.
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
    // Both a resource and an image track in one record, or a track past the last BCD minute: refused.
    g_appends = Appends();
    // The first record is valid by itself, but the second names a resource and an image track
    // together, so the batch is refused whole and both results become zero.
    g_appends.tracks = {{"audio", 0, 10, 0}, {"audio", 0, 10, 2}};
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_appends.cdda_result, 0);
    EXPECT_EQ(g_appends.first, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
}

}  // namespace
