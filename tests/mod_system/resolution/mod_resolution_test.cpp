// Resolution of small catalogues written under a scratch mods root, resolved against the demo game's
// EXE and disc digests: who takes part, every validation text in its order, patch compilation,
// overlays and resources with their media, cross-package conflicts and the plan fingerprint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "config/testing_files.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/resolution/mod_media.h"
#include "mod_system/resolution/mod_resolution.h"
#include "mod_system/resolution/resolution_steps.h"

using namespace QuenvarV4;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// Goes into the first [[target]] of each manifest that put() writes and is what resolve() asks
// for, so a package made here matches by game; a test that wants a mismatch changes the disc
// digest instead.
const std::string kGame = "QNVR-00001";

// A file that cannot be read gives an empty string and no test failure here, because read_file
// gets no place for an error text.
std::string file_digest(const char* path) {
    std::vector<uint8_t> bytes;
    return read_file(path, bytes, nullptr) ? sha256_text(bytes.data(), bytes.size()) : std::string();
}

// The demo's EXE and disc when this build makes them; stand-in digests otherwise.
const std::string& exe_fp() {
#ifdef QUENVAR_DEMO_EXE
    // Function-local static: the file is read and hashed on the first call and later calls return
    // a reference to the same string, so calling this for each resolve costs nothing more.
    static const std::string fp = file_digest(QUENVAR_DEMO_EXE);
#else
    static const std::string fp = fingerprint_text("exe");
#endif
    return fp;
}
const std::string& disc_fp() {
#ifdef QUENVAR_DEMO_CUE
    // The macro names the .cue, but the digest is taken of the .bin beside it, where the sectors
    // are. The temporary path lives until the end of the full expression, so its c_str() stays
    // valid throughout file_digest.
    static const std::string fp = file_digest(fs::path(QUENVAR_DEMO_CUE).replace_extension(".bin").c_str());
#else
    static const std::string fp = fingerprint_text("disc");
#endif
    return fp;
}

// With `on` false no default_enabled line is written at all, so the feature relies on the manifest
// reader's own default. The tests count on that being off: they enable such a feature through a
// stored selection or let a requirement pull it in.
std::string feature(const std::string& id, bool on = false) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + (on ? "default_enabled = true\n" : "");
}
// The minimum is fixed at -8 and the maximum is 255 unless given, so a stored "300" is out of
// range for an option built with the defaults.
std::string int_option(const std::string& feature, const std::string& id, int64_t def = 0, int64_t max = 255) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"integer\"\nmin = -8\nmax = " + std::to_string(max) + "\ndefault = " + std::to_string(def) + "\n";
}
// `address` is written unquoted, as a TOML hexadecimal integer: 0x80010000 takes ten characters
// and the terminator, well inside the 16-byte buffer. `expected` is the guard as hex text. `rest`
// has to bring the replacement line with its own newline, for example replace = "01".
std::string patch(const std::string& feature, uint32_t address, const std::string& expected, const std::string& rest) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%08X", address);
    return "[[patch]]\nfeature = \"" + feature + "\"\ntarget = \"main_exe\"\naddress = " + at + "\nexpected = \"" +
           expected + "\"\n" + rest;
}
std::string plugin(const std::string& feature, const std::string& id) {
    return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}

// Does nothing because these tests look only at whether an id is registered and who claims it; the
// plan lists plugins by id.
void test_plugin() {}

// A scratch mods root and its manager.
struct Mods {
    // Must stay declared before `m`: members are initialised in declaration order and the manager
    // is built from dir.path(). Destruction runs the other way, so the folder outlives the
    // manager.
    testing_files::ScratchDir dir;
    ModPackageManager m{dir.path()};

    // Registers the two ids that manifests here may name with success. "test.absent" is left out,
    // which is what lets a later test see an unavailable plugin. Each Mods object registers the
    // same pair again, and the result of the call is not looked at.
    Mods() {
        mod_register_activation_plugin("test.one", test_plugin);
        mod_register_activation_plugin("test.two", test_plugin);
    }
    // installed/<id>/<version>/manifest.toml targeting this game and disc; `top` holds top-level keys.
    fs::path put(const std::string& id, const std::string& body, const std::string& version = "1.0.0",
                 const std::string& top = "", const std::string& target_disc = disc_fp()) {
        // The order of the pieces matters in TOML. A key written after a table header belongs to
        // that table, so `top` has to come before [[target]] to stay at the top level, and `body`
        // has to start with a header of its own. A body may open with a further [[target]] to give
        // the package a second one.
        const std::string text = "format_version = 10\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" +
                                 id + "\"\n" + top + "[[target]]\ngame_id = \"" + kGame + "\"\ndisc_sha256 = \"" +
                                 target_disc + "\"\n" + body;
        // The result is the version folder, not the manifest, so callers can build paths to
        // payloads and default files that lie beside it.
        return dir.write("installed/" + id + "/" + version + "/manifest.toml", text).parent_path();
    }
    // ASSERT_TRUE in a helper leaves only the helper, so the calling test goes on after a failed
    // scan. Problems with single packages do not fail the scan itself; each is turned into a
    // failure here, otherwise a mistyped manifest would show up only as a package missing from the
    // plan.
    void scan() {
        std::string error;
        ASSERT_TRUE(m.scan(&error)) << error;
        for (const std::string& problem : m.scan_problems) ADD_FAILURE() << problem;
    }
    // Uses the digests that put() writes by default, so a package made without a target_disc
    // argument matches. `live` asks for the preview form of the plan, which leaves prepared media
    // out.
    ModResolution resolve(bool live = false) const { return m.resolve(kGame, exe_fp(), disc_fp(), live); }
    // Gives the first catalogued version as a mutable reference, so a test can change a package
    // after the scan without going through the manifest reader. It is meant for ids with a single
    // version installed; an unknown id makes at() throw. A new scan may replace the object, so
    // take the reference again afterwards.
    ModPackage& package(const std::string& id) { return m.catalog.at(id).begin()->second; }
    // Both members are needed: `enabled` holds the choice and `enabled_set` says that one was
    // made, which is what sets a stored "off" apart from a feature nobody touched. Indexing
    // creates the selection entry when it is missing, and one test depends on that entry being
    // there.
    void enable(const std::string& id, const std::string& feature, bool on = true) {
        m.selections[id].features[feature].enabled = on;
        m.selections[id].features[feature].enabled_set = true;
    }
};

