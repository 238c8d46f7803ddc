// The title plugin: where its settings file lives, how the file and the environment are read, the
// item callbacks and the saved file, and the cheats over a game's RAM as the mod runtime shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "launcher/menu/runtime_ui.h"
#include "mod_system/title/halvor_title.h"
#include "spu/spu.h"
#include "support/scratch_folder.h"

namespace {

// Guest memory the cheats read and write, byte by byte, little-endian.
std::map<uint32_t, uint8_t> g_ram;
// What the title is told when it asks whether a game is running; at 0 it must leave guest memory
// alone.
int g_started = 1;
// Counts write calls, not bytes: a word stored by ww adds one, like a byte stored by wb.
int g_writes = 0;

// An address that was never written reads as 0, because the map creates the missing entry.
uint8_t rb(uint32_t a) { return g_ram[a]; }
uint16_t rh(uint32_t a) { return uint16_t(rb(a) | rb(a + 1) << 8); }
uint32_t rw(uint32_t a) { return uint32_t(rh(a)) | uint32_t(rh(a + 2)) << 16; }
void wb(uint32_t a, uint8_t v) { g_ram[a] = v, ++g_writes; }
void wh(uint32_t a, uint16_t v) { g_ram[a] = uint8_t(v), g_ram[a + 1] = uint8_t(v >> 8), ++g_writes; }
void ww(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) g_ram[a + uint32_t(i)] = uint8_t(v >> (8 * i));
    ++g_writes;
}
// The entries go by position: the running check, then reads of 8, 16 and 32 bits, then writes in
// the same order. The tests prepare memory with the same functions, so their own stores count in
// g_writes too.
const hvnr::GuestAccess kFake = {[] { return g_started; }, rb, rh, rw, wb, wh, ww};

class HalvorTitle : public ::testing::Test {
protected:
    void SetUp() override {
        hvnr::reset_for_tests();
        hvnr::set_guest_access_for_tests(&kFake);
        g_ram.clear();
        g_started = 1;
        g_writes = 0;
        g_spu_host_mute = 0;
        // A variable set by one test stays in the process environment, so each test begins by
        // removing all three.
        for (const char* v : {"HVNR_MUTE", "HVNR_CHEATS", "HVNR_START"}) unsetenv(v);
    }
    void TearDown() override {
        hvnr::set_guest_access_for_tests(nullptr);
        hvnr::reset_for_tests();
        g_spu_host_mute = 0;
    }
    // The record as the host hands it over, then as the title leaves it.
    TessorLauncherCGameInfo info_for(const std::string& config) {
        // The record keeps a bare pointer to the path, so the text lives in the fixture; a string
        // local to this function would be gone by the time the caller uses the record.
        config_path = config;
        TessorLauncherCGameInfo info{};
        info.config_ini_path = config_path.c_str();
        // Only a non-null address to compare against; the object behind it is an int and must not
        // be used as a provider.
        info.mod_provider = reinterpret_cast<TessorLauncherCModProvider*>(&provider_stand_in);
        launcher_info(&info);
        return info;
    }
    const TessorRuntimeUiItem* row(const TessorLauncherCGameInfo& info, const char* key) {
        for (int i = 0; i < info.title_item_count; ++i)
            if (std::strcmp(info.title_items[i].key, key) == 0) return &info.title_items[i];
        return nullptr;
    }
    // Stands for one of the host's own rows. Only the key is filled in, which is enough for the
    // title to recognise it.
    static TessorRuntimeUiItem standard(const char* key) {
        TessorRuntimeUiItem item{};
        item.key = key;
        return item;
    }
    int get(const TessorLauncherCGameInfo& info, const TessorRuntimeUiItem* item) {
        // No row has the value -99, so a callback that reports success without writing shows up in
        // the caller's comparison.
        int v = -99;
        EXPECT_EQ(info.title_item_ops->get_value(nullptr, item, &v), 1) << item->key;
        return v;
    }
    ScratchFolder folder{"halvor"};
    std::string config_path;
    int provider_stand_in = 0;
};

