// The catalogue on disk: bundled and installed versions, skipped and refused manifests, developer
// features, and the move of the legacy "packages" folder, links included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "config/testing_files.h"
#include "mod_system/packages/mod_package.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// Returns a small manifest around one target. A non-empty body replaces the default feature "f",
// so a caller that passes one must declare its own features. Format 6 is the lowest that admits a
// channel on a feature, which the developer test needs. Arguments are pasted in without escaping,
// so a quote in a name would break the TOML.
std::string manifest(const std::string& id, const std::string& version, const std::string& body = "",
                     const std::string& name = "Pkg") {
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name +
           "\"\n[[target]]\ngame_id = \"SLUS-00001\"\n" +
           (body.empty() ? "[[feature]]\nid = \"f\"\nname = \"F\"\n" : body);
}

void put(const testing_files::ScratchDir& root, const std::string& where, const std::string& id,
         const std::string& version, const std::string& name = "Pkg") {
    root.write(where + "/" + id + "/" + version + "/manifest.toml", manifest(id, version, "", name));
}

TEST(ModCatalog, ScanReadsBundledThenInstalled) {
    testing_files::ScratchDir root;
    // Both roots hold shared 1.0.0 and the two copies differ in name alone, so the name found
    // later tells which copy won.
    put(root, "bundled", "shared", "1.0.0", "Bundled");
    put(root, "installed", "shared", "1.0.0", "Installed");
    put(root, "bundled", "shared", "0.9.0", "Old");
    put(root, "installed", "multi", "1.9.0");
    put(root, "installed", "multi", "1.10.0");
    // A version folder without a manifest is passed over: it adds neither a version to multi nor
    // an entry to scan_problems.
    root.write("installed/multi/2.0.0/readme.txt", "no manifest here");
    root.write("installed/stray.txt", "a file among the ids");
    root.write("installed/multi/loose.txt", "a file among the versions");
    // Same version in number, not in text: the folder must name the manifest's version exactly.
    root.write("installed/odd/1.0.0/manifest.toml", manifest("odd", "01.0.0"));
    root.write("installed/bad/1.0.0/manifest.toml", "format_version = 1\n");

    ModPackageManager m(root.path());
    // The choice is for an id that no folder holds, so its survival cannot come from the scan
    // finding the package.
    m.selections["kept"].enabled = true;
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // Counted before the first operator[] below, which would insert an absent id and change the
    // size. The refused ids bad and odd must leave no empty entry behind.
    ASSERT_EQ(m.catalog.size(), 2u);
    ASSERT_EQ(m.catalog["shared"].size(), 2u);
    EXPECT_EQ(m.catalog["shared"]["1.0.0"].name, "Installed");
    EXPECT_EQ(m.catalog["shared"]["1.0.0"].origin, ModPackageOrigin::installed);
    EXPECT_EQ(m.catalog["shared"]["0.9.0"].origin, ModPackageOrigin::bundled);
    EXPECT_EQ(m.catalog["shared"]["1.0.0"].directory, (root.path() / "installed/shared/1.0.0").string());
    std::vector<std::string> versions;
    // The ids differ first at the third character, where '1' sorts before '9'. A caller that wants
    // the newest version therefore cannot take the last key.
    for (const auto& [v, p] : m.catalog["multi"]) versions.push_back(v);
    EXPECT_EQ(versions, (std::vector<std::string>{"1.10.0", "1.9.0"}));  // byte order, not version order

    ASSERT_EQ(m.scan_problems.size(), 2u);
    // Folder iteration has no fixed order. Once sorted, the message for installed/bad comes before
    // the one for installed/odd and the indexes below hold.
    std::sort(m.scan_problems.begin(), m.scan_problems.end());
    const std::string bad = (root.path() / "installed/bad/1.0.0/manifest.toml").string();
    EXPECT_EQ(m.scan_problems[0].rfind(bad + ": ", 0), 0u) << m.scan_problems[0];
    // The manifest reader already begins its message with the path, so a scan that put the path in
    // front again would show it twice.
    EXPECT_NE(m.scan_problems[0].rfind(bad + ": " + bad + ": ", 0), 0u) << "the path once: " << m.scan_problems[0];
    EXPECT_EQ(m.scan_problems[1],
              (root.path() / "installed/odd/1.0.0/manifest.toml").string() + ": package path does not match manifest id/version");
    EXPECT_TRUE(m.selections.count("kept"));  // a scan leaves the choices alone

    // A missing root is an empty catalogue; the old one is not kept.
    m.root = root.path() / "nowhere";
    // The same manager is pointed at a folder that does not exist. That counts as success, and the
    // results of the previous scan must be gone.
    ASSERT_TRUE(m.scan(&error));
    EXPECT_TRUE(m.catalog.empty());
    EXPECT_TRUE(m.scan_problems.empty());
}

