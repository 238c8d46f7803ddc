// Resource paths (bound paths, package defaults confined to the package folder, shared sources) and
// resource preparation through registered media preparers.
#include <gtest/gtest.h>

#include "config/testing_files.h"
#include "mod_system/packages/mod_package.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/resources/mod_resources.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// The feature name "f" is the one package() declares, so a resource made here always belongs to a
// feature that exists there. The label matters too: preparation errors quote it, as in "select
// Label input".
ModResource resource(const std::string& id, const std::string& def = "", const std::string& format = "file") {
    ModResource r;
    r.feature = "f";
    r.id = id;
    r.label = "Label " + id;
    r.default_path = def;
    r.format = format;
    return r;
}

// Builds a package with a single feature "f" and a single target, the game id the preparation
// tests ask for. An empty directory suits packages that ship no files, since a default path then
// has no folder to start from.
ModPackage package(const std::string& id, const std::string& directory) {
    ModPackage p;
    p.id = id;
    p.name = "Name " + id;
    p.version = "1.0.0";
    p.directory = directory;
    ModFeature f;
    f.id = "f";
    f.name = "F";
    p.features = {f};
    ModTarget t;
    t.game_id = "SLUS-00001";
    p.targets = {t};
    return p;
}

TEST(ResourcePaths, DefaultsStayInsideThePackage) {
    testing_files::ScratchDir pkg, outside;
    pkg.write("art/frame.png", "png");
    pkg.write("textures/a.png", "png");
    outside.write("secret.png", "outside");
    // By name this link lies in the package, but its target does not, so a check of the path text
    // alone would let it through. The next link stays inside after resolving and must still be
    // accepted.
    fs::create_symlink(outside.path() / "secret.png", pkg.path() / "art/escape.png");
    fs::create_symlink(pkg.path() / "art/frame.png", pkg.path() / "art/inner-link.png");
    ModPackage p = package("p", pkg.path().string());
    // The "up" path leads to a file that was really written, so its refusal comes from leaving the
    // package and not from a missing file. "kind" and "folder" share one path and differ only in
    // format: a folder satisfies "folder" but not "file".
    p.resources = {resource("ok", "art/frame.png"),         resource("up", "../" + outside.path().filename().string() + "/secret.png"),
                   resource("link_out", "art/escape.png"), resource("link_in", "art/inner-link.png"),
                   resource("kind", "textures"),           resource("folder", "textures", "folder"),
                   resource("missing", "art/none.png"),    resource("none")};
    // With nothing bound in the selection, the package default alone decides every case below.
    const ModSelection empty;
    struct Case {
        const char* id;
        bool found;
    } cases[] = {{"ok", true},    {"up", false},     {"link_out", false}, {"link_in", true},
                 {"kind", false}, {"folder", true},  {"missing", false},  {"none", false}};
    for (const Case& c : cases) EXPECT_EQ(!effective_resource_path(p, empty, "f", c.id).empty(), c.found) << c.id;
    EXPECT_EQ(effective_resource_path(p, empty, "f", "ok"), pkg.path() / "art/frame.png");

    ModSelection bound;
    // The default of "missing" was just shown to give an empty path, so a result here can only
    // come from the binding.
    bound.features["f"].resources["missing"] = "/no/longer/there.png";
    EXPECT_EQ(effective_resource_path(p, bound, "f", "missing"), fs::path("/no/longer/there.png"))
        << "a bound path is returned unchecked";
}