TEST(HalvorIniPath, SitsInTheConfigurationsFolderWhicheverSeparatorComesLast) {
    struct Case {
        const char* config;
        const char* ini;
    };
    // Whichever separator comes last ends the folder: "/mixed\\dir/sub\\config.ini" is cut after
    // the backslash, "back\\slash/last.ini" after the slash. Without a separator the bare file
    // name is left.
    for (const Case& c : {Case{"/home/p/.quenvar/config.ini", "/home/p/.quenvar/halvor.ini"},
                          Case{"C:\\Games\\Halvor\\config.ini", "C:\\Games\\Halvor\\halvor.ini"},
                          Case{"/mixed\\dir/sub\\config.ini", "/mixed\\dir/sub\\halvor.ini"},
                          Case{"back\\slash/last.ini", "back\\slash/halvor.ini"},
                          Case{"config.ini", "halvor.ini"}, Case{"/", "/halvor.ini"}})
        EXPECT_EQ(hvnr::ini_path_for(c.config), c.ini) << c.config;
    EXPECT_EQ(hvnr::ini_path_for(""), "");
    // A path the 1023-character limit would cut names no file at all rather than another one.
    const std::string deep = "/" + std::string(1013, 'd') + "/config.ini";
    // The result would be 1 + 1013 + 11 = 1025 characters, counting "/halvor.ini" as 11.
    EXPECT_EQ(hvnr::ini_path_for(deep.c_str()), "");
    const std::string fits = "/" + std::string(1011, 'd') + "/config.ini";
    // Here it is 1 + 1011 + 11 = 1023 characters, exactly the limit.
    EXPECT_EQ(hvnr::ini_path_for(fits.c_str()).size(), 1023u);
}

TEST_F(HalvorTitle, TheFileIsReadOnceWithItsValuesNormalisedAndTheRecordFilled) {
    ScratchFolder::put(folder.path("halvor.ini"),
                       "hvnr.cheat.start=40\nhvnr.mute.sfx=7\n hvnr.mute.music=1\ngraphics.integer_scale=0\n"
                       "no equals sign\nhvnr.integer_scale=0\nhvnr.cheat.lives=1=2\n");
    setenv("HVNR_MUTE", "1", 1);  // music muted by the environment; the file does not name it
    // The environment is applied before the file is read, so the file wins for the keys it names
    // and the environment's value stays for the others.
    hvnr_env_switches();
    const TessorLauncherCGameInfo info = info_for(folder.path("config.ini"));
    EXPECT_EQ(hvnr::ini_path(), folder.path("halvor.ini"));
    EXPECT_EQ(info.title_item_count, 7);
    EXPECT_EQ(info.menu_hint_count, 5);
    EXPECT_EQ(info.mod_provider, nullptr);  // no mod pages for this title
    EXPECT_NE(info.about_text, nullptr);
    EXPECT_EQ(g_hvnr.start_mission, 0);  // 40 is out of range
    // The file says 7; a switch is stored as 0 or 1.
    EXPECT_EQ(g_hvnr.mute_sfx, 1);
    EXPECT_EQ(g_hvnr.mute_music, 1);     // " hvnr.mute.music" is no key, the environment's value stays
    EXPECT_EQ(g_hvnr.integer_scale, 0);  // only "hvnr.integer_scale" is stored in the file
    // The line is split at its first equals sign, and the remaining "1=2" reads as 1.
    EXPECT_EQ(g_hvnr.cheat_lives, 1);
    // The two bits have different sources: music from the environment, sound effects from the
    // file.
    EXPECT_EQ(g_spu_host_mute, SPU_MUTE_CD | SPU_MUTE_VOICES);

    ScratchFolder::put(folder.path("halvor.ini"), "hvnr.cheat.start=5\n");
    // Another folder is named on purpose: neither the path nor the values may follow it after the
    // first read, though the new record is still filled.
    const TessorLauncherCGameInfo again = info_for(folder.path("elsewhere/config.ini"));
    EXPECT_EQ(g_hvnr.start_mission, 0);  // read once per process
    EXPECT_EQ(hvnr::ini_path(), folder.path("halvor.ini"));
    EXPECT_EQ(again.title_item_count, 7);
}

TEST_F(HalvorTitle, AStartMissionOfFiveShowsAsChoiceFour) {
    ScratchFolder::put(folder.path("halvor.ini"), "hvnr.cheat.start=5\n");
    const TessorLauncherCGameInfo info = info_for(folder.path("config.ini"));
    EXPECT_EQ(g_hvnr.start_mission, 5);
    // Choice 0 is off and choice n means mission n + 1, so there is no choice for mission 1, where
    // a new game begins anyway.
    EXPECT_EQ(get(info, row(info, "hvnr.cheat.start")), 4);
}

