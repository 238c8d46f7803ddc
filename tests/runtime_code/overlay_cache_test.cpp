// The overlay cache's file names, the range-manifest grammar and its validation, structural validity
// of function records, and the delay-slot rule over live RAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime_code/overlays/cache.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

// Feeds small texts, records, file names and code words to the overlay cache's checks and compares
// each verdict with a table. Manifest text goes through Parsed, which runs the parser in its
// constructor, keeps every output for the test to read and frees the record array at the end; it
// owns that array and must not be copied. The structural check gets records built directly,
// without the parser, and the delay-slot check reads words that the machine fixture has put into
// guest RAM.
struct Parsed {
    OverlayManFunc* recs = nullptr;
    // The starting values here and in segment are ones that no test expects back, so an output the
    // parser left untouched shows up as a mismatch.
    int count = -1, has_pair = -1, provenance = -9;
    uint64_t pair = 0;
    uint32_t segment = 1;
    explicit Parsed(const std::string& text) {
        // The size is passed along with the pointer, so a NUL byte inside the text reaches the
        // parser instead of cutting the text short.
        recs = parse_manifest_text(text.data(), text.size(), &count, &pair, &has_pair, &provenance, &segment);
    }
    // recs is null after a refused text, which free accepts.
    ~Parsed() { std::free(recs); }
};

struct ManifestCase {
    const char* what;
    std::string text;
    bool accepted;
};

// n counts the leading # but not the newline, and must be at least 1, since n - 1 would wrap at 0.
std::string line_of(size_t n, char c = 'x') { return "#" + std::string(n - 1, c) + "\n"; }

TEST(RangeManifest, TableOfCases) {
    // A valid function with one range of 0x100 bytes. Most cases put one odd line before or after
    // it, so that this line alone decides the verdict.
    const std::string f = "F 80100000 1234abcd\nR 80100000 100\n";
    const ManifestCase cases[] = {
        {"one function with one range", f, true},
        {"a function without a range", "F 80100000 1\n", false},
        {"the only F has no R, a later F has one", "F 80100000 1\nF 80100100 2\nR 80100100 10\n", false},
        {"entry outside all of its ranges", "F 80100200 1\nR 80100000 100\n", false},
        {"entry in the last 3 bytes of the last function's range", "F 801000FE 1\nR 80100000 100\n", false},
        {"the same in an earlier function passes the parse",
         "F 801000FE 1\nR 80100000 100\nF 80200000 2\nR 80200000 10\n", true},
        {"an R before the first F is ignored", "R 80000000 4\n" + f, true},
        {"a comment of 128 characters", line_of(128) + f, true},
        {"a comment of 130 characters", line_of(130) + f, false},
        {"a line of 160 characters after a carriage return", "#" + std::string(100, 'x') + "\r" + std::string(59, 'y') + "\n" + f, false},
        {"a NUL byte in a comment", std::string("# a\0b\n", 6) + f, false},
        {"a high byte in a comment", "# caf\xC3\xA9\n" + f, false},
        {"S after F", f + "S 80000000\n", false},
        {"a second S", "S 80000000\nS 80000000\n" + f, false},
        {"S with other bits", "S 80000001\n" + f, false},
        {"S 0 with a kseg0 entry", "S 0\n" + f, false},
        {"S 0 with a kuseg entry", "S 0\nF 00100000 1\nR 80100000 100\n", true},
        {"a range written as a physical address passes the parse", "F 8001F000 1\nR 0001F000 100\n" + f, true},
        {"...but not as the last function", f + "F 8001F000 1\nR 0001F000 100\n", false},
        {"trailing garbage", "F 80100000 1 x\nR 80100000 100\n", false},
        {"trailing blanks and a carriage return", "F 80100000 1 \t\r\nR 80100000 100\r\n", true},
        {"nine hex digits", "F 080100000 1\nR 80100000 100\n", false},
        {"a missing field", "F 80100000\nR 80100000 100\n", false},
        {"a zero-length range", f + "R 80100400 0\n", false},
        {"a second P", "P 1\nP 1\n" + f, false},
        {"a seventeenth range", [] {
             std::string t = "F 80100000 1\n";
             // The decimal digits are read as hex by the parser: 80100000, 80100100 and so on up
             // to 80101600. The starts lie at least 0x100 apart and each range is 0x10 long, so
             // none overlap and only their number, 17, is wrong.
             for (int i = 0; i < 17; ++i) t += "R " + std::to_string(80100000 + i * 100) + " 10\n";
             return t;
         }(), false},
        {"two functions at one physical entry", f + "F A0100000 2\nR 80100000 100\n", false},
        {"a range past 8 MiB", "F 807FFF00 1\nR 807FFF00 200\n", false},
        {"unknown letters and lowercase records are ignored", "X 1\nf 80000000 1\n" + f, true},
        {"a record letter glued to its field is not a record", "F80000000 1\n" + f, true},
        {"nothing at all", "", false},
    };
    for (const ManifestCase& c : cases) {
        Parsed p(c.text);
        // Acceptance shows only as a non-null array.
        EXPECT_EQ(p.recs != nullptr, c.accepted) << c.what;
        if (!c.accepted) {
            // A refused text must set the count to 0, not leave it at the initial -1.
            EXPECT_EQ(p.count, 0) << c.what;
        }
    }
}

