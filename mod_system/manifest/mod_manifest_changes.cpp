// The entries of manifest.toml that change the game: guarded byte patches, disc overlays and derived
// discs. A valid entry never writes outside its guard, its sector or the 32-bit guest space, and every
// file it names lies inside the package folder.
#include <filesystem>
#include <utility>
#include <vector>

#include "mod_system/manifest/manifest_reading.h"
#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

namespace {

namespace fs = std::filesystem;

// A raw CD sector carries sync, header and error-correction bytes around its data, while the user
// view counts only the 2048 data bytes. The same byte offset therefore lands in different sectors
// in the two views: 4096 is sector 2 in user terms but still sector 1 in raw terms.
constexpr int64_t kRawSectorBytes = 2352;
constexpr int64_t kUserSectorBytes = 2048;
// Exclusive end of the 32-bit space: a guard may end exactly here, but not one byte later.
constexpr uint64_t kGuestSpaceEnd = 0x100000000ull;
// Inclusive limit, unlike the guest space end: a sector index equal to this value is still
// accepted.
constexpr uint64_t kMaxSectorIndex = 0xFFFFFFFFull;

// Returns null both when the option is missing and when it has another type, so callers report one
// error for either case. Callers read min, max and step from the result, which is why the type has
// to be settled here.
const ModOption* integer_option(const ModPackage& p, const std::string& feature, const std::string& id) {
    const ModOption* o = find_option(p, feature, id);
    return o && o->type == ModOptionType::integer ? o : nullptr;
}

// Every target other than disc_user gets the raw size, main_exe included, so callers must deal
// with main_exe before asking for a sector size.
int64_t sector_bytes(ModPatchTarget target) {
    return target == ModPatchTarget::disc_user ? kUserSectorBytes : kRawSectorBytes;
}

// Fills the single-value form of a patch, where an integer option supplies the bytes. It checks
// against patch.feature, target, offset and expected, so the caller must have set all four first.
// The value may cover just part of the guard, unlike a literal replace, which must match its
// length.
void read_replace_from(const toml::value& entry, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 2) manifest_fail("replace_from requires format_version 2");
    const toml::value& table = entry.at("replace_from");
    static const char* const keys[] = {"option", "encoding", "offset", "addend", "omit_when_default", nullptr};
    manifest_closed_keys(table, keys, "replace_from has unknown field: ");
    patch.replace_from_option = manifest_required<std::string>(table, "option");
    const std::string encoding = manifest_required<std::string>(table, "encoding");
    patch.replace_from_offset = manifest_lenient_int(table, "offset", 0);
    if (patch.replace_from_offset < 0) manifest_fail("replace_from offset must not be negative");
    patch.replace_from_addend = manifest_lenient_int(table, "addend", 0);
    patch.omit_when_default = manifest_lenient_bool(table, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.replace_from_encoding)) manifest_fail("replace_from encoding is unsupported");
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    // Version 2 already allows replace_from, but these two features arrived with a higher format
    // number, so they need their own gate after the encoding is parsed.
    if ((mips || patch.omit_when_default) && p.format_version < 3)
        manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = integer_option(p, patch.feature, patch.replace_from_option);
    if (!o) manifest_fail("replace_from must reference a same-feature integer option");
    // The offset is known to be non-negative here, so the cast keeps its value. With an 8-byte
    // guard, a 2-byte value at offset 6 ends at 8 and fits, while a 4-byte value there would end
    // at 10 and is refused.
    const uint64_t width = uint64_t(value_encoding_width(patch.replace_from_encoding));
    if (uint64_t(patch.replace_from_offset) + width > patch.expected.size())
        manifest_fail("replace_from value exceeds expected byte range");
    // The test takes the option's declared bounds rather than a current setting, so a range that
    // does not fit is refused at load time and not when a user picks an extreme value.
    if (!encoded_range_fits(o->min, o->max, patch.replace_from_addend, patch.replace_from_encoding))
        manifest_fail("replace_from option range/addend does not fit encoding");
    // In this form the guard must be exactly the two instructions, eight bytes at a 4-byte aligned
    // address. A pair inside a longer guard has to be written as an entry in fields instead.
    if (mips) {
        if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.replace_from_offset != 0 ||
            patch.replace_from_addend != 0 || patch.offset % 4 != 0)
            manifest_fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
                          "offset zero without an addend");
        // The helper gets a bare pointer with no length, so the size test above has to come first.
        // The original bytes must already be a matching pair, because the option value replaces
        // only what those instructions load.
        if (!linked_lui_ori_pair(patch.expected.data()))
            manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Fills the sparse form, where several literal or option-driven fields share one guard. Field