TEST_F(HalvorTitle, ChangesAreSavedWholeAndTheStandardRowsReachTheHost) {
    const TessorLauncherCGameInfo info = info_for(folder.path("config.ini"));
    const TessorLauncherCTitleOps& ops = *info.title_item_ops;
    const TessorRuntimeUiItem* start = row(info, "hvnr.cheat.start");
    struct Case {
        int choice;
        int stored;
    };
    // Choice 31 gives mission 32, the last one; 32 and -1 lie outside the list and turn the
    // setting off.
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{31, 32}, Case{32, 0}, Case{-1, 0}}) {
        ASSERT_EQ(ops.set_value(nullptr, start, c.choice), 1);
        EXPECT_EQ(g_hvnr.start_mission, c.stored) << c.choice;
    }
    ASSERT_EQ(ops.set_value(nullptr, start, 4), 1);
    // 9 is stored as 1, and the mute mask changes at once, not at the next start.
    ASSERT_EQ(ops.set_value(nullptr, row(info, "hvnr.mute.sfx"), 9), 1);
    EXPECT_EQ(g_spu_host_mute, SPU_MUTE_VOICES);
    const TessorRuntimeUiItem scale = standard("graphics.integer_scale");
    ASSERT_EQ(ops.set_value(nullptr, &scale, 0), 1);
    // The host's scale row and the title's own row share one setting: what is set through the
    // first reads back through the second.
    EXPECT_EQ(get(info, row(info, "hvnr.integer_scale")), 0);
    // Each save writes all six settings, including those never touched. The start mission is
    // stored as the mission, 5, and not as the choice, 4.
    EXPECT_EQ(ScratchFolder::get(folder.path("halvor.ini")),
              "hvnr.integer_scale=0\nhvnr.mute.music=0\nhvnr.mute.sfx=1\nhvnr.cheat.missiles=0\n"
              "hvnr.cheat.lives=0\nhvnr.cheat.start=5\n");
    for (const auto& e : std::filesystem::directory_iterator(folder.dir()))
        EXPECT_EQ(e.path().filename(), "halvor.ini");  // no temporary left

    const TessorRuntimeUiItem slot = standard("system.state_slot");
    for (const Case& c : {Case{0, 1}, Case{4, 4}, Case{11, 10}}) {
        ASSERT_EQ(ops.set_value(nullptr, &slot, c.choice), 1);
        EXPECT_EQ(get(info, &slot), c.stored);
    }
    const TessorRuntimeUiItem other = standard("graphics.texture_filter");
    int v = 0;
    // 0 tells the host that the title does not handle this row.
    EXPECT_EQ(ops.get_value(nullptr, &other, &v), 0);
    EXPECT_EQ(ops.set_value(nullptr, &other, 1), 0);
    EXPECT_EQ(ops.run_action(nullptr, &other), 0);
    EXPECT_EQ(ops.is_enabled(nullptr, &info.menu_hint_items[0]), 0);
    EXPECT_EQ(ops.is_enabled(nullptr, start), 1);
}

TEST_F(HalvorTitle, AFileThatCannotBeWrittenIsIgnored) {
    // The configuration's folder does not exist: neither the temporary nor the file can be made.
    const TessorLauncherCGameInfo info = info_for((folder.dir() / "missing" / "config.ini").string());
    // The call still reports success and the value holds in memory; only the saving is lost.
    EXPECT_EQ(info.title_item_ops->set_value(nullptr, row(info, "hvnr.cheat.lives"), 1), 1);
    EXPECT_EQ(g_hvnr.cheat_lives, 1);
    // The title does not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(folder.dir() / "missing"));
}

TEST_F(HalvorTitle, EnvironmentSwitchesInCNotation) {
    struct Case {
        const char* mute;
        uint32_t mask;
        int music, sfx;
    };
    // The prefix sets the base: "010" is octal 8, which has neither of the two mute bits, and "07"
    // is 7, cut to the mask 3. Bit 0 is music and bit 1 sound effects.
    for (const Case& c : {Case{"0x3", 3, 1, 1}, Case{"2", 2, 0, 1}, Case{"010", 0, 0, 0}, Case{"07", 3, 1, 1}}) {
        // Without this reset the switches turned on by one row would still be on in the next.
        hvnr::reset_for_tests();
        g_spu_host_mute = 0;
        setenv("HVNR_MUTE", c.mute, 1);
        hvnr_env_switches();
        EXPECT_EQ(g_spu_host_mute, c.mask) << c.mute;
        EXPECT_EQ(g_hvnr.mute_music, c.music) << c.mute;
        EXPECT_EQ(g_hvnr.mute_sfx, c.sfx) << c.mute;
    }
    hvnr::reset_for_tests();
    // 4 lies outside the two bits HVNR_MUTE can set, so finding it unchanged shows that the mask
    // was not written at all.
    g_spu_host_mute = 4;
    setenv("HVNR_MUTE", "loud", 1);  // not a number: reported, nothing changes
    setenv("HVNR_CHEATS", "0x2", 1);
    setenv("HVNR_START", "40", 1);  // taken unchanged
    hvnr_env_switches();
    EXPECT_EQ(g_spu_host_mute, 4u);
    EXPECT_EQ(g_hvnr.cheat_missiles, 0);
    EXPECT_EQ(g_hvnr.cheat_lives, 1);
    // The file's range check does not apply here: 40 from the file became 0 in the earlier test.
    EXPECT_EQ(g_hvnr.start_mission, 40);
}