// Keeps the order of the plan, so comparing with a literal list checks the package order as well
// as the membership.
std::vector<std::string> ids(const ModResolution& plan) {
    std::vector<std::string> out;
    for (const ModPackage* p : plan.packages) out.push_back(p->id);
    return out;
}

// A failed plan is empty but for its reports.
void expect_failed(const ModResolution& plan) {
    // Diagnostics and implicit_features are left out of the check on purpose of the contract: a
    // failed plan may still carry both, as the requirement test shows.
    EXPECT_FALSE(plan.ok);
    EXPECT_FALSE(plan.errors.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
    EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() && plan.plugins.empty() &&
                plan.resources.empty() && plan.derived_discs.empty() && plan.selections.empty());
}

TEST(ModResolve, TakingPartFollowsTheFeaturesAndTheNewestVersion) {
    // Two versions of "auto" are installed, and 1.10.0 must win over 1.2.0: a plain text
    // comparison would pick 1.2.0, since '1' sorts before '2'. "wild" names a disc that does not
    // match in its first target and takes part through the second, whose game id is "*" and which
    // names no disc.
    Mods mods;
    mods.put("auto", feature("f", true) + "[[dependency]]\nid = \"base\"\n", "1.2.0");
    mods.put("auto", feature("f", true) + "[[dependency]]\nid = \"base\"\n", "1.10.0");
    mods.put("base", feature("f", true));
    mods.put("off", feature("f"), "1.0.0", "", std::string(64, 'b'));  // targets another disc, but is off
    mods.put("wild", feature("f", true) + "[[target]]\ngame_id = \"*\"\n", "1.0.0", "", std::string(64, 'c'));
    mods.scan();
    const ModResolution plan = mods.resolve();
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    EXPECT_EQ(ids(plan), (std::vector<std::string>{"base", "auto", "wild"})) << "dependencies come first";
    EXPECT_EQ(plan.packages[1]->version, "1.10.0");
    EXPECT_EQ(plan.fingerprint.size(), 64u);
    EXPECT_EQ(plan.selections.size(), 0u) << "nothing was stored: the effective selections are empty too";

    // The pinned version is not in the catalogue and "off" targets another disc, which starts to
    // matter once it is enabled. Both faults appear in one plan, so the first does not end the
    // checks.
    mods.m.selections["auto"].version = "9.9.9";
    mods.enable("off", "f");
    const ModResolution bad = mods.resolve();
    expect_failed(bad);
    EXPECT_THAT(bad.errors, ElementsAre("selected package/version is not installed: auto",
                                        "package does not target this game/image: off"));
}

TEST(ModResolve, ValidationReportsEveryFaultInItsOrder) {
    Mods mods;
    // One package carries a fault for each check. "zz" is not installed, q is present as 1.0.0
    // where >=2.0.0 is asked, q is also listed as a conflict, f needs g, and the named resolver is
    // not registered. The conflict with "absent" gives no report because no such package takes
    // part.
    mods.put("p",
             feature("f") + feature("g") + int_option("f", "n") + int_option("g", "m") +
                 "[[dependency]]\nid = \"zz\"\n[[dependency]]\nid = \"q\"\nversion = \">=2.0.0\"\n"
                 "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n",
             "1.0.0", "resolver = \"builtin:missing\"\nconflicts = [\"q\", \"absent\"]\n");
    mods.put("q", feature("f", true));
    mods.scan();
    mods.enable("p", "f");
    // Above the option's maximum of 255, so the value is well formed but refused by range.
    mods.m.selections["p"].features["f"].values["n"] = "300";
    mods.m.selections["p"].features["g"].values["m"] = "bad";  // g is off: not checked
    const ModResolution plan = mods.resolve();
    expect_failed(plan);
    EXPECT_THAT(plan.errors, ElementsAre("p requires enabled package zz", "p requires q >=2.0.0", "p conflicts with q",
                                         "p/f: requires g to be enabled", "p/f: invalid value for n",
                                         "p: built-in resolver is unavailable: missing"));
}

// The two packages need each other, yet there is a single report naming "a", not one for each
// member of the loop.
TEST(ModResolve, MutualDependencyIsOneCycle) {
    Mods mods;
    mods.put("a", feature("f", true) + "[[dependency]]\nid = \"b\"\n");
    mods.put("b", feature("f", true) + "[[dependency]]\nid = \"a\"\n");
    mods.scan();
    const ModResolution plan = mods.resolve();
    expect_failed(plan);
    EXPECT_THAT(plan.errors, ElementsAre("dependency cycle includes a"));
}

TEST(ModResolve, RequirementsPullFeaturesInOrReportFirst) {
    Mods mods;
    // a/f asks for b/x, which is off by default, so resolving has to switch it on. Both features
    // patch the same byte with the same guard 00 but write 01 and 02; the collision therefore
    // proves that b/x really took part. Ranges in the messages exclude their end, so one byte at
    // 0x80010000 reads 0x80010000-0x80010001.
    mods.put("a", feature("f", true) + "[[requirement]]\nfeature = \"f\"\npackage = \"b\"\nrequires_feature = \"x\"\n" +
                      patch("f", 0x80010000, "00", "replace = \"01\"\n"));
    mods.put("b", feature("x") + patch("x", 0x80010000, "00", "replace = \"02\"\n"));
    mods.scan();
    const ModResolution plan = mods.resolve();
    EXPECT_EQ(ids(plan), std::vector<std::string>()) << "the conflicting write fails the plan";
    ASSERT_EQ(plan.implicit_features.size(), 1u);
    const auto& i = plan.implicit_features[0];
    EXPECT_EQ(i.package_id + "/" + i.feature_id + " by " + i.required_by_package_id + "/" + i.required_by_feature_id,
              "b/x by a/f");
    EXPECT_THAT(plan.errors, ElementsAre("b/x collides at main_exe:0x80010000-0x80010001 with a/f"));

    // Taking b's patches away removes the collision, so the requirement on the package "gone",
    // added next, is the only fault left. The catalogue objects are edited in place and no new
    // scan is made.
    mods.package("b").patches.clear();
    mods.package("a").requirements.push_back({"f", "gone", "y", "*", {}});
    const ModResolution failed = mods.resolve();
    expect_failed(failed);
    ASSERT_EQ(failed.diagnostics.size(), 1u);
    EXPECT_EQ(failed.diagnostics[0].resource, "requirement:gone/y");
    EXPECT_EQ(failed.errors, std::vector<std::string>{failed.diagnostics[0].message});
    EXPECT_EQ(failed.implicit_features.size(), 1u) << "what was found is kept for the launcher";

    // Only the unmet requirement is removed, so b/x is still pulled in and the plan succeeds. The
    // order is a before b although a needs b: unlike the [[dependency]] case above, this
    // requirement does not move the required package to the front.
    mods.package("a").requirements.pop_back();
    const ModResolution ok = mods.resolve();
    ASSERT_TRUE(ok.ok) << ::testing::PrintToString(ok.errors);
    EXPECT_EQ(ids(ok), (std::vector<std::string>{"a", "b"}));
    // The feature that was pulled in shows as enabled in the plan's effective selections only.
    // resolve is const on the manager, and the next check confirms that nothing was stored for b.
    EXPECT_TRUE(ok.selections.at("b").features.at("x").enabled);
    EXPECT_EQ(mods.m.selections.count("b"), 0u) << "the stored selections are left alone";
}

