// The shared value forms of manifests and the option and constraint rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "config/testing_files.h"
#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"

using namespace QuenvarV4;

namespace {

// The table fixes the accepted form: exactly three numbers, then optionally a dash and a suffix,
// which may be empty as in "1.2.3-". A plus sign is accepted only inside that suffix, so
// "1.2.3-rc+b" passes and "1.2.3+b" does not. Each number has to fit a signed 64-bit integer:
// 9223372036854775807 passes and one more fails.
TEST(ModValues, SemanticVersionGrammar) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"1.2.3", true},       {"01.02.03", true},  {"1.2.3-", true},          {"1.2.3-rc+b", true},
        {"1.2.3-a-b.c", true}, {"1.2", false},      {"1.2.3.4", false},        {"1.2.3.", false},
        {"1..3", false},       {"v1.2.3", false},   {"1.2.3+b", false},        {"", false},
        {"1.2.-3", false},     {"1.2. 3", false},   {"99999999999999999999.0.0", false},
        {"9223372036854775807.0.0", true},          {"9223372036854775808.0.0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
    // Leading zeros are accepted by the grammar and vanish in the numbers, so this text yields 1,
    // 2 and 3.
    const auto v = parse_semver("01.02.03");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1);
    EXPECT_EQ(v->minor, 2);
    EXPECT_EQ(v->patch, 3);
    // The suffix is kept as one piece of text. The plus sign does not split off a separate build
    // part.
    EXPECT_EQ(parse_semver("1.2.3-rc+b")->prerelease, "rc+b");
}

TEST(ModValues, VersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        // Expected sign of comparing a with b. Suffixes compare as bytes, not number by number:
        // rc.10 sorts below rc.9 because '1' is less than '9'. "1.2" lacks a third number, so the
        // pair "1.2" and "1.10" also falls back to bytes and '2' wins over '1'. In the last row
        // the bytes must count as unsigned, since 0xC3 has to rank above 'z' (0x7A).
        int sign;
    } cases[] = {
        {"1.0.0-alpha", "1.0.0", -1}, {"1.9.0", "1.10.0", -1}, {"1.2.3", "1.2.3-", 0},   {"01.2.3", "1.2.3", 0},
        {"1.2.3-rc1", "1.2.3", -1},   {"1.2.3-rc.10", "1.2.3-rc.9", -1},               {"1.2.3-a", "1.2.3-ab", -1},
        // "1.2.3." is not a version: the whole texts compare as bytes, the longer after its prefix.
        {"1.2.3.", "1.2.3", 1},       {"1.2", "1.10", 1},      {"1.2.3+build", "1.2.4", -1}, {"abc", "1.0.0", 1},
        {"2.0.0", "10.0.0", -1},      {"1.0.0-\xC3\xA9", "1.0.0-z", 1},
    };
    for (const Case& c : cases) {
        const int r = compare_semver(c.a, c.b);
        // Only the sign is part of the contract, so any result is reduced to -1, 0 or 1. A result
        // of 7, for example, gives 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, or zero again for a tie. Sorting by this
        // comparison would be unreliable without that symmetry.
        const int back = compare_semver(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// Each integer has exactly one accepted spelling, so equal values always have equal text. That
// rules out a plus sign, padding, leading zeros and "-0", while both ends of the int64 range still
// parse.
TEST(ModValues, CanonicalIntegers) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0}, {"-5", true, -5}, {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0}, {"-0", false, 0},
        {"00", false, 0}, {"+1", false, 0}, {" 1", false, 0}, {"1 ", false, 0}, {"12a", false, 0}, {"", false, 0},
        {"-", false, 0}, {"01", false, 0},
    };
    for (const Case& c : cases) {
        // The start value matches none of the expected numbers, so an accepted text that failed to
        // write its result would show up. What v holds after a refusal is not checked.
        int64_t v = 77;
        EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ModValues, IdsUrlsDigestsAndPaths) {
    // The length limit is inclusive: 96 characters pass and 97 fail.
    EXPECT_TRUE(valid_mod_id(std::string(96, 'a')));
    EXPECT_FALSE(valid_mod_id(std::string(97, 'a')));
    for (const char* ok : {"a.b", "a-b_c.9", "x"}) EXPECT_TRUE(valid_mod_id(ok)) << ok;
    // Ids are lowercase ASCII and may not begin or end with a dot. The last entry is a two-byte
    // UTF-8 letter, refused although it is a letter.
    for (const char* bad : {"", ".a", "a.", "Abc", "a b", "a/b", "\xC3\xA9"}) EXPECT_FALSE(valid_mod_id(bad)) << bad;

    EXPECT_TRUE(valid_web_url("https://"));
    EXPECT_TRUE(valid_web_url("http://example.org/x"));
    for (const char* bad : {"HTTPS://example.org", "Http://x", "ftp://x", "https:/x", " https://x"})
        EXPECT_FALSE(valid_web_url(bad)) << bad;

    EXPECT_TRUE(valid_sha256_text(std::string(64, 'a')));
    EXPECT_FALSE(valid_sha256_text(std::string(64, 'A')));
    EXPECT_FALSE(valid_sha256_text(std::string(63, 'a')));
    // The length is a correct 64 here, so it is the non-hex 'g' alone that causes the refusal.
    EXPECT_FALSE(valid_sha256_text(std::string(63, 'a') + "g"));

    // A path is judged by where it leads, not by whether it contains "..". "a/../b" ends at b and
    // stays inside, while "a/../../x" climbs one level above the start and is refused. "a/.."
    // leads back to the start and names no file, so it fails too. Backslash and drive-letter forms
    // are refused on every platform. The text is a std::string because the two rows around the
    // 512-character limit are built at run time.
    struct PathCase {
        std::string text;
        bool safe;
    } paths[] = {
        {"a.bin", true},   {"dir/a.bin", true}, {"a/./b", true},   {"a/../b", true},      {"", false},
        {"/etc/passwd", false}, {"\\x", false}, {"C:x", false},    {"../x", false},       {"a/../../x", false},
        {"a/", false},     {".", false},        {"a/..", false},   {std::string(512, 'a'), true},
        {std::string(513, 'a'), false},
    };
    for (const PathCase& c : paths) EXPECT_EQ(safe_relative_path(c.text), c.safe) << c.text;
}