TEST(ModCatalog, DeveloperFeaturesAreStrippedWhenNotAdmitted) {
    testing_files::ScratchDir root;
    // Both features own an option with the id "o", so stripping has to go by the owning feature
    // and not by the option id. The one patch belongs to the developer feature.
    const std::string features =
        "[[feature]]\nid = \"keep\"\nname = \"Keep\"\n[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n"
        "[[option]]\nfeature = \"dev\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
        "[[option]]\nfeature = \"keep\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
        "[[patch]]\nfeature = \"dev\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n";
    root.write("installed/mixed/1.0.0/manifest.toml", manifest("mixed", "1.0.0", features));
    root.write("installed/devonly/1.0.0/manifest.toml",
               manifest("devonly", "1.0.0", "[[feature]]\nid = \"d\"\nname = \"D\"\nchannel = \"developer\"\n"));
    ModPackageManager m(root.path());
    // The flag is left at its initial value here, which admits developer features: mixed keeps
    // both of its features.
    ASSERT_TRUE(m.scan(nullptr));
    EXPECT_EQ(m.catalog["mixed"]["1.0.0"].features.size(), 2u);
    EXPECT_TRUE(m.catalog.count("devonly"));

    m.developer_features = false;
    // The flag takes effect through a new scan, which reads the manifests from disk again.
    ASSERT_TRUE(m.scan(nullptr));
    const ModPackage& p = m.catalog["mixed"]["1.0.0"];
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "keep");
    ASSERT_EQ(p.options.size(), 1u);
    EXPECT_EQ(p.options[0].feature, "keep");
    EXPECT_TRUE(p.patches.empty());
    // The target belongs to the package and not to a feature, so stripping leaves it.
    EXPECT_EQ(p.targets.size(), 1u);
    // With its single feature stripped nothing is left to offer, so the package is dropped whole
    // instead of staying with an empty feature list.
    EXPECT_FALSE(m.catalog.count("devonly"));
    EXPECT_TRUE(m.scan_problems.empty());  // skipped without a message
}

TEST(ModCatalog, AFolderThatCannotBeWalkedFailsTheScan) {
    testing_files::ScratchDir root;
    // A regular file in the folder's place is an error, unlike a folder that does not exist, which
    // counts as empty.
    root.write("bundled", "a file where the catalogue folder should be");
    put(root, "installed", "b", "1.0.0");
    ModPackageManager m(root.path());
    std::string error;
    EXPECT_FALSE(m.scan(&error));
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    EXPECT_FALSE(m.catalog.count("b"));  // installed is not read after bundled failed
    // A null error pointer is allowed on the failing path too.
    EXPECT_FALSE(m.scan(nullptr));
}