// Compilation over in-memory packages: the forms the manifest reader would refuse (a u8 value of
// 256, a value written with a leading zero) must still be refused here.
struct Compile {
    ModPackage p;
    ModSelection s;
    // Builds package "p" with feature f and one integer option n whose range is the whole of
    // int64, so a refusal in these tests comes from parsing or encoding and not from the option's
    // limits. The default is 7, which the omit_when_default cases rely on.
    Compile() {
        p.id = "p";
        p.features.push_back({});
        p.features[0].id = "f";
        p.features[0].default_enabled = true;
        ModOption n;
        n.feature = "f";
        n.id = "n";
        n.type = ModOptionType::integer;
        n.min = INT64_MIN;
        n.max = INT64_MAX;
        n.default_value = "7";
        p.options.push_back(n);
    }
    // Appends a patch that has only its guard, at 0x80010000, and hands back the stored element
    // for the test to fill in. Finish with the reference before adding another patch, since
    // growing the list can move its elements.
    ModPatch& add(std::vector<uint8_t> expected) {
        ModPatch patch;
        patch.feature = "f";
        patch.offset = 0x80010000;
        patch.expected = std::move(expected);
        p.patches.push_back(patch);
        return p.patches.back();
    }
    // Calls compile_patches directly, with no manifest reading or option validation before it and
    // no conflict check after it. The plan starts empty each time, while the package and the
    // selection persist, so one object can be run with several values or with its patch changed in
    // between.
    ModResolution run(const std::string& n) {
        s.features["f"].values["n"] = n;
        ModResolution plan;
        compile_patches(p, s, plan);
        return plan;
    }
};

TEST(ModCompile, OrderIsStableAndWhenIntegerParsesCanonically) {
    Compile c;
    // The guard byte serves as a label: size() is read before the patch is added, giving 0, 1 and
    // 2. With orders 5, 5 and -1 the third patch comes first and the two equal ones keep their
    // manifest order, hence 2, 0, 1 below.
    for (const int64_t order : {5, 5, -1}) {
        ModPatch& patch = c.add({uint8_t(c.p.patches.size())});
        patch.replace = {0xEE};
        patch.order = order;
    }
    const ModResolution plan = c.run("7");
    ASSERT_EQ(plan.writes.size(), 3u);
    EXPECT_EQ(plan.writes[0].expected[0], 2);
    EXPECT_EQ(plan.writes[1].expected[0], 0);
    EXPECT_EQ(plan.writes[2].expected[0], 1);

    // The patch is kept when n <= 3, so 3 and -2 pass and 4 does not. "03" and " 3" would be 3 to
    // a lenient parser, but text that is not in canonical form counts as no match, and the patch
    // is dropped without a write.
    Compile w;
    ModPatch& gated = w.add({0x00});
    gated.replace = {0x01};
    gated.has_when_integer = true;
    gated.when_integer_option = "n";
    gated.when_integer_op = ModIntegerPredicateOp::le;
    gated.when_integer_value = 3;
    for (const auto& [value, kept] : std::vector<std::pair<std::string, bool>>{
             {"3", true}, {"-2", true}, {"4", false}, {"03", false}, {" 3", false}})
        EXPECT_EQ(w.run(value).writes.size(), kept ? 1u : 0u) << value;
}

TEST(ModCompile, ReplaceFromEncodesIntoTheGuard) {
    const std::vector<uint8_t> guard = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    // Two little-endian MIPS words: 0x3C041234 is LUI with the immediate 0x1234 and 0x34845678 is
    // ORI with 0x5678, so together they load 0x12345678. Encoding a new value may change only the
    // two immediates, at bytes 0-1 and 4-5; opcodes and registers stay.
    const std::vector<uint8_t> lui_ori = {0x34, 0x12, 0x04, 0x3C, 0x78, 0x56, 0x84, 0x34};
    // Each row encodes `value` plus `addend` at `offset` inside a copy of the guard. 4660 is
    // 0x1234, so u16le at offset 2 puts 34 12 there; 1 with addend -1 gives four zero bytes;
    // 2864434397 is 0xAABBCCDD, whose halves land as BB AA and DD CC. A sum that overflows int64,
    // or a value that does not fit the encoding, is an error and is not truncated.
    struct Case {
        const char* name;
        std::vector<uint8_t> expected;
        ModValueEncoding encoding;
        int64_t offset, addend;
        bool omit;
        std::string value;
        std::vector<uint8_t> replace;  // empty: no write
        bool fails;
    } cases[] = {
        {"u16le", guard, ModValueEncoding::u16le, 2, 0, false, "4660", {0x10, 0x11, 0x34, 0x12, 0x14, 0x15, 0x16, 0x17}, false},
        {"u32le addend", guard, ModValueEncoding::u32le, 4, -1, false, "1", {0x10, 0x11, 0x12, 0x13, 0, 0, 0, 0}, false},
        {"lui/ori", lui_ori, ModValueEncoding::mips_lui_ori_u32, 0, 0, false, "2864434397",
         {0xBB, 0xAA, 0x04, 0x3C, 0xDD, 0xCC, 0x84, 0x34}, false},
        {"u8 256", guard, ModValueEncoding::u8, 0, 0, false, "256", {}, true},
        {"u8 -1", guard, ModValueEncoding::u8, 0, 0, false, "-1", {}, true},
        {"overflowing addend", guard, ModValueEncoding::u32le, 0, INT64_MAX, false, "1", {}, true},
        {"leading zero", guard, ModValueEncoding::u8, 0, 0, false, "01", {}, true},
        {"default omitted", guard, ModValueEncoding::u8, 0, 0, true, "7", {}, false},
        {"unchanged guard", guard, ModValueEncoding::u8, 0, 0, false, "16", {}, false},
        {"unchanged but not default", guard, ModValueEncoding::u8, 0, 0, true, "16", guard, false},
    };
    for (const Case& k : cases) {
        Compile c;
        ModPatch& patch = c.add(k.expected);
        patch.replace_from_option = "n";
        patch.replace_from_encoding = k.encoding;
        patch.replace_from_offset = k.offset;
        patch.replace_from_addend = k.addend;
        // Changes when a write is left out. Without the flag, 16 (0x10) reproduces the first guard
        // byte and the write disappears. With it, the default 7 disappears, while 16 is not the
        // default and stays, even though its bytes equal the guard.
        patch.omit_when_default = k.omit;
        const ModResolution plan = c.run(k.value);
        if (k.fails) {
            EXPECT_THAT(plan.errors, ElementsAre("p/f: could not encode replace_from option n")) << k.name;
            EXPECT_TRUE(plan.writes.empty()) << k.name;
            // A failing row ends here: one error for the feature and the option, and no write left
            // behind.
            continue;
        }
        EXPECT_TRUE(plan.errors.empty()) << k.name;
        if (k.replace.empty()) {
            EXPECT_TRUE(plan.writes.empty()) << k.name;
        } else {
            ASSERT_EQ(plan.writes.size(), 1u) << k.name;
            EXPECT_EQ(plan.writes[0].replace, k.replace) << k.name;
            // A replace_from patch yields a full replacement as long as the guard, never a list of
            // fields; the two forms must not be mixed in one write.
            EXPECT_TRUE(plan.writes[0].fields.empty()) << k.name;
        }
    }
}