TEST(RangeManifest, FieldsPairSegmentAndProvenance) {
    // One text with all the record kinds: a provenance comment ending in a carriage return,
    // segment 0, a pair, and two functions with kuseg entries over kseg0 ranges.
    Parsed p("# quenvar overlay provenance hosted-v1\r\nS 0\nP 1122334455667788\n"
             "F 00100000 DEADbeef\nR 80100000 40\nR 80100080 20\nF 00200000 1\nR 80200000 10\n");
    ASSERT_NE(p.recs, nullptr);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.segment, 0u);
    EXPECT_EQ(p.has_pair, 1);
    EXPECT_EQ(p.pair, 0x1122334455667788ull);
    EXPECT_EQ(p.provenance, 1);
    // Hex digits count in either case: the text has DEADbeef.
    EXPECT_EQ(p.recs[0].crc, 0xDEADBEEFu);
    EXPECT_EQ(p.recs[0].nranges, 2);
    // Range starts are kept as written, segment bits included, even though the manifest's segment
    // is 0.
    EXPECT_EQ(p.recs[0].starts[1], 0x80100080u);
    EXPECT_EQ(p.recs[0].lens[1], 0x20u);
    EXPECT_EQ(p.recs[1].present, 1);

    // No provenance line gives 0 and a known one its own number. An unknown word gives -1, and so
    // does a known line that appears twice, but the manifest itself is still accepted.
    const struct {
        const char* lines;
        int provenance;
    } provs[] = {{"", 0},
                 {"# quenvar overlay provenance orphan-v1\n", 2},
                 {"# quenvar overlay provenance other\n", -1},
                 {"# quenvar overlay provenance hosted-v1\n# quenvar overlay provenance hosted-v1\n", -1}};
    for (const auto& c : provs) {
        Parsed q(std::string(c.lines) + "F 80100000 1\nR 80100000 10\n");
        ASSERT_NE(q.recs, nullptr) << c.lines;
        EXPECT_EQ(q.provenance, c.provenance) << c.lines;
        // Without an S line the segment defaults to kseg0, and without a P line there is no pair.
        EXPECT_EQ(q.segment, 0x80000000u);
        EXPECT_EQ(q.has_pair, 0);
    }
}