TEST(ResourcePaths, SharedSourceFallsBackToAnotherPackagesPath) {
    testing_files::ScratchDir one;
    one.write("rom.bin", "rom");
    ModPackage first = package("first", one.path().string());
    ModPackage second = package("second", "");
    ModResource r = resource("rom", "rom.bin");
    r.shared_source = "the-rom";
    first.resources = {r};
    // The second package keeps the same shared source name but loses its default, and its
    // directory is empty, so any path it reports must come from elsewhere.
    r.default_path.clear();
    second.resources = {r};
    ModPackageManager m("/nonexistent-mods");
    m.catalog["first"]["1.0.0"] = first;
    m.catalog["second"]["1.0.0"] = second;
    EXPECT_TRUE(m.feature_resource_path("second", "f", "rom").empty()) << "the first package has no stored selection";
    // The bare subscript is the step under test: it creates an empty selection for "first", and
    // that is enough for its default to be offered to the second package.
    m.selections["first"];
    EXPECT_EQ(m.feature_resource_path("second", "f", "rom"), one.path() / "rom.bin");
    // A path bound to the source name itself wins over the first package's default, which is still
    // available at this point.
    m.shared_sources["the-rom"] = "/bound/rom.bin";
    EXPECT_EQ(m.feature_resource_path("second", "f", "rom"), fs::path("/bound/rom.bin"));
}

// Holds a package manager together with a progress callback that records each status and can
// cancel at a chosen one. The callback captures this, so a copied or moved fixture would still
// report to the old object.
struct PrepareFixture {
    ModPackageManager m{"/nonexistent/mods"};
    std::vector<std::string> progress_seen;
    ModProgress progress = [this](float fraction, const std::string& status) {
        EXPECT_EQ(fraction, -1.0f);
        progress_seen.push_back(status);
        return status != cancel_at;
    };
    // The callback compares each status with this text and returns false on a match, which cancels
    // the run. No status reads "none", so the initial value lets everything pass.
    std::string cancel_at = "none";

    // Stores a package with one bound input, one output with a digest and one resource without.
    // The reference returned points into the catalog, so a test can still alter the stored
    // package, as with its game id or requirements. The selection records no on state, so the
    // default given here applies.
    ModPackage& add(const std::string& id, const std::string& preparer, bool on = true) {
        ModPackage p = package(id, "");
        p.prepare = preparer;
        p.features[0].default_enabled = on;
        ModResource in = resource("input");
        in.input_only = true;
        in.required = true;
        ModResource out = resource("output");
        // The digest is what makes this resource acceptable as a preparer's result. "unverified"
        // has none, and returning it fails the whole run.
        out.sha256 = std::string(64, 'a');
        out.required = true;
        ModResource unverified = resource("unverified");
        p.resources = {in, out, unverified};
        m.catalog[id]["1.0.0"] = p;
        m.selections[id].features["f"].resources["input"] = "/input/" + id;
        return m.catalog[id]["1.0.0"];
    }
};

// Derives the output path from the bound input, so "/input/a" gives "/input/a.out" and a test can
// tell which package a result belongs to. No file is created.
bool copy_input(const ModPrepareContext& c, std::map<std::string, fs::path>& outputs, std::string&) {
    outputs["output"] = c.inputs.at("input").string() + ".out";
    return true;
}

TEST(PrepareResources, RecordsDeclaredOutputs) {
    ASSERT_TRUE(mod_register_media_preparer("test.copy", copy_input, nullptr));
    PrepareFixture x;
    x.add("a", "test.copy");
    x.add("b", "test.copy").targets[0].game_id = "SLUS-99999";  // for another game: skipped
    x.add("c", "");                                            // names no preparer
    std::string error;
    ASSERT_TRUE(x.m.prepare_resources("SLUS-00001", "/disc.bin", "/imports", &error, false, x.progress)) << error;
    EXPECT_EQ(x.m.selections["a"].features["f"].resources["output"], "/input/a.out");
    EXPECT_EQ(x.m.selections["b"].features["f"].resources.count("output"), 0u);
    // Only package "a" adds a preparing line, and the verification line comes once at the end. The
    // skipped packages report nothing.
    EXPECT_EQ(x.progress_seen, (std::vector<std::string>{"Preparing F", "Verifying prepared content"}));
}

