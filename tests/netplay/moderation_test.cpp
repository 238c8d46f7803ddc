// The moderation list and its file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "netplay/lan/moderation.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Drives the moderation list through its C interface and checks the outcome both in memory and in
// moderation.ini, which lives in the fixture's own scratch folder. SetUp resets the module's
// process-wide list, so entries do not pass from one test to the next. A test that needs the file
// calls load() first, because that call gives the module its folder; from then on a set is
// expected to save by itself. A reset followed by a second load shows what really came back from
// disk.
class Moderation : public ::testing::Test {
protected:
    void SetUp() override { moderation_reset_for_test(); }
    std::string file() const { return ScratchFolder::get(scratch_.path("moderation.ini")); }
    void write(const std::string& text) const { ScratchFolder::put(scratch_.path("moderation.ini"), text); }
    void load() const { tessor_moderation_load(scratch_.dir().c_str()); }
    ScratchFolder scratch_{"moderation"};
    // Initialised from scratch_, and members are initialised in declaration order, so this must
    // stay below it.
    const std::filesystem::path& dir_ = scratch_.dir();
};

TEST_F(Moderation, SavingBeforeALoadIsRefused) {
    // No folder is known before a load, so the save reports -1 and the set below changes the list
    // in memory alone.
    EXPECT_EQ(tessor_moderation_save(), -1);
    tessor_moderation_set("a", "x", 1);
    EXPECT_EQ(tessor_moderation_count(), 1) << "kept in memory";
    EXPECT_FALSE(fs::exists(dir_ / "moderation.ini"));
}

TEST_F(Moderation, AnEmptyListWritesTheHeaderOnly) {
    load();
    ASSERT_EQ(tessor_moderation_save(), 0);
    const std::string text = file();
    // The exact size pins the whole header, so rewording it means changing 561 here; 68 is the
    // last line's length with its line feed.
    EXPECT_EQ(text.size(), 561u);
    // A search from position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("# Players you have chosen not to hear from, or not to meet.\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 68), "# Written by the launcher; safe to edit by hand while it is closed.\n");
}

TEST_F(Moderation, ReadingTheFile) {
    // Section names are case-sensitive: [Ignored] is unknown, so "skipped" gets no level. Blanks,
    // the tab and the carriage return around an id or name are trimmed, and a line without "=" is
    // an id with an empty name.
    write("  [blocked]\n[Ignored]\nskipped = no\n[ignored]\n  spaced\t =  Name Here  \r\nbare\n[blocked]\n"
          "both = b\nspaced = again\n" + std::string(40, 'x') + " = too long\n# comment\n; comment\n");
    load();
    ASSERT_EQ(tessor_moderation_count(), 4);
    char id[40], name[64];
    int level = 0;
    ASSERT_EQ(tessor_moderation_get(0, id, sizeof id, name, sizeof name, &level), 1);
    EXPECT_STREQ(id, "spaced");
    EXPECT_STREQ(name, "Name Here");
    EXPECT_EQ(level, 1);
    ASSERT_EQ(tessor_moderation_get(1, id, sizeof id, name, sizeof name, &level), 1);
    EXPECT_STREQ(id, "bare");
    EXPECT_STREQ(name, "");
    EXPECT_EQ(tessor_moderation_level("spaced"), 1) << "the first listing wins";
    EXPECT_EQ(tessor_moderation_is_blocked("both"), 1);
    EXPECT_EQ(tessor_moderation_level("skipped"), 0);
    EXPECT_EQ(tessor_moderation_get(4, id, sizeof id, name, sizeof name, &level), 0);
    tessor_moderation_set("bare", nullptr, 1);  // saves
    EXPECT_NE(file().find("\n[ignored]\nspaced = Name Here\nbare = \n"), std::string::npos) << file();
}

TEST_F(Moderation, ChangesAndRemovals) {
    load();
    tessor_moderation_set("a", "A", 1);
    tessor_moderation_set("b", "B", 1);
    tessor_moderation_set("c", "C", 2);
    // Level 0 removes the entry. Of a, b, c at 0, 1, 2, c moves to 0 and b stays at 1, so an index
    // kept across a removal may name another entry.
    tessor_moderation_set("a", nullptr, 0);
    char id[40];
    ASSERT_EQ(tessor_moderation_get(0, id, sizeof id, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(id, "c") << "the last entry takes the removed one's place";
    tessor_moderation_set("b", "", 2);
    char name[64];
    tessor_moderation_get(1, id, sizeof id, name, sizeof name, nullptr);
    EXPECT_STREQ(name, "B") << "an empty name keeps the label";
    EXPECT_EQ(tessor_moderation_is_blocked("b"), 1);
    moderation_reset_for_test();
    load();
    EXPECT_EQ(tessor_moderation_count(), 2);
}

TEST_F(Moderation, BlockedListCountsPastItsBuffer) {
    load();
    tessor_moderation_set("a", "", 2);
    tessor_moderation_set("i", "", 1);
    tessor_moderation_set("bb", "", 2);
    char out[8];
    // The result is the full length without the terminator, so "a;bb" gives 4 and fits exactly in
    // 5 bytes. With 3 bytes the list stops after "a" instead of cutting an id in two, and a null
    // buffer just asks for the length.
    EXPECT_EQ(tessor_moderation_blocked_list(out, 5), 4u);
    EXPECT_STREQ(out, "a;bb");
    EXPECT_EQ(tessor_moderation_blocked_list(out, 3), 4u);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(tessor_moderation_blocked_list(nullptr, 0), 4u);
}

TEST_F(Moderation, The513thEntryIsIgnored) {
    load();
    for (int i = 0; i < 513; ++i) tessor_moderation_set(("id" + std::to_string(i)).c_str(), "n", 1);
    EXPECT_EQ(tessor_moderation_count(), 512);
    EXPECT_EQ(tessor_moderation_level("id512"), 0);
}

// Control characters never reach the file: a line feed in a name would split the entry on reading.
TEST_F(Moderation, ControlCharactersAreCleanedBeforeStoring) {
    load();
    tessor_moderation_set("id\n1", "two\nlines\x01", 2);
    moderation_reset_for_test();
    load();
    ASSERT_EQ(tessor_moderation_count(), 1);
    char id[40], name[64];
    tessor_moderation_get(0, id, sizeof id, name, sizeof name, nullptr);
    EXPECT_STREQ(id, "id1");
    EXPECT_STREQ(name, "twolines");
}

TEST_F(Moderation, ABinaryFileLoadsWithoutHarm) {
    std::string junk;
    // 131 is odd, so each run of 256 steps yields every byte value once, among them NUL, line
    // feed, "[" and "=".
    for (int i = 0; i < 4096; ++i) junk.push_back(char((i * 131) & 0xFF));
    write("[blocked]\n" + junk);
    load();
    EXPECT_LE(tessor_moderation_count(), 512);
    for (int i = 0; i < tessor_moderation_count(); ++i) {
        char id[40];
        ASSERT_EQ(tessor_moderation_get(i, id, sizeof id, nullptr, 0, nullptr), 1);
        EXPECT_GT(std::strlen(id), 0u);
        EXPECT_LT(std::strlen(id), 40u);
    }
}

}  // namespace