TEST(ModCatalog, LegacyFolderMovesIntoInstalled) {
    testing_files::ScratchDir root;
    put(root, "packages", "moved", "1.0.0");
    // The file beside the manifest shows that the whole version folder moves, payloads included.
    root.write("packages/moved/1.0.0/payload.bin", "data");
    // The two duplicates cover both places a version may already stand: dup under bundled and dup2
    // under installed.
    put(root, "packages", "dup", "1.0.0", "Legacy copy");
    put(root, "bundled", "dup", "1.0.0", "Bundled");
    put(root, "packages", "dup2", "2.0.0", "Legacy copy");
    put(root, "installed", "dup2", "2.0.0", "Installed");
    // Loose files at the id level and at the version level must not keep the old folder alive; the
    // folder is expected to be gone after the scan.
    root.write("packages/loose.txt", "stray");
    root.write("packages/moved/notes.txt", "stray");
    ModPackageManager m(root.path());
    ASSERT_TRUE(m.scan(nullptr));
    // The streamed at(0) is evaluated just when the expectation fails, so the list has an entry by
    // then. On an empty list it would throw.
    EXPECT_TRUE(m.scan_problems.empty()) << m.scan_problems.at(0);
    EXPECT_FALSE(fs::exists(root.path() / "packages"));
    EXPECT_EQ(root.read("installed/moved/1.0.0/payload.bin"), "data");
    EXPECT_EQ(m.catalog["moved"]["1.0.0"].origin, ModPackageOrigin::installed);
    EXPECT_EQ(m.catalog["dup"]["1.0.0"].name, "Bundled");
    EXPECT_EQ(m.catalog["dup"]["1.0.0"].origin, ModPackageOrigin::bundled);
    // The legacy copy has to be dropped and not moved: an installed copy of the same version would
    // hide the bundled one.
    EXPECT_FALSE(fs::exists(root.path() / "installed/dup"));
    EXPECT_EQ(m.catalog["dup2"]["2.0.0"].name, "Installed");
}

TEST(ModCatalog, FailedMigrationKeepsTheLegacyFolderAndIsReportedEachScan) {
    testing_files::ScratchDir root;
    put(root, "packages", "a", "1.0.0");
    put(root, "packages", "b", "1.0.0");
    // With a file named installed no folder can be made there, so both moves fail and the message
    // counts 2.
    root.write("installed", "a file where the folder should be");
    ModPackageManager m(root.path());
    const std::string expected = (root.path() / "packages").string() + ": could not migrate 2 package version(s) to " +
                                 (root.path() / "installed").string() + "; the old catalog was left in place";
    // The second round shows that the report is made anew and replaces the first: the list holds
    // one message again, not two.
    for (int scan = 0; scan < 2; ++scan) {
        m.scan(nullptr);
        EXPECT_EQ(m.scan_problems, std::vector<std::string>{expected}) << "scan " << scan;
        EXPECT_TRUE(fs::exists(root.path() / "packages/a/1.0.0/manifest.toml"));
    }
}

// Links in the legacy folder move or go as links: what they point at stays where and as it was.
TEST(ModCatalog, LegacyLinksAreMovedOrDeletedAsLinks) {
    // The link targets live in a second scratch folder, so a move or deletion that followed a link
    // would show up there.
    testing_files::ScratchDir root, outside;
    outside.write("c/2.0.0/manifest.toml", manifest("c", "2.0.0"));
    outside.write("b/1.0.0/manifest.toml", manifest("b", "1.0.0", "", "Outside"));
    outside.write("d/3.0.0/manifest.toml", manifest("d", "3.0.0"));
    put(root, "bundled", "b", "1.0.0", "Bundled");
    put(root, "installed", "e", "1.0.0", "Installed");
    fs::create_directories(root.path() / "packages/c");
    fs::create_directories(root.path() / "packages/b");
    fs::create_directory_symlink(outside.path() / "c/2.0.0", root.path() / "packages/c/2.0.0");  // a version link
    fs::create_directory_symlink(outside.path() / "b/1.0.0", root.path() / "packages/b/1.0.0");  // duplicates bundled
    fs::create_directory_symlink(outside.path() / "d", root.path() / "packages/d");              // an id link
    fs::create_directory_symlink(root.path() / "installed/e", root.path() / "packages/e");       // the installed id itself

    ModPackageManager m(root.path());
    m.scan(nullptr);
    // Nothing the links pointed at was moved or deleted.
    EXPECT_TRUE(fs::exists(outside.path() / "c/2.0.0/manifest.toml"));
    EXPECT_TRUE(fs::exists(outside.path() / "b/1.0.0/manifest.toml"));
    EXPECT_TRUE(fs::exists(outside.path() / "d/3.0.0/manifest.toml"));
    EXPECT_TRUE(fs::exists(root.path() / "installed/e/1.0.0/manifest.toml"));
    // The version link and the id link now stand under installed, as links.
    EXPECT_TRUE(fs::is_symlink(root.path() / "installed/c/2.0.0"));
    EXPECT_TRUE(fs::is_symlink(root.path() / "installed/d"));
    // Both are found through the moved links, so the scan follows links when it reads installed
    // packages.
    EXPECT_TRUE(m.catalog.count("c") && m.catalog.count("d"));
    // The link that duplicated a bundled version is gone; bundled wins.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "packages/b/1.0.0")));
    EXPECT_EQ(m.catalog["b"]["1.0.0"].name, "Bundled");
    // The link onto installed/e cannot be merged without touching its target: kept and reported.
    EXPECT_TRUE(fs::is_symlink(root.path() / "packages/e"));
    ASSERT_EQ(m.scan_problems.size(), 1u);
    // The links for c, b and d were settled, so the count is 1, for e alone.
    EXPECT_NE(m.scan_problems[0].find("could not migrate 1 package version(s)"), std::string::npos) << m.scan_problems[0];
    EXPECT_EQ(m.catalog["e"]["1.0.0"].name, "Installed");
}