TEST(ModCompile, SparseFieldsKeepOnlyWhatChanges) {
    const std::vector<uint8_t> guard = {0x34, 0x12, 0x04, 0x3C, 0x78, 0x56, 0x84, 0x34, 0x00, 0x00};
    Compile c;
    ModPatch& patch = c.add(guard);
    ModPatchField literal, mips, byte;
    literal.offset = 9;
    literal.replace = {0x99};
    mips.offset = 0;
    mips.option = "n";
    mips.encoding = ModValueEncoding::mips_lui_ori_u32;
    byte.offset = 8;
    byte.option = "n";
    byte.encoding = ModValueEncoding::u8;
    // Brings the shared option value into a byte: 0x12345678 - 0x12345600 = 0x78, which fits u8.
    // The same option feeds the MIPS field with no addend.
    byte.addend = -0x12345600;
    patch.fields = {literal, mips, byte};
    // 0x12345678: the LUI half equals the guard and is dropped; the ORI half and the byte change.
    ModResolution plan = c.run("305419896");
    ASSERT_TRUE(plan.errors.empty()) << plan.errors[0];
    ASSERT_EQ(plan.writes.size(), 1u);
    // The fields were given at offsets 9, 0 and 8 and come out sorted. The MIPS field would own
    // bytes 0-1 and 4-5, but the guard already holds 34 12 and 78 56 there, so neither half is
    // listed; only 8 and 9 are left.
    const auto& fields = plan.writes[0].fields;
    ASSERT_EQ(fields.size(), 2u) << "both immediates equal the guard";
    EXPECT_EQ(fields[0].offset, 8u);
    EXPECT_EQ(fields[0].replace, (std::vector<uint8_t>{0x78}));
    EXPECT_EQ(fields[1].offset, 9u);
    EXPECT_TRUE(plan.writes[0].replace.empty());
    // compile_patches fills in the writes alone, so the selection and the package are added by
    // hand before the text is built. The plan holds a plain pointer to c.p, so `c` has to outlive
    // it.
    plan.selections["p"] = c.s;
    plan.packages.push_back(&c.p);
    EXPECT_THAT(plan_fingerprint_text(plan, "d"),
                ::testing::HasSubstr("sparse_main_exe@80010000:guard=3412043c78568434" "0000:owned=8=78,9=99,:p:f\n"));

    // Every field already in place: no write, no error.
    patch.fields = {mips};
    EXPECT_TRUE(c.run("305419896").writes.empty());
    EXPECT_TRUE(c.run("305419896").errors.empty());
    // Sparse fields demand the same canonical integer text as replace_from: no leading space, plus
    // sign or zero, and not empty. The failure is an error here, whereas a when_integer test on
    // such text just drops the patch.
    for (const char* bad : {" 1", "+1", "01", "", "x"})
        EXPECT_THAT(c.run(bad).errors, ElementsAre("p/f: could not encode sparse field option n")) << bad;
}

TEST(ModCompile, BuiltinResolverWritesAndFailures) {
    // The resolver table is shared by the whole process. Clearing it before and after makes both
    // registrations start fresh and keeps these ids from reaching other tests.
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.writes", [](const ModPackage& p, const ModSelection&, const ModBuiltinResolverContext& context,
                          std::vector<ModResolutionWrite>& writes, std::vector<std::string>&) {
            // A well-formed write: a two-byte guard with a replacement of the same length and no
            // sparse fields. The next one has a guard but neither a replacement nor fields, so the
            // plan check has to refuse it whatever the resolver returns.
            writes.push_back({ModPatchTarget::main_exe, 0x80010000, {1, 2}, {3, 4}, {}, p.id, "f"});
            writes.push_back({ModPatchTarget::main_exe, 0x80020000, {1}, {}, {}, p.id, "f"});  // malformed
            // Makes success depend on the context: "other" must be among both the packages taking
            // part and the effective selections. A package that is on by default alone meets the
            // first condition but not the second.
            return context.packages.count("other") == 1 && context.selections.count("other") == 1;
        }));
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.says", [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                        std::vector<ModResolutionWrite>&, std::vector<std::string>& errors) {
            errors.push_back("own reason");
            return false;
        }));
    Mods mods;
    mods.put("b", feature("f", true) + patch("f", 0x80030000, "00", "replace = \"01\"\n"), "1.0.0",
             "resolver = \"builtin:test.writes\"\n");
    mods.put("other", feature("f", true));
    mods.scan();
    // "other" takes part by default but has no effective selection yet: the resolver says false.
    ModResolution plan = mods.resolve();
    // The writes of a resolver that returned false are still checked, so both reports appear.
    // Enabling "other" explicitly creates its selection entry, the resolver then returns true, and
    // only the malformed write is left to complain about.
    EXPECT_THAT(plan.errors, ElementsAre("b: built-in resolver failed", "b/f: resolver emitted invalid write"));
    mods.enable("other", "f");
    plan = mods.resolve();
    EXPECT_THAT(plan.errors, ElementsAre("b/f: resolver emitted invalid write"))
        << "its [[patch]] entries are not used, and the malformed write is refused";

    mods.put("c", feature("f", true), "1.0.0", "resolver = \"builtin:test.says\"\n");
    mods.scan();
    // Stored again after the second scan, so the expected errors do not depend on whether scanning
    // keeps earlier selections.
    mods.enable("other", "f");
    // "own reason" comes from c and still precedes the report on b's write: resolver errors are
    // collected first and malformed writes are refused later, when the plan is checked.
    plan = mods.resolve();
    EXPECT_THAT(plan.errors, ElementsAre("own reason", "b/f: resolver emitted invalid write"))
        << "a resolver that gave its reason gets no generic one";
    mod_clear_builtin_resolvers_for_tests();
}

