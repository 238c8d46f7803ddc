// Opening a replacements-folder pack from fixture trees: the root, the replacements folder, the scan's
// limits and notes, ambiguity, links and unreadable folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "duck_fixture.h"

namespace {

namespace fs = std::filesystem;
using duck_fixture::c16_upload;
using duck_fixture::notes_of;
using duck_fixture::Opened;
using hd_fixture::TempTree;
using Notes = std::vector<std::string>;

// The root may name the pack or its replacements folder, in several spellings, and both lead to
// the same pack root. A root that does not exist still opens as an empty pack, while a plain file
// or an empty string is refused.
TEST(DuckPackCreate, RootAndReplacementsFolder) {
    TempTree t;
    t.file("pack/replacements/" + c16_upload(1));
    t.file("pack/config.yaml", "MaxVRAMWriteSplits: 3\n");
    t.file("caps/Replacements/" + c16_upload(2));
    t.file("caps/config.yaml", "MaxVRAMWriteSplits: 4\n");
    t.file("upper/REPLACEMENTS/" + c16_upload(3));
    t.file("plain.txt", "not a folder");
    t.dir("empty");
    struct Case {
        std::string root;
        std::string pack_root;   // "" when creation fails
        std::string replacements;
        size_t entries;
        uint16_t splits;  // from the config.yaml beside the replacements folder
        const char* error;
    } cases[] = {
        {t.str("pack"), t.str("pack"), t.str("pack/replacements"), 1, 3, nullptr},
        {t.str("pack") + "/", t.str("pack"), t.str("pack/replacements"), 1, 3, nullptr},
        {t.str("pack/replacements"), t.str("pack"), t.str("pack/replacements"), 1, 3, nullptr},
        {t.str("caps/Replacements"), t.str("caps"), t.str("caps/Replacements"), 1, 4, nullptr},
        {t.str("caps/Replacements/"), t.str("caps"), t.str("caps/Replacements"), 1, 4, nullptr},
        {t.str("upper/REPLACEMENTS"), t.str("upper"), t.str("upper/REPLACEMENTS"), 1, 0, nullptr},
        {t.str("pack/./x/../replacements"), t.str("pack"), t.str("pack/replacements"), 1, 3, nullptr},
        {t.str("missing"), t.str("missing"), t.str("missing/replacements"), 0, 0, nullptr},
        {t.str("empty"), t.str("empty"), t.str("empty/replacements"), 0, 0, nullptr},
        {t.str("plain.txt"), "", "", 0, 0, "texture pack root is not a directory"},
        {"", "", "", 0, 0, "texture pack root is unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        Opened o(c.root);
        // A failed assertion leaves the whole test here, which also keeps the checks below from
        // using a pack that was not created.
        ASSERT_EQ(o.rc, c.error ? 0 : 1) << o.error;
        if (c.error) {
            EXPECT_EQ(o.error, c.error);
            EXPECT_EQ(o.pack, nullptr);
            // There is no pack to look into after a refusal, and the checks below would go through
            // a null pointer.
            continue;
        }
        EXPECT_EQ(o->root, c.pack_root);
        EXPECT_EQ(o->replacements_dir, c.replacements);
        EXPECT_EQ(o->dumps_dir, c.pack_root + "/dumps");
        EXPECT_EQ(o->entries.size(), c.entries);
        // The packs with 3 and 4 in their config.yaml show which file was read, even when the root
        // names the replacements folder itself. Without a config.yaml the value is 0.
        EXPECT_EQ(o->config.max_vram_write_splits, c.splits);
        EXPECT_EQ(duck_texture_pack_revision(o.pack), 1u);
        EXPECT_FALSE(fs::exists(c.pack_root + "/dumps")) << "nothing is created";
    }
    // The old text shows that a failure overwrites the buffer. A null place for the pack is
    // reported with the same message as an unset root.
    char buf[64] = "stale";
    EXPECT_EQ(duck_texture_pack_create(t.str("pack").c_str(), nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "texture pack root is unset");
    // A bogus non-null pointer that is never followed: creation has to reset it to null even when
    // it fails. The same call passes no error buffer, which is accepted too.
    DuckTexturePack* pack = reinterpret_cast<DuckTexturePack*>(1);
    EXPECT_EQ(duck_texture_pack_create(nullptr, &pack, nullptr, 0), 0);
    EXPECT_EQ(pack, nullptr);
}

TEST(DuckPackCreate, RelativeRootIsMadeAbsolute) {
    TempTree t;
    t.file("pack/replacements/" + c16_upload(1));
    const fs::path old = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the first
    // assertion, which could leave the test early. By the time the root is checked, "pack" alone
    // would no longer lead to the tree.
    fs::current_path(t.path());
    Opened o("pack");
    fs::current_path(old);
    ASSERT_EQ(o.rc, 1) << o.error;
    EXPECT_EQ(o->root, t.str("pack"));
    EXPECT_EQ(o->entries.size(), 1u);
}

// Uploads are found by mode and then texture hash; pages by mode, then rectangle, then texture
// hash. The index arrays use the mode numbers of the key: 0 for P4, 1 for P8, 2 for C16.
TEST(DuckPackCreate, EntriesIndexedByKind) {
    TempTree t;
    const std::string p4 = "texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-256x32-P0-15.png";
    const std::string page = "texpage-P8-0000000000000007-0000000000000009-128x256-8-16-32x64-P0-255.png";
    const std::string page2 = "texpage-STP8-0000000000000008-0000000000000009-128x256-8-16-32x64-P0-255.png";
    for (const std::string& n : {p4, page, page2}) t.file("pack/replacements/" + n);
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    ASSERT_EQ(o->entries.size(), 3u);
    const auto& uploads = o->upload_index[0];
    ASSERT_EQ(uploads.count(0xDEADBEEF), 1u);
    // The index holds positions in entries, not the entries themselves, and a hash maps to a list
    // since several names can share it.
    const uint64_t p4_index = uploads.at(0xDEADBEEF).at(0);
    EXPECT_EQ(o->entries[p4_index].path, t.str("pack/replacements/" + p4));
    // One group per rectangle of a page, its entries by texture hash.
    ASSERT_EQ(o->page_index[1].size(), 1u);
    const duck_pack::PageGroup& g = o->page_index[1].begin()->second;
    // The group's key packs the rectangle into 64 bits, 16 for each part: x 8 at the top, then y
    // 16, width 32 and height 64 at the bottom.
    EXPECT_EQ(o->page_index[1].begin()->first, uint64_t(8) << 48 | uint64_t(16) << 32 | uint64_t(32) << 16 | 64);
    EXPECT_EQ(g.rect.x, 8u);
    EXPECT_EQ(g.rect.y, 16u);
    EXPECT_EQ(g.rect.w, 32u);
    EXPECT_EQ(g.rect.h, 64u);
    EXPECT_EQ(g.by_hash.at(7).size(), 1u);
    EXPECT_EQ(g.by_hash.at(8).size(), 1u);
    EXPECT_TRUE(o->upload_index[1].empty() && o->upload_index[2].empty() && o->page_index[0].empty());
}

// Names are compared without their extension, so files that differ only there compete for one
// entry. This tree needs a case-sensitive file system to hold both .png and .PNG.
TEST(DuckPackCreate, OneNameFromManyFilesIsAmbiguous) {
    TempTree t;
    const std::string stem = c16_upload(5, 64, 32, "");
    t.file("pack/replacements/" + stem + ".png");
    t.file("pack/replacements/" + stem + ".PNG");
    t.file("pack/replacements/" + stem + ".webp");  // a third file does not count again
    // The same name in two folders: the path that sorts first component by component is the entry
    // ("a" before "a-b", although "a-b/..." is smaller as a whole text).
    const std::string other = c16_upload(6);
    // As whole text "a-b/" sorts before "a/" because '-' (0x2D) is below '/' (0x2F); by component
    // "a" is a prefix of "a-b" and comes first.
    t.file("pack/replacements/a-b/" + other);
    t.file("pack/replacements/a/" + other);
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    ASSERT_EQ(o->entries.size(), 2u);
    // Counts names and not files: five files make two ambiguous names. Each stays as one entry
    // with its flag set.
    EXPECT_EQ(o->ambiguous_count, 2u);
    for (const duck_pack::Entry& e : o->entries) EXPECT_TRUE(e.ambiguous);
    const auto at = o->names.find(c16_upload(6, 64, 32, ""));
    ASSERT_NE(at, o->names.end());
    EXPECT_EQ(o->entries[at->second].path, t.str("pack/replacements/a/" + other));
    EXPECT_EQ(o->entries[o->names.at(stem)].path, t.str("pack/replacements/" + stem + ".PNG"));  // 'P' < 'p'
    // Ambiguity shows in the flag and the count only, and adds no note.
    EXPECT_TRUE(o->notes.empty());
}

// Three outcomes are told apart: a file that becomes an entry, a file that is passed over with a
// note, and one that is passed over silently because it does not look like a replacement or leads
// to no file.
TEST(DuckPackCreate, WhatTheScanPassesOverAndNotes) {
    TempTree t;
    const std::string r = "pack/replacements/";
    t.file(r + "notes.png");
    t.file(r + "readme.txt");
    t.file(r + "Texupload-C16-0000000000000001-64x32-0-0-64x32.png");  // the prefix is case-sensitive
    t.file(r + "texpage-C16-0000000000000001-256x256-0-0-256x256.bmp");
    t.file(r + "vram-write-0000000000000001-64x32.png");
    t.file(r + "texupload-garbage.png");
    // Its name would parse, yet it yields neither an entry nor a note, because only files can be
    // entries.
    t.dir(r + c16_upload(9));  // a folder with a replacement's name
    fs::create_symlink(t.path("nowhere"), t.path(r + c16_upload(10)));  // dangling
    fs::create_symlink(t.path(r + "loop-" + c16_upload(11)), t.path(r + "loop-" + c16_upload(11)));
    fs::create_symlink(t.path(r + c16_upload(12)), t.path(r + "texupload-self.png"));  // loops through a name
    t.file("elsewhere/real.png");
    fs::create_symlink(t.path("elsewhere/real.png"), t.path(r + c16_upload(13)));  // a link to a file counts
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    ASSERT_EQ(o->entries.size(), 1u);
    EXPECT_EQ(o->entries[0].key.texture_hash, 13u);
    // The .bmp page gives the format note. The two filename notes belong to texupload-garbage.png
    // and texupload-self.png, which have the prefix but do not parse; the second is noted although
    // its link leads to no file.
    EXPECT_EQ(notes_of(*o), (Notes{"unsupported replacement image format", "invalid or unsupported replacement filename",
                                   "invalid or unsupported replacement filename"}));
    EXPECT_EQ(o->note_count, 3u);
}

TEST(DuckPackCreate, NestingLimit) {
    TempTree t;
    std::string deep = "pack/replacements";
    // The folder replacements itself is depth 0 and each turn adds one "/d" after placing its
    // file, so the file of depth 3 lies in replacements/d/d/d.
    for (int depth = 0; depth <= 17; ++depth) {
        if (depth == 16) t.file(deep + "/" + c16_upload(16));  // 16 folders deep: depth 16
        if (depth == 17) t.file(deep + "/" + c16_upload(17));  // never seen
        if (depth == 3) t.file(deep + "/" + c16_upload(3));
        deep += "/d";
    }
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    std::vector<uint64_t> hashes;
    for (const auto& e : o->entries) hashes.push_back(e.key.texture_hash);
    // Sorted so that the check does not depend on the order in which the scan stores its entries.
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(hashes, (std::vector<uint64_t>{3, 16}));
    // The file at depth 16 and the folder beside it that is not entered.
    EXPECT_EQ(notes_of(*o), (Notes{"replacement nesting exceeds 16 levels", "replacement nesting exceeds 16 levels"}));
}

// Links to folders inside the replacements folder are skipped without a note, which is also what
// keeps the cycle from being walked. Links to files are treated differently and do count.
TEST(DuckPackCreate, LinkedFolderIsNotWalked) {
    TempTree t;
    t.file("outside/" + c16_upload(1));
    t.file("pack/replacements/" + c16_upload(2));
    fs::create_directory_symlink(t.path("outside"), t.path("pack/replacements/linked"));
    fs::create_directory_symlink(t.path("pack/replacements"), t.path("pack/replacements/loop"));  // a cycle
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    ASSERT_EQ(o->entries.size(), 1u);
    EXPECT_EQ(o->entries[0].key.texture_hash, 2u);
    EXPECT_TRUE(o->notes.empty());
}

// The rule against linked folders does not reach the replacements folder itself, which may be a
// link and is still scanned. A plain file in its place opens as an empty pack.
TEST(DuckPackCreate, ReplacementsFolderThatIsALinkOrAFile) {
    TempTree t;
    t.file("outside/" + c16_upload(1));
    t.dir("linked");
    fs::create_directory_symlink(t.path("outside"), t.path("linked/replacements"));
    t.file("filed/replacements", "a file");
    Opened linked(t.str("linked"));
    ASSERT_EQ(linked.rc, 1) << linked.error;
    EXPECT_EQ(linked->entries.size(), 1u);
    Opened filed(t.str("filed"));
    ASSERT_EQ(filed.rc, 1) << filed.error;
    EXPECT_TRUE(filed->entries.empty());
}

// As another user: root reads every folder. The child reports the result through a pipe.
struct ChildOpen {
    // Stays -1 when the child reported nothing, which differs from both results of creation, 0 and
    // 1.
    int rc = -1;
    size_t entries = 0;
    std::string error;
};

// Giving up root cannot be undone in the same process, so it happens in a forked child and the
// test itself keeps its rights for changing permissions and cleaning up.
ChildOpen open_as_nobody(const std::string& root) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The group has to change first: after setuid the child would no longer be allowed to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        DuckTexturePack* pack = nullptr;
        char error[256] = "";
        const int rc = duck_texture_pack_create(root.c_str(), &pack, error, sizeof error);
        char line[400];
        // The error holds at most 255 characters, so with the two numbers the line always fits in
        // 400 bytes and n is the true length.
        const int n = std::snprintf(line, sizeof line, "%d %zu %s", rc, pack ? pack->entries.size() : 0, error);
        if (write(fds[1], line, size_t(n)) < 0) _exit(3);
        // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
        // could otherwise print test output twice.
        _exit(0);
    }
    // With the parent's own write end still open, read would wait forever if the child ended
    // without writing.
    close(fds[1]);
    char buf[400] = {};
    // One read is enough: the child sends its report in a single write under 400 bytes, and a pipe
    // passes that on in one piece. The last byte of buf stays zero to end the text.
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildOpen out;
    // Exit codes 2 and 3 mark a child that could not change user or write. These cases return the
    // default result with rc -1, so the caller's check fails.
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
    char error[400] = "";
    // The last field takes the rest of the line, spaces included, and 399 leaves room for its
    // terminator. On success the message is empty, nothing matches and error keeps its empty
    // string.
    std::sscanf(buf, "%d %zu %399[^\n]", &out.rc, &out.entries, error);
    out.error = error;
    return out;
}

TEST(DuckPackCreate, UnreadableFoldersArePassedOver) {
    TempTree t;
    t.file("pack/replacements/" + c16_upload(1));
    t.file("pack/replacements/locked/" + c16_upload(2));
    t.file("locked-pack/replacements/" + c16_upload(3));
    for (const auto& p : fs::recursive_directory_iterator(t.path()))
        fs::permissions(p.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    // The other user needs only to pass through the top folder, so execute permission is enough
    // there.
    fs::permissions(t.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(t.path("pack/replacements/locked"), fs::perms::owner_all);
    fs::permissions(t.path("locked-pack/replacements"), fs::perms::owner_all);
    if (geteuid() != 0) {
        Opened o(t.str("pack"));
        ASSERT_EQ(o.rc, 1) << o.error;
        EXPECT_EQ(o->entries.size(), 1u);
        return;
    }
    // For the other user the locked folder is closed, so its file is left out while the rest of
    // the pack still opens.
    const ChildOpen sub = open_as_nobody(t.str("pack"));
    EXPECT_EQ(sub.rc, 1) << sub.error;
    EXPECT_EQ(sub.entries, 1u);
    const ChildOpen top = open_as_nobody(t.str("locked-pack"));
    EXPECT_EQ(top.rc, 1) << top.error;
    // Even a replacements folder that cannot be listed gives an empty pack and no failure.
    EXPECT_EQ(top.entries, 0u);
    // A folder that cannot be looked into at all: the replacements folder's status is unknown.
    fs::permissions(t.path("locked-pack"), fs::perms::owner_all);
    const ChildOpen hidden = open_as_nobody(t.str("locked-pack"));
    // Without execute permission on the pack folder the lookup itself is denied. That is kept
    // apart from a folder known not to exist, which opens as an empty pack.
    EXPECT_EQ(hidden.rc, 0);
    EXPECT_EQ(hidden.error, "cannot inspect replacement directory: Permission denied");
}

TEST(DuckPackCreate, NotesStopGrowingPastTwoKilobytes) {
    TempTree t;
    for (int i = 0; i < 60; ++i) t.file("pack/replacements/texupload-bad" + std::to_string(100 + i) + ".png");
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    // The count goes on after the text has stopped growing, so it still tells how many files were
    // noted.
    EXPECT_EQ(o->note_count, 60u);
    const std::string one = "invalid or unsupported replacement filename";
    // Notes are appended while the text is below 2,048 bytes: the first that reaches it is the last.
    size_t expected = 0, kept = 0;
    while (expected < 2048) expected += (kept++ ? 2 : 0) + one.size();
    // A note is 43 bytes and each later one adds 2 for its separator. After 45 notes the text has
    // 43 + 44 * 45 = 2,023 bytes, still below the limit, so a 46th is added and it ends at 2,068.
    EXPECT_EQ(o->notes.size(), expected);
    EXPECT_EQ(notes_of(*o).size(), kept);
    EXPECT_LT(kept, 60u);
}

// A scratch folder for a quarter of a million files: in memory when the machine has a tmpfs, removed
// without the permission walk of TempTree.
class BigTree {
public:
    BigTree() {
        std::error_code ec;
        // The error code overload makes a machine without /dev/shm answer false instead of
        // throwing, and the system's temporary folder is used then.
        const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        std::string pattern = (base / "quenvar-duck-XXXXXX").string();
        // mkdtemp writes the unique letters over the X characters in place, so it needs the
        // string's own writable buffer.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root_ = pattern;
    }
    ~BigTree() {
        std::error_code ec;
        // Errors are dropped here because an exception leaving a destructor would end the program.
        fs::remove_all(root_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the first object still
    // uses it.
    BigTree(const BigTree&) = delete;
    BigTree& operator=(const BigTree&) = delete;
    std::string str(const std::string& rel) const { return (root_ / rel).string(); }
    void file(const std::string& rel, const std::string& text) const {
        fs::create_directories((root_ / rel).parent_path());
        std::FILE* f = std::fopen(str(rel).c_str(), "wb");
        // A fatal assertion only returns from this function; the calling test goes on.
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

private:
    fs::path root_;
};

// Files with valid names, quickly: one folder per 4096, no content.
void make_files(const BigTree& t, const std::string& dir, size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i) {
        const std::string folder = t.str(dir + "/" + std::to_string(i / 4096));
        // A folder is created at its first file, or at the first file of this call when that falls
        // inside a folder. The calls below start at 0 and 262144, both multiples of 4096, and fill
        // folders 0 to 63 and then 64.
        if (i % 4096 == 0 || i == first) fs::create_directories(folder);
        // Numbering from i + 1 gives each file its own texture hash, so none of them becomes
        // ambiguous.
        const std::string path = folder + "/" + c16_upload(i + 1);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
}

TEST(DuckPackCreate, FileAndEntryLimits) {
    BigTree t;
    // Exactly the limit, 64 folders of 4096 files, still has to open.
    make_files(t, "pack/replacements", 0, 262144);
    {
        Opened o(t.str("pack"));
        ASSERT_EQ(o.rc, 1) << o.error;
        EXPECT_EQ(o->entries.size(), 262144u);
        EXPECT_EQ(o->ambiguous_count, 0u);
    }
    // One more name through an alias: the entry limit.
    t.file("pack/replacements/aliased.png", "");
    // The number in the alias lies outside the range used by make_files, so it adds a new name.
    // The file it points to has no replacement prefix and does not count towards the file limit,
    // or the error below would be the other one.
    t.file("pack/config.yaml", "Aliases:\n  " + c16_upload(999999999, 64, 32, "") + ": aliased.png\n");
    {
        Opened o(t.str("pack"));
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.error, "texture replacement entry limit (262144) exceeded");
    }
    make_files(t, "pack/replacements", 262144, 1);
    {
        Opened o(t.str("pack"));
        EXPECT_EQ(o.rc, 0);
        // The alias is still in place, so both limits are exceeded now, and the file limit is the
        // one reported.
        EXPECT_EQ(o.error, "texture replacement file limit (262144) exceeded");
    }
}

}  // namespace
