// Installing packages from ZIP archives that Python's zipfile builds (and, for malformed records,
// that a few lines of Python pack by hand), and removing installed versions again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "config/testing_files.h"
#include "mod_system/packages/mod_package.h"
#include "support/child_run.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// The id and version fix the path installed/zipmod/1.2.0 that the tests look in. The script makes
// the overlay package by replacing the format_version and game_id text exactly as written here, so
// an edit that no longer matches leaves that package without its changes.
const char* const kManifest =
    "format_version = 6\nid = \"zipmod\"\nversion = \"1.2.0\"\nname = \"Zip Mod\"\n"
    "[[target]]\ngame_id = \"SLUS-00001\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";

// Every archive the tests install, by name, in the folder given.
const char* const kArchives = R"PY(
import os, struct, sys, zipfile, zlib
out, manifest = sys.argv[1], open(sys.argv[2], 'rb').read()
def path(n): return os.path.join(out, n + '.zip')
def build(name, entries, comment=b'', method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path(name), 'w', method) as z:
        for e in entries:
            if isinstance(e, zipfile.ZipInfo): z.writestr(e, b'target' if e.external_attr >> 28 == 0o12 else b'')
            else: z.writestr(e[0], e[1])
        z.comment = comment
build('good', [('manifest.toml', manifest), ('data/level/one.bin', bytes(range(256)) * 300),
               ('data/empty.txt', b''), zipfile.ZipInfo('data/dir/')])
build('stored', [('manifest.toml', manifest), ('a/b.txt', b'stored bytes')], method=zipfile.ZIP_STORED)
build('comment_max', [('manifest.toml', manifest)], comment=b'c' * 65535)
build('nested_root', [('mymod/manifest.toml', manifest)])
build('dot_root', [('./manifest.toml', manifest)])
build('bzip2', [('manifest.toml', manifest)], method=zipfile.ZIP_BZIP2)
build('many', [('manifest.toml', manifest)] + [('f/%d' % i, b'') for i in range(4096)])
link = zipfile.ZipInfo('link'); link.create_system = 3; link.external_attr = (0o120777 << 16)
build('symlink', [('manifest.toml', manifest), link])
fifo = zipfile.ZipInfo('pipe'); fifo.create_system = 3; fifo.external_attr = (0o010644 << 16)
build('fifo', [('manifest.toml', manifest), fifo])
for n, name in enumerate(['/abs', 'C:x', '../x', 'a/../../x', '\\lead', 'a//b/', '/']):
    build('unsafe%d' % n, [('manifest.toml', manifest), (zipfile.ZipInfo(name), b'')])
build('dotdot_inside', [('manifest.toml', manifest), ('a/../b', b'kept')])
build('backslash', [('manifest.toml', manifest), ('sub\\file.txt', b'bs')])
import hashlib
payload = b'overlay payload'
build('overlay', [('manifest.toml', manifest.replace(b'format_version = 6', b'format_version = 10').replace(
                       b'game_id = "SLUS-00001"', b'game_id = "SLUS-00001"\ndisc_sha256 = "' + b'a' * 64 + b'"') +
                   b'[[overlay]]\nfeature = "f"\ntarget = "disc_user"\noffset = 0\nfile = "data/payload.bin"\nsha256 = "' +
                   hashlib.sha256(payload).hexdigest().encode() + b'"\n'), ('data/payload.bin', payload)])

# Hand-packed archives: stored entries whose central records carry what a test needs.
def raw(name, entries, comment=b'', trailing=b''):
    local, central = b'', b''
    for e in entries:
        n, data = e['name'], e.get('data', b'')
        crc = e.get('crc', zlib.crc32(data))
        csize, usize = e.get('csize', len(data)), e.get('usize', len(data))
        off = len(local)
        local += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0, crc, csize, usize, len(n), 0) + n + data
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, e.get('flags', 0), e.get('method', 0), 0, 0,
                               crc, csize, usize, len(n), 0, 0, 0, 0, e.get('attr', 0), off) + n
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(local), len(comment))
    open(path(name), 'wb').write(local + central + end + comment + trailing)