// A feature-style package with a file overlay, verified donor media used by two overlays and a
// resource, a plugin, a plain resource with a default and an input of its preparer.
struct MediaPackage {
    Mods mods;
    fs::path dir, donor;
    std::string donor_text = "0123456789abcdefghij";
    // The donor is 20 characters long, matching size = 20 in the manifest. The slices are "2345"
    // (4 bytes from 2) and "abcdef" (6 bytes from 10). `extra` is appended last, so it has to
    // begin with a table header of its own.
    explicit MediaPackage(const std::string& extra = "") {
        const std::string slice = donor_text.substr(2, 4), other = donor_text.substr(10, 6);
        const std::string body =
            feature("f", true) + plugin("f", "test.one") +
            "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"D\"\nsize = 20\nsha256 = \"" +
            fingerprint_text(donor_text) + "\"\n"
            "[[resource]]\nfeature = \"f\"\nid = \"notes\"\nlabel = \"N\"\ndefault = \"notes.txt\"\n"
            "[[resource]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"S\"\ninput_only = true\nrequired = true\n"
            "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" +
            fingerprint_text("PAYLOAD") + "\"\n" + resource_overlay(4096, 2, slice) + resource_overlay(8192, 10, other) + extra;
        dir = mods.put("p", body, "1.0.0", "prepare = \"test.prep\"\n");
        mods.dir.write("installed/p/1.0.0/payload.bin", "PAYLOAD");
        mods.dir.write("installed/p/1.0.0/notes.txt", "notes");
        donor = mods.dir.write("donor.bin", donor_text);
        mods.scan();
        // Only "donor" is bound. "notes" falls back to the default file in the package, and "src"
        // stays unbound although it is required: being input_only, it neither blocks the plan nor
        // appears in it.
        mods.m.selections["p"].features["f"].resources["donor"] = donor.string();
    }
    // The sha256 covers the slice alone, not the whole donor, whose digest is declared on the
    // resource. The expected_sha256 is carried into the plan and its fingerprint text as written;
    // resolving does not compare it with anything.
    static std::string resource_overlay(int64_t offset, int64_t from, const std::string& bytes) {
        return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
               "\nresource = \"donor\"\nresource_offset = " + std::to_string(from) + "\nsize = " +
               std::to_string(bytes.size()) + "\nsha256 = \"" + fingerprint_text(bytes) + "\"\nexpected_sha256 = \"" +
               std::string(64, 'e') + "\"\n";
    }
};

TEST(ModOverlays, LivePreviewsLeavePreparedMediaOut) {
    MediaPackage m;
    // The counter runs for the whole process, so the test measures the difference across one
    // resolve instead of an absolute value.
    const uint64_t loads = mod_media_load_count();
    const ModResolution full = m.mods.resolve(false);
    ASSERT_TRUE(full.ok) << ::testing::PrintToString(full.errors);
    EXPECT_EQ(mod_media_load_count() - loads, 1u) << "two overlays and a resource read the donor once";
    ASSERT_EQ(full.overlays.size(), 3u);
    EXPECT_EQ(std::string(full.overlays[0].payload.begin(), full.overlays[0].payload.end()), "PAYLOAD");
    EXPECT_EQ(std::string(full.overlays[1].payload.begin(), full.overlays[1].payload.end()), "2345");
    EXPECT_EQ(full.overlays[2].offset, 8192u);
    EXPECT_EQ(full.overlays[1].expected_sha256, std::string(64, 'e'));
    ASSERT_EQ(full.resources.size(), 2u) << "the preparer's input is never listed";
    EXPECT_EQ(full.resources[0].id, "donor");
    // "donor" declares a size and a digest, so its checked bytes are attached to the plan. "notes"
    // declares neither and is passed on as a path with no data.
    ASSERT_NE(full.resources[0].data, nullptr);
    EXPECT_EQ(full.resources[0].data->size(), 20u);
    EXPECT_EQ(full.resources[1].path, (m.dir / "notes.txt").string());
    EXPECT_EQ(full.resources[1].data, nullptr);
    ASSERT_EQ(full.plugins.size(), 1u);

    // Offsets appear in hexadecimal without a prefix, so 4096 reads as 1000, and a payload is
    // represented by its digest. A checked resource is identified by format, size and digest,
    // which leaves out where the donor lies; an unchecked one can only be identified by its path.
    const std::string text = plan_fingerprint_text(full, disc_fp());
    EXPECT_THAT(text, ::testing::HasSubstr("\ndisc_user_overlay@1000:" + fingerprint_text("2345") + ":" +
                                           std::string(64, 'e') + ":p:f\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\nresource:p:f:donor=file:20:" + fingerprint_text(m.donor_text) +
                                           "\nresource:p:f:notes=" + (m.dir / "notes.txt").string() + "\n"));

    const ModResolution live = m.mods.resolve(true);
    ASSERT_TRUE(live.ok) << ::testing::PrintToString(live.errors);
    // The one overlay left is the one read from the package's own file, at offset 0. The two
    // slices of the donor and both resources are gone, while the plugin stays, so the fingerprint
    // must differ from that of the full plan.
    ASSERT_EQ(live.overlays.size(), 1u);
    EXPECT_EQ(live.overlays[0].offset, 0u);
    EXPECT_TRUE(live.resources.empty());
    EXPECT_EQ(live.plugins.size(), 1u);
    EXPECT_NE(live.fingerprint, full.fingerprint);
}