TEST(PrepareResources, FailuresKeepTheSelections) {
    ASSERT_TRUE(mod_register_media_preparer("test.copy2", copy_input, nullptr));
    // The first output is acceptable and the second is not, which shows that one bad entry fails
    // the run even beside a good one.
    ASSERT_TRUE(mod_register_media_preparer(
        "test.unverified",
        [](const ModPrepareContext&, std::map<std::string, fs::path>& out, std::string&) {
            out["output"] = "/o";
            out["unverified"] = "/u";
            return true;
        },
        nullptr));
    ASSERT_TRUE(mod_register_media_preparer(
        "test.input-back",
        [](const ModPrepareContext&, std::map<std::string, fs::path>& out, std::string&) {
            out["input"] = "/i";
            return true;
        },
        nullptr));
    ASSERT_TRUE(mod_register_media_preparer(
        "test.omits", [](const ModPrepareContext&, std::map<std::string, fs::path>&, std::string&) { return true; }, nullptr));
    ASSERT_TRUE(mod_register_media_preparer(
        "test.refuses",
        [](const ModPrepareContext&, std::map<std::string, fs::path>&, std::string& message) {
            message = "no disc";
            return false;
        },
        nullptr));
    // The exception must not leave prepare_resources. Its text arrives as it is, without the "Name
    // z: " that precedes a message the preparer sets itself.
    ASSERT_TRUE(mod_register_media_preparer(
        "test.throws",
        [](const ModPrepareContext&, std::map<std::string, fs::path>&, std::string&) -> bool {
            throw std::runtime_error("disk full");
        },
        nullptr));
    struct Case {
        const char* preparer;
        const char* cancel_at;
        bool unbind_input;
        std::string message;
    } cases[] = {
        {"test.unverified", "none", false, "preparer returned an undeclared or unverified output"},
        {"test.input-back", "none", false, "preparer returned an undeclared or unverified output"},
        {"test.omits", "none", false, "Name z: preparer omitted Label output"},
        {"test.refuses", "none", false, "Name z: no disc"},
        {"test.throws", "none", false, "disk full"},
        {"test.absent", "none", false, "Name z: media preparer is not installed"},
        {"test.copy2", "none", true, "Name z: select Label input"},
        {"test.copy2", "Preparing F", false, "Preparation canceled."},
        {"test.copy2", "Verifying prepared content", false, "Preparation canceled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        PrepareFixture x;
        x.add("a", "test.copy2");  // prepared first, in id order; its output must not be kept
        x.add("z", c.preparer);
        // Removes the binding that add() made, so the required input is missing and the user is
        // asked to select it.
        if (c.unbind_input) x.m.selections["z"].features["f"].resources.clear();
        x.cancel_at = c.cancel_at;
        const auto before = x.m.selections;
        std::string error;
        EXPECT_FALSE(x.m.prepare_resources("SLUS-00001", "", "", &error, false, x.progress));
        EXPECT_EQ(error, c.message);
        // Package "a" succeeded before "z" failed or the run was canceled, so a result stored
        // package by package would show up here.
        EXPECT_EQ(x.m.selections["a"].features["f"].resources.count("output"), 0u);
        EXPECT_EQ(x.m.selections.size(), before.size());
    }
}

// A feature switched on only by another package's requirement is prepared too.
TEST(PrepareResources, EffectiveSelectionsDecide) {
    ASSERT_TRUE(mod_register_media_preparer("test.copy3", copy_input, nullptr));
    PrepareFixture x;
    // The last argument leaves the feature off by default, so without the requirement below there
    // would be no reason to prepare it.
    x.add("needed", "test.copy3", false);
    ModPackage& user = x.add("user", "");
    // Feature "f" of "user" asks for feature "f" of "needed" in any version. "user" names no
    // preparer itself, so the output checked below comes from the required package alone.
    user.requirements = {{"f", "needed", "f", "*", {}}};
    std::string error;
    // A null progress callback is accepted and the run goes on without reporting.
    ASSERT_TRUE(x.m.prepare_resources("SLUS-00001", "", "", &error, false, nullptr)) << error;
    EXPECT_EQ(x.m.selections["needed"].features["f"].resources["output"], "/input/needed.out");
    EXPECT_FALSE(x.m.selections["needed"].features["f"].enabled_set) << "the on state is not stored";
}

}  // namespace