TEST(RangeManifest, StructuralValidity) {
    // Builds a record as given and checks nothing, so that broken ones can reach the validator.
    // The ranges fill starts and lens in order, with nranges as the next free index.
    auto rec = [](uint32_t entry, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
        OverlayManFunc r{};
        r.entry = entry;
        r.present = 1;
        for (const auto& [s, l] : ranges) {
            r.starts[r.nranges] = s;
            r.lens[r.nranges] = l;
            r.nranges += 1;
        }
        return r;
    };
    // Entries may use another segment than their ranges, but a range start must be a kseg0
    // address. Ranges may touch but not overlap: the first one ends at 0x80100100, so a second at
    // 0x80100100 passes and one at 0x801000F0 fails. The last case ends at 0x80800100, 0x100 bytes
    // past the 8 MiB limit.
    const struct {
        const char* what;
        OverlayManFunc r;
        int valid;
    } cases[] = {
        {"plain", rec(0x80100000u, {{0x80100000u, 0x100}}), 1},
        {"kuseg and kseg1 entries over kseg0 ranges", rec(0xA0100010u, {{0x80100000u, 0x100}}), 1},
        {"a physical range start", rec(0x0001F000u, {{0x0001F000u, 0x100}}), 0},
        {"no range", rec(0x80100000u, {}), 0},
        {"a misaligned entry", rec(0x80100002u, {{0x80100000u, 0x100}}), 0},
        {"a kseg2 entry", rec(0xC0100000u, {{0x80100000u, 0x100}}), 0},
        {"a length not a multiple of 4", rec(0x80100000u, {{0x80100000u, 0x102}}), 0},
        {"overlapping ranges", rec(0x80100000u, {{0x80100000u, 0x100}, {0x801000F0u, 0x20}}), 0},
        {"adjacent ranges", rec(0x80100000u, {{0x80100000u, 0x100}, {0x80100100u, 0x20}}), 1},
        {"entry at the range's last word", rec(0x801000FCu, {{0x80100000u, 0x100}}), 1},
        {"a range past 8 MiB", rec(0x807FFF00u, {{0x807FFF00u, 0x200}}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(man_structurally_valid(&c.r), c.valid) << c.what;
}

TEST(CacheNames, TwoAndThreeGroups) {
    // A name is two or three groups of exactly eight hex digits joined by underscores, then .so
    // and nothing more. Only the first two groups are handed back; a third is accepted but has no
    // output.
    const struct {
        const char* name;
        int ok;
        uint32_t first, second;
    } cases[] = {
        {"00100000_0000abcd.so", 1, 0x00100000u, 0xABCDu},
        {"0010F000_DEADBEEF_00000001.so", 1, 0x0010F000u, 0xDEADBEEFu},
        {"00100000-0000abcd.so", 0, 0, 0},
        {"00100000_0000abcd.dll", 0, 0, 0},
        {"0010000_00000abcd.so", 0, 0, 0},
        {"00100000_0000abcg.so", 0, 0, 0},
        {"00100000_0000abcd.so.tmp", 0, 0, 0},
        {"00100000_0000abcd_0000000.so", 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t a = 0, b = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &a, &b), c.ok) << c.name;
        // For a refused name the outputs are not checked, so callers must look at the result
        // first.
        if (c.ok) {
            EXPECT_EQ(a, c.first) << c.name;
            EXPECT_EQ(b, c.second) << c.name;
        }
    }
    // The segment comes from the directory that holds the file, whatever the letter case; a path
    // without such a directory means kseg0.
    EXPECT_EQ(overlay_dir_segment("/c/g/gcc/linux-x64/tag/SEG-KUSEG/00100000_00000001.so"), 0u);
    EXPECT_EQ(overlay_dir_segment("/c/g/gcc/linux-x64/tag/seg-kseg1/00100000_00000001.so"), 0xA0000000u);
    EXPECT_EQ(overlay_dir_segment("/c/g/gcc/linux-x64/tag/00100000_00000001.so"), 0x80000000u);
    char dir[512];
    overlay_tier_dir("/c", "GAME", "gcc", 0xABCDu, dir, sizeof dir);
    // The 0xABCD passed in appears as eight lowercase hex digits after gc. The expected text also
    // contains the linux-x64 part, so it holds for that platform.
    EXPECT_STREQ(dir, "/c/GAME/gcc/linux-x64/cg18_1b6950cb_gc0000abcd_f0");
}

using DelaySlots = rc_test::Machine;

TEST_F(DelaySlots, TheRuleOverLiveRam) {
    using namespace rc_test;
    const uint32_t s[1] = {0x80100000u};
    // Sixteen bytes are four words, the length of each snippet below, so the last word of a
    // snippet is also the last word of the range.
    uint32_t len[1] = {16};
    // The jr is the second word and its slot the third, so both lie inside the range.
    code(0x80100000u, {addiu(2, 4, 1), jr(31), kNop, kNop});
    EXPECT_EQ(ranges_delay_slots_hashed(s, len, 1), 1);
    code(0x80100000u, {addiu(2, 4, 1), kNop, kNop, jr(31)});
    EXPECT_EQ(ranges_delay_slots_hashed(s, len, 1), 0) << "a trailing branch: its delay slot lies outside the range";
    code(0x80100000u, {jr(31), j(0x80100000u), kNop, kNop});
    EXPECT_EQ(ranges_delay_slots_hashed(s, len, 1), 0) << "a jump in a delay slot";
    // Opcode 0x14 is a branch-likely, which the R3000 does not have; the slot after it is a
    // harmless nop, so the opcode alone causes the 0.
    code(0x80100000u, {i_type(0x14, 0, 0, 1), kNop, kNop, kNop});
    EXPECT_EQ(ranges_delay_slots_hashed(s, len, 1), 0) << "a branch-likely";
    // In a REGIMM word the rt field selects the branch, and 2 is again a branch-likely form.
    code(0x80100000u, {i_type(1, 0, 2, 1), kNop, kNop, kNop});
    EXPECT_EQ(ranges_delay_slots_hashed(s, len, 1), 0) << "a REGIMM with rt 2";
    len[0] = 0x100;
    // No words are written for this range. put() would fold 0x80300000 back into the 2 MiB, but
    // the check must refuse the address instead of wrapping it.
    const uint32_t far[1] = {0x80300000u};
    EXPECT_EQ(ranges_delay_slots_hashed(far, len, 1), 0) << "outside guest RAM";
}

}  // namespace