TEST(ModOverlays, WhenFeatureAndRequiredResources) {
    // Adds a fourth overlay that reuses payload.bin and depends on a feature of "ghost", which is
    // not installed. enabled = false then holds and gives 3 + 1 = 4 overlays; enabled = true does
    // not hold, and the overlay is left out without an error.
    auto gated = [](bool enabled) {
        return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 65536\nfile = \"payload.bin\"\nsha256 = \"" +
               fingerprint_text("PAYLOAD") + "\"\nwhen_feature = { package = \"ghost\", feature = \"x\", enabled = " +
               (enabled ? "true" : "false") + " }\n";
    };
    MediaPackage kept(gated(false)), dropped(gated(true));
    EXPECT_EQ(kept.mods.resolve().overlays.size(), 4u) << "a package that does not take part is observed as off";
    EXPECT_EQ(dropped.mods.resolve().overlays.size(), 3u);

    // With no default file and no stored path a required resource stops the plan, unlike "src",
    // which is input_only.
    MediaPackage needs("[[resource]]\nfeature = \"f\"\nid = \"need\"\nlabel = \"Need\"\nrequired = true\n");
    EXPECT_THAT(needs.mods.resolve().errors, ElementsAre("p/f: required resource not selected: need"));
}

// Damaged packages and media: each gives its text, nothing throws and the stored choices stay.
TEST(ModOverlays, BadInputGivesItsTextAndChangesNothing) {
    // `damage` runs on a package that has already been scanned and given its donor, so each row
    // stands for a change made after installation. `errors` is the full list expected, in order.
    struct Case {
        const char* name;
        std::function<void(MediaPackage&)> damage;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"payload edited", [](MediaPackage& m) { m.mods.dir.write("installed/p/1.0.0/payload.bin", "PAYLOAD!"); },
         {"p/f: overlay payload changed after installation"}},
        {"payload gone", [](MediaPackage& m) { fs::remove(m.dir / "payload.bin"); },
         {}},  // names the package folder: filled in below
        {"payload linked out of the package",
         [](MediaPackage& m) {
             // The file outside has the right contents, so its digest would match: the refusal
             // comes from where the link leads. The payload has to be removed first, because
             // create_symlink fails when the name is taken.
             const fs::path outside = m.mods.dir.write("outside.bin", "PAYLOAD");
             fs::remove(m.dir / "payload.bin");
             fs::create_symlink(outside, m.dir / "payload.bin");
         },
         {"p/f: overlay file path is unsafe"}},
        {"slice past the end", [](MediaPackage& m) { m.mods.package("p").overlays[1].resource_offset = 17; },
         {"p/f: overlay resource is unavailable or out of bounds"}},
        {"donor truncated", [](MediaPackage& m) { m.mods.dir.write("donor.bin", "0123"); },
         {"p/f: donor file size does not match", "p/f: donor file size does not match",
          "p/f: donor: donor file size does not match"}},
    };
    // The state is saved before and after the resolve and compared as text, so even a small change
    // to the stored choices by a failing plan would show. In the rows, a slice of 4 bytes from 17
    // ends at 21, past the 20-byte donor, and a truncated donor is reported three times: for two
    // overlays and one resource.
    for (const Case& c : cases) {
        MediaPackage m;
        c.damage(m);
        std::string error;
        ASSERT_TRUE(m.mods.m.save_state(&error)) << error;
        const std::string before = m.mods.dir.read("state.toml");
        const ModResolution plan = m.mods.resolve();
        expect_failed(plan);
        std::vector<std::string> want = c.errors;
        // The message holds the scratch folder, which is known only once the package exists, so it
        // is built here and not in the table.
        if (std::string(c.name) == "payload gone") want = {"p/f: cannot open " + (m.dir / "payload.bin").string()};
        EXPECT_EQ(plan.errors, want) << c.name;
        ASSERT_TRUE(m.mods.m.save_state(&error)) << error;
        EXPECT_EQ(m.mods.dir.read("state.toml"), before) << c.name;
    }

    // A folder bound where the donor file belongs: the file system's own text, for each use.
    MediaPackage m;
    m.mods.m.selections["p"].features["f"].resources["donor"] = m.mods.dir.path().string();
    ModMediaBytes none;
    std::string why;
    // Asks the loader directly for the system's wording, with the size and digest the manifest
    // declares, and then expects the same text in the plan. It appears once for each overlay and
    // once for the resource, which also names its id.
    ASSERT_FALSE(load_mod_media(m.mods.dir.path(), "file", 20, fingerprint_text(m.donor_text), none, &why));
    EXPECT_NE(why.find("Is a directory"), std::string::npos) << why;
    EXPECT_THAT(m.mods.resolve().errors, ElementsAre("p/f: " + why, "p/f: " + why, "p/f: donor: " + why));
}

TEST(ModPlugins, UnregisteredIdFailsAndDuplicatesMerge) {
    Mods mods;
    // f names test.one twice and then an id that was never registered. The order matters below:
    // pop_back removes exactly test.absent and leaves the duplicate pair in place.
    mods.put("p", feature("f", true) + feature("g", true) + plugin("f", "test.one") + plugin("f", "test.one") +
                      plugin("f", "test.absent"));
    mods.put("q", feature("f", true) + plugin("f", "test.two") + "[[plugin]]\nfeature = \"f\"\nid = \"test.one\"\n"
                                                                "netplay = \"input\"\norder = -5\n");
    mods.scan();
    EXPECT_THAT(mods.resolve().errors, ElementsAre("p/f: trusted plugin is unavailable: test.absent",
                                                   "q/f collides at plugin:test.one with p/f"));
    mods.package("p").plugins.pop_back();
    ModResolution plan = mods.resolve();
    EXPECT_THAT(plan.errors, ElementsAre("q/f collides at plugin:test.one with p/f"));
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].resource, "plugin:test.one");
    EXPECT_EQ(plan.diagnostics[0].other_package_id, "p");
    // Drops q's test.one and leaves it with test.two, so no id is claimed by two features any
    // more.
    mods.package("q").plugins.pop_back();
    plan = mods.resolve();
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    ASSERT_EQ(plan.plugins.size(), 2u) << "one feature naming a plugin twice keeps it once";
    EXPECT_EQ(plan.plugins[0].id, "test.one");
    EXPECT_EQ(plan.plugins[1].id, "test.two");
    // Moves the second test.one entry from f to g. Two features of one package now claim the same
    // id with the same settings and collide, so the merge applies within one feature and not
    // across a package.
    mods.package("p").plugins[1].feature = "g";
    EXPECT_THAT(mods.resolve().errors, ElementsAre("p/g collides at plugin:test.one with p/f"));
}