// offsets count from the start of the guard, not from the patch target. Like read_replace_from, it
// needs the feature, target, offset and expected bytes to be set already.
void read_fields(const toml::value& entry, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) manifest_fail("sparse patch fields require format_version 4");
    const toml::array& fields = entry.at("fields").as_array();
    if (fields.empty()) manifest_fail("sparse patch fields must not be empty");
    static const char* const keys[] = {"offset", "replace", "option", "encoding", "addend", nullptr};
    std::vector<std::pair<uint64_t, uint64_t>> taken;  // [begin, end) of earlier fields
    for (const toml::value& f : fields) {
        manifest_closed_keys(f, keys, "sparse patch field has unknown field: ");
        ModPatchField field;
        field.offset = manifest_lenient_int(f, "offset", 0);
        if (field.offset < 0) manifest_fail("sparse patch field offset must not be negative");
        const bool literal = f.contains("replace");
        // Any one of the three keys marks the field as dynamic, so a stray addend beside replace
        // is refused instead of ignored. Equal flags mean the field has both forms or neither, and
        // both cases fail below.
        const bool dynamic = f.contains("option") || f.contains("encoding") || f.contains("addend");
        if (literal == dynamic)
            manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
        uint64_t width = 0;
        const uint64_t at = uint64_t(field.offset);
        bool mips = false;
        if (literal) {
            if (!parse_hex_bytes(manifest_required<std::string>(f, "replace"), field.replace) || field.replace.empty())
                manifest_fail("sparse patch literal field must be non-empty hex");
            width = field.replace.size();
        } else {
            // A field with only an addend, or with just one of option and encoding, still counts
            // as dynamic and is stopped here.
            if (!f.contains("option") || !f.contains("encoding"))
                manifest_fail("sparse dynamic field requires option and encoding");
            field.option = manifest_required<std::string>(f, "option");
            if (!parse_value_encoding(manifest_required<std::string>(f, "encoding"), field.encoding))
                manifest_fail("sparse dynamic field encoding is unsupported");
            field.addend = manifest_lenient_int(f, "addend", 0);
            const ModOption* o = integer_option(p, patch.feature, field.option);
            if (!o) manifest_fail("sparse dynamic field must reference a same-feature integer option");
            if (!encoded_range_fits(o->min, o->max, field.addend, field.encoding))
                manifest_fail("sparse dynamic field option range/addend does not fit encoding");
            mips = field.encoding == ModValueEncoding::mips_lui_ori_u32;
            // Alignment is judged on the final address, not on the field offset alone: a patch at
            // 0x80010002 with a field at 2 gives 0x80010004 and passes. The order of the terms
            // matters, because the length test must succeed before the last term reads the guard
            // at that position.
            if (mips && !(field.addend == 0 && patch.target == ModPatchTarget::main_exe &&
                          (uint64_t(patch.offset) + at) % 4 == 0 && at + 8 <= patch.expected.size() &&
                          linked_lui_ori_pair(patch.expected.data() + at)))
                manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
            width = uint64_t(value_encoding_width(field.encoding));
        }
        // Applies to both forms. A field may end exactly at the end of the guard.
        if (at + width > patch.expected.size()) manifest_fail("sparse patch field exceeds expected guard");
        // A LUI/ORI field owns only the two 16-bit immediates; the opcode and register bytes stay free.
        std::vector<std::pair<uint64_t, uint64_t>> mine;
        // MIPS code here is little-endian, so each 4-byte instruction keeps its immediate in its
        // first two bytes. A pair at offset 0 claims [0,2) and [4,6), which leaves a literal field
        // free to change bytes 2 and 3.
        if (mips)
            mine = {{at, at + 2}, {at + 4, at + 6}};
        else
            mine = {{at, at + width}};
        // Ranges are half-open, so touching fields do not clash: [0,2) and [2,4) pass, while [1,3)
        // against [0,2) fails because 1 < 2 and 0 < 3. The new ranges join the list only after
        // this loop, otherwise a field would collide with itself.
        for (const auto& m : mine)
            for (const auto& t : taken)
                if (m.first < t.second && t.first < m.second) manifest_fail("sparse patch fields overlap");
        taken.insert(taken.end(), mine.begin(), mine.end());
        patch.fields.push_back(std::move(field));
    }
}

