// Opening a first-layout pack from fixture trees: root, layout, aliases, keys, ambiguity, identity.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hd_textures/hd_texture_pack.h"
#include "pack_tree.h"

namespace {

using hd_fixture::TempTree;

// Result of one open attempt. It destroys its pack at the end of the scope; after a failed open
// the pointer is null, which the destroy call accepts.
struct Opened {
    HdTexturePack* pack = nullptr;
    int rc = 0;
    std::string error;
    ~Opened() { hd_texture_pack_destroy(pack); }
};

void open(const char* root, Opened& o) {
    // The buffer starts with text so that a successful create must overwrite it: the tests expect
    // an empty error string on success.
    char error[512] = "stale";
    o.rc = hd_texture_pack_create(root, &o.pack, error, sizeof error);
    o.error = error;
}

// Sets or removes the root variable for one scope and puts the earlier state back afterwards. A
// null value removes the variable, while "" sets it to empty, and the tests need both cases.
class EnvGuard {
public:
    explicit EnvGuard(const char* value) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change of the environment.
        if (const char* old = std::getenv("QUENVAR_HD_TEXTURE_ROOT")) saved_ = old, had_ = true;
        if (value) setenv("QUENVAR_HD_TEXTURE_ROOT", value, 1);
        else unsetenv("QUENVAR_HD_TEXTURE_ROOT");
    }
    ~EnvGuard() {
        if (had_) setenv("QUENVAR_HD_TEXTURE_ROOT", saved_.c_str(), 1);
        else unsetenv("QUENVAR_HD_TEXTURE_ROOT");
    }

private:
    std::string saved_;
    // Kept apart from saved_ because a variable that was set but empty must come back as empty,
    // not be removed.
    bool had_ = false;
};

const std::string kPng = "x";  // content is not read when loading