TEST(ModConflicts, WritesMergeOrConflictByteByByte) {
    Mods mods;
    // Replaces only the last of four bytes, 33 by 99. The other packages overlap it: c expects 23
    // at 0x80010002 where a expects 22, d writes 44 at 0x80010003 where a writes 99, and e covers
    // the last two bytes with the same guard and the same result.
    const std::string a = patch("f", 0x80010000, "00112233", "replace = \"00112299\"\n");
    mods.put("a", feature("f", true) + a);
    mods.put("b", feature("f", true) + a);                                                // identical: merged
    mods.put("c", feature("f", true) + patch("f", 0x80010002, "2355", "replace = \"2355\"\n"));  // guard differs
    mods.put("d", feature("f", true) + patch("f", 0x80010003, "33", "replace = \"44\"\n"));      // writes differ
    mods.put("e", feature("f", true) + patch("f", 0x80010002, "2233", "replace = \"2299\"\n"));  // agrees
    mods.scan();
    const ModResolution plan = mods.resolve();
    EXPECT_THAT(plan.errors, ElementsAre("c/f has an incompatible guard at main_exe:0x80010002-0x80010003 with a/f",
                                         "d/f collides at main_exe:0x80010003-0x80010004 with a/f"));
    ASSERT_EQ(plan.diagnostics.size(), 2u);
    // c's guard also differs at 0x80010003, yet only the first differing byte is reported, as a
    // range of one. The diagnostic carries the same message as the error, with the owners and the
    // range split out.
    const auto& g = plan.diagnostics[0];
    EXPECT_EQ(g.message, plan.errors[0]);
    EXPECT_EQ(g.resource, "main_exe:0x80010002-0x80010003");
    EXPECT_EQ(g.package_id + "/" + g.feature_id + " " + g.other_package_id + "/" + g.other_feature_id, "c/f a/f");

    // Switched off with enabled_set true, so the stored choice overrides default_enabled. Without
    // the second flag the features would follow their default and the conflicts would remain.
    mods.m.selections["c"].features["f"] = {false, true, {}, {}};
    mods.m.selections["d"].features["f"] = {false, true, {}, {}};
    const ModResolution merged = mods.resolve();
    ASSERT_TRUE(merged.ok) << ::testing::PrintToString(merged.errors);
    // b's write equals a's in range and bytes and is merged into it. e's agrees but covers another
    // range, so it stays as a write of its own.
    ASSERT_EQ(merged.writes.size(), 2u);
    EXPECT_EQ(merged.writes[0].package_id, "a") << "the earlier package's copy stays";
    EXPECT_EQ(merged.writes[1].package_id, "e");
    EXPECT_TRUE(merged.diagnostics.empty());
}

// Pairs of writes straight into the plan check: the first is kept, the second merged, kept or refused.
TEST(ModConflicts, WritePairsTable) {
    using Field = ModResolution::Write::Field;
    // Feature "f" and the main_exe target are fixed; only owner, address and contents vary. Field
    // offsets count from the write's address, so field 4 of a write at 0x100 lies at 0x104.
    auto w = [](const char* owner, uint64_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replace,
                std::vector<Field> fields = {}) {
        return ModResolution::Write{ModPatchTarget::main_exe, address, std::move(expected), std::move(replace),
                                    std::move(fields), owner, "f"};
    };
    const std::vector<uint8_t> g = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    // Bytes are compared by address. Sparse against literal: a puts AA AB at 0x102, b puts 11 AA
    // 00 at 0x101, so 0x102 agrees and 0x103 (AB against 00) collides. Guards count even where
    // nothing is written: with disjoint fields, 13 against 99 at 0x103 is enough. A sparse and a
    // literal write giving the same bytes are both kept, since only twins merge.
    struct Case {
        const char* name;
        ModResolution::Write first, second;
        size_t kept;
        std::string error;  // empty: none
    } cases[] = {
        {"sparse twins merge", w("a", 0x100, g, {}, {{1, {0xAA}}}), w("b", 0x100, g, {}, {{1, {0xAA}}}), 1, ""},
        {"disjoint fields, one guard byte differs",
         w("a", 0x100, g, {}, {{0, {0xAA}}}), w("b", 0x102, {0x12, 0x99}, {}, {{0, {0x77}}}), 1,
         "b/f has an incompatible guard at main_exe:0x103-0x104 with a/f"},
        {"sparse against literal", w("a", 0x100, g, {}, {{2, {0xAA, 0xAB}}}),
         w("b", 0x101, {0x11, 0x12, 0x13}, {0x11, 0xAA, 0x00}), 1, "b/f collides at main_exe:0x103-0x104 with a/f"},
        {"literal against sparse, same bytes", w("a", 0x100, g, {0x10, 0x11, 0xAA, 0x13, 0x14, 0x15}),
         w("b", 0x100, g, {}, {{2, {0xAA}}}), 2, ""},
        {"sparse against sparse", w("a", 0x100, g, {}, {{0, {0x01}}, {4, {0x05, 0x06}}}),
         w("b", 0x100, g, {}, {{1, {0x02}}, {5, {0x07}}}), 1, "b/f collides at main_exe:0x105-0x106 with a/f"},
        {"guard past the address space", w("a", 0x100, g, g), w("b", UINT64_MAX, {1, 2}, {1, 3}), 1,
         "b/f: resolver emitted invalid write"},
        {"field past the guard", w("a", 0x100, g, g), w("b", 0x200, {1, 2}, {}, {{1, {5, 6}}}), 1,
         "b/f: resolver emitted invalid write"},
        {"fields overlap", w("a", 0x100, g, g), w("b", 0x200, g, {}, {{0, {5, 6}}, {1, {7}}}), 1,
         "b/f: resolver emitted invalid write"},
        {"both forms", w("a", 0x100, g, g), w("b", 0x200, g, g, {{0, {5}}}), 1, "b/f: resolver emitted invalid write"},
        {"replace of another length", w("a", 0x100, g, g), w("b", 0x200, g, {1}), 1,
         "b/f: resolver emitted invalid write"},
        {"no guard", w("a", 0x100, g, g), w("b", 0x200, {}, {}), 1, "b/f: resolver emitted invalid write"},
    };
    for (const Case& c : cases) {
        ModResolution plan;
        plan.writes = {c.first, c.second};
        // Edits the plan in place: a merged or refused second write is removed from plan.writes,
        // which is what `kept` counts.
        check_plan_conflicts(plan);
        EXPECT_EQ(plan.writes.size(), c.kept) << c.name;
        EXPECT_EQ(plan.errors, c.error.empty() ? std::vector<std::string>() : std::vector<std::string>{c.error}) << c.name;
        // Diagnostics describe a clash between two owners. A malformed write involves one owner
        // only, so it gives an error text and no diagnostic.
        EXPECT_EQ(plan.diagnostics.size(), c.error.empty() || c.error.find("invalid") != std::string::npos ? 0u : 1u)
            << c.name;
    }
}

