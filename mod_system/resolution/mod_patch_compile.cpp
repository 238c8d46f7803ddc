// A package's [[patch]] entries become guarded writes: the patches whose feature is on and whose
// conditions hold, in `order`, each in its sparse, option or literal form.
#include <algorithm>

#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/resolution/resolution_steps.h"

namespace QuenvarV4 {

namespace {

bool integer_predicate_holds(ModIntegerPredicateOp op, int64_t v, int64_t c) {
    switch (op) {
    case ModIntegerPredicateOp::eq: return v == c;
    case ModIntegerPredicateOp::ne: return v != c;
    case ModIntegerPredicateOp::lt: return v < c;
    case ModIntegerPredicateOp::le: return v <= c;
    case ModIntegerPredicateOp::gt: return v > c;
    case ModIntegerPredicateOp::ge: return v >= c;
    }
    // Reached only by a value outside the enumerators, which leaves the patch off.
    return false;
}

// The feature must be on, then the conditions must hold, then the optional integer test. An option
// value that is not a canonical integer fails that test whatever the operator, even ne.
bool patch_applies(const ModPackage& p, const ModSelection& s, const ModPatch& patch) {
    if (!feature_declared_and_on(p, s, patch.feature)) return false;
    if (!conditions_match(p, s, patch.feature, patch.conditions)) return false;
    if (!patch.has_when_integer) return true;
    int64_t v = 0;
    return parse_canonical_int64(effective_option_value(p, s, patch.feature, patch.when_integer_option), v) &&
           integer_predicate_holds(patch.when_integer_op, v, patch.when_integer_value);
}

// The option's value plus the addend, when it is a canonical integer and the sum does not overflow
// and fits the encoding.
bool encoded_value(const std::string& text, int64_t addend, ModValueEncoding encoding, uint32_t& value) {
    int64_t v = 0, sum = 0;
    if (!parse_canonical_int64(text, v) || __builtin_add_overflow(v, addend, &sum)) return false;
    // The sign is tested first because a negative sum cast to uint64_t would become huge. With a
    // maximum of 255, "250" plus an addend of 10 gives 260 and is refused.
    if (sum < 0 || uint64_t(sum) > value_encoding_max(encoding)) return false;
    value = uint32_t(sum);
    return true;
}

// Appends the low `width` bytes, lowest first: 0x1234 with width 2 becomes 34 12.
void put_le(std::vector<uint8_t>& bytes, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// The LUI immediate takes the upper half and the ORI immediate the lower, each little-endian.
std::vector<uint8_t> lui_immediate(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 24)}; }
// For 0x80123456 the LUI half is 12 80 and the ORI half 56 34. ORI zero-extends its immediate, so
// the upper half needs no carry correction.
std::vector<uint8_t> ori_immediate(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

bool piece_changes_guard(const std::vector<uint8_t>& expected, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // A piece outside the guard is kept: the plan check refuses the write then.
    if (offset > expected.size() || bytes.size() > expected.size() - offset) return true;
    return !std::equal(bytes.begin(), bytes.end(), expected.begin() + ptrdiff_t(offset));
}

// Builds a write that owns only the listed pieces of its guard. The write is pushed at the very
// end, so a field that cannot be encoded drops the whole patch and leaves just the error.
void compile_sparse(const ModPackage& p, const ModSelection& s, const ModPatch& patch, ModResolution::Write write,
                    ModResolution& plan) {
    std::vector<ModResolution::Write::Field> pieces;
    auto keep = [&](uint64_t offset, std::vector<uint8_t> bytes) {
        // A piece equal to the guard bytes it covers is dropped, so it claims nothing that another
        // write could collide with.
        if (piece_changes_guard(write.expected, offset, bytes)) pieces.push_back({offset, std::move(bytes)});
    };
    for (const ModPatchField& field : patch.fields) {
        const uint64_t offset = uint64_t(field.offset);
        if (!field.replace.empty()) {
            keep(offset, field.replace);
            continue;
        }
        uint32_t v = 0;
        if (!encoded_value(effective_option_value(p, s, patch.feature, field.option), field.addend, field.encoding, v)) {
            plan.errors.push_back(p.id + "/" + patch.feature + ": could not encode sparse field option " + field.option);
            return;
        }
        // The field offset points at the LUI immediate; the ORI immediate lies one instruction, 4
        // bytes, further on. The bytes between them stay unowned.
        if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
            keep(offset, lui_immediate(v));
            keep(offset + 4, ori_immediate(v));
        } else {
            std::vector<uint8_t> bytes;
            put_le(bytes, v, value_encoding_width(field.encoding));
            keep(offset, std::move(bytes));
        }
    }
    // When every piece equals the guard there is no write at all, and the guard is not compared
    // with other writes either.
    if (pieces.empty()) return;
    // The plan check accepts fields only in ascending order without overlap, while a manifest may
    // list them in any order.
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    write.fields = std::move(pieces);
    plan.writes.push_back(std::move(write));
}

// Builds a full-length replacement by laying the encoded option value over a copy of the guard.
void compile_replace_from(const ModPackage& p, const ModSelection& s, const ModPatch& patch,
                          ModResolution::Write write, ModResolution& plan) {
    const std::string value = effective_option_value(p, s, patch.feature, patch.replace_from_option);
    // The texts are compared before encoding, so a default that is not a number, such as a word,
    // is no error here.
    if (patch.omit_when_default) {
        const ModOption* o = find_option(p, patch.feature, patch.replace_from_option);
        if (o && value == o->default_value) return;
    }
    const ModValueEncoding encoding = patch.replace_from_encoding;
    // Starting from the guard keeps each byte outside the encoded value as it was and gives the
    // replacement the guard's length, which the plan check requires.
    std::vector<uint8_t> replace = write.expected;
    uint32_t v = 0;
    bool encoded = encoded_value(value, patch.replace_from_addend, encoding, v);
    if (encoded && encoding == ModValueEncoding::mips_lui_ori_u32) {
        // The two immediates fill bytes 0-1 and 4-5, hence at least 6 bytes; bytes 2-3 keep the
        // guard's values.
        encoded = replace.size() >= 6;
        if (encoded) {
            const auto hi = lui_immediate(v), lo = ori_immediate(v);
            std::copy(hi.begin(), hi.end(), replace.begin());
            std::copy(lo.begin(), lo.end(), replace.begin() + 4);
        }
    } else if (encoded) {
        std::vector<uint8_t> bytes;
        put_le(bytes, v, value_encoding_width(encoding));
        const int64_t at = patch.replace_from_offset;
        // The room left is found by subtraction, after the offset is known to be inside. In a
        // 4-byte guard, a 2-byte value at offset 3 has 1 byte of room and is refused.
        encoded = at >= 0 && uint64_t(at) <= replace.size() && bytes.size() <= replace.size() - uint64_t(at);
        if (encoded) std::copy(bytes.begin(), bytes.end(), replace.begin() + at);
    }
    if (!encoded) {
        plan.errors.push_back(p.id + "/" + patch.feature + ": could not encode replace_from option " +
                              patch.replace_from_option);
        return;
    }
    // A replacement that changes nothing is dropped, except with omit_when_default: there a
    // non-default choice is emitted even if it encodes to the guard's own bytes.
    if (replace == write.expected && !patch.omit_when_default) return;
    write.replace = std::move(replace);
    plan.writes.push_back(std::move(write));
}

}  // namespace