m = {'name': b'manifest.toml', 'data': manifest}
raw('nul_name', [m, {'name': b'a\x00b'}])
raw('control_name', [m, {'name': b'a\x1bb'}])
raw('encrypted', [m, {'name': b'x', 'flags': 1}])
raw('size_limit', [{'name': b'a', 'usize': 0x08000000}, {'name': b'b', 'usize': 0x08000000}])
raw('size_limit_plus_one', [{'name': b'a', 'usize': 0x08000000}, {'name': b'b', 'usize': 0x08000001}])
raw('only_end', [])
raw('bad_crc', [m, {'name': b'c.txt', 'data': b'hello', 'crc': 1}])
raw('stored_sizes', [m, {'name': b'c.txt', 'data': b'hello', 'usize': 4}])
raw('comment_too_long', [m], comment=b'c' * 65535, trailing=b'x')
raw('bad_manifest', [{'name': b'manifest.toml', 'data': b'format_version = 1\n'}])
z = zlib.compressobj(9, zlib.DEFLATED, -15); body = z.compress(b'y' * 100) + z.flush()
raw('inflate_over', [m, {'name': b'big', 'data': body, 'method': 8, 'crc': zlib.crc32(b'y' * 100), 'usize': 99}])
open(os.path.join(out, 'short.zip'), 'wb').write(b'PK\x05\x06' + b'\0' * 10)
)PY";

// One Python run fills the folder. Its arguments are the output folder and the manifest file, so
// the manifest has to be written before the run. A failed run is recorded together with the
// script's output.
struct Archives {
    testing_files::ScratchDir dir;
    Archives() {
        const fs::path script = dir.write("archives.py", kArchives);
        const fs::path manifest = dir.write("manifest.toml", kManifest);
        const auto r = child_run::run(dir.path(), {"/usr/bin/python3", script.string(), dir.path().string(), manifest.string()},
                                      child_run::clean_environment({}), std::chrono::seconds(120));
        EXPECT_EQ(r.status, 0) << r.output;
    }
    fs::path operator[](const std::string& name) const { return dir.path() / (name + ".zip"); }
};