// Reads a condition that compares a same-feature integer option with a constant. has_when_integer
// is set last, once the option, operator and value have all passed.
void read_when_integer(const toml::value& entry, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) manifest_fail("when_integer requires format_version 4");
    const toml::value& table = entry.at("when_integer");
    static const char* const keys[] = {"option", "op", "value", nullptr};
    manifest_closed_keys(table, keys, "when_integer has unknown field: ");
    patch.when_integer_option = manifest_required<std::string>(table, "option");
    if (!parse_integer_predicate(manifest_required<std::string>(table, "op"), patch.when_integer_op))
        manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = manifest_required<int64_t>(table, "value");
    const ModOption* o = integer_option(p, patch.feature, patch.when_integer_option);
    if (!o) manifest_fail("when_integer must reference a same-feature integer option");
    const int64_t v = patch.when_integer_value;
    // Bounds are checked for every operator, and this also guarantees v >= min for the step
    // arithmetic below.
    if (v < o->min || v > o->max) manifest_fail("when_integer value is outside option bounds");
    const bool equality =
        patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
    // An eq or ne test against a value the option can't take would have a constant outcome. With
    // min 10 and step 5, 20 passes since 10 % 5 is 0, while 22 leaves 2 and fails. Ordering
    // operators may use in-between values. Testing the step first avoids division by zero, and the
    // unsigned subtraction avoids signed overflow with a very low min.
    if (equality && (o->step < 1 || (uint64_t(v) - uint64_t(o->min)) % uint64_t(o->step) != 0))
        manifest_fail("when_integer equality value is not selectable");
    patch.has_when_integer = true;
}

// Checks where the whole guard lies, not the individual fields, since the replacement forms are
// already confined to it. The offset must be non-negative before the call, as the cast would turn
// a negative one into a huge number.
void check_placement(const ModPatch& patch) {
    const uint64_t length = patch.expected.size();
    const uint64_t offset = uint64_t(patch.offset);
    if (patch.target == ModPatchTarget::main_exe) {
        // Four bytes at 0xFFFFFFFC end exactly at the limit and pass; five bytes there fail.
        if (offset > 0xFFFFFFFFull || offset + length > kGuestSpaceEnd)
            manifest_fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t sector = uint64_t(sector_bytes(patch.target));
    // For disc_user, offset 4090 is byte 2042 of its sector, so six bytes reach 2048 and pass
    // while seven fail. A guard longer than one sector can never pass.
    if (offset % sector + length > sector) manifest_fail("disc patch may not cross a sector boundary");
    if (offset / sector > kMaxSectorIndex) manifest_fail("disc patch LBA exceeds runtime index range");
}

}  // namespace

