// "state.toml": what the writer puts down is read back by an independent TOML reader (Python's
// tomllib) and by ours; the reader's refusals; and the files a failed load or save leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "config/testing_files.h"
#include "mod_system/packages/mod_package.h"
#include "mod_system/catalog/mod_state.h"
#include "support/child_run.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// The temporary a save of this process writes beside state.toml.
std::string own_temporary() { return "state.toml." + std::to_string(getpid()) + ".tmp"; }

// Sets the features and leaves the package's own id and version unset; the catalogue keys carry
// those.
ModPackage package_with(std::vector<ModFeature> features) {
    ModPackage p;
    p.features = std::move(features);
    return p;
}

// An implicit feature stands for a package without feature tables. In the data below its choices
// sit in the package record, while explicit features have records of their own.
ModFeature feature(const char* id, bool default_enabled, bool implicit = false) {
    ModFeature f;
    f.id = id;
    f.default_enabled = default_enabled;
    f.implicit = implicit;
    return f;
}

// Every scalar of a TOML file as "dotted.path=repr" lines, sorted, read by Python's tomllib.
std::string python_view(const fs::path& file) {
    testing_files::ScratchDir work;
    // Path parts are joined with '/', so the key "a.b" prints as values/a.b and cannot be taken
    // for a table a holding b. Array positions become parts as well, which makes the order of the
    // [[package]] and [[feature]] tables visible.
    const fs::path script = work.write("view.py",
                                       "import sys, tomllib\n"
                                       "doc = tomllib.load(open(sys.argv[1], 'rb'))\n"
                                       "out = []\n"
                                       "def walk(prefix, v):\n"
                                       "    if isinstance(v, dict):\n"
                                       "        for k in v: walk(prefix + [k], v[k])\n"
                                       "    elif isinstance(v, list):\n"
                                       "        for i, e in enumerate(v): walk(prefix + [str(i)], e)\n"
                                       "    else: out.append('/'.join(prefix) + '=' + repr(v))\n"
                                       "walk([], doc)\n"
                                       "print('\\n'.join(sorted(out)))\n");
    const auto r = child_run::run(work.path(), {"/usr/bin/python3", script.string(), file.string()},
                                  child_run::clean_environment({}), std::chrono::seconds(60));
    // EXPECT and not ASSERT, because the fatal macros return without a value and do not compile in
    // a function that returns a string.
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// Binary mode keeps line ends and control bytes as they are on disk. A file that cannot be opened
// reads as an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder is declared before the manager: members are built in order of declaration, and the
// manager takes its root from the folder's path.
struct Fixture {
    testing_files::ScratchDir dir;
    ModPackageManager m{dir.path()};
    fs::path state() const { return dir.path() / "state.toml"; }

    Fixture() {
        // Old has an implicit feature and new has explicit ones. The package gone is selected
        // further down but left out of the catalogue on purpose, to show that its choices are
        // written too.
        m.catalog["old"]["1.0.0"] = package_with({feature("legacy", false, true)});
        m.catalog["new"]["1.0.0"] = package_with({feature("f", true), feature("g", false)});
        m.shared_sources["src"] = "/media/disc one.cue";
        ModSelection& old = m.selections["old"];
        old.enabled = true;
        // Each value needs its own care in TOML: quotes, a tab, control bytes, a closing
        // backslash, line ends, multi-byte text. The literal for ctl is split because \x01d would
        // be read as one hex escape; the length 4 counts c, 0x01, d and 0x7F.
        old.values = {{"a.b", "x\"y"}, {"tab", "a\tb"}, {"ctl", std::string("c\x01""d\x7F", 4)}, {"bs", "end\\"},
                      {"lines", "l1\nl2\r"}, {"utf8", "\xC3\xA9t\xC3\xA9"}};
        ModSelection& nw = m.selections["new"];
        nw.version = "1.0.0";
        nw.features["f"].values = {{"opt.x", "1"}};  // enabled not chosen: the manifest's default is written
        // enabled_set marks the switch as chosen. The default of g is false, so the true in the
        // file can come only from this choice.
        nw.features["g"].enabled = nw.features["g"].enabled_set = true;
        nw.features["g"].resources = {{"r", "/path/with \"quote\""}};
        ModSelection& gone = m.selections["gone"];
        gone.enabled = true;
        gone.version = "2.0.0";
        gone.values = {{"k", "v"}};
    }
};

TEST(ModState, WrittenFileReadsBackInAnIndependentReader) {
    Fixture fx;
    std::string error;
    ASSERT_TRUE(fx.m.save_state(&error)) << error;
    EXPECT_FALSE(fs::exists(fx.dir.path() / own_temporary()));
    // Packages come in id order: gone, new, old. A package switch that is off and an unset version
    // are left out, so new has no enabled line and old has no version line. A feature record does
    // carry its switch: f shows the manifest's default.
    EXPECT_EQ(python_view(fx.state()),
              "feature/0/enabled=True\n"
              "feature/0/id='f'\n"
              "feature/0/package_id='new'\n"
              "feature/0/values/opt.x='1'\n"
              "feature/1/enabled=True\n"
              "feature/1/id='g'\n"
              "feature/1/package_id='new'\n"
              "feature/1/resources/r='/path/with \"quote\"'\n"
              "format_version=2\n"
              "package/0/enabled=True\n"
              "package/0/id='gone'\n"
              "package/0/values/k='v'\n"
              "package/0/version='2.0.0'\n"
              "package/1/id='new'\n"
              "package/1/version='1.0.0'\n"
              "package/2/enabled=True\n"
              "package/2/id='old'\n"
              "package/2/values/a.b='x\"y'\n"
              "package/2/values/bs='end\\\\'\n"
              "package/2/values/ctl='c\\x01d\\x7f'\n"
              "package/2/values/lines='l1\\nl2\\r'\n"
              "package/2/values/tab='a\\tb'\n"
              "package/2/values/utf8='été'\n"
              "sources/src='/media/disc one.cue'\n");
    // A raw and an escaped tab parse to the same value, so the form can be checked in the text
    // alone.
    const std::string text = read_text(fx.state());
    EXPECT_NE(text.find("\"tab\" = \"a\tb\"\n"), std::string::npos) << "a tab is written as it is";
    EXPECT_NE(text.find("\\u0001"), std::string::npos);

    // The new manager reads the same file with the same catalogue. Package gone is in neither
    // catalogue and must still come back whole.
    ModPackageManager back(fx.dir.path());
    back.catalog = fx.m.catalog;
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(back.shared_sources, fx.m.shared_sources);
    EXPECT_EQ(back.selections["old"].values, fx.m.selections["old"].values);
    EXPECT_TRUE(back.selections["old"].enabled);
    EXPECT_EQ(back.selections["gone"].values, fx.m.selections["gone"].values);
    EXPECT_TRUE(back.selections["gone"].enabled);
    EXPECT_EQ(back.selections["new"].version, "1.0.0");
    const ModFeatureSelection& f = back.selections["new"].features["f"];
    // The switch of f was not chosen before the save, but the file states it, so after loading it
    // counts as chosen.
    EXPECT_TRUE(f.enabled && f.enabled_set);
    EXPECT_EQ(f.values, fx.m.selections["new"].features["f"].values);
    EXPECT_EQ(back.selections["new"].features["g"].resources, fx.m.selections["new"].features["g"].resources);
}

// With nothing chosen and no file yet there is nothing to keep: no folder is made (a runtime folder
// that cannot be written does not fail the run). Choices go through the temporary, and once a file
// is there, clearing them is written too.
TEST(ModState, NothingChosenWritesNothingAndChoicesGoThroughTheTemporary) {
    testing_files::ScratchDir dir;
    // The root lies two levels below an existing folder, so a save that writes has to create both
    // levels.
    ModPackageManager m(dir.path() / "mods" / "deeper");
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_FALSE(fs::exists(dir.path() / "mods"));
    m.selections["x"].enabled = true;
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(read_text(m.root / "state.toml"), "format_version = 2\n\n[[package]]\nid = \"x\"\nenabled = true\n");
    EXPECT_FALSE(fs::exists(m.root / own_temporary()));
    // If this save were skipped for want of choices, the file would still list x and the next load
    // would bring it back.
    m.selections.clear();
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(read_text(m.root / "state.toml"), "format_version = 2\n");
    // With the temporary's name taken, nothing is written and the published file stays.
    fs::create_directory(m.root / own_temporary());
    // The new choice makes the text that would be written differ from the file, so an overwrite
    // could not go unseen.
    m.selections["x"].enabled = true;
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error, "cannot write " + (m.root / own_temporary()).string());
    EXPECT_EQ(read_text(m.root / "state.toml"), "format_version = 2\n");
}