void compile_patches(const ModPackage& p, const ModSelection& s, ModResolution& plan) {
    std::vector<const ModPatch*> kept;
    for (const ModPatch& patch : p.patches)
        if (patch_applies(p, s, patch)) kept.push_back(&patch);
    // Stable, so patches with equal `order` stay in manifest order; the plan check keeps the
    // earlier of two conflicting writes, which makes this order matter.
    std::stable_sort(kept.begin(), kept.end(), [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
    for (const ModPatch* patch : kept) {
        ModResolution::Write write;
        write.target = patch->target;
        write.address = uint64_t(patch->offset);
        write.expected = patch->expected;
        write.package_id = p.id;
        write.feature_id = patch->feature;
        // Sparse fields take precedence over an option value, and an option value over literal
        // bytes. The literal form is emitted even when it equals the guard.
        if (!patch->fields.empty()) {
            compile_sparse(p, s, *patch, std::move(write), plan);
        } else if (!patch->replace_from_option.empty()) {
            compile_replace_from(p, s, *patch, std::move(write), plan);
        } else {
            write.replace = patch->replace;
            plan.writes.push_back(std::move(write));
        }
    }
}

void run_builtin_resolver(const ResolveCall& call, const ModPackage& p, const ModSelection& s) {
    // Takes the text after the first colon. Without a colon, find gives npos, and npos + 1 wraps
    // to 0, so the whole text is the name.
    const ModBuiltinResolver* resolver = mod_find_builtin_resolver(p.resolver.substr(p.resolver.find(':') + 1));
    if (!resolver) return;  // validation reported it
    const ModBuiltinResolverContext context{call.taking_part, call.effective};
    ModResolution& plan = call.plan;
    // The resolver appends to the plan directly. The general message is added only while the plan
    // holds no error, and that list also carries errors from earlier steps.
    if (!(*resolver)(p, s, context, plan.writes, plan.errors) && plan.errors.empty())
        plan.errors.push_back(p.id + ": built-in resolver failed");
}

}  // namespace QuenvarV4
