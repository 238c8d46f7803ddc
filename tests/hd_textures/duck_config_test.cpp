// "config.yaml" of a replacements-folder pack: settings, cache limits, notes and aliases. No content of
// the file ever fails the pack.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "duck_fixture.h"

namespace {

using duck_fixture::c16_upload;
using duck_fixture::notes_of;
using duck_fixture::Opened;
using hd_fixture::TempTree;
using Notes = std::vector<std::string>;

// A missing config.yaml is a normal state: the pack opens with rc 1, its notes stay empty, and the
// settings come from built-in defaults.
TEST(DuckConfig, DefaultsWithoutAFile) {
    TempTree t;
    t.dir("pack/replacements");
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    DuckTexturePackConfig c;
    // The fill makes an untouched field visible: one the getter skipped would read 0xEEEE or 0xEE
    // instead of its default, so a zero checked below was really written.
    std::memset(&c, 0xEE, sizeof c);
    duck_texture_pack_get_config(o.pack, &c);
    EXPECT_EQ(c.max_vram_write_splits, 0);
    EXPECT_EQ(c.max_vram_write_coalesce_width, 0);
    EXPECT_EQ(c.max_vram_write_coalesce_height, 0);
    EXPECT_EQ(c.dump_texture_width_threshold, 16);
    EXPECT_EQ(c.dump_texture_height_threshold, 16);
    EXPECT_EQ(c.dump_vram_write_width_threshold, 128);
    EXPECT_EQ(c.dump_vram_write_height_threshold, 128);
    EXPECT_FALSE(c.dump_texture_pages);
    EXPECT_FALSE(c.dump_full_texture_pages);
    EXPECT_FALSE(c.dump_texture_force_alpha_channel);
    EXPECT_TRUE(c.dump_vram_write_force_alpha_channel);
    EXPECT_FALSE(c.dump_c16_textures);
    EXPECT_TRUE(c.reduce_palette_range);
    EXPECT_FALSE(c.convert_copies_to_writes);
    EXPECT_FALSE(c.replacement_scale_linear_filter);
    EXPECT_EQ(o->max_hash_cache_entries, 256u);
    EXPECT_EQ(o->max_source_bytes, 67108864u);
    // The worker's budget is 64 MiB (64 * 1048576 = 67108864), the same figure as max_source_bytes
    // but a setting of its own; the cache limit cases of the next test move the two apart.
    EXPECT_EQ(o->worker.budget, 67108864u);
    EXPECT_EQ(duck_texture_pack_linear_filter(o.pack), 0);
    EXPECT_EQ(o->note_count, 0u);

    duck_texture_pack_get_config(nullptr, &c);  // zeros, not the defaults
    const DuckTexturePackConfig zero{};
    // c still holds the defaults of the first call, 16 and 128 among them, so a null pack has to
    // overwrite the struct and not just return early.
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
}

// A pack opened from the given config.yaml text. Members are destroyed in reverse order, so the
// pack goes before the folder it was opened from. The constructor can only use EXPECT, because
// gtest's ASSERT macros return from the function; callers therefore test pack.pack themselves
// before they look inside.
struct Loaded {
    TempTree tree;
    Opened pack;
    explicit Loaded(const std::string& yaml) {
        tree.dir("pack/replacements");
        tree.file("pack/config.yaml", yaml);
        pack.open(tree.str("pack"));
        EXPECT_EQ(pack.rc, 1) << pack.error;
    }
};

// Each row gets a folder and a pack of its own, so no setting carries over between rows. A row
// passes only when both the resulting settings and the full list of notes agree.
TEST(DuckConfig, SettingsTable) {
    using Check = std::function<void(const DuckTexturePack&)>;
    // The value is captured by copy because the returned check runs long after this call has
    // ended.
    auto splits = [](uint16_t v) -> Check {
        return [v](const DuckTexturePack& p) { EXPECT_EQ(p.config.max_vram_write_splits, v); };
    };
    // The default here is false, so "YES" must turn it on to pass, while the refused "y" shows as
    // false together with its note.
    auto pages = [](bool v) -> Check { return [v](const DuckTexturePack& p) { EXPECT_EQ(p.config.dump_texture_pages, v); }; };
    // The default here is true, so only an accepted "false" can change it. That separates "false #
    // keep it", where the comment is cut, from "false#x", where the hash belongs to the value and
    // the setting stays true.
    auto reduce = [](bool v) -> Check {
        return [v](const DuckTexturePack& p) { EXPECT_EQ(p.config.reduce_palette_range, v); };
    };
    // The note names the key and not the value, so the refused 65536, +4, 4x and the empty value
    // share this one text.
    const std::string bad_int = "invalid config.yaml integer: MaxVRAMWriteSplits";
    const std::string bad_bool_reduce = "invalid config.yaml boolean: ReducePaletteRange";
    // Rows that set 7 first tell a refused value from a reset one: with 65536 on the second line
    // the setting must still be 7, not the default 0. A valid second line replaces the first, and
    // leading zeros are plain decimal, so 0009 gives 9.
    struct Case {
        const char* name;
        std::string yaml;
        Check check;
        // Notes are expected in file order. A key in the first column ends an alias block whether
        // it is known or not: after "Whatever: 1" the indented Foo is a nested option, while
        // directly under "Aliases:" an indented setting name is an invalid alias key. Blank lines
        // and comments, indented ones too, leave no note.
        Notes notes;
    } cases[] = {
        {"u16 top", "MaxVRAMWriteSplits: 65535\n", splits(65535), {}},
        {"u16 over", "MaxVRAMWriteSplits: 7\nMaxVRAMWriteSplits: 65536\n", splits(7), {bad_int}},
        {"sign", "MaxVRAMWriteSplits: 7\nMaxVRAMWriteSplits: +4\n", splits(7), {bad_int}},
        {"suffix", "MaxVRAMWriteSplits: 7\nMaxVRAMWriteSplits: 4x\n", splits(7), {bad_int}},
        {"empty", "MaxVRAMWriteSplits: 7\nMaxVRAMWriteSplits:\n", splits(7), {bad_int}},
        {"later wins", "MaxVRAMWriteSplits: 7\nMaxVRAMWriteSplits: 0009\n", splits(9), {}},
        {"blanks, comments, CRLF", "# header\r\n\r\n   \r\n\tMaxVRAMWriteSplits\r\n  # indented comment\r\nMaxVRAMWriteSplits:  12 \r\n",
         splits(12), {"unsupported config.yaml syntax"}},
        {"quoted key and value", "'MaxVRAMWriteSplits': \"13\"\n", splits(13), {}},
        {"letter case of keys counts", "maxvramwritesplits: 3\n", splits(0), {"unsupported config.yaml option: maxvramwritesplits"}},
        {"bool YES", "DumpTexturePages: YES\n", pages(true), {}},
        {"bool y", "DumpTexturePages: y\n", pages(false), {"invalid config.yaml boolean: DumpTexturePages"}},
        {"bool words", "DumpTexturePages: On\nReducePaletteRange: OFF\n", [](const DuckTexturePack& p) {
             EXPECT_TRUE(p.config.dump_texture_pages);
             EXPECT_FALSE(p.config.reduce_palette_range);
         }, {}},
        {"comment cut", "ReducePaletteRange: false # keep it\n", reduce(false), {}},
        {"quotes stay before a comment", "ReducePaletteRange: 'false' # keep it\n", reduce(true), {bad_bool_reduce}},
        {"hash right after the blank", "ReducePaletteRange: #false\n", reduce(true), {bad_bool_reduce}},
        {"hash glued", "ReducePaletteRange: false#x\n", reduce(true), {bad_bool_reduce}},
        {"quoted empty", "ReducePaletteRange: ''\n", reduce(true), {bad_bool_reduce}},
        {"colons in the value", "ReducePaletteRange: a:b\n", reduce(true), {bad_bool_reduce}},
        {"all bools", "DumpFullTexturePages: 1\nDumpTextureForceAlphaChannel: yes\nDumpVRAMWriteForceAlphaChannel: 0\n"
                      "DumpC16Textures: true\nConvertCopiesToWrites: on\nReplacementScaleLinearFilter: TRUE\n",
         [](const DuckTexturePack& p) {
             EXPECT_TRUE(p.config.dump_full_texture_pages);
             EXPECT_TRUE(p.config.dump_texture_force_alpha_channel);
             EXPECT_FALSE(p.config.dump_vram_write_force_alpha_channel);
             EXPECT_TRUE(p.config.dump_c16_textures);
             EXPECT_TRUE(p.config.convert_copies_to_writes);
             EXPECT_EQ(duck_texture_pack_linear_filter(&p), 1);
         }, {}},
        {"all integers", "MaxVRAMWriteCoalesceWidth: 1\nMaxVRAMWriteCoalesceHeight: 2\nDumpTextureWidthThreshold: 3\n"
                         "DumpTextureHeightThreshold: 4\nDumpVRAMWriteWidthThreshold: 5\nDumpVRAMWriteHeightThreshold: 6\n",
         [](const DuckTexturePack& p) {
             const DuckTexturePackConfig& c = p.config;
             // Each of the five fields owns one decimal digit, 1 + 20 + 300 + 4000 + 50000, so two
             // keys stored in each other's field would change the sum.
             EXPECT_EQ(c.max_vram_write_coalesce_width + 10 * c.max_vram_write_coalesce_height +
                           100 * c.dump_texture_width_threshold + 1000 * c.dump_texture_height_threshold +
                           10000 * c.dump_vram_write_width_threshold,
                       54321);
             EXPECT_EQ(c.dump_vram_write_height_threshold, 6);
         }, {}},
        {"cache limits", "MaxHashCacheEntries: 100000\nMaxHashCacheVRAMUsageMB: 4294967295\nMaxReplacementCacheVRAMUsage: 32\n",
         [](const DuckTexturePack& p) {
             // Valid but too large numbers are lowered to a ceiling without a note: 100000 entries
             // become 4096, and 4294967295 MB becomes 64 MiB instead of overflowing when turned
             // into bytes. The 32 is under its ceiling and gives 32 * 1048576 = 33554432.
             EXPECT_EQ(p.max_hash_cache_entries, 4096u);
             EXPECT_EQ(p.max_source_bytes, 67108864u);
             EXPECT_EQ(p.worker.budget, 33554432u);
         }, {}},
        {"cache limits zero and small", "MaxHashCacheEntries: 0\nMaxHashCacheVRAMUsageMB: 0\nMaxReplacementCacheVRAMUsage: 64\n",
         [](const DuckTexturePack& p) {
             // Zero is a real limit and must not be taken for "not set", which would bring back
             // 256 entries and 64 MiB.
             EXPECT_EQ(p.max_hash_cache_entries, 0u);
             EXPECT_EQ(p.max_source_bytes, 0u);
             EXPECT_EQ(p.worker.budget, 67108864u);
         }, {}},
        {"cache limit beyond 32 bits", "MaxHashCacheEntries: 4294967296\nMaxHashCacheVRAMUsageMB: -1\n",
         [](const DuckTexturePack& p) {
             // 4294967296 is one more than 32 bits hold and -1 has a sign. Both are refused, not
             // clamped, so the defaults stay and each key gets its note.
             EXPECT_EQ(p.max_hash_cache_entries, 256u);
             EXPECT_EQ(p.max_source_bytes, 67108864u);
         }, {"invalid config.yaml cache limit: MaxHashCacheEntries", "invalid config.yaml cache limit: MaxHashCacheVRAMUsageMB"}},
        {"nested outside aliases", "  MaxVRAMWriteSplits: 3\n", splits(0),
         {"unsupported nested config.yaml option: MaxVRAMWriteSplits"}},
        {"nested inside aliases", "Aliases:\n  MaxVRAMWriteSplits: 3\n", splits(0), {"invalid alias key"}},
        {"a top-level key ends the block", "Aliases: ignored\nMaxVRAMWriteSplits: 2\n\tFoo: 1\n  Bar: 2\n", splits(2),
         {"unsupported nested config.yaml option: Foo", "unsupported nested config.yaml option: Bar"}},
        {"unknown key ends the block", "Aliases:\nWhatever: 1\n  Foo: 1\n", splits(0),
         {"unsupported config.yaml option: Whatever", "unsupported nested config.yaml option: Foo"}},
        {"no content", "", splits(0), {}},
        {"no newline at the end", "MaxVRAMWriteSplits: 5", splits(5), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(c.yaml);
        // The constructor has already recorded the failure; the checks below would dereference a
        // pack that isn't there.
        if (!l.pack.pack) continue;
        c.check(*l.pack);
        // The whole list is compared, so an extra, repeated or reordered note fails the row as
        // well.
        EXPECT_EQ(notes_of(*l.pack), c.notes);
        EXPECT_EQ(l.pack->note_count, c.notes.size());
    }
}

TEST(DuckConfig, SizeAndLineLimits) {
    // The setting text is 21 bytes, so 4075 blanks fill the line to exactly 4096. The newline is
    // not part of the count, and trailing blanks are trimmed before the number is read.
    const std::string filler(4096 - std::strlen("MaxVRAMWriteSplits: 1"), ' ');
    struct Case {
        const char* name;
        std::string yaml;
        // The setting stands on the first line of the oversized files, yet 0 is expected: such a
        // file is refused whole, not read up to the limit. The first line with its newline is 22
        // bytes, so 1048576 - 22 newlines end exactly at 1 MiB and one more goes over.
        uint16_t splits;
        Notes notes;
    } cases[] = {
        {"line of 4,096 bytes", "MaxVRAMWriteSplits: 1" + filler + "\n", 1, {}},
        {"line of 4,097 bytes", "MaxVRAMWriteSplits: 1" + filler + " \n", 0, {"oversized config.yaml line"}},
        {"a long comment is a comment", "#" + std::string(10000, 'x') + "\nMaxVRAMWriteSplits: 2\n", 2, {}},
        {"exactly 1 MiB", "MaxVRAMWriteSplits: 3\n" + std::string(1048576 - 22, '\n'), 3, {}},
        {"over 1 MiB", "MaxVRAMWriteSplits: 3\n" + std::string(1048576 - 21, '\n'), 0, {"config.yaml exceeds 1 MiB"}},
        {"10 MiB", "MaxVRAMWriteSplits: 3\n" + std::string(10 << 20, 'y'), 0, {"config.yaml exceeds 1 MiB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(c.yaml);
        if (!l.pack.pack) continue;
        EXPECT_EQ(l.pack->config.max_vram_write_splits, c.splits);
        EXPECT_EQ(notes_of(*l.pack), c.notes);
    }
    // A folder named config.yaml has no size to read.
    TempTree t;
    t.dir("pack/config.yaml");
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    // The folder gets the same note as an oversized file, and the pack still opens.
    EXPECT_EQ(notes_of(*o), Notes{"config.yaml exceeds 1 MiB"});
}

TEST(DuckConfig, Aliases) {
    TempTree t;
    const std::string scanned = c16_upload(1, 64, 32, "");
    t.file("pack/replacements/" + scanned + ".png");
    t.file("pack/replacements/art/hero.png");
    t.file("pack/replacements/art/Hero Two.WEBP");
    t.file("pack/replacements/art/old.bmp");
    // This file exists, so the alias to ../outside.png is refused for its path and not because the
    // target is missing. The same holds for art/old.bmp, which is there but has an extension that
    // isn't accepted.
    t.file("pack/outside.png");
    const std::string a2 = c16_upload(2, 64, 32, ""), a3 = c16_upload(3, 64, 32, ".png"), a4 = c16_upload(4, 64, 32, "");
    const std::string a5 = c16_upload(5, 64, 32, ""), a6 = c16_upload(6, 64, 32, ""), a7 = c16_upload(7, 64, 32, "");
    const std::string yaml = "Aliases:\n"
                             "  " + a2 + ": art/hero.png\n"
                             "  \"" + a3 + "\": 'art/Hero Two.WEBP'  \n"
                             "  " + scanned + ": art/hero.png\n"          // the scanned file wins, silently
                             "  " + a2 + ": art/Hero Two.WEBP\n"          // an earlier alias wins, silently
                             "  " + a4 + ": |\n"
                             "      art/hero.png\n"
                             "  " + a5 + ": >-\n"
                             "  art/hero.png\n"                         // indented by two: consumed, noted once
                             "  " + a6 + ": ../outside.png\n"
                             "  " + a6 + ": art/../art/hero.png\n"
                             "  " + a6 + ": /etc/hosts.png\n"
                             "  " + a6 + ": art/old.bmp\n"
                             "  " + a6 + ": art\n"
                             "  " + a6 + ":\n"
                             "  " + a6 + ": art/missing.png\n"
                             "  " + a6 + ": art\n"
                             "  not-a-name: art/hero.png\n"
                             "  " + a7 + ": |\n";                       // the file ends after the marker (then an empty line)
    t.file("pack/config.yaml", yaml);
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    EXPECT_EQ(o->ambiguous_count, 0u);
    // The four are the scanned file and the aliases a2, a3 and a4. The repeated names add neither
    // an entry nor an ambiguity, since the first holder of a name keeps it.
    ASSERT_EQ(o->entries.size(), 4u);
    // Names map to an index into entries, so several names may lead to the same path, as a2 and a4
    // do with art/hero.png.
    auto path_of = [&](const std::string& stem) {
        const auto at = o->names.find(stem);
        return at == o->names.end() ? std::string("(none)") : o->entries[at->second].path;
    };
    EXPECT_EQ(path_of(scanned), t.str("pack/replacements/" + scanned + ".png"));
    EXPECT_EQ(path_of(a2), t.str("pack/replacements/art/hero.png"));
    // The alias key was written with ".png", but it is found under the bare stem, whatever
    // extension the key or its target has.
    EXPECT_EQ(path_of(c16_upload(3, 64, 32, "")), t.str("pack/replacements/art/Hero Two.WEBP"));
    EXPECT_EQ(path_of(a4), t.str("pack/replacements/art/hero.png"));
    EXPECT_EQ(path_of(a5), "(none)");
    EXPECT_EQ(path_of(a6), "(none)");
    // In file order: the folded block of a5, six refused paths of a6, its missing file, the folder
    // again, the bad key, and the empty block of a7. The files in art whose names aren't texture
    // names add no note of their own.
    EXPECT_EQ(notes_of(*o), (Notes{"unsupported alias block", "unsupported alias path", "unsupported alias path",
                                   "unsupported alias path", "unsupported alias path", "unsupported alias path",
                                   "unsupported alias path", "alias target missing", "unsupported alias path",
                                   "invalid alias key", "unsupported alias path"}));
    // Upload-kind aliases are indexed like scanned files.
    EXPECT_EQ(o->upload_index[2].at(2).size(), 1u);
}

// The target's words alone decide, before any file is looked at: a path through a link that leaves the
// folder is the pack author's choice, but ".." never is.
TEST(DuckConfig, AliasPathsAreCheckedBeforeTheFileSystem) {
    TempTree t;
    t.dir("pack/replacements/sub");
    t.file("pack/replacements/x.png");
    const std::string a = c16_upload(9, 64, 32, "");
    // With x.png in place, three of these would resolve to it inside the folder and the bare ".."
    // to a folder that exists, so a check that resolved the path first would let targets through.
    for (const char* target : {"sub/../x.png", "./sub/../../replacements/x.png", "..", "../replacements/x.png"}) {
        SCOPED_TRACE(target);
        t.file("pack/config.yaml", "Aliases:\n  " + a + ": " + target + "\n");
        Opened o(t.str("pack"));
        ASSERT_EQ(o.rc, 1) << o.error;
        EXPECT_TRUE(o->entries.empty());
        EXPECT_EQ(notes_of(*o), Notes{"unsupported alias path"});
    }
    // A NUL inside the target would cut the path short of its extension for the system.
    t.file("pack/replacements/x.bmp");
    // The NUL is added as a string of its own, because a literal converted from a char pointer
    // would end there and the ".png" would never reach the file.
    t.file("pack/config.yaml", "Aliases:\n  " + a + ": x.bmp" + std::string(1, '\0') + ".png\n");
    Opened o(t.str("pack"));
    ASSERT_EQ(o.rc, 1) << o.error;
    EXPECT_TRUE(o->entries.empty());
    EXPECT_EQ(notes_of(*o), Notes{"unsupported alias path"});
}

// The generator has a fixed seed, so a failing round number always stands for the same text. The
// pieces are tokens the parser treats specially, mixed so that blocks, quotes and comments are
// left open at odd places.
TEST(DuckConfig, NoContentFailsTheCreation) {
    std::mt19937 rng(131);
    const std::string pieces[] = {"Aliases:", "  ", "\t", ":", "|", ">-", "'", "\"", "#", " #", "\n", "\r\n", "..",
                                  "/", "MaxVRAMWriteSplits", "MaxHashCacheEntries", "DumpTexturePages", "9", "99999999999",
                                  c16_upload(1, 64, 32, ""), "x.png", std::string(1, '\0'), "\xff\xfe"};
    for (int i = 0; i < 300; ++i) {
        std::string yaml;
        const int n = int(rng() % 60);
        for (int k = 0; k < n; ++k) yaml += pieces[rng() % std::size(pieces)];
        // Every tenth round also gets 200 raw bytes, so control characters and invalid UTF-8 are
        // read too.
        if (i % 10 == 0)
            for (int k = 0; k < 200; ++k) yaml += char(rng());
        SCOPED_TRACE(i);
        // The check sits in the constructor: rc must be 1 whatever the text was. The notes are not
        // looked at, as random text may produce any number of them.
        Loaded l(yaml);
    }
}

}  // namespace