// Built at the first call and then shared, so a test has to leave the archives as the script made
// them.
const Archives& archives() {
    static Archives a;
    return a;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A missing .staging counts as 0 just like an empty one; tests that care about the difference
// check the folder itself.
size_t staging_entries(const fs::path& root) {
    std::error_code ec;
    if (!fs::exists(root / ".staging", ec)) return 0;
    return size_t(std::distance(fs::directory_iterator(root / ".staging"), fs::directory_iterator()));
}

TEST(ZipInstall, InstallsAnArchiveAndRefusesTheSameVersionTwice) {
    testing_files::ScratchDir root;
    ModPackageManager m(root.path());
    std::string id, version, error;
    ASSERT_TRUE(m.install_archive(archives()["good"], &id, &version, &error)) << error;
    EXPECT_EQ(id, "zipmod");
    EXPECT_EQ(version, "1.2.0");
    const fs::path dest = root.path() / "installed/zipmod/1.2.0";
    // The catalogue gains the entry from the install alone, without a scan.
    ASSERT_EQ(m.catalog["zipmod"]["1.2.0"].directory, dest.string());
    EXPECT_EQ(m.catalog["zipmod"]["1.2.0"].origin, ModPackageOrigin::installed);
    // The script's range of 256 byte values times 300: 76800 bytes that went through deflate.
    std::string expected;
    for (int i = 0; i < 300; ++i)
        for (int b = 0; b < 256; ++b) expected += char(b);
    EXPECT_EQ(read_text(dest / "data/level/one.bin"), expected);
    EXPECT_TRUE(fs::is_regular_file(dest / "data/empty.txt"));
    EXPECT_TRUE(fs::is_directory(dest / "data/dir"));
    EXPECT_EQ(staging_entries(root.path()), 0u);

    // With the catalogue emptied, only the folder on disk can reveal the version. The two null
    // out-pointers are accepted.
    m.catalog.clear();
    EXPECT_FALSE(m.install_archive(archives()["good"], nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_EQ(staging_entries(root.path()), 0u) << "the failed attempt leaves nothing behind";
    EXPECT_TRUE(m.catalog.empty());

    // A second manager reads the same root, which proves that the install left a valid package on
    // disk and not only an entry in memory.
    ModPackageManager rescanned(root.path());
    ASSERT_TRUE(rescanned.scan(&error)) << error;
    EXPECT_TRUE(rescanned.scan_problems.empty());
    EXPECT_EQ(rescanned.catalog["zipmod"].count("1.2.0"), 1u);
}

// Paths the manifest joins to its folder name the installed folder, not the staging one it was read in.
TEST(ZipInstall, PackagePathsPointIntoTheInstalledFolder) {
    testing_files::ScratchDir root;
    ModPackageManager m(root.path());
    std::string error;
    ASSERT_TRUE(m.install_archive(archives()["overlay"], nullptr, nullptr, &error)) << error;
    // operator[] makes an empty package if the key is missing; the size check then fails before
    // overlays[0] is read.
    const ModPackage& p = m.catalog["zipmod"]["1.2.0"];
    ASSERT_EQ(p.overlays.size(), 1u);
    EXPECT_EQ(p.overlays[0].file, (root.path() / "installed/zipmod/1.2.0/data/payload.bin").string());
    EXPECT_TRUE(fs::is_regular_file(p.overlays[0].file));
}

TEST(ZipInstall, AcceptedLayouts) {
    // The comment of comment_max has 65535 bytes, the most its 16-bit length can state, so the end
    // record lies as far from the end of the file as it can. In dotdot_inside the name a/../b is
    // resolved and lands in b, and in backslash the separator becomes a slash.
    struct Case {
        const char* archive;
        const char* file;
        const char* content;
    } cases[] = {
        {"stored", "a/b.txt", "stored bytes"},
        {"comment_max", "manifest.toml", nullptr},
        {"dotdot_inside", "b", "kept"},
        {"backslash", "sub/file.txt", "bs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        testing_files::ScratchDir root;
        ModPackageManager m(root.path());
        std::string error;
        ASSERT_TRUE(m.install_archive(archives()[c.archive], nullptr, nullptr, &error)) << error;
        const fs::path file = root.path() / "installed/zipmod/1.2.0" / c.file;
        ASSERT_TRUE(fs::is_regular_file(file));
        if (c.content) {
            EXPECT_EQ(read_text(file), c.content);
        }
    }
}

// The whole central directory is checked before the disk is touched: no staging folder appears.
TEST(ZipInstall, StructureFailuresCreateNoStaging) {
    // Sizes are taken from the records: the two entries of size_limit hold no data yet announce
    // 0x08000000 bytes each. Their sum, 0x10000000, passes the size check and fails on the missing
    // manifest; one byte more fails on size, so the limit is inclusive.
    struct Case {
        // short has 14 bytes, fewer than the 22 of an end record. In comment_too_long one byte
        // follows a comment of the greatest length, which puts the end record out of the search's
        // reach. many has 4097 entries, counting the manifest.
        const char* archive;
        // A std::string because the message for nul_name has a zero byte inside: 17 characters of
        // text and 3 of name make the length of 20, where a plain literal would stop after the a.
        // The literal of control_name is split, or its b would be read as another hex digit.
        std::string message;
    } cases[] = {
        {"short", "not a ZIP archive"},
        {"only_end", "archive root does not contain manifest.toml"},
        {"nested_root", "archive root does not contain manifest.toml"},
        {"dot_root", "archive root does not contain manifest.toml"},
        {"comment_too_long", "ZIP end record is missing"},
        {"many", "ZIP central directory is invalid"},
        {"encrypted", "encrypted ZIP entries are not supported"},
        {"bzip2", "ZIP compression method is not supported"},
        {"unsafe0", "unsafe ZIP path: /abs"},
        {"unsafe1", "unsafe ZIP path: C:x"},
        {"unsafe2", "unsafe ZIP path: ../x"},
        {"unsafe3", "unsafe ZIP path: a/../../x"},
        {"unsafe4", "unsafe ZIP path: /lead"},
        {"unsafe5", "unsafe ZIP path: a//b/"},
        {"unsafe6", "unsafe ZIP path: /"},
        {"nul_name", std::string("unsafe ZIP path: a\0b", 20)},
        {"control_name", "unsafe ZIP path: a\x1b" "b"},
        {"symlink", "unsafe ZIP path: link"},
        {"fifo", "unsafe ZIP path: pipe"},
        {"size_limit", "archive root does not contain manifest.toml"},
        {"size_limit_plus_one", "expanded archive exceeds the size limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        testing_files::ScratchDir root;
        ModPackageManager m(root.path());
        std::string error;
        EXPECT_FALSE(m.install_archive(archives()[c.archive], nullptr, nullptr, &error));
        // The message quotes the path after backslashes become slashes, so the entry \lead is
        // reported as /lead.
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(fs::exists(root.path() / ".staging"));
        EXPECT_FALSE(fs::exists(root.path() / "installed"));
    }
    std::string error;
    // Neither path exists and the error names the archive, so a missing root is not what stops the
    // install first.
    ModPackageManager m("/nonexistent-root");
    EXPECT_FALSE(m.install_archive("/nonexistent/a.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "cannot open /nonexistent/a.zip");
}

// Failures once extraction has begun remove the staging folder and leave the catalogue alone.
TEST(ZipInstall, ExtractionFailuresRemoveTheirStaging) {
    // Damage that shows only once the data is read: a checksum field of 1 that does not match
    // hello, five stored bytes announced as four, and a deflate stream of 100 bytes announced as
    // 99. bad_manifest unpacks intact and fails when its manifest is read.
    struct Case {
        const char* archive;
        const char* message;  // prefix
    } cases[] = {
        {"bad_crc", "ZIP entry checksum failed: c.txt"},
        {"stored_sizes", "stored ZIP entry has inconsistent size"},
        {"inflate_over", "cannot inflate ZIP entry: big"},
        {"bad_manifest", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        testing_files::ScratchDir root;
        ModPackageManager m(root.path());
        std::string error;
        EXPECT_FALSE(m.install_archive(archives()[c.archive], nullptr, nullptr, &error));
        // An empty message marks the case whose error starts with a path known only at run time.
        if (*c.message) {
            EXPECT_EQ(error, c.message);
        } else {
            // A bad manifest is named in its archive, never in the staging folder it was unpacked into.
            EXPECT_EQ(error.rfind(archives()[c.archive].string() + "/manifest.toml: ", 0), 0u) << error;
            EXPECT_EQ(error.find(".staging"), std::string::npos) << error;
        }
        // The folder itself stays and shows that extraction had begun, unlike in the structure
        // failures.
        EXPECT_TRUE(fs::is_directory(root.path() / ".staging"));
        EXPECT_EQ(staging_entries(root.path()), 0u);
        EXPECT_TRUE(m.catalog.empty());
        // The installed folder is not created until a package is complete, so none of these
        // failures leaves half a version there.
        EXPECT_FALSE(fs::exists(root.path() / "installed"));
    }
}

// An interrupted install's staging folder (a killed run) is cleared at the next start, so the same
// archive installs then; a staging folder of the running install still blocks a second one.
TEST(ZipInstall, LeftoverStagingIsClearedAtTheNextStart) {
    testing_files::ScratchDir root;
    std::string error;
    fs::create_directories(root.path() / ".staging");
    // The staging name is the archive's CRC-32; compute it the way an independent tool would.
    const fs::path script = root.write("crc.py", "import sys, zlib\nprint(zlib.crc32(open(sys.argv[1],'rb').read()))\n");
    const auto r = child_run::run(root.path(), {"/usr/bin/python3", script.string(), archives()["good"].string()},
                                  child_run::clean_environment({}), std::chrono::seconds(60));
    ASSERT_EQ(r.status, 0) << r.output;
    // Python prints the decimal number and a newline; the newline is cut because the number
    // becomes part of a folder name.
    const std::string crc = r.output.substr(0, r.output.find('\n'));
    const fs::path leftover = root.path() / ".staging" / ("install-" + crc);
    root.write(".staging/install-" + crc + "/half.bin", "left by a killed run");
    // A link with a staging-like name that leads out of the root: clearing has to take the link
    // and leave keep.bin.
    testing_files::ScratchDir outside;
    const fs::path kept = outside.write("keep.bin", "not ours");
    fs::create_directory_symlink(outside.path(), root.path() / ".staging" / "install-1");
    {
        ModPackageManager running(root.path());  // no start yet: the folder may be another install's
        // Creating a manager clears nothing. The archive is the same, so its CRC gives the
        // leftover's name and the install stops there.
        EXPECT_FALSE(running.install_archive(archives()["good"], nullptr, nullptr, &error));
        EXPECT_EQ(error, "install staging path already exists; remove " + leftover.string());
    }
    ModPackageManager m(root.path());
    // The scan is the start that clears .staging, so it has to run before the install below.
    ASSERT_TRUE(m.scan(&error)) << error;
    EXPECT_FALSE(fs::exists(leftover));
    // symlink_status asks about the link itself. A plain exists would follow it, and would answer
    // false for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / ".staging" / "install-1")));
    EXPECT_TRUE(fs::exists(kept)) << "a link is removed, never what it leads to";
    EXPECT_TRUE(m.install_archive(archives()["good"], nullptr, nullptr, &error)) << error;
    EXPECT_TRUE(fs::exists(root.path() / "installed/zipmod"));
}

// ---- removal ----

std::string manifest(const std::string& id, const std::string& version, const std::string& body) {
    // body comes after the [[target]] table, so it has to open with a table header of its own; a
    // bare key would become part of the target.
    return "format_version = 7\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"SLUS-00001\"\n" + body;
}
const std::string kFeature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";

TEST(RemoveVersion, RefusalsAndSuccess) {
    testing_files::ScratchDir root;
    root.write("installed/lib/1.0.0/manifest.toml", manifest("lib", "1.0.0", kFeature));
    root.write("installed/lib/1.5.0/manifest.toml", manifest("lib", "1.5.0", kFeature));
    root.write("installed/lib/2.0.0/manifest.toml", manifest("lib", "2.0.0", kFeature));
    // ^1.2.0 takes in 1.2.0 up to but not including 2.0.0, so 1.5.0 and 1.9.9 are protected by
    // app, and 1.0.0, 2.0.0 and 3.0.0 are not.
    root.write("installed/app/1.0.0/manifest.toml",
               manifest("app", "1.0.0", "[[dependency]]\nid = \"lib\"\nversion = \"^1.2.0\"\n" + kFeature));
    root.write("bundled/core/1.0.0/manifest.toml", manifest("core", "1.0.0", kFeature));
    ModPackageManager m(root.path());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // Choosing 2.0.0 and enabling its feature makes that version active; enabling app's feature
    // makes its dependency range count.
    ASSERT_TRUE(m.select_version("lib", "2.0.0", &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled("lib", "f", true, &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled("app", "f", true, &error)) << error;

    // lib 2.0.0 is outside app's range, so only being active protects it. 3.0.0 is outside the
    // range too and gets as far as the check for an installed version.
    struct Case {
        const char* id;
        const char* version;
        const char* message;
    } refusals[] = {
        {"lib", "2.0.0", "cannot remove an active package version"},
        {"lib", "1.5.0", "cannot remove a version required by app"},
        {"lib", "1.9.9", "cannot remove a version required by app"},  // in range, not installed: range wins
        {"lib", "3.0.0", "package version is not installed"},
        {"core", "1.0.0", "cannot remove a bundled package; it ships with the game"},
    };
    for (const Case& c : refusals) {
        EXPECT_FALSE(m.remove_version(c.id, c.version, &error)) << c.id << " " << c.version;
        EXPECT_EQ(error, c.message);
    }
    EXPECT_TRUE(fs::exists(root.path() / "installed/lib/1.5.0/manifest.toml"));

    EXPECT_TRUE(m.remove_version("lib", "1.0.0", &error)) << error;  // outside ^1.2.0, not in use
    // Gone from the disk and, without a new scan, from the catalogue.
    EXPECT_FALSE(fs::exists(root.path() / "installed/lib/1.0.0"));
    EXPECT_EQ(m.catalog["lib"].count("1.0.0"), 0u);

    // With app off, its range no longer protects anything; with lib's features off its version goes too.
    ASSERT_TRUE(m.set_feature_enabled("app", "f", false, &error));
    ASSERT_TRUE(m.set_feature_enabled("lib", "f", false, &error));
    EXPECT_TRUE(m.remove_version("lib", "1.5.0", &error)) << error;
    EXPECT_TRUE(fs::is_directory(root.path() / "installed/lib")) << "another version is still there";
    // 2.0.0 is still the selected version, but with no feature enabled it is not active and may
    // go.
    EXPECT_TRUE(m.remove_version("lib", "2.0.0", &error)) << error;
    EXPECT_EQ(m.catalog.count("lib"), 0u) << "the last version takes the id with it";
    EXPECT_FALSE(fs::exists(root.path() / "installed/lib")) << "and its folder";
    EXPECT_EQ(m.selections.count("lib"), 1u) << "the stored choice stays";
    // A dormant selection is a stored choice whose package has left the catalogue.
    EXPECT_EQ(m.dormant_selections(), (std::vector<std::string>{"lib"}));
}

// Here app states no version range. Its feature f needs lib's feature f, and the refusal names
// app/f, the feature, where a dependency refusal names only app.
TEST(RemoveVersion, RequiredThroughAnotherPackagesRequirement) {
    testing_files::ScratchDir root;
    root.write("installed/lib/1.0.0/manifest.toml", manifest("lib", "1.0.0", kFeature));
    root.write("installed/app/1.0.0/manifest.toml",
               manifest("app", "1.0.0",
                        kFeature + "[[requirement]]\nfeature = \"f\"\npackage = \"lib\"\nrequires_feature = \"f\"\n"));
    ModPackageManager m(root.path());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // The streamed text is evaluated only when the check fails, so [0] is read only from a list
    // that is not empty.
    ASSERT_TRUE(m.scan_problems.empty()) << m.scan_problems[0];
    ASSERT_TRUE(m.set_feature_enabled("app", "f", true, &error)) << error;
    EXPECT_FALSE(m.remove_version("lib", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by app/f");
}

// Deletion stays inside the installed folder: a link goes, never what it leads to.
TEST(RemoveVersion, LinksAreRemovedNotFollowed) {
    // Two shapes of link: far is linked at the id folder, with a real version folder behind it,
    // while ver is a real id folder that holds a linked version.
    testing_files::ScratchDir root, outside;
    outside.write("far/1.0.0/manifest.toml", manifest("far", "1.0.0", kFeature));
    outside.write("ver/manifest.toml", manifest("ver", "1.0.0", kFeature));
    fs::create_directories(root.path() / "installed/ver");
    fs::create_directory_symlink(outside.path() / "far", root.path() / "installed/far");
    fs::create_directory_symlink(outside.path() / "ver", root.path() / "installed/ver/1.0.0");
    ModPackageManager m(root.path());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // The scan follows both links, so both packages are listed and the removals below get as far
    // as the disk.
    ASSERT_EQ(m.catalog.count("far"), 1u);
    ASSERT_EQ(m.catalog.count("ver"), 1u);

    // Deleting 1.0.0 here would reach through the id link into the outside folder, so it is
    // refused and the catalogue entry stays.
    EXPECT_FALSE(m.remove_version("far", "1.0.0", &error));
    // rfind from position 0 is a starts-with test; the rest of the message is left open.
    EXPECT_EQ(error.rfind("cannot remove package version: ", 0), 0u) << error;
    EXPECT_TRUE(fs::exists(outside.path() / "far/1.0.0/manifest.toml")) << "the linked id folder's target is kept";
    EXPECT_EQ(m.catalog.count("far"), 1u);

    EXPECT_TRUE(m.remove_version("ver", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "installed/ver/1.0.0")));
    EXPECT_TRUE(fs::exists(outside.path() / "ver/manifest.toml")) << "a linked version folder loses only its link";
}

}  // namespace
