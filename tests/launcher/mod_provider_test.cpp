// The launcher's mod provider table: its layout, the order and contents of every list, the rules that
// derive fields, and the changes with their preview plan and error text.
#include <cstddef>
#include <cstring>

#include "launcher/mod_provider.h"
#include "mod_system/runtime/runtime_fixture.h"

using namespace QuenvarV4;

namespace {

// The table is read by position: 29 pointer slots, two 32-bit words, two more pointers.
static_assert(offsetof(TessorLauncherCModProvider, package_count) == 8);
// The offsets count in units of eight bytes, so the checks hold only where pointers are that wide.
// A slot inserted in the middle shifts the ones after it and stops the build here.
static_assert(offsetof(TessorLauncherCModProvider, commit) == 12 * 8);
static_assert(offsetof(TessorLauncherCModProvider, error) == 13 * 8);
static_assert(offsetof(TessorLauncherCModProvider, diagnostic_get) == 21 * 8);
static_assert(offsetof(TessorLauncherCModProvider, package_extension) == 22 * 8);
static_assert(offsetof(TessorLauncherCModProvider, commit_netplay) == 24 * 8);
static_assert(offsetof(TessorLauncherCModProvider, load_error_get) == 29 * 8);
// Slots 0 to 29 end at byte 240. The two 32-bit words share the next eight bytes, so prepare
// starts at 248 without padding and the table ends at 264.
static_assert(offsetof(TessorLauncherCModProvider, hide_hidden_features) == 30 * 8);
static_assert(offsetof(TessorLauncherCModProvider, supports_prepare) == 30 * 8 + 4);
static_assert(offsetof(TessorLauncherCModProvider, prepare) == 31 * 8);
static_assert(sizeof(TessorLauncherCModProvider) == 33 * 8);
// Records: fixed texts then 32-bit flags; the option's 64-bit limits sit on 8-byte boundaries.
static_assert(offsetof(TessorLauncherCModPackage, author_links) == 352);
// Eight links of 320 bytes follow the fixed texts, which puts the count at 352 + 2560 = 2912.
// Changing the number of links or the size of one moves the fields behind them.
static_assert(offsetof(TessorLauncherCModPackage, author_link_count) == 352 + 8 * 320);
static_assert(offsetof(TessorLauncherCModPackage, enabled) == 4132);
static_assert(sizeof(TessorLauncherCModPackage) == 4148);
static_assert(offsetof(TessorLauncherCModOption, type) == 1088);
// The type word at 1088 ends at 1092, and the next multiple of eight is 1096. The record's 1128
// bytes are also a multiple of eight, so an array of them keeps the limits aligned.
static_assert(offsetof(TessorLauncherCModOption, min) == 1096);
static_assert(offsetof(TessorLauncherCModOption, disabled) == 1124);
static_assert(sizeof(TessorLauncherCModOption) == 1128);
static_assert(sizeof(TessorLauncherCModChoice) == 256);
static_assert(sizeof(TessorLauncherCModVersion) == 40);
static_assert(offsetof(TessorLauncherCModFeature, author_links) == 576);
static_assert(offsetof(TessorLauncherCModFeature, note) == 4132);
// The note takes 256 bytes, from 4132 to 4388, and leaves 24 bytes from the enabled flag to the
// end of the record.
static_assert(offsetof(TessorLauncherCModFeature, enabled) == 4388);
static_assert(sizeof(TessorLauncherCModFeature) == 4412);
static_assert(offsetof(TessorLauncherCModDiagnostic, message) == 196);
static_assert(sizeof(TessorLauncherCModDiagnostic) == 900);
static_assert(offsetof(TessorLauncherCModResource, required) == 2272);
static_assert(sizeof(TessorLauncherCModResource) == 2344);

// Builds a catalogue entry in memory, without a package on disk. The installed origin matters to
// the tests: they expect such packages, and their unselected versions, to be removable.
ModPackage package(const std::string& id, const std::string& version, std::vector<std::string> features) {
    ModPackage p;
    p.id = id;
    p.name = id;
    p.version = version;
    p.format_version = 3;
    p.origin = ModPackageOrigin::installed;
    for (const std::string& f : features) {
        ModFeature feature;
        feature.id = f;
        feature.name = f + " name";
        p.features.push_back(feature);
    }
    return p;
}

// The label repeats the id, and an empty disabled_by means that no other option can switch this
// one off. Choices are added by the caller.
ModOption option(const std::string& feature, const std::string& id, ModOptionType type, const std::string& value,
                 const std::string& disabled_by = "") {
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.label = id;
    o.type = type;
    o.default_value = value;
    o.disabled_by = disabled_by;
    return o;
}

class ModProviderTest : public ModRuntimeTest {
protected:
    // The base set-up has to run first, because this one fills the package manager found in the
    // state that the fixture provides. The entries go straight into the catalogue maps, so each
    // list's contents are known exactly.
    void SetUp() override {
        ModRuntimeTest::SetUp();
        ModPackageManager& m = state().packages;
        ModPackage b = package("b-mod", "1.0.0", {"look", "sound"});
        b.name = std::string(200, 'n');
        // Eleven links are more than the eight a record can hold, and the numbered names show
        // which ones survive the cut.
        for (int i = 0; i < 11; ++i) b.author_links.push_back({"a" + std::to_string(i), "https://x/" + std::to_string(i)});
        b.options = {option("look", "lock", ModOptionType::boolean, "false"),
                     option("look", "scale", ModOptionType::integer, "2", "lock"),
                     option("sound", "voice", ModOptionType::choice, "b")};
        // Index 2 is the "voice" option from the list above; reordering that list would hang the
        // choices on another option.
        b.options[2].choices = {{"a", "Alpha"}, {"b", "Beta"}};
        // Only the second feature is hidden and has an author of its own, so the two features
        // cover both the flag and the fallback to the package's author.
        b.features[1].hidden = true;
        b.features[1].author = "Sound Author";
        b.author = "Package Author";
        ModResource shown;
        shown.feature = "look";
        shown.id = "pack";
        shown.format = "folder";
        // The hidden resource sits between two visible ones. A list that merely cut off its end
        // would pass with it last, but here index 1 has to skip over it.
        ModResource hidden = shown;
        hidden.id = "secret";
        hidden.hidden = true;
        ModResource file = shown;
        file.id = "track";
        file.format = "file";
        b.resources = {shown, hidden, file};
        m.catalog["b-mod"]["1.0.0"] = b;
        // These two versions sort differently as text and as numbers: '1' is less than '9', so
        // 1.10.0 comes before 1.9.0.
        m.catalog["a-mod"]["1.9.0"] = package("a-mod", "1.9.0", {"one"});
        m.catalog["a-mod"]["1.10.0"] = package("a-mod", "1.10.0", {"one"});
        m.catalog["gone"]["1.0.0"] = package("gone", "1.0.0", {"x"});
        m.selections["gone"].version = "2.0.0";  // a version no longer catalogued
        // Selecting 1.9.0 explicitly makes the selected version the second in the list, so a
        // provider that just reports the first one is caught.
        ASSERT_TRUE(m.select_version("a-mod", "1.9.0", nullptr));
    }
    // The table is reached by reference, and this member is set up before SetUp fills the
    // catalogue. That works because the functions look at the state when they are called.
    TessorLauncherCModProvider& p = *mod_runtime_launcher_provider();
};

TEST_F(ModProviderTest, ListsPackagesVersionsAndFeaturesInByteOrderWithTextsCutToTheirFields) {
    EXPECT_EQ(p.user, nullptr);
    EXPECT_EQ(p.supports_prepare, 0);
    // The count is therefore not a promise that each index can be read: index 2 is counted, yet
    // package_get refuses it below. A caller has to check the result of each get.
    ASSERT_EQ(p.package_count(nullptr), 3);  // "gone" counts though its selected version is not catalogued
    TessorLauncherCModPackage pkg{};
    ASSERT_EQ(p.package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "a-mod");
    EXPECT_STREQ(pkg.version, "1.9.0");
    ASSERT_EQ(p.package_get(nullptr, 1, &pkg), 1);
    EXPECT_EQ(std::strlen(pkg.name), 127u);  // 200 bytes arrive as 127 and a NUL
    // The first eight of the eleven links are kept in order, a0 to a7, and the count gives the
    // number copied, not the number the package has.
    EXPECT_EQ(pkg.author_link_count, 8);
    EXPECT_STREQ(pkg.author_links[7].name, "a7");
    EXPECT_EQ(pkg.removable, 1);
    EXPECT_EQ(pkg.option_count, 3);

    // Bad indices, and an id whose selection names a missing version, leave the record untouched.
    TessorLauncherCModPackage marked{};
    // A non-zero pattern makes a stray write visible even if it only clears the record. Index 2 is
    // the package with the missing version, and 3 is one past the count.
    std::memset(&marked, 0x5A, sizeof marked);
    const TessorLauncherCModPackage before = marked;
    for (int index : {-1, 2, 3}) {
        EXPECT_EQ(p.package_get(nullptr, index, &marked), 0) << index;
        EXPECT_EQ(std::memcmp(&marked, &before, sizeof marked), 0) << index;
    }

    ASSERT_EQ(p.version_count(nullptr, "a-mod"), 2);
    EXPECT_EQ(p.version_count(nullptr, "nobody"), 0);
    TessorLauncherCModVersion v{};
    ASSERT_EQ(p.version_get(nullptr, "a-mod", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0");  // byte order, not version order
    EXPECT_EQ(v.selected, 0);
    ASSERT_EQ(p.version_get(nullptr, "a-mod", 1, &v), 1);
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(p.version_get(nullptr, "a-mod", 2, &v), 0);

    // a-mod's one feature, then b-mod's two; "gone" contributes nothing. Hidden features are listed.
    ASSERT_EQ(p.feature_count(nullptr), 3);
    TessorLauncherCModFeature f{};
    // Features are numbered straight through the packages: 0 is a-mod's "one", 1 is b-mod's "look"
    // and 2 is "sound".
    ASSERT_EQ(p.feature_get(nullptr, 2, &f), 1);
    EXPECT_STREQ(f.id, "sound");
    EXPECT_STREQ(f.package_id, "b-mod");
    EXPECT_STREQ(f.author, "Sound Author");
    EXPECT_EQ(f.hidden, 1);
    EXPECT_EQ(f.option_count, 1);
    // The feature sets no links of its own, so these are the package's, cut to eight in the same
    // way.
    EXPECT_EQ(f.author_link_count, 8);
    ASSERT_EQ(p.feature_get(nullptr, 1, &f), 1);
    EXPECT_STREQ(f.author, "Package Author");  // the feature names none
    EXPECT_EQ(f.hidden, 0);
    EXPECT_EQ(p.feature_get(nullptr, 3, &f), 0);
    EXPECT_EQ(p.feature_get(nullptr, -1, &f), 0);
}

TEST_F(ModProviderTest, OptionValuesChoicesAndTheDisabledByRule) {
    ModPackageManager& m = state().packages;
    TessorLauncherCModOption o{};
    // The index counts within the named feature, so 1 is "scale", the second of the two options of
    // "look".
    ASSERT_EQ(p.feature_option_get(nullptr, "b-mod", "look", 1, &o), 1);
    EXPECT_STREQ(o.id, "scale");
    EXPECT_STREQ(o.value, "2");
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.disabled, 0);  // "lock" is "false"

    // Only the exact text "true" of the named option disables; an unknown name never does.
    struct Case {
        const char* lock;
        const char* disabled_by;
        int disabled;
    };
    for (const Case& c : {Case{"true", "lock", 1}, Case{"false", "lock", 0}, Case{"TRUE", "lock", 0},
                          Case{"true", "unknown", 0}}) {
        // No value has been stored for "lock", so its default is its current value and changing
        // the default is enough to drive the rule.
        ModPackage& b = m.catalog["b-mod"]["1.0.0"];
        b.options[0].default_value = c.lock;
        b.options[1].disabled_by = c.disabled_by;
        ASSERT_EQ(p.feature_option_get(nullptr, "b-mod", "look", 1, &o), 1);
        EXPECT_EQ(o.disabled, c.disabled) << c.lock << " " << c.disabled_by;
    }

    // A stored value takes the place of the default "b" and is what the record reports from here
    // on.
    ASSERT_TRUE(m.set_feature_option("b-mod", "sound", "voice", "a", nullptr));
    ASSERT_EQ(p.feature_option_get(nullptr, "b-mod", "sound", 0, &o), 1);
    EXPECT_STREQ(o.value, "a");
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.choice_count, 2);
    EXPECT_EQ(p.feature_option_get(nullptr, "b-mod", "sound", 1, &o), 0);

    TessorLauncherCModChoice c{};
    ASSERT_EQ(p.feature_choice_get(nullptr, "b-mod", "sound", "voice", 1, &c), 1);
    EXPECT_STREQ(c.label, "Beta");
    EXPECT_EQ(p.feature_choice_get(nullptr, "b-mod", "look", "voice", 0, &c), 0);  // another feature's option
    ASSERT_EQ(p.choice_get(nullptr, "b-mod", "voice", 0, &c), 1);                  // any feature
    EXPECT_STREQ(c.value, "a");
    EXPECT_EQ(p.choice_get(nullptr, "b-mod", "nothing", 0, &c), 0);
    // Without a feature name the index runs over all the package's options, here 0 to 2, so 3 is
    // refused. A null package id is refused in the same way.
    EXPECT_EQ(p.option_get(nullptr, "b-mod", 3, &o), 0);
    EXPECT_EQ(p.option_get(nullptr, nullptr, 0, &o), 0);
}

TEST_F(ModProviderTest, ResourcesReportTheirPathKindAndStatus) {
    ModPackageManager& m = state().packages;
    const std::filesystem::path file = folder.dir() / "a-file";
    write_bytes(file, {1, 2, 3});
    ASSERT_EQ(p.feature_resource_count(nullptr, "b-mod", "look"), 2);  // the hidden one is not listed
    TessorLauncherCModResource r{};
    ASSERT_EQ(p.feature_resource_get(nullptr, "b-mod", "look", 0, &r), 1);
    EXPECT_STREQ(r.id, "pack");
    EXPECT_STREQ(r.path, "");
    EXPECT_STREQ(r.status, "Not selected");

    // A path must exist and also be of the kind the resource asks for: the folder resource "pack"
    // pointed at an existing file is still reported as missing.
    struct Case {
        int index;
        std::filesystem::path path;
        int present;
        const char* status;
    };
    for (const Case& c : {Case{0, file, 0, "Selected path is missing"}, Case{0, folder.dir(), 1, "Selected"},
                          Case{1, file, 1, "Selected"}, Case{1, folder.dir() / "none", 0, "Selected path is missing"}}) {
        const char* id = c.index == 0 ? "pack" : "track";
        // The selection is written directly into the manager's data, so even paths that do not fit
        // reach the status check.
        m.selections["b-mod"].features["look"].resources[id] = c.path.string();
        ASSERT_EQ(p.feature_resource_get(nullptr, "b-mod", "look", c.index, &r), 1);
        EXPECT_STREQ(r.path, m.feature_resource_path("b-mod", "look", id).string().c_str());
        EXPECT_EQ(r.present, c.present) << c.path;
        EXPECT_STREQ(r.status, c.status) << c.path;
    }
    // Two resources are visible, so 2 is past the end; the hidden one cannot be reached by a
    // higher index.
    EXPECT_EQ(p.feature_resource_get(nullptr, "b-mod", "look", 2, &r), 0);
}

TEST_F(ModProviderTest, ChangesRefreshThePreviewOnlyAfterACommitAndKeepTheErrorText) {
    ModResolution::Diagnostic d;
    d.message = "both write the title";
    d.resource = "main_exe:0x80010000";
    d.package_id = "b-mod";
    d.feature_id = "look";
    d.other_package_id = "a-mod";
    d.other_feature_id = "one";
    // The fixture's next_plan supplies the result that the next preview or commit will report, so
    // the test does not depend on real conflicts between mods.
    next_plan.diagnostics = {d};

    // Before any commit no disc fingerprint is known: the preview is empty.
    ASSERT_EQ(p.feature_enable(nullptr, "b-mod", "look", 7), 1);
    // The flag passed above is 7, not 1, and still switches the feature on.
    EXPECT_TRUE(state().packages.feature_enabled("b-mod", "look"));
    EXPECT_EQ(p.diagnostic_count(nullptr, "b-mod", "look"), 0);

    const std::filesystem::path disc = folder.dir() / "disc.bin";
    write_bytes(disc, patterned_bytes(2352 * 4, 3));
    // This commit makes the disc known. From here on a change to the selection refreshes the
    // preview, which the enable below relies on.
    ASSERT_EQ(p.commit(nullptr, disc.c_str()), 1) << p.error(nullptr);
    EXPECT_STREQ(p.error(nullptr), "");

    ASSERT_EQ(p.feature_enable(nullptr, "b-mod", "sound", 1), 1);
    ASSERT_EQ(p.diagnostic_count(nullptr, "b-mod", "look"), 1);
    ASSERT_EQ(p.diagnostic_count(nullptr, "a-mod", "one"), 1);  // matched through its other side
    TessorLauncherCModDiagnostic got{};
    ASSERT_EQ(p.diagnostic_get(nullptr, "a-mod", "one", 0, &got), 1);
    EXPECT_EQ(got.severity, 2);
    EXPECT_STREQ(got.message, "both write the title");
    // The diagnostic was filed under b-mod with a-mod as the other side. Asked from a-mod, the two
    // sides are swapped, so "other" always means the opposite of the feature in the question.
    EXPECT_STREQ(got.other_package_id, "b-mod");
    EXPECT_STREQ(got.other_feature_id, "look");
    ASSERT_EQ(p.diagnostic_get(nullptr, "b-mod", "look", 0, &got), 1);
    EXPECT_STREQ(got.other_package_id, "a-mod");
    EXPECT_EQ(p.diagnostic_get(nullptr, "b-mod", "look", 1, &got), 0);
    TessorLauncherCModFeature f{};
    // Index 1 is b-mod's "look". Its row carries the problem flag and the message, so a list can
    // show them without fetching the diagnostics.
    ASSERT_EQ(p.feature_get(nullptr, 1, &f), 1);
    EXPECT_EQ(f.has_problem, 1);
    EXPECT_STREQ(f.note, "both write the title");

    // The selected version of a package in use is not removable; an unselected installed one is.
    TessorLauncherCModVersion v{};
    ASSERT_EQ(p.version_get(nullptr, "b-mod", 0, &v), 1);
    EXPECT_EQ(v.removable, 0);
    // Version 0 of a-mod is 1.10.0, while 1.9.0 is the selected one.
    ASSERT_EQ(p.version_get(nullptr, "a-mod", 0, &v), 1);
    EXPECT_EQ(v.removable, 1);

    // A refusal leaves its reason; a null argument changes nothing, not even the text.
    EXPECT_EQ(p.set_option(nullptr, "b-mod", "scale", "3"), 0);
    EXPECT_STREQ(p.error(nullptr), "feature-style package options must name a feature");
    EXPECT_EQ(p.remove(nullptr, "b-mod", nullptr), 0);
    EXPECT_STREQ(p.error(nullptr), "feature-style package options must name a feature");
    // A change that succeeds empties the error text, so the reason from the earlier refusal does
    // not linger.
    EXPECT_EQ(p.select(nullptr, "a-mod", "1.10.0"), 1);
    EXPECT_STREQ(p.error(nullptr), "");

    // A failed commit (null path: the empty one) leaves its reason for error().
    next_plan = ModResolution();
    next_plan.errors = {"b-mod/look: nothing fits"};
    EXPECT_EQ(p.commit(nullptr, nullptr), 0);
    EXPECT_NE(std::string(p.error(nullptr)).find("nothing fits"), std::string::npos) << p.error(nullptr);
}

TEST_F(ModProviderTest, TheNetplaySlotClearsTheModsWithoutNegotiation) {
    // One feature is enabled first, so that there is something for the netplay commit to leave
    // out.
    ASSERT_TRUE(state().packages.set_feature_enabled("b-mod", "look", true, nullptr));
    mod_runtime_set_netplay_content_negotiation(false);
    ASSERT_EQ(p.commit_netplay(nullptr, nullptr), 1) << p.error(nullptr);
    EXPECT_STREQ(p.error(nullptr), "");
    // The slot returned 1 although nothing is committed and ok is false: starting without mods
    // counts as success here, so the return value alone does not tell whether a plan is in force.
    EXPECT_TRUE(state().committed.plugins.empty());
    EXPECT_FALSE(state().committed.ok);
}

TEST_F(ModProviderTest, HidingHiddenFeaturesChangesOnlyTheFlag) {
    // The flag only tells the launcher what to display. The provider still counts the hidden
    // "sound" feature, so the feature indices do not shift when it changes.
    mod_runtime_set_hide_hidden_features(true);
    EXPECT_EQ(p.hide_hidden_features, 1);
    EXPECT_EQ(p.feature_count(nullptr), 3);
    // The table is shared by the whole process, so the flag is put back for the tests that follow.
    mod_runtime_set_hide_hidden_features(false);
    EXPECT_EQ(p.hide_hidden_features, 0);
}

}  // namespace