TEST_F(HalvorTitle, MissilesComeBackOnlyAfterADropOfOneSeenSincelastVBlank) {
    // The counts are 16 bits wide, so the fifth lies 4 * 2 = 8 bytes after the first.
    const uint32_t first = hvnr::kWeaponCounts, fifth = hvnr::kWeaponCounts + 8;
    wh(first, 10);
    wh(fifth, 0xFFFF);
    g_hvnr.cheat_missiles = 1;
    cheats_vblank();  // the first VBlank of a running game only records
    wh(first, 9);
    cheats_vblank();
    // 10 to 9 is a drop of one since the recorded count, so the missile is given back.
    EXPECT_EQ(rh(first), 10);
    wh(first, 8);  // two at once: not a single shot
    cheats_vblank();
    EXPECT_EQ(rh(first), 8);
    wh(fifth, 0xFFFE);  // from the empty marker
    cheats_vblank();
    // 0xFFFF to 0xFFFE is also a drop of one, but 0xFFFF marks an empty slot and is not a count to
    // restore.
    EXPECT_EQ(rh(fifth), 0xFFFE);
    g_started = 0;  // the game stopped: tracking starts over
    cheats_vblank();
    g_started = 1;
    wh(first, 7);
    cheats_vblank();
    // The last count recorded before the stop was 8, so 7 would look like a single shot and return
    // to 8 if that record had survived.
    EXPECT_EQ(rh(first), 7);
    g_hvnr.cheat_missiles = 0;
    wh(first, 6);
    cheats_vblank();
    EXPECT_EQ(rh(first), 6);
}

TEST_F(HalvorTitle, LivesStartMissionAndTheSkipThatCostsNoLife) {
    // Lives and mission are set before the first VBlank, which records the lives that later drops
    // are measured against.
    wb(hvnr::kLives, 3);
    ww(hvnr::kMission, 1);
    g_hvnr.start_mission = 6;
    cheats_vblank();
    EXPECT_EQ(rw(hvnr::kMission), 6u);  // a new game at mission 1 jumps to the start mission
    wb(hvnr::kLives, 2);
    cheats_vblank();
    EXPECT_EQ(rb(hvnr::kLives), 2);  // infinite lives is off

    ASSERT_EQ(HvnrSkipMission(), 1);
    EXPECT_EQ(rw(hvnr::kMission), 7u);
    wb(hvnr::kLives, 1);  // aborting the mission costs a life
    cheats_vblank();
    // The skip holds one life in credit, and the first drop after it, 2 to 1, uses it up.
    EXPECT_EQ(rb(hvnr::kLives), 2);
    wb(hvnr::kLives, 1);  // the skip gave back one life only
    cheats_vblank();
    EXPECT_EQ(rb(hvnr::kLives), 1);

    g_hvnr.cheat_lives = 1;
    wb(hvnr::kLives, 0);
    cheats_vblank();
    // With infinite lives on, the drop from the recorded 1 to 0 is undone without any credit from
    // a skip.
    EXPECT_EQ(rb(hvnr::kLives), 1);

    struct Case {
        uint32_t mission;
        int started;
        int result;
        uint32_t after;
    };
    // Mission 31 can still move on to 32, the last. At 32, at 0 or with no game running the skip
    // returns 0.
    for (const Case& c : {Case{31, 1, 1, 32}, Case{32, 1, 0, 32}, Case{0, 1, 0, 0}, Case{5, 0, 0, 5}}) {
        ww(hvnr::kMission, c.mission);
        g_started = c.started;
        // Cleared after the mission is stored, because that store counts as a write itself.
        g_writes = 0;
        EXPECT_EQ(HvnrSkipMission(), c.result) << c.mission;
        EXPECT_EQ(rw(hvnr::kMission), c.after) << c.mission;
        if (!c.result) {
            EXPECT_EQ(g_writes, 0) << c.mission;
        }
    }
    // The last case left the game stopped, and the menu action would be refused like a direct
    // call.
    g_started = 1;
    const TessorLauncherCGameInfo info = info_for(folder.path("config.ini"));
    ww(hvnr::kMission, 3);
    EXPECT_EQ(info.title_item_ops->run_action(nullptr, row(info, "hvnr.cheat.skip")), 1);
    EXPECT_EQ(rw(hvnr::kMission), 4u);
}

}  // namespace