TEST(ModCatalog, LegacyVersionSeenThroughALinkToInstalledIsNotDeleted) {
    testing_files::ScratchDir root;
    put(root, "installed", "x", "1.0.0", "Only copy");
    fs::create_directories(root.path() / "packages/x");
    // packages/x/1.0.0 and installed/x/1.0.0 are one folder: deleting the "duplicate" would delete it.
    fs::create_directory_symlink(root.path() / "installed/x/1.0.0", root.path() / "packages/x/1.0.0");
    // The real folder is moved aside and both installed/x and packages/x become links to it. The
    // same version is then reached by two paths, neither of them its real place.
    fs::rename(root.path() / "installed/x", root.path() / "real-x");
    fs::create_directory_symlink(root.path() / "real-x", root.path() / "installed/x");
    // The old version link and its folder have to go first, because the new link takes the name
    // packages/x.
    fs::remove(root.path() / "packages/x/1.0.0");
    fs::remove(root.path() / "packages/x");
    fs::create_directory_symlink(root.path() / "real-x", root.path() / "packages/x");
    ModPackageManager m(root.path());
    m.scan(nullptr);
    // Checked at the real place, since a link left behind would say nothing about the content.
    EXPECT_TRUE(fs::exists(root.path() / "real-x/1.0.0/manifest.toml"));
    EXPECT_EQ(m.catalog["x"]["1.0.0"].name, "Only copy");

    // The same through a real id folder holding a version link onto the installed version.
    testing_files::ScratchDir root2;
    put(root2, "installed", "y", "1.0.0", "Only copy");
    fs::create_directories(root2.path() / "packages/y");
    fs::create_directory_symlink(root2.path() / "installed/y/1.0.0", root2.path() / "packages/y/1.0.0");
    ModPackageManager m2(root2.path());
    m2.scan(nullptr);
    EXPECT_TRUE(fs::exists(root2.path() / "installed/y/1.0.0/manifest.toml"));
    EXPECT_EQ(m2.catalog["y"]["1.0.0"].name, "Only copy");
}

}  // namespace

namespace {

TEST(ModCatalog, LinkedLegacyFolderBecomesInstalledOrStays) {
    // Without an installed folder the link can simply take that name. With one, its content would
    // have to be merged, so the link stays and is reported.
    for (const bool installed_exists : {false, true}) {
        testing_files::ScratchDir root, outside;
        outside.write("z/1.0.0/manifest.toml", manifest("z", "1.0.0"));
        fs::create_directory_symlink(outside.path(), root.path() / "packages");
        if (installed_exists) put(root, "installed", "w", "1.0.0");
        ModPackageManager m(root.path());
        m.scan(nullptr);
        EXPECT_TRUE(fs::exists(outside.path() / "z/1.0.0/manifest.toml")) << installed_exists;
        if (!installed_exists) {
            EXPECT_TRUE(fs::is_symlink(root.path() / "installed"));
            EXPECT_TRUE(m.scan_problems.empty());
            EXPECT_TRUE(m.catalog.count("z"));
        } else {
            EXPECT_TRUE(fs::is_symlink(root.path() / "packages"));
            EXPECT_EQ(m.scan_problems.size(), 1u);
            // A legacy folder that stays behind is not read as a further source, so z does not
            // appear.
            EXPECT_FALSE(m.catalog.count("z"));
            EXPECT_TRUE(m.catalog.count("w"));
        }
    }
}

}  // namespace