TEST(ModState, PublishFailureKeepsTheOldState) {
    testing_files::ScratchDir dir;
    // A folder named state.toml with a file in it cannot be replaced by renaming a file onto it,
    // so the save fails at its last step, after the temporary was written. The manager has no
    // choices, but something by that name exists, so the save goes ahead.
    dir.write("state.toml/keep.txt", "a folder in the way");
    ModPackageManager m(dir.path());
    std::string error;
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_EQ(dir.read("state.toml/keep.txt"), "a folder in the way");
    // The failed publish has to take its temporary away again.
    EXPECT_FALSE(fs::exists(dir.path() / own_temporary()));
}

TEST(ModState, ReaderRefusals) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 2\n[sources]\nBad = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\nok = 5\n", "invalid shared source binding"},
        {"format_version = 2\n[[package]]\nid = \"Bad\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"p\"\nvalues = { x = 1.5 }\n", "state option values must be scalar"},
        {"format_version = 2\n[[package]]\nid = \"p\"\nvalues = { x = [1] }\n", "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \".f\"\nenabled = true\n", "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nvalues = { x = 1979-05-27 }\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nresources = { R = \"/x\" }\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nresources = { r = 1 }\n",
         "state feature resource paths must be strings"},
    };
    // A fresh folder and manager for each case, so no choices and no mark of a failed load carry
    // over to the next.
    for (const Case& c : cases) {
        testing_files::ScratchDir dir;
        dir.write("state.toml", c.text);
        ModPackageManager m(dir.path());
        std::string error;
        EXPECT_FALSE(m.load_state(&error)) << c.text;
        EXPECT_EQ(error, (dir.path() / "state.toml").string() + ": " + c.message) << c.text;
    }
    // The library's own messages for a missing key or a wrong type, after the path.
    for (const char* text : {"[[package]]\nid = \"p\"\n", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\n",
                             "format_version = 2\npackage = 1\n", "format_version = \"2\"\n"}) {
        testing_files::ScratchDir dir;
        dir.write("state.toml", text);
        ModPackageManager m(dir.path());
        std::string error;
        EXPECT_FALSE(m.load_state(&error)) << text;
        // Just the path in front is compared, because the words after it come from the TOML
        // library.
        EXPECT_EQ(error.rfind((dir.path() / "state.toml").string() + ": ", 0), 0u) << error;
    }
}