// Turns each patch entry into a ModPatch and appends it to p. The format version, features and
// options must already be loaded into p, because entries are checked against them. The guard is
// read before the replacement, since every replacement form is measured against it.
void read_manifest_patches(const toml::value& root, ModPackage& p, bool feature_style) {
    int64_t index = 0;
    for (const toml::value& entry : manifest_array(root, "patch")) {
        ModPatch patch;
        patch.feature = manifest_entry_feature(entry, feature_style);
        if (!find_feature(p, patch.feature)) manifest_fail("patch references unknown feature");
        const std::string target = manifest_required<std::string>(entry, "target");
        if (target == "main_exe") {
            patch.target = ModPatchTarget::main_exe;
            patch.offset = manifest_required<int64_t>(entry, "address");
            if (patch.offset < 0) manifest_fail("patch address is negative");
        } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
            // The plain name disc is accepted as another spelling of disc_raw, so its offsets
            // count 2352-byte sectors.
            patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
            patch.offset = manifest_required<int64_t>(entry, "offset");
            if (patch.offset < 0) manifest_fail("patch offset is negative");
        } else {
            manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
        }
        if (!parse_hex_bytes(manifest_required<std::string>(entry, "expected"), patch.expected) || patch.expected.empty())
            manifest_fail("patch expected must be non-empty hex");
        // Counting the keys catches both a missing replacement and a mix of forms, so the final
        // else below can only mean fields.
        const int forms = int(entry.contains("replace")) + int(entry.contains("replace_from")) + int(entry.contains("fields"));
        if (forms != 1) manifest_fail("patch requires exactly one of replace, replace_from, or fields");
        if (entry.contains("replace")) {
            if (!parse_hex_bytes(manifest_required<std::string>(entry, "replace"), patch.replace) ||
                patch.replace.size() != patch.expected.size())
                manifest_fail("patch expected/replace must be equal-length non-empty hex");
        } else if (entry.contains("replace_from")) {
            read_replace_from(entry, p, patch);
        } else {
            read_fields(entry, p, patch);
        }
        check_placement(patch);
        // The counter advances for every entry, even one with an explicit order, because the
        // argument is evaluated either way. The default is thus the entry's position: if the first
        // entry sets order 50, the second still defaults to 1.
        patch.order = manifest_lenient_int(entry, "order", index++);
        read_conditions(entry, p, patch.feature, patch.conditions, "patch");
        // The first condition is copied into the single-condition members as well; with no
        // conditions they keep their defaults.
        if (!patch.conditions.empty()) {
            patch.when_option = patch.conditions.begin()->first;
            patch.when_value = patch.conditions.begin()->second;
        }
        if (entry.contains("when_integer")) read_when_integer(entry, p, patch);
        p.patches.push_back(std::move(patch));
    }
}

// Reads overlays, whose payload is either a file in the package or a slice of a declared resource.
// Features, options, resources and targets must already be in p. Unlike patches, overlays carry no
// inline guard bytes and are not limited to one sector; they are described by hashes and a size.
void read_manifest_overlays(const toml::value& root, ModPackage& p, bool feature_style) {
    if (!root.contains("overlay")) return;
    if (!feature_style) manifest_fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const toml::value& entry : manifest_array(root, "overlay")) {
        ModOverlay o;
        o.feature = manifest_required<std::string>(entry, "feature");
        if (!find_feature(p, o.feature)) manifest_fail("overlay references unknown feature");
        const std::string target = manifest_required<std::string>(entry, "target");
        if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
        else manifest_fail("overlay target must be disc_raw or disc_user");
        o.offset = manifest_required<int64_t>(entry, "offset");
        if (o.offset < 0) manifest_fail("overlay offset is negative");
        // Equal answers mean both keys are present or both are missing, and either is an error.
        if (entry.contains("file") == entry.contains("resource")) manifest_fail("overlay requires exactly one file or resource");
        if (entry.contains("file")) {
            const std::string file = manifest_required<std::string>(entry, "file");
            // A link inside the package must not carry the payload in from elsewhere on the disk.
            if (!safe_relative_path(file) || !resolves_inside(p.directory, file)) manifest_fail("overlay file path is unsafe");
            o.file = (fs::path(p.directory) / file).string();
        } else {
            if (p.format_version < 10) manifest_fail("resource overlays require format_version 10");
            o.resource = manifest_required<std::string>(entry, "resource");
            // The resource must belong to the same feature, be more than an input, and come with a
            // known size and hash, as the slice bounds below rely on that size.
            const ModResource* r = find_resource(p, o.feature, o.resource);
            if (!r || r->input_only || r->format != "file" || r->size == 0 || !valid_sha256_text(r->sha256))
                manifest_fail("overlay requires a verified same-feature file resource");
            o.resource_offset = manifest_lenient_int(entry, "resource_offset", 0);
            o.size = manifest_required<int64_t>(entry, "size");
            int64_t end = 0;
            // The overflow test runs before end is used, so a huge offset cannot wrap into range.
            // For a 4096-byte resource, offset 4000 with size 96 ends at 4096 and passes; size 97
            // fails.
            if (o.resource_offset < 0 || o.size <= 0 || __builtin_add_overflow(o.resource_offset, o.size, &end) ||
                uint64_t(end) > r->size)
                manifest_fail("overlay resource slice is out of bounds");
        }
        o.sha256 = manifest_required<std::string>(entry, "sha256");
        o.expected_sha256 = manifest_optional<std::string>(entry, "expected_sha256", "");
        if (!valid_sha256_text(o.sha256) || (!o.expected_sha256.empty() && !valid_sha256_text(o.expected_sha256)))
            manifest_fail("overlay hashes must be lowercase SHA-256");
        // For a resource, the size came from the manifest and the hash of the original disc bytes
        // is mandatory. For a file, that hash stays optional, and the payload is read here to
        // compare its checksum and take its size.
        if (!o.resource.empty()) {
            if (o.expected_sha256.empty()) manifest_fail("resource overlay requires expected_sha256");
        } else {
            std::vector<uint8_t> payload;
            std::string reason;
            if (!read_file(o.file, payload, &reason)) manifest_fail(reason);
            if (payload.empty()) manifest_fail("overlay payload is empty");
            if (sha256_text(payload.data(), payload.size()) != o.sha256) manifest_fail("overlay payload checksum failed");
            o.size = int64_t(payload.size());
        }
        int64_t end = 0;
        // Must follow the payload branch, because a file overlay has no size until its content is
        // read. The sum itself is not kept.
        if (__builtin_add_overflow(o.offset, o.size, &end)) manifest_fail("overlay range overflows");
        o.order = manifest_lenient_int(entry, "order", index++);
        read_conditions(entry, p, o.feature, o.conditions, "overlay");
        // This condition may name a feature of another package, so only the form of the two ids is
        // checked here, not whether they exist.
        if (entry.contains("when_feature")) {
            if (p.format_version < 4) manifest_fail("overlay when_feature requires format_version 4");
            const toml::value& table = entry.at("when_feature");
            static const char* const keys[] = {"package", "feature", "enabled", nullptr};
            manifest_closed_keys(table, keys, "overlay when_feature has unknown field: ");
            o.when_feature_package = manifest_required<std::string>(table, "package");
            o.when_feature_feature = manifest_required<std::string>(table, "feature");
            o.when_feature_enabled = manifest_required<bool>(table, "enabled");
            if (!valid_mod_id(o.when_feature_package) || !valid_mod_id(o.when_feature_feature))
                manifest_fail("overlay when_feature references an invalid id");
            o.has_when_feature = true;
        }
        p.overlays.push_back(std::move(o));
    }
    // Overlay offsets only make sense for one exact disc image, so each target must pin its disc
    // by hash. Packages that end up with no overlays skip this demand.
    if (p.overlays.empty()) return;
    for (const ModTarget& t : p.targets)
        if (!valid_sha256_text(t.disc_sha256))
            manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Reads whole-disc conversions described by a patch file and the size and hash of the expected
