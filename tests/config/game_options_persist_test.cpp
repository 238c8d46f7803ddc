#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/game_options_persist.h"
#include "config/testing_files.h"
#include "core/bus_fixture.h"

namespace {

// Guest RAM from the bus, and a scratch memory-card folder for the persistence file.
class GameOptionsPersist : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        path = (dir.path() / "SLUS-00001.options").string();
    }
    void TearDown() override {
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        BusTest::TearDown();
    }
    void poke(uint32_t addr, uint8_t v) { g_psx_ram[addr & g_psx_ram_mask] = v; }
    void configure(std::vector<uint32_t> addrs, std::vector<uint8_t> sizes, std::vector<const char*> names,
                   const int32_t* mins = nullptr, const int32_t* maxs = nullptr) {
        game_options_configure(path.c_str(), addrs.data(), sizes.data(), names.data(), mins, maxs, int(addrs.size()));
    }
    std::string json() {
        char buf[4096];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }
    testing_files::ScratchDir dir;
    std::string path;
};

}  // namespace

TEST_F(GameOptionsPersist, SavedValuesReplaceTheInitialStores) {
    dir.write("SLUS-00001.options",
              "# comment\n\nformat_version=1\ndifficulty=0x10\nlayout=15\nunknown=3\nlayout=0x0C\nnoequals\n");
    const int32_t mins[] = {0, 0};
    const int32_t maxs[] = {15, 15};
    configure({0x0001F000, 0x0001F004}, {1, 2}, {"difficulty", "layout"}, mins, maxs);
    // difficulty 0x10 is outside 0..15 and rejected; the later layout line overwrites the earlier one.
    EXPECT_EQ(psx_game_option_store(0x8001F000, 7), 7u);
    EXPECT_EQ(psx_game_option_store(0x8001F004, 1), 12u);   // cached alias of the registered address
    EXPECT_EQ(psx_game_option_store(0xA001F004, 1), 12u);
    EXPECT_EQ(psx_game_option_store(0x8001F008, 5), 5u);    // not an option
    std::string j = json();
    EXPECT_NE(j.find("\"count\":2,\"have_file\":1,\"fopen\":1,\"matched\":2,\"rejected\":1,\"version_rejected\":0"),
              std::string::npos) << j;
}

TEST_F(GameOptionsPersist, NewerFormatVersionDisablesTheFile) {
    dir.write("SLUS-00001.options", "format_version=2\nlayout=3\n");
    configure({0x0001F000}, {1}, {"layout"});
    EXPECT_EQ(psx_game_option_store(0x0001F000, 9), 9u);
    EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
              std::string::npos) << json();
}

TEST_F(GameOptionsPersist, SavingRules) {
    // All zero and no file loaded: nothing is written.
    configure({0x0001F000, 0x0001F002}, {1, 2}, {"a", "b"});
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(path));
    // A two-byte option holding 0x34, 0x12 is saved as 4660.
    poke(0x0001F002, 0x34);
    poke(0x0001F003, 0x12);
    poke(0x0001F000, 0xFF);
    game_options_save_now();
    EXPECT_EQ(dir.read("SLUS-00001.options"),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\na=255\nb=4660\n");
    // Once a file was loaded, an all-zero state is written too.
    configure({0x0001F000, 0x0001F002}, {1, 2}, {"a", "b"});
    for (uint32_t a = 0x1F000; a < 0x1F004; ++a) poke(a, 0);
    game_options_save_now();
    EXPECT_NE(dir.read("SLUS-00001.options").find("a=0\nb=0\n"), std::string::npos);
}

TEST_F(GameOptionsPersist, RegistrationLimits) {
    std::vector<uint32_t> addrs(40);
    std::vector<uint8_t> sizes(40, 1);
    std::vector<std::string> owned;
    std::vector<const char*> names;
    for (int i = 0; i < 40; ++i) {
        addrs[i] = 0x1000 + i;
        owned.push_back("opt" + std::to_string(i));
    }
    for (auto& s : owned) names.push_back(s.c_str());
    names[1] = nullptr;  // read as empty
    configure(addrs, sizes, names);
    EXPECT_NE(json().find("\"count\":32,"), std::string::npos);

    // Long names are cut to 31 bytes without splitting a character.
    std::string long_name = std::string(30, 'x') + "\xC3\xA9" + "tail";
    configure({0x2000}, {1}, {long_name.c_str()});
    EXPECT_NE(json().find("\"name\":\"" + std::string(30, 'x') + "\","), std::string::npos) << json();

    game_options_configure(nullptr, addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 3);
    EXPECT_NE(json().find("\"count\":0,"), std::string::npos);
    // The JSON length is the full length even when the buffer is too small.
    configure({0x2000}, {1}, {"x"});
    char tiny[8];
    int need = game_options_debug_json(tiny, sizeof tiny);
    EXPECT_EQ(size_t(need), json().size());
    EXPECT_EQ(std::string(tiny), json().substr(0, 7));
}