TEST(ModState, ReaderEdgeCases) {
    testing_files::ScratchDir dir;
    ModPackageManager m(dir.path());
    EXPECT_TRUE(m.load_state(nullptr));  // no file, no choices
    // The two tables for p stand on either side of the feature tables. Feature f must survive
    // although the second p comes after it in the file.
    dir.write("state.toml",
              "format_version = 2\n"
              "[[package]]\nid = \"p\"\nenabled = \"yes\"\nversion = 3\nvalues = { a = 1, b = true, c = \"t\" }\n"
              "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = false\n"
              "[[feature]]\npackage_id = \"q\"\nid = \"g\"\nenabled = true\n"
              "[[package]]\nid = \"p\"\nversion = \"1.0.0\"\n");
    ASSERT_TRUE(m.load_state(nullptr));
    // The second [[package]] p replaced the first whole; the feature tables, read after, still apply.
    EXPECT_FALSE(m.selections["p"].enabled);
    EXPECT_EQ(m.selections["p"].version, "1.0.0");
    EXPECT_TRUE(m.selections["p"].values.empty());
    EXPECT_TRUE(m.selections["p"].features["f"].enabled_set);
    EXPECT_TRUE(m.selections["q"].features["g"].enabled);  // a package record made for its feature

    dir.write("state.toml",
              "format_version = 1\n[[package]]\nid = \"p\"\nenabled = \"yes\"\nvalues = { a = 1, b = true, c = \"t\" }\n"
              "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = false\n");
    ASSERT_TRUE(m.load_state(nullptr));
    EXPECT_FALSE(m.selections["p"].enabled);  // a text is not a switch
    // Integers and booleans are accepted and kept as their text, 1 as "1" and true as "true",
    // since option values are held as strings.
    EXPECT_EQ(m.selections["p"].values, (std::map<std::string, std::string>{{"a", "1"}, {"b", "true"}, {"c", "t"}}));
    // The load before this one gave p a feature f on the same manager, so the empty map also shows
    // that a load replaces the earlier choices.
    EXPECT_TRUE(m.selections["p"].features.empty());  // version 1 has no feature tables
}

TEST(ModState, TextThatIsNotUtf8FailsTheSaveAndKeepsTheOldFile) {
    Fixture fx;
    // The first save succeeds and gives the failing saves below a good file to leave untouched.
    ASSERT_TRUE(fx.m.save_state(nullptr));
    const std::string before = read_text(fx.state());
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. A file path on disk may hold them, a TOML
    // file may not.
    fx.m.selections["new"].features["g"].resources["r"] = "/media/\xFF\xFE.cue";
    std::string error;
    EXPECT_FALSE(fx.m.save_state(&error));
    EXPECT_EQ(error, "cannot save state: path of resource \"r\" of feature \"g\" of package \"new\" is not valid UTF-8");
    EXPECT_EQ(read_text(fx.state()), before);
    // The path is made valid again so that the next message can come from the option key alone.
    fx.m.selections["new"].features["g"].resources["r"] = "/ok";
    // 0xC3 opens a two-byte sequence and nothing follows it. The message shows the byte as an
    // escape, so the message itself stays valid text.
    fx.m.selections["old"].values["\xC3"] = "v";
    EXPECT_FALSE(fx.m.save_state(&error));
    EXPECT_EQ(error, "cannot save state: option id \"\\xC3\" of package \"old\" is not valid UTF-8");
    EXPECT_EQ(read_text(fx.state()), before);
}