// output. Only packages without explicit features may use them, which is why conditions are looked
// up under the fixed feature name legacy.
void read_manifest_derived_discs(const toml::value& root, ModPackage& p, bool feature_style) {
    if (!root.contains("derived_disc")) return;
    if (feature_style)
        manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value& entry : manifest_array(root, "derived_disc")) {
        ModDerivedDisc d;
        d.kind = manifest_lenient_string(entry, "kind", "vcdiff");
        d.patch = manifest_required<std::string>(entry, "patch");
        d.patch_sha256 = manifest_required<std::string>(entry, "patch_sha256");
        d.output_size = manifest_required<int64_t>(entry, "output_size");
        d.output_sha256 = manifest_required<std::string>(entry, "output_sha256");
        if (d.kind != "vcdiff") manifest_fail("derived_disc kind must be vcdiff");
        // The path is confined to the package folder before the file test further down touches the
        // disk with it.
        if (!safe_relative_path(d.patch) || !resolves_inside(p.directory, d.patch))
            manifest_fail("derived_disc patch path is unsafe");
        if (!valid_sha256_text(d.patch_sha256) || !valid_sha256_text(d.output_sha256))
            manifest_fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size < 1) manifest_fail("derived_disc output_size must be positive");
        read_conditions(entry, p, "legacy", d.conditions, "derived_disc");
        if (!d.conditions.empty()) {
            d.when_option = d.conditions.begin()->first;
            d.when_value = d.conditions.begin()->second;
        }
        // Passing an error code selects the overload that does not throw, so a path that cannot be
        // examined yields false and ends in the same message as a missing file. This step tests
        // presence only and does not read the patch.
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(p.directory) / d.patch, ec))
            manifest_fail("derived_disc patch asset is missing: " + d.patch);
        p.derived_discs.push_back(std::move(d));
    }
}

}  // namespace QuenvarV4