TEST(ModConflicts, OverlaysAgainstWritesAndEachOther) {
    Mods mods;
    // The file name is made from the offset, so overlay(100, ...) refers to o100.bin. write_file
    // has to be called with the same id, offset and bytes, or the payload will be missing or fail
    // its digest.
    auto overlay = [](int64_t offset, const std::string& bytes) {
        return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
               "\nfile = \"o" + std::to_string(offset) + ".bin\"\nsha256 = \"" + fingerprint_text(bytes) + "\"\n";
    };
    const auto write_file = [&](const std::string& id, int64_t offset, const std::string& bytes) {
        mods.dir.write("installed/" + id + "/1.0.0/o" + std::to_string(offset) + ".bin", bytes);
    };
    write_file("o", 100, "ABCD");
    write_file("o", 200, "WXYZ");
    write_file("p", 102, "CX");
    write_file("q", 100, "ABCD");
    write_file("r", 101, "BC");
    mods.put("o", feature("f", true) + overlay(100, "ABCD") + overlay(200, "WXYZ"));
    mods.put("p", feature("f", true) + overlay(102, "CX"));    // D against X at 103
    mods.put("q", feature("f", true) + overlay(100, "ABCD"));  // the same overlay: merged
    mods.put("r", feature("f", true) + overlay(101, "BC"));    // agrees over the common range
    mods.put("w", feature("f", true) + "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 201\n"
                                        "expected = \"00\"\nreplace = \"01\"\n");
    mods.scan();
    // o's second overlay covers 200-203, so w's one-byte patch at 201 (0xc9) meets its 'X' and
    // clashes. p's "CX" at 102 agrees on 'C' and differs at 103 (0x67). Clashes with patch writes
    // are listed before those between overlays, and there the overlay is named first.
    const ModResolution plan = mods.resolve();
    EXPECT_THAT(plan.errors, ElementsAre("o/f collides at disc_user:0xc9-0xca with w/f",
                                         "p/f collides at disc_user:0x67-0x68 with o/f"));
}

TEST(ModConflicts, OneDerivedDiscAtMost) {
    Mods mods;
    const std::string disc = "[[derived_disc]]\nkind = \"vcdiff\"\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" +
                             std::string(64, 'a') + "\"\noutput_size = 4096\noutput_sha256 = \"" + std::string(64, 'b') +
                             "\"\n";
    // Installed as b then a, while the final message lists "a, b", so the order does not follow
    // installation. These manifests have no [[feature]], so the package's own `enabled` decides
    // whether it takes part, and it starts off.
    for (const char* id : {"b", "a"}) {
        mods.put(id, disc);
        mods.dir.write(std::string("installed/") + id + "/1.0.0/delta.vcdiff", "VCD");
    }
    mods.scan();
    EXPECT_TRUE(mods.resolve().derived_discs.empty()) << "legacy packages follow their switch";
    mods.m.selections["a"].enabled = true;
    ModResolution one = mods.resolve();
    ASSERT_TRUE(one.ok) << ::testing::PrintToString(one.errors);
    ASSERT_EQ(one.derived_discs.size(), 1u);
    EXPECT_EQ(one.derived_discs[0].output_size, 4096u);
    EXPECT_EQ(one.derived_discs[0].patch, (mods.dir.path() / "installed/a/1.0.0/delta.vcdiff").string());
    mods.m.selections["b"].enabled = true;
    EXPECT_THAT(mods.resolve().errors, ElementsAre("more than one derived-disc provider is active: a, b"));
}

TEST(ModFingerprint, TextAndDigest) {
    // With no packages the fingerprint text is just the source_disc line. The expected digest is a
    // constant although exe_fp() depends on the build, which works because the EXE digest is not
    // part of the text.
    ModPackageManager empty(fs::path{});
    // SHA-256 of the single line, from Python's hashlib.
    EXPECT_EQ(empty.resolve(kGame, exe_fp(), std::string(64, '0'), false).fingerprint,
              "73c78f35cf1e7086eaca8fef35a869f0e4e1892f1c393ca71b578229c4ccf0b8");
    EXPECT_EQ(empty.resolve(kGame, "", "", false).fingerprint,
              "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");

    Mods mods;
    mods.put("p", feature("f", true) + feature("g") + int_option("f", "n", 3) + int_option("g", "m", 1) +
                      patch("f", 0x80010000, "00", "replace = \"01\"\n") + plugin("f", "test.one"));
    mods.scan();
    const ModResolution plan = mods.resolve();
    ASSERT_TRUE(plan.ok) << ::testing::PrintToString(plan.errors);
    // The order of the text is part of the contract: disc, package with version, each feature
    // followed by its options, then writes, then plugins. Disabled features and their values are
    // listed too, and defaults (3 and 1) appear although nothing was stored. Changing this layout
    // changes every fingerprint.
    const std::string text = "source_disc=" + disc_fp() +
                             "\np@1.0.0\nfeature:f=enabled\nfeature:f:n=3\nfeature:g=disabled\nfeature:g:m=1\n"
                             "main_exe@80010000:00>01:p:f\nplugin:test.one:p:f\n";
    EXPECT_EQ(plan_fingerprint_text(plan, disc_fp()), text);
    EXPECT_EQ(plan.fingerprint, fingerprint_text(text));
    EXPECT_EQ(mods.resolve().fingerprint, plan.fingerprint) << "the same inputs give the same plan";

    mods.m.selections["p"].features["g"].values["m"] = "2";  // g stays off: only its option line changes
    const ModResolution changed = mods.resolve();
    ASSERT_TRUE(changed.ok);
    // The plan would do the same work, yet its fingerprint changes, because option values count
    // even while their feature is off.
    EXPECT_EQ(changed.writes.size(), plan.writes.size());
    EXPECT_NE(changed.fingerprint, plan.fingerprint);
}

}  // namespace