TEST(ModState, UnreadableStateIsKeptAsBadBeforeTheNextSave) {
    testing_files::ScratchDir dir;
    // The file is sound TOML but holds a fractional number, which the reader refuses as an option
    // value.
    const std::string damaged = "format_version = 2\n[[package]]\nid = \"p\"\nvalues = { speed = 1.5 }\n";
    dir.write("state.toml", damaged);
    ModPackageManager m(dir.path());
    EXPECT_FALSE(m.load_state(nullptr));
    // The new choice makes the next save write over a file that was not understood, which is why
    // that file is set aside first.
    m.selections["p"].enabled = true;
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(dir.read("state.toml.bad"), damaged);
    EXPECT_NE(dir.read("state.toml"), damaged);
    // Once saved, later saves leave the kept copy alone.
    dir.write("state.toml.bad", "older evidence");
    // The successful save cleared the mark. Had it stayed, the new and good state.toml would now
    // replace the kept copy.
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(dir.read("state.toml.bad"), "older evidence");
    // A good load clears the mark as well.
    dir.write("state.toml", damaged);
    // The failed load sets the mark again and the good load after it takes it away, so the save
    // that follows copies nothing.
    EXPECT_FALSE(m.load_state(nullptr));
    dir.write("state.toml", "format_version = 2\n");
    EXPECT_TRUE(m.load_state(nullptr));
    ASSERT_TRUE(m.save_state(&error));
    EXPECT_EQ(dir.read("state.toml.bad"), "older evidence");
}

TEST(ModState, PackageMissingFromTheCatalogueKeepsItsChoices) {
    testing_files::ScratchDir dir;
    // A package without feature tables, so its switch and its values sit in the selection itself.
    dir.write("installed/old/1.0.0/manifest.toml",
              "format_version = 1\nid = \"old\"\nversion = \"1.0.0\"\nname = \"Old\"\n[[target]]\ngame_id = \"X\"\n"
              "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n");
    ModPackageManager m(dir.path());
    ASSERT_TRUE(m.scan(nullptr));
    ASSERT_TRUE(m.catalog.count("old"));
    m.selections["old"].enabled = true;
    m.selections["old"].values["n"] = "7";
    ASSERT_TRUE(m.save_state(nullptr));
    fs::remove_all(dir.path() / "installed/old");  // the player deleted the package's folder
    // The scan drops old from the catalogue before the state is loaded, so load and save both run
    // without knowing the package.
    ASSERT_TRUE(m.scan(nullptr));
    ASSERT_TRUE(m.load_state(nullptr));
    ASSERT_TRUE(m.save_state(nullptr));
    // A new manager that has not scanned: what it holds can come only from the file.
    ModPackageManager later(dir.path());
    ASSERT_TRUE(later.load_state(nullptr));
    EXPECT_TRUE(later.selections["old"].enabled);
    EXPECT_EQ(later.selections["old"].values, (std::map<std::string, std::string>{{"n", "7"}}));
}

TEST(ModState, FindSelected) {
    ModCatalog catalog;
    // In byte order the keys are 01.10.0, 1.10.0, 1.10.0-rc, 1.9.0. By version 1.10.0 ranks above
    // 1.9.0, and a pre-release ranks below its release.
    for (const char* v : {"1.9.0", "1.10.0", "1.10.0-rc", "01.10.0"}) catalog["p"][v].version = v;
    ModSelection any;
    // 1.10.0 and 01.10.0 rank equal: the first in byte order ("01.10.0") stays.
    ASSERT_NE(find_selected(catalog, "p", any), nullptr);
    EXPECT_EQ(find_selected(catalog, "p", any)->version, "01.10.0");
    ModSelection exact;
    exact.version = "1.9.0";
    EXPECT_EQ(find_selected(catalog, "p", exact)->version, "1.9.0");
    exact.version = "2.0.0";
    EXPECT_EQ(find_selected(catalog, "p", exact), nullptr);  // no fallback
    EXPECT_EQ(find_selected(catalog, "q", any), nullptr);
    // Indexing creates the id with no versions under it, which is a different case from the
    // unknown id "q" above.
    catalog["empty"];
    EXPECT_EQ(find_selected(catalog, "empty", any), nullptr);
    // The length 3 is given because a plain literal would end at the zero byte. The writer has to
    // escape that byte and must not stop there.
    EXPECT_EQ(quote_toml(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

}  // namespace