TEST(BeetlePackCreate, RootFromArgumentOrEnvironment) {
    TempTree t;
    t.file("pack/1-0.png", kPng);
    t.file("plain.txt", "not a folder");
    const std::string pack = t.str("pack"), plain = t.str("plain.txt");
    // An argument that is null or empty falls back to the variable, and an empty variable counts
    // as unset.
    struct {
        const char* name;
        const char* arg;
        const char* env;
        const char* message;  // null: opens
    } cases[] = {
        {"argument", pack.c_str(), nullptr, nullptr},
        {"empty argument takes the variable", "", pack.c_str(), nullptr},
        {"null argument takes the variable", nullptr, pack.c_str(), nullptr},
        {"unset", nullptr, nullptr, "HD asset root is unset (QUENVAR_HD_TEXTURE_ROOT)"},
        {"empty variable", "", "", "HD asset root is unset (QUENVAR_HD_TEXTURE_ROOT)"},
        {"missing folder", "/nonexistent/quenvar-pack", nullptr, "HD asset root is not a directory"},
        {"a file", plain.c_str(), nullptr, "HD asset root is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Applied in each round, also with null, so that a variable set in the developer's shell
        // cannot decide the outcome. It must come before open().
        EnvGuard env(c.env);
        Opened o;
        open(c.arg, o);
        EXPECT_EQ(o.rc, c.message ? 0 : 1);
        EXPECT_EQ(o.error, c.message ? c.message : "");
        // A pack comes back exactly when no message is expected, so a failure must not leave a
        // half-built one behind.
        EXPECT_EQ(o.pack == nullptr, c.message != nullptr);
        if (o.pack) {
            HdTexturePackInfo info;
            hd_texture_pack_get_info(o.pack, &info);
            // The reported root is compared in normalised form, without needless "." or ".."
            // parts.
            EXPECT_EQ(std::string(info.root), std::filesystem::path(pack).lexically_normal().string());
        }
    }
}

TEST(BeetlePackCreate, ErrorTextIsTruncatedAndTerminated) {
    EnvGuard env(nullptr);
    // A junk pointer that must never be followed. It only shows that a failed create writes null
    // to the output.
    HdTexturePack* pack = reinterpret_cast<HdTexturePack*>(0x1);
    // Five bytes without a terminator: the call has to cut its message to four characters and add
    // the zero itself, which leaves "HD a".
    char error[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(hd_texture_pack_create(nullptr, &pack, error, sizeof error), 0);
    EXPECT_EQ(pack, nullptr);
    EXPECT_STREQ(error, "HD a");
    // The root is unset here as well, yet the message starts with "out_", so the missing output
    // pointer is checked before the root.
    EXPECT_EQ(hd_texture_pack_create(nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "out_");
    // With no buffer and size 0 the error text is dropped, but the call still reports failure.
    EXPECT_EQ(hd_texture_pack_create(nullptr, &pack, nullptr, 0), 0);
}

TEST(BeetlePackCreate, LayoutDetection) {
    struct Layout {
        const char* name;
        std::vector<std::string> files;  // trailing "/" makes a folder
        const char* root;                // relative to the tree
        const char* message;
        const char* replacement_dir;     // relative, when it opens
        // Counts keys in Hashes.ini, with or without a PNG: the flat cases hold only 1-0.png and
        // still expect 2.
        uint64_t aliases;
        const char* alias_of_1_0;  // alias of key 1-0, checked when the pack has that key
    } cases[] = {
        {"flat, parent's Hashes.ini", {"Hashes.ini", "flat/1-0.png"}, "flat", nullptr, "flat", 2, "Hashes.ini"},
        {"flat, own Hashes.ini first", {"Hashes.ini", "flat/Hashes.ini", "flat/1-0.png"}, "flat", nullptr, "flat", 2,
         "flat/Hashes.ini"},
        {"flat, no Hashes.ini anywhere", {"flat/1-0.png"}, "flat", nullptr, "flat", 0, ""},
        {"one replacement folder", {"p/Hashes.ini", "p/Game-Texture-Replacements/1-0.png"}, "p", nullptr,
         "p/Game-Texture-Replacements", 2, "p/Hashes.ini"},
        {"folder named just the suffix", {"p/Hashes.ini", "p/-texture-replacements/2-0.png"}, "p", nullptr,
         "p/-texture-replacements", 2, ""},
        {"two replacement folders", {"p/Hashes.ini", "p/A-texture-replacements/", "p/b-TEXTURE-REPLACEMENTS/"}, "p",
         "pack root must contain exactly one *-texture-replacements directory", nullptr, 0, ""},
        {"Hashes.ini but no folder", {"p/Hashes.ini", "p/textures/"}, "p",
         "pack root must contain exactly one *-texture-replacements directory", nullptr, 0, ""},
        {"a file named like the folder", {"p/Hashes.ini", "p/x-texture-replacements"}, "p",
         "pack root must contain exactly one *-texture-replacements directory", nullptr, 0, ""},
        {"neither", {"p/readme.txt", "p/1-2.jpg"}, "p", "no numeric PNGs or Hashes.ini + replacement directory found", nullptr, 0, ""},
        {"folder without numeric PNGs", {"p/Hashes.ini", "p/x-texture-replacements/x1-2.png"}, "p",
         "replacement directory has no numeric PNGs", nullptr, 0, ""},
    };
    // Each case gets a fresh tree, so no files are left over from the one before.
    for (const Layout& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        for (const std::string& f : c.files) {
            // Each Hashes.ini gives key 1-0 its own relative path as alias, so the alias found
            // later tells which of two such files was read.
            if (f.back() == '/') t.dir(f);
            else if (f.ends_with("Hashes.ini")) t.file(f, "1-0 = " + f + "\n2-0 = two\n");
            else t.file(f, kPng);
        }
        Opened o;
        open(t.str(c.root).c_str(), o);
        EXPECT_EQ(o.error, c.message ? c.message : "");
        ASSERT_EQ(o.rc, c.message ? 0 : 1);
        // The failing cases have a null replacement_dir, which must not reach the string
        // comparison below.
        if (!o.pack) continue;
        HdTexturePackInfo info;
        hd_texture_pack_get_info(o.pack, &info);
        EXPECT_EQ(std::string(info.replacement_dir), t.str(c.replacement_dir));
        EXPECT_EQ(info.aliases, c.aliases);
        HdTextureEntryView view;
        // The case with only 2-0.png has no key 1-0, so its alias check is skipped.
        if (hd_texture_pack_lookup(o.pack, 1, 0, &view) == 1) {
            EXPECT_STREQ(view.alias, c.alias_of_1_0);
        }
    }
}

TEST(BeetlePackCreate, UnreadableReplacementFolderIsAScanFailure) {
    // Root can read a folder whatever its permissions, so the scan would succeed and the test
    // could not show the failure.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempTree t;
    t.file("p/Hashes.ini");
    t.file("p/x-texture-replacements/1-0.png", kPng);
    // The folder is still found by name in its parent, but its contents cannot be listed. That
    // must give a different message from a folder without numeric PNGs.
    std::filesystem::permissions(t.path("p/x-texture-replacements"), std::filesystem::perms::none);
    Opened o;
    open(t.str("p").c_str(), o);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.error, "failed to scan replacement directory");
}

TEST(BeetlePackCreate, NumericFileNames) {
    TempTree t;
    // Just the first and last names count. The others fail for a third number, a stray letter or
    // space, more than eight digits, an empty half or a wrong extension. Hex digits and the
    // extension may be in either case.
    for (const char* name : {"1A2b-0.PNG", "00000001-00000002-3.png", "x1-2.png", "1000000000-0.png", "1-2.jpg",
                             "-5.png", "5-.png", "1-2.png.bak", " 1-2.png", "ffffffff-FFFFFFFF.png"})
        t.file(name, kPng);
    t.dir("7-7.png");  // not a regular file
    std::filesystem::create_symlink(t.path("missing"), t.path("9-0.png"));  // points nowhere
    Opened o;
    open(t.str().c_str(), o);
    ASSERT_EQ(o.rc, 1) << o.error;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(o.pack, &info);
    EXPECT_EQ(info.png_files, 2u);
    EXPECT_EQ(info.replacements, 2u);
    HdTextureEntryView view;
    ASSERT_EQ(hd_texture_pack_lookup(o.pack, 0x1A2B, 0, &view), 1);
    EXPECT_EQ(view.crc, 0x1A2Bu);
    EXPECT_EQ(std::string(view.path), t.str("1A2b-0.PNG"));
    // The view may be null when the caller only wants to know whether the key exists.
    EXPECT_EQ(hd_texture_pack_lookup(o.pack, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr), 1);
    EXPECT_EQ(hd_texture_pack_lookup(o.pack, 7, 7, &view), 0);
    // A failed lookup also clears the view filled earlier, so no old path remains in it.
    EXPECT_EQ(hd_texture_pack_lookup(o.pack, 9, 0, &view), 0);
    EXPECT_EQ(view.path, nullptr);
}

TEST(BeetlePackCreate, SameKeyTwiceIsAmbiguous) {
    TempTree t;
    t.file("ABCD-1.png", kPng);
    // Leading zeros and letter case do not matter: both names parse to crc 0xABCD, palette 1.
    t.file("0000abcd-00000001.png", kPng);
    Opened o;
    open(t.str().c_str(), o);
    ASSERT_EQ(o.rc, 1) << o.error;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(o.pack, &info);
    EXPECT_EQ(info.png_files, 2u);
    // Files and keys are counted separately: two files make one ambiguous key, and that key is
    // left out of the replacements.
    EXPECT_EQ(info.ambiguous, 1u);
    EXPECT_EQ(info.replacements, 0u);
    // Prefilled so that the null path below must come from the lookup.
    HdTextureEntryView view{1, 1, "x", "y"};
    EXPECT_EQ(hd_texture_pack_lookup(o.pack, 0xABCD, 1, &view), 2);
    EXPECT_EQ(view.path, nullptr);
    // This asks only whether the texture CRC occurs under some key, so an ambiguous key still
    // counts.
    EXPECT_EQ(hd_texture_pack_has_texture(o.pack, 0xABCD), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(o.pack, 0xABCE), 0);
}

TEST(BeetlePackCreate, HashesIniLines) {
    TempTree t;
    t.file("p/x-texture-replacements/abcd-1.png", kPng);
    // Section, comment and malformed lines are skipped. Blanks and the carriage return are
    // trimmed, the empty value in "abcd-1=" does not replace new.png, and 1-2 counts once although
    // it is listed twice.
    t.file("p/Hashes.ini",
           "[section]\r\n# abcd-1 = comment.png\r\n  \tabcd-1 = new.png  \r\nabcd-1=\nabcd=1\n1-2 = later\n1-2 = last\n"
           "zz-1 = bad key\n");
    Opened o;
    open(t.str("p").c_str(), o);
    ASSERT_EQ(o.rc, 1) << o.error;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(o.pack, &info);
    EXPECT_EQ(info.aliases, 2u);  // abcd-1 and 1-2
    HdTextureEntryView view;
    ASSERT_EQ(hd_texture_pack_lookup(o.pack, 0xABCD, 1, &view), 1);
    EXPECT_STREQ(view.alias, "new.png");
}

// Separate computation of the expected identity: a 32-bit FNV-1a hash over the sorted keys.
// Sorting makes it independent of the order in which a folder lists its files.
uint32_t fnv1a_keys(std::vector<uint64_t> keys) {
    std::sort(keys.begin(), keys.end());
    uint32_t h = 2166136261u;
    // Each key adds eight bytes, low byte first. The product is formed in 64 bits and cut to 32
    // when stored in h.
    for (uint64_t k : keys)
        for (int i = 0; i < 8; ++i) h = (h ^ ((k >> (8 * i)) & 0xFF)) * 16777619u;
    return h;
}

TEST(BeetlePackCreate, IdentityDependsOnTheKeySetOnly) {
    TempTree a, b, c;
    a.file("00000010-00000002.png", kPng);
    a.file("3-4.png", kPng);
    // Same two keys as tree a, but in the other layout, with an alias and different spellings.
    // None of that may change the identity.
    b.file("Hashes.ini", "10-2 = alias\n");
    b.file("x-texture-replacements/10-2.PNG", kPng);
    b.file("x-texture-replacements/00000003-4.png", kPng);
    b.file("x-texture-replacements/3-00000004.png", kPng);  // ambiguous: the key still counts once
    // One key fewer than a, so the identity has to differ.
    c.file("10-2.png", kPng);
    Opened oa, ob, oc;
    open(a.str().c_str(), oa);
    open(b.str().c_str(), ob);
    open(c.str().c_str(), oc);
    ASSERT_TRUE(oa.pack && ob.pack && oc.pack);
    // A key holds the texture CRC in the upper 32 bits and the palette CRC in the lower 32.
    EXPECT_EQ(hd_texture_pack_identity(oa.pack), fnv1a_keys({0x10ull << 32 | 2, 3ull << 32 | 4}));
    EXPECT_EQ(hd_texture_pack_identity(ob.pack), hd_texture_pack_identity(oa.pack));
    EXPECT_NE(hd_texture_pack_identity(oc.pack), hd_texture_pack_identity(oa.pack));
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(BeetlePackCreate, NullPackAnswers) {
    // Nonzero fields show that a null pack clears the info instead of leaving it untouched.
    HdTexturePackInfo info{"x", "y", 1, 2, 3, 4};
    hd_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.root, nullptr);
    EXPECT_EQ(info.png_files, 0u);
    hd_texture_pack_get_info(nullptr, nullptr);
    // A null pack gives -1 here, unlike the 0 for a key that is not found, while has_texture
    // simply answers 0.
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(hd_texture_pack_has_texture(nullptr, 1), 0);
    hd_texture_pack_destroy(nullptr);
}

}  // namespace