TEST(ModValues, HexBytes) {
    // The vector starts with a stray byte, so the comparison below also proves that parsing
    // replaces the old content and does not append to it.
    std::vector<uint8_t> bytes{9};
    ASSERT_TRUE(parse_hex_bytes("DE_AD be ef", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    // Tab, newline, vertical tab, form feed and carriage return are all skipped like the blank and
    // underscore above, and digits of either case are read.
    ASSERT_TRUE(parse_hex_bytes("0a\t\n\v\f\r0B", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0A, 0x0B}));
    EXPECT_TRUE(parse_hex_bytes("", bytes));
    EXPECT_TRUE(bytes.empty());
    // Text made only of separators is a valid empty byte list, not an error.
    EXPECT_TRUE(parse_hex_bytes("_ _", bytes));
    EXPECT_TRUE(bytes.empty());
    // There is no support for a 0x prefix: the 'x' is simply not a hex digit. "abc" fails because
    // three digits leave half a byte over.
    EXPECT_FALSE(parse_hex_bytes("0x12", bytes));
    EXPECT_FALSE(parse_hex_bytes("abc", bytes));
    EXPECT_FALSE(parse_hex_bytes("zz", bytes));
    // Output has two lowercase digits per byte with the zero kept, so 0x0A becomes "0a".
    EXPECT_EQ(hex_bytes({0x00, 0x0A, 0xFF}), "000aff");
}

TEST(ModValues, EncodingsAndLinkedLuiOri) {
    // Both ends of the range are shifted by the addend and must then lie within the unsigned
    // encoding. For u8, -1..254 plus 1 becomes 0..255 and fits, while 0..255 plus 1 reaches 256
    // and does not. The last two rows have sums outside int64, which must count as not fitting
    // instead of overflowing.
    struct Fit {
        int64_t min, max, addend;
        ModValueEncoding e;
        bool fits;
    } fits[] = {
        {0, 255, 0, ModValueEncoding::u8, true},         {0, 255, 1, ModValueEncoding::u8, false},
        {-1, 255, 0, ModValueEncoding::u8, false},       {-1, 254, 1, ModValueEncoding::u8, true},
        {0, 65535, 0, ModValueEncoding::u16le, true},    {0, 65536, 0, ModValueEncoding::u16le, false},
        {0, 0xFFFFFFFF, 0, ModValueEncoding::u32le, true}, {0, 0x100000000, 0, ModValueEncoding::mips_lui_ori_u32, false},
        {0, INT64_MAX, 1, ModValueEncoding::u32le, false}, {INT64_MIN, 0, -1, ModValueEncoding::u8, false},
    };
    for (const Fit& f : fits)
        EXPECT_EQ(encoded_range_fits(f.min, f.max, f.addend, f.e), f.fits) << f.min << ".." << f.max << " +" << f.addend;
    // The encoding covers two MIPS instructions of four bytes each, which is also the size of the
    // buffers built below.
    EXPECT_EQ(value_encoding_width(ModValueEncoding::mips_lui_ori_u32), 8);
    ModValueEncoding e = ModValueEncoding::u16le;
    // Encoding names are matched by case, and a refused name leaves the output at its earlier
    // value.
    EXPECT_FALSE(parse_value_encoding("U8", e));
    EXPECT_EQ(e, ModValueEncoding::u16le);

    // Words built from the instruction fields: LUI is opcode 0x0F, ORI 0x0D; rs bits 21-25, rt 16-20.
    auto words = [](uint32_t lui, uint32_t ori) {
        // The LUI goes into bytes 0 to 3 and the ORI into bytes 4 to 7, both little-endian
        // whatever the byte order of the host.
        std::vector<uint8_t> b(8);
        // Shifting by 8 * i stores the low byte first: lui(0, 4) is 0x3C041234 and becomes 34 12
        // 04 3C. The comma joins both assignments into the single statement of the loop.
        for (int i = 0; i < 4; ++i) b[i] = uint8_t(lui >> (8 * i)), b[4 + i] = uint8_t(ori >> (8 * i));
        return b;
    };
    // The immediates 0x1234 and 0x5678 are the same in every case below, so the answers differ
    // only through the opcodes and register fields.
    auto lui = [](uint32_t rs, uint32_t rt) { return 0x0Fu << 26 | rs << 21 | rt << 16 | 0x1234; };
    auto ori = [](uint32_t rs, uint32_t rt) { return 0x0Du << 26 | rs << 21 | rt << 16 | 0x5678; };
    // The pair is linked because the ORI reads the register that the LUI wrote and writes its
    // result back to it, here register 4.
    EXPECT_TRUE(linked_lui_ori_pair(words(lui(0, 4), ori(4, 4)).data()));
    // Register 0 always reads as zero on MIPS, so such a pair matches in its fields but could not
    // hold a value.
    EXPECT_FALSE(linked_lui_ori_pair(words(lui(0, 0), ori(0, 0)).data()));   // rt 0
    EXPECT_FALSE(linked_lui_ori_pair(words(lui(1, 4), ori(4, 4)).data()));   // LUI with rs
    EXPECT_FALSE(linked_lui_ori_pair(words(lui(0, 4), ori(5, 4)).data()));   // ORI reads another register
    EXPECT_FALSE(linked_lui_ori_pair(words(lui(0, 4), ori(4, 5)).data()));   // ORI writes another register
    EXPECT_FALSE(linked_lui_ori_pair(words(ori(0, 4), ori(4, 4)).data()));   // not a LUI
    EXPECT_FALSE(linked_lui_ori_pair(words(lui(0, 4), lui(4, 4)).data()));   // not an ORI
}

// The digest comes back as 64 lowercase hex characters, the same form that valid_sha256_text
// accepts.
TEST(ModValues, FingerprintIsSha256) {
    // The published digest of "abc".
    EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ModValues, ReadFileLimitAndErrors) {
    testing_files::ScratchDir dir;
    // Sparse files: the size is what counts, not the disk space.
    auto sized = [&](const char* name, off_t size) {
        const auto p = dir.path() / name;
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a lambda that returns a path.
        EXPECT_GE(fd, 0);
        // Growing a new file with ftruncate writes no data, and the added range reads back as
        // zeros.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return p;
    };
    std::vector<uint8_t> bytes;
    std::string error;
    // The limit is inclusive: 268435456 bytes is 256 * 1024 * 1024, or 256 MiB, and one byte more
    // is refused below.
    EXPECT_TRUE(read_file(sized("at_limit", 268435456), bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), 268435456u);
    bytes.clear();
    // Clearing alone keeps the capacity. This asks the vector to give back the 256 MiB before the
    // test goes on.
    bytes.shrink_to_fit();
    EXPECT_FALSE(read_file(sized("over", 268435457), bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    // An empty file is a success with no bytes, and the caller may pass null for the error text.
    EXPECT_TRUE(read_file(sized("empty", 0), bytes, nullptr));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(read_file(dir.path() / "missing", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir.path() / "missing").string());
    EXPECT_FALSE(read_file(dir.path() / "missing", bytes, nullptr));  // no text wanted
}

TEST(ModValues, ChannelsAndFreshPackage) {
    // A value outside the enumerators still gets a name, that of the stable channel.
    EXPECT_STREQ(mod_channel_name(ModChannel(7)), "stable");
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    // The start value is not the default channel, so the refused name below can be seen to leave
    // it alone and not reset it.
    ModChannel c = ModChannel::experimental;
    EXPECT_FALSE(mod_channel_from_name("Stable", c));
    EXPECT_EQ(c, ModChannel::experimental);
    EXPECT_TRUE(mod_channel_from_name("developer", c));
    EXPECT_EQ(c, ModChannel::developer);
    const ModPackage fresh;
    EXPECT_EQ(fresh.resolver, "declarative");
    EXPECT_EQ(fresh.save_compatibility, "shared");
    EXPECT_EQ(fresh.channel, ModChannel::stable);
    EXPECT_EQ(fresh.origin, ModPackageOrigin::installed);

    ModPackageManager m("/tmp/a");
    EXPECT_TRUE(m.developer_features);
    m.scan_problems = {"kept"};
    // This is the opposite of the initial value, so the last check can tell a kept flag from one
    // that was set up afresh.
    m.developer_features = false;
    // Indexing a map creates the entry. Without these lines the three maps would be empty anyway
    // and the checks after set_root would prove nothing.
    m.selections["x"];
    m.catalog["x"]["1.0.0"];
    m.shared_sources["s"] = "/p";
    // Changing the root drops what belongs to the old one, namely the catalog, selections and
    // shared sources. The scan problems and the developer flag survive.
    m.set_root("/tmp/b");
    EXPECT_EQ(m.root, "/tmp/b");
    EXPECT_TRUE(m.catalog.empty() && m.selections.empty() && m.shared_sources.empty());
    EXPECT_EQ(m.scan_problems, std::vector<std::string>{"kept"});
    EXPECT_FALSE(m.developer_features);
}

// --- option values, conditions and constraints ---

ModOption integer_option(const char* feature, const char* id, int64_t min, int64_t max, int64_t step,
                         const char* dflt, const char* label = "") {
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.label = label;
    o.type = ModOptionType::integer;
    o.min = min;
    o.max = max;
    o.step = step;
    o.default_value = dflt;
    return o;
}

TEST(ModOptionRules, OptionValues) {
    // A value must lie within min and max, sit on the step grid and be spelled canonically. -4 is
    // in range but 6 above the minimum, which is no multiple of 5. "05" and "+5" name a valid
    // number but are refused for their spelling.
    const ModOption grid = integer_option("f", "n", -10, 10, 5, "0");
    for (const char* ok : {"-10", "-5", "0", "10"}) EXPECT_TRUE(valid_option_value(grid, ok)) << ok;
    for (const char* bad : {"-4", "11", "-15", "05", "+5", "5.0", ""}) EXPECT_FALSE(valid_option_value(grid, bad)) << bad;
    // The distance between these bounds is 2^64 - 1, too large for int64, so a plain signed
    // subtraction of the minimum would overflow at the upper end.
    const ModOption whole = integer_option("f", "n", INT64_MIN, INT64_MAX, 1, "0");
    EXPECT_TRUE(valid_option_value(whole, "9223372036854775807"));
    EXPECT_TRUE(valid_option_value(whole, "-9223372036854775808"));
    EXPECT_FALSE(valid_option_value(integer_option("f", "n", 0, 10, 0, "0"), "0"));  // no step grid at all

    ModOption b;
    b.type = ModOptionType::boolean;
    EXPECT_TRUE(valid_option_value(b, "true"));
    EXPECT_TRUE(valid_option_value(b, "false"));
    for (const char* bad : {"True", "1", " true", "true ", "yes"}) EXPECT_FALSE(valid_option_value(b, bad)) << bad;

    ModOption c;
    c.type = ModOptionType::choice;
    EXPECT_FALSE(valid_option_value(c, ""));  // no choices accept nothing
    // Each pair holds the stored value first and the label second. Only the value is accepted, so
    // "slow" passes and "Slow" does not.
    c.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    EXPECT_TRUE(valid_option_value(c, "slow"));
    EXPECT_FALSE(valid_option_value(c, "Slow"));
}

// A package whose one feature is on by default and whose options default to 1, 3 and 2. Under the
// ordering constraint a to b holds and b to c breaks, and b has no label so that messages can be
// checked for that case.
ModPackage ordered_package() {
    ModPackage p;
    ModFeature f;
    f.id = "f";
    f.name = "Feature F";
    f.default_enabled = true;
    p.features.push_back(f);
    p.options = {integer_option("f", "a", 0, 9, 1, "1", "Low"), integer_option("f", "b", 0, 9, 1, "3", ""),
                 integer_option("f", "c", 0, 9, 1, "2", "High")};
    ModConstraint c;
    c.feature = "f";
    c.options = {"a", "b", "c"};
    p.constraints.push_back(c);
    return p;
}

TEST(ModOptionRules, OrderedIntegerConstraint) {
    const ModPackage p = ordered_package();
    // The constraint check asks for values through this callback and so needs no selection. An id
    // the package does not declare yields empty text.
    const ModOptionValueOf defaults = [&](const std::string& id) {
        const ModOption* o = find_option(p, "f", id);
        return o ? o->default_value : std::string();
    };
    std::string message;
    // 1, 3, 2: the second pair breaks; the empty label of b is used as it is, c by its label.
    EXPECT_FALSE(constraint_satisfied(p, p.constraints[0], defaults, &message));
    EXPECT_EQ(message, " must be less than or equal to High");
    // In the other direction the first pair already fails, since 1 is not at least 3. The message
    // therefore names a and b, not b and c.
    ModConstraint down = p.constraints[0];
    down.nonincreasing = true;
    EXPECT_FALSE(constraint_satisfied(p, down, defaults, &message));
    EXPECT_EQ(message, "Low must be greater than or equal to ");
    ModConstraint single = p.constraints[0];
    // One option forms no pair, so there is nothing to break.
    single.options = {"a"};
    EXPECT_TRUE(constraint_satisfied(p, single, defaults, nullptr));
    ModConstraint unknown = p.constraints[0];
    unknown.options = {"a", "zz"};
    EXPECT_FALSE(constraint_satisfied(p, unknown, defaults, &message));  // zz has no value
    EXPECT_EQ(message, "constraint references a non-integer value");
    // Equal neighbours satisfy the rule: the order is not strict.
    const ModOptionValueOf equal = [](const std::string&) { return std::string("4"); };
    EXPECT_TRUE(constraint_satisfied(p, p.constraints[0], equal, nullptr));
    ModConstraint other = p.constraints[0];
    // This function judges integer ordering only. A requires_feature constraint needs a selection
    // and goes through runtime_constraint_satisfied.
    other.kind = ModConstraintKind::requires_feature;
    EXPECT_FALSE(constraint_satisfied(p, other, equal, nullptr));

    // Under a selection: the stored values of the feature decide; a switched-off feature never fails.
    ModSelection sel;
    // Only b is stored and the others use their defaults, giving 1, 1, 2, which is in order. With
    // b at 5 below, 5 then 2 breaks it.
    sel.features["f"].values = {{"b", "1"}};
    std::string feature;
    EXPECT_TRUE(package_constraints_satisfied(p, sel, feature, message));
    sel.features["f"].values = {{"b", "5"}};
    EXPECT_FALSE(package_constraints_satisfied(p, sel, feature, message));
    EXPECT_EQ(feature, "f");
    sel.features["f"].enabled_set = true;
    sel.features["f"].enabled = false;
    EXPECT_TRUE(package_constraints_satisfied(p, sel, feature, message));
}

TEST(ModOptionRules, EffectiveValuesAndConditions) {
    ModPackage legacy;
    ModFeature implicit;
    implicit.id = "legacy";
    implicit.implicit = true;
    legacy.features.push_back(implicit);
    legacy.options.push_back(integer_option("legacy", "n", 0, 9, 1, "4"));
    ModSelection sel;
    sel.features["legacy"].values = {{"n", "7"}};  // ignored for the implicit feature
    // An implicit feature takes its values from the selection's top-level map. That map is still
    // empty here, so the default 4 is returned and not the 7 stored under the feature.
    EXPECT_EQ(effective_option_value(legacy, sel, "legacy", "n"), "4");
    sel.values = {{"n", "6"}};
    EXPECT_EQ(effective_option_value(legacy, sel, "legacy", "n"), "6");
    EXPECT_EQ(effective_option_value(legacy, sel, "legacy", "undeclared"), "");
    // An undeclared option reads as empty text, so a condition that asks for empty text matches
    // it.
    EXPECT_TRUE(conditions_match(legacy, sel, "legacy", {{"undeclared", ""}}));
    EXPECT_TRUE(conditions_match(legacy, sel, "legacy", {{"n", "6"}}));
    // Conditions compare text, not numbers, so "06" does not match "6".
    EXPECT_FALSE(conditions_match(legacy, sel, "legacy", {{"n", "06"}}));
    // With no conditions there is nothing to fail, even for a feature that does not exist.
    EXPECT_TRUE(conditions_match(legacy, sel, "no-such-feature", {}));
    // Null although sel.features has an entry of that name, because the feature is implicit.
    EXPECT_EQ(find_feature_selection(legacy, sel, "legacy"), nullptr);
}

TEST(ModOptionRules, RequiresFeatureConstraint) {
    ModPackage p;
    ModFeature a, b;
    a.id = "a";
    a.name = "Alpha";
    a.default_enabled = true;
    b.id = "b";
    b.name = "";
    p.features = {a, b};
    ModOption mode;
    mode.feature = "b";
    mode.id = "mode";
    mode.label = "Mode";
    mode.type = ModOptionType::choice;
    mode.choices = {{"x", "X"}, {"y", "Y"}};
    p.options.push_back(mode);
    ModConstraint c;
    c.feature = "a";
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = "b";
    ModSelection sel;
    std::string message;
    EXPECT_FALSE(runtime_constraint_satisfied(p, sel, c, &message));
    EXPECT_EQ(message, "requires b to be enabled");  // empty name: the id
    // Both flags are set: enabled_set marks that the user's choice replaces default_enabled, and
    // enabled holds that choice.
    sel.features["b"].enabled = sel.features["b"].enabled_set = true;
    EXPECT_TRUE(runtime_constraint_satisfied(p, sel, c, nullptr));
    // With an option named, enabling b is no longer enough: its effective value must also equal
    // "y".
    c.requires_option = "mode";
    c.requires_value = "y";
    EXPECT_FALSE(runtime_constraint_satisfied(p, sel, c, &message));  // no value stored, no default
    EXPECT_EQ(message, "requires b Mode = y");
    sel.features["b"].values["mode"] = "y";
    EXPECT_TRUE(runtime_constraint_satisfied(p, sel, c, nullptr));
    // Only option values stored (enabled_set false): default_enabled of a decides, so a off holds.
    ModConstraint missing = c;
    missing.requires_feature = "gone";
    // This creates an entry for a without touching its enabled flags, so a stays on through its
    // default and the constraint still applies.
    sel.features["a"].values["x"] = "1";
    EXPECT_FALSE(runtime_constraint_satisfied(p, sel, missing, &message));
    EXPECT_EQ(message, "requires gone to be enabled");
    p.features[0].default_enabled = false;
    EXPECT_TRUE(runtime_constraint_satisfied(p, sel, missing, nullptr));
    ModConstraint odd = c;
    odd.kind = ModConstraintKind(9);
    // Feature a has to be on again, since a constraint of a switched-off feature simply holds, as
    // the check above shows. An unknown kind is then refused and not ignored.
    p.features[0].default_enabled = true;
    EXPECT_FALSE(runtime_constraint_satisfied(p, sel, odd, &message));
    EXPECT_EQ(message, "unsupported constraint kind");
}

}  // namespace
