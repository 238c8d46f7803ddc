// manifest.toml: every message of the reader from a small manifest, the format version gates, the byte
// change placement rules, and damaged files.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "config/testing_files.h"
#include "mod_system/packages/mod_package.h"
#include "mod_system/packages/mod_values.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// Has the form of a lowercase SHA-256, 64 hex digits, but is not the digest of the payload. It
// serves where the form alone is checked, and as a wrong checksum where the file is read.
const std::string kDigest(64, 'a');
const std::string kPayload = "PAYLOAD";
// LUI $4, 0x1234 then ORI $4, $4, 0x5678, little-endian.
const char* const kLuiOri = "34 12 04 3C 78 56 84 34";

// The parts of a manifest, with defaults that are accepted as they stand. A case changes one part,
// so the message it gets belongs to that change. Format 10 is the highest the reader takes.
struct Manifest {
    int64_t format = 10;
    std::string id = "pkg";
    std::string version = "1.0.0";
    std::string name = "Pkg";
    // Must hold bare keys only. In TOML a key after a table header belongs to that table, so these
    // have to come before the target.
    std::string top;  // top-level keys (before any table)
    // The disc digest is there because a feature package with overlays needs one on every target.
    std::string target = "[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kDigest + "\"\n";
    // Set to false for a package without feature tables, or when a case writes the feature key
    // itself.
    bool features = true;  // one feature "f"
    std::string body;      // tables after the features
};

// The order is fixed: top-level keys, then the target, then the feature, then the body. The body
// comes last, so its own tables may refer to feature "f".
std::string text_of(const Manifest& m) {
    std::string t = "format_version = " + std::to_string(m.format) + "\nid = \"" + m.id + "\"\nversion = \"" +
                    m.version + "\"\nname = \"" + m.name + "\"\n" + m.top + "\n" + m.target;
    if (m.features) t += "\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
    return t + "\n" + m.body;
}

// A package folder with the payload files manifests of these tests name.
struct Package {
    testing_files::ScratchDir dir;
    fs::path manifest;
    Package() {
        dir.write("pkg/1.0.0/payload.bin", kPayload);
        dir.write("pkg/1.0.0/empty.bin", "");
        // Three bytes are enough. A derived disc naming this file is accepted with kDigest as its
        // hash, so reading the manifest checks that the patch exists and does not compare its
        // digest.
        dir.write("pkg/1.0.0/delta.vcdiff", "VCD");
        manifest = dir.path() / "pkg/1.0.0/manifest.toml";
    }
    // Writes over the previous manifest and empties the error first, so a message from an earlier
    // read cannot be taken for this one's.
    bool read(const std::string& text, ModPackage& p, std::string& error) {
        dir.write("pkg/1.0.0/manifest.toml", text);
        error.clear();
        return ModPackageManager::read_manifest(manifest, p, &error);
    }
    // Success becomes the marker "(accepted)", so a caller can compare either outcome as one
    // string. The package read is thrown away.
    std::string message(const Manifest& m) {
        ModPackage p;
        std::string error;
        if (read(text_of(m), p, error)) return "(accepted)";
        return error;
    }
};

// The range 0 to 255 just fills one byte, so u8 fits as it is and an addend of 1 makes the top
// value 256, which does not.
const std::string kOptN = "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n";
// The text ends inside the option's table. A case can append a key such as default or disabled_by
// and it lands in this option; the same holds for the patch head and the resource below.
const std::string kOptB = "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n";
// The address is a multiple of 4, as the LUI/ORI cases need. The guard and the replacement are
// left for the case to append.
const std::string kPatchHead = "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\n";
// size and sha256 together make the resource verified. The size of 100 is the bound that the slice
// cases below are measured against.
const std::string kVerified = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = 100\nsha256 = \"" + kDigest + "\"\n";
// Without a digest argument the true digest of the payload is used, so the overlay is accepted
// unless extra brings a fault. Extra keys land inside the overlay's table.
std::string file_overlay(const std::string& extra, const std::string& sha = "") {
    return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" +
           (sha.empty() ? fingerprint_text(kPayload) : sha) + "\"\n" + extra;
}

// The name identifies a failing case, and one name also selects a message that has to be completed
// with a path.
struct MessageCase {
    const char* name;
    Manifest manifest;
    std::string message;
};

// Callers pass a lower format to meet a version gate; otherwise the highest accepted format keeps
// the gates out of the way.
Manifest with_body(std::string body, int64_t format = 10) {
    Manifest m;
    m.body = std::move(body);
    m.format = format;
    return m;
}
Manifest with_top(std::string top, int64_t format = 10) {
    Manifest m;
    m.top = std::move(top);
    m.format = format;
    return m;
}
// Leaves out the feature table, which makes the reader treat the package as the older style with
// one implicit feature.
Manifest legacy(std::string body, int64_t format = 10) {
    Manifest m = with_body(std::move(body), format);
    m.features = false;
    return m;
}

std::vector<MessageCase> message_cases() {
    std::vector<MessageCase> c;
    // Takes the manifest by value, so m can be changed for the next case without touching the ones
    // already listed.
    auto add = [&](const char* name, Manifest m, std::string msg) { c.push_back({name, std::move(m), std::move(msg)}); };
    // package
    Manifest m;
    m.format = 11;
    add("format_11", m, "unsupported format_version");
    m.format = 0;
    add("format_0", m, "unsupported format_version");
    // 2^32 + 5 must not pass as 5 once kept in 32 bits.
    m.format = 4294967301ll;
    add("format_wraps", m, "unsupported format_version");
    // Starting over from the defaults keeps the fault of the previous case out of this one.
    m = Manifest();
    m.id = "Pkg";
    add("id_upper", m, "invalid package id");
    m = Manifest();
    // 97 characters that are each allowed in an id, so the length alone is refused.
    m.id = std::string(97, 'p');
    add("id_97", m, "invalid package id");
    m = Manifest();
    m.id = ".pkg";
    add("id_dot", m, "invalid package id");
    m = Manifest();
    m.version = "1.2.3.";
    add("version_trailing_dot", m, "invalid semantic version");
    m = Manifest();
    m.name = "";
    add("name_empty", m, "package name is empty");
    add("resolver", with_top("resolver = \"custom\"\n"), "resolver must be declarative or builtin:<id>");
    add("save_compat", with_top("save_compatibility = \"both\"\n"), "save_compatibility must be shared or isolated");
    add("channel", with_top("channel = \"beta\"\n"), "channel must be stable, experimental or developer");
    // The channel is checked while read, before the format version.
    m = with_top("channel = \"Stable\"\n");
    m.format = 11;
    add("channel_before_version", m, "channel must be stable, experimental or developer");
    // One message covers two faults: here the provider id is bad at format 10, and in the next
    // case the id is good but the format is 8.
    add("prepare_id", with_top("prepare = \"Bad\"\n"), "media preparation requires format_version 9 and a valid provider id");
    add("prepare_old", with_top("prepare = \"conv\"\n", 8), "media preparation requires format_version 9 and a valid provider id");
    add("source_url", with_top("source_url = \"ftp://x\"\n"), "source URL must use http or https");
    add("author_link_empty", with_body("[[author_link]]\nname = \"\"\nurl = \"https://x\"\n"), "empty or duplicate author link name");
    add("author_link_dup", with_body("[[author_link]]\nname = \"a\"\nurl = \"https://x\"\n[[author_link]]\nname = \"a\"\nurl = \"https://y\"\n"),
        "empty or duplicate author link name");
    add("author_link_url", with_body("[[author_link]]\nname = \"a\"\nurl = \"HTTPS://x\"\n"), "author link URL must use http or https");
    // targets, dependencies, conflicts
    m = Manifest();
    m.target = "[[target]]\ngame_id = \"\"\n";
    add("target_empty_id", m, "target game_id is empty");
    m = Manifest();
    m.target = "";
    add("no_target", m, "package has no [[target]] entries");
    // TOML does not allow a key to be both a plain array and a list of [[target]] tables, so the
    // usual target text is taken out. An empty array is refused like no target at all.
    m = with_top("target = []\n");
    m.target = "";
    add("target_empty_array", m, "package has no [[target]] entries");
    add("dependency", with_body("[[dependency]]\nid = \"Bad\"\n"), "invalid dependency id");
    // The bad id comes second, so the check has to go on after a good first entry.
    add("conflict", with_top("conflicts = [\"ok\", \"Bad\"]\n"), "invalid conflict id");
    // features
    add("feature_channel_old", with_body("[[feature]]\nid = \"g\"\nname = \"G\"\nchannel = \"stable\"\n", 5),
        "per-feature channel requires format_version 6");
    add("feature_channel", with_body("[[feature]]\nid = \"g\"\nname = \"G\"\nchannel = \"x\"\n"),
        "channel must be stable, experimental or developer");
    add("feature_dup", with_body("[[feature]]\nid = \"f\"\nname = \"F2\"\n"), "invalid or duplicate feature id");
    add("feature_id", with_body("[[feature]]\nid = \"G\"\nname = \"G\"\n"), "invalid or duplicate feature id");
    add("feature_name", with_body("[[feature]]\nid = \"g\"\nname = \"\"\n"), "feature name is empty");
    // The default feature table is switched off for the same TOML reason as with targets. An empty
    // array is not taken for the older style without features: it is an error.
    m = with_top("feature = []\n");
    m.features = false;
    add("feature_empty_array", m, "package has no [[feature]] entries");
    // options
    add("option_feature", with_body("[[option]]\nfeature = \"zz\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"),
        "option references unknown feature");
    // The id is taken within one feature. The same id under two different features is accepted, as
    // the whole-package test shows.
    add("option_dup", with_body(kOptB + kOptB), "invalid or duplicate option id");
    add("option_bool_default", with_body(kOptB + "default = \"yes\"\n"), "boolean default must be true or false");
    add("option_choice_default",
        with_body("[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"z\"\n"
                  "choice = [{ value = \"a\", label = \"A\" }]\n"),
        "choice default is not declared");
    // With no choices declared there is nothing a default could match, so even an empty default is
    // refused.
    add("option_choice_none",
        with_body("[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"\"\nchoice = []\n"),
        "choice default is not declared");
    // Steps of 3 from 0 reach 0, 3, 6 and 9. The default 10 lies inside the bounds but not on a
    // step.
    add("option_integer_grid",
        with_body("[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 10\n"),
        "invalid integer bounds/default");
    add("option_integer_bounds",
        with_body("[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 5\nmax = 4\ndefault = 5\n"),
        "invalid integer bounds/default");
    add("option_type", with_body("[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"float\"\n"), "unknown option type");
    // The appended key lands in option b itself, so b names itself.
    add("disabled_by_self", with_body(kOptB + "disabled_by = \"b\"\n"), "option disabled_by references itself");
    // Option n exists in the same feature, so the refusal is about its type and not about the
    // name.
    add("disabled_by_integer", with_body(kOptN + kOptB + "disabled_by = \"n\"\n"),
        "option disabled_by must name a boolean option in the same feature");
    // resources
    const std::string res = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
    add("resource_old", with_body(res, 4), "resources require format_version 5");
    // Format 7 is past the gate for plain resources, so the digest and size are what the reader
    // objects to.
    add("verified_old", with_body(kVerified, 7), "verified media requires format_version 8");
    // The size and digest describe one file, so they do not go with a folder.
    add("verified_format", with_body(res + "size = 1\nsha256 = \"" + kDigest + "\"\nformat = \"directory\"\n"),
        "invalid verified media identity or format");
    // The size is 2^29 + 1, one byte above 536870912.
    add("verified_size", with_body(res + "size = 536870913\nsha256 = \"" + kDigest + "\"\n"), "invalid verified media identity or format");
    // The digits are valid hex but in upper case. Digests have to be written in lower case.
    add("verified_sha", with_body(res + "size = 1\nsha256 = \"" + std::string(64, 'A') + "\"\n"), "invalid verified media identity or format");
    add("resource_default", with_body(res + "default = \"../x\"\n"), "resource default must be a safe package-relative file or folder");
    // hidden and shared_source share one gate, tested here and in the next case at format 8.
    add("bindings_old", with_body(res + "hidden = true\n", 8), "source bindings require format_version 9");
    add("shared_source_plain_old", with_body(res + "shared_source = \"s\"\n", 8), "source bindings require format_version 9");
    // The id "s" is good; what is absent is input_only, without which a shared source means
    // nothing.
    add("shared_source_plain", with_body(res + "shared_source = \"s\"\n"), "shared_source requires an input resource and valid id");
    // This case needs both a top-level key and a body, and the helpers set one of the two. It is
    // added as an accepted manifest and then completed through c.back(), so the two lines after it
    // must follow directly.
    add("shared_source_id", with_top("prepare = \"conv\"\n", 9), "(accepted)");
    c.back().manifest.body = res + "input_only = true\nshared_source = \"S\"\n";
    c.back().message = "shared_source requires an input resource and valid id";
    // The default manifest names no prepare provider, and an input has no use without one.
    add("input_no_preparer", with_body(res + "input_only = true\n"), "source inputs require a trusted preparer");
    add("resource_feature", with_body("[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\n"), "resource references unknown feature");
    add("resource_dup", with_body(res + res), "invalid or duplicate resource id");
    add("resource_label", with_body("[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n"), "resource label is empty");
    add("resource_format", with_body(res + "format = \"zip\"\n"), "unsupported resource format");
    // constraints
    const std::string lo_hi =
        "[[option]]\nfeature = \"f\"\nid = \"lo\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 5\n"
        "[[option]]\nfeature = \"f\"\nid = \"hi\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 2\n";
    // Leaves the direction and the options to the case. With defaults of 5 for lo and 2 for hi,
    // the order lo, hi holds as nonincreasing and breaks as nondecreasing.
    const std::string ordered = "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n";
    // The direction is the one the defaults satisfy, so nothing but the format stands in the way.
    add("constraint_old", with_body(lo_hi + ordered + "direction = \"nonincreasing\"\noptions = [\"lo\", \"hi\"]\n", 2),
        "constraints require format_version 3");
    add("constraint_feature", with_body("[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n"), "constraint references unknown feature");
    add("ordered_direction", with_body(lo_hi + ordered + "direction = \"up\"\noptions = [\"lo\", \"hi\"]\n"),
        "ordered_integer direction must be nondecreasing or nonincreasing");
    add("ordered_one", with_body(lo_hi + ordered + "direction = \"nondecreasing\"\noptions = [\"lo\"]\n"),
        "ordered_integer requires at least two options");
    add("ordered_boolean", with_body(lo_hi + kOptB + ordered + "direction = \"nondecreasing\"\noptions = [\"lo\", \"b\"]\n"),
        "ordered_integer must reference same-feature integer options");
    // The defaults 5 and 2 break this order as well, so the message also shows that duplicates are
    // looked for before the defaults are compared.
    add("ordered_dup", with_body(lo_hi + ordered + "direction = \"nondecreasing\"\noptions = [\"lo\", \"hi\", \"lo\"]\n"),
        "ordered_integer contains a duplicate option");
    // The rule asks for 5 <= 2. The message speaks to the player and so uses the labels Low and
    // High, not the option ids.
    add("ordered_defaults", with_body(lo_hi + ordered + "direction = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n"),
        "constraint defaults are invalid: Low must be less than or equal to High");
    const std::string second = "[[feature]]\nid = \"g\"\nname = \"G\"\n";
    // Complete as it stands. A case can append requires_option and requires_value, which must come
    // as a pair.
    const std::string requires_g = "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n";
    add("requires_old", with_body(second + requires_g, 3), "requires_feature constraints require format_version 4");
    add("requires_unknown", with_body("[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"zz\"\n"),
        "requires_feature references unknown feature");
    // Option b is not declared at all, yet the message is about the half pair: that check comes
    // before the lookup.
    add("requires_half", with_body(second + requires_g + "requires_option = \"b\"\n"),
        "requires_feature option constraint requires both requires_option and requires_value");
    add("requires_option", with_body(second + kOptB + requires_g + "requires_option = \"b\"\nrequires_value = \"true\"\n"),
        "requires_feature references unknown option");  // b belongs to f, not g
    // Feature g owns a boolean b this time, so the lookup succeeds and the value is judged. "True"
    // is not "true".
    add("requires_value",
        with_body(second + "[[option]]\nfeature = \"g\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n" + requires_g +
                  "requires_option = \"b\"\nrequires_value = \"True\"\n"),
        "requires_feature references invalid option value");
    add("constraint_kind", with_body("[[constraint]]\nfeature = \"f\"\nkind = \"exclusive\"\n"), "unknown constraint kind");
    // requirements
    const std::string req = "[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"x\"\n";
    add("requirement_legacy", legacy(req), "requirements require explicit [[feature]] ownership");
    add("requirement_old", with_body(req, 6), "requirements require format_version 7");
    // These tables accept known keys only, so a misspelt key is reported and not ignored.
    add("requirement_field", with_body(req + "extra = 1\n"), "requirement has unknown field: extra");
    add("requirement_feature", with_body("[[requirement]]\nfeature = \"zz\"\npackage = \"other\"\nrequires_feature = \"x\"\n"),
        "requirement references unknown feature");
    add("requirement_id", with_body("[[requirement]]\nfeature = \"f\"\npackage = \"Other\"\nrequires_feature = \"x\"\n"),
        "requirement references an invalid id");
    // "pkg" is the id the default manifest gives itself.
    add("requirement_own", with_body("[[requirement]]\nfeature = \"f\"\npackage = \"pkg\"\nrequires_feature = \"x\"\n"),
        "requirement names its own package; use a requires_feature [[constraint]] instead");
    add("requirement_version", with_body(req + "version = \"\"\n"), "requirement version is empty");
    // conditions, one per kind name
    add("condition_half", with_body(kOptB + req + "when_value = \"true\"\nwhen = { b = \"true\" }\n"),
        "requirement condition requires both when_option and when_value");
    // The two spellings of a condition may stand together, but here they ask the same option b for
    // true and for false.
    add("condition_conflict",
        with_body(kOptB + kPatchHead + "expected = \"00\"\nreplace = \"01\"\nwhen_option = \"b\"\nwhen_value = \"true\"\n"
                  "when = { b = \"false\" }\n"),
        "patch has conflicting conditions for b");
    add("condition_unknown", with_body("[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\nwhen = { zz = \"1\" }\n"),
        "plugin references unknown option");
    add("condition_value", with_body(kOptB + file_overlay("when = { b = \"yes\" }\n")), "overlay condition has invalid option value");
    // A package without features can have options too. This one declares none, so b is unknown.
    add("condition_derived", legacy("[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" + kDigest +
                                    "\"\noutput_size = 1\noutput_sha256 = \"" + kDigest + "\"\nwhen_option = \"b\"\nwhen_value = \"true\"\n"),
        "derived_disc references unknown option");
    // plugins
    add("plugin_legacy", legacy("[[plugin]]\nid = \"psx.pgxp\"\n"), "plugins require explicit [[feature]] ownership");
    add("plugin_old", with_body("[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n", 4), "plugins require format_version 5");
    add("plugin_feature", with_body("[[plugin]]\nfeature = \"zz\"\nid = \"psx.pgxp\"\n"), "plugin references unknown feature");
    add("plugin_id", with_body("[[plugin]]\nfeature = \"f\"\nid = \"PGXP\"\n"), "invalid plugin id");
    add("plugin_netplay", with_body("[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\nnetplay = \"both\"\n"),
        "plugin netplay must be \"local_view\", \"input\" or \"host_output\"");
    // patches
    add("patch_feature", with_body("[[patch]]\nfeature = \"zz\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"),
        "patch references unknown feature");
    add("patch_address", with_body("[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = -4\nexpected = \"00\"\nreplace = \"01\"\n"),
        "patch address is negative");
    // "disc" is an accepted name for a patch target, so the negative offset is what fails here.
    add("patch_offset", with_body("[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = -1\nexpected = \"00\"\nreplace = \"01\"\n"),
        "patch offset is negative");
    // There is neither an address nor an offset, and the message is still about the target, which
    // is judged first.
    add("patch_target", with_body("[[patch]]\nfeature = \"f\"\ntarget = \"ram\"\nexpected = \"00\"\nreplace = \"01\"\n"),
        "patch target must be main_exe, disc_raw, or disc_user");
    // With both texts empty the lengths agree, so an empty guard needs its own check: it would
    // match anywhere.
    add("patch_expected", with_body(kPatchHead + "expected = \"\"\nreplace = \"\"\n"), "patch expected must be non-empty hex");
    // The 'x' of "0x12" is not a hex digit; the bytes are written without a prefix.
    add("patch_expected_hex", with_body(kPatchHead + "expected = \"0x12\"\nreplace = \"0000\"\n"), "patch expected must be non-empty hex");
    add("patch_forms", with_body(kOptN + kPatchHead + "expected = \"00\"\nreplace = \"01\"\nfields = [{ replace = \"01\" }]\n"),
        "patch requires exactly one of replace, replace_from, or fields");
    add("patch_no_form", with_body(kPatchHead + "expected = \"00\"\n"), "patch requires exactly one of replace, replace_from, or fields");
    // Two bytes are expected and one is given. A patch replaces bytes in place and cannot change
    // the length.
    add("patch_replace_len", with_body(kPatchHead + "expected = \"0000\"\nreplace = \"01\"\n"),
        "patch expected/replace must be equal-length non-empty hex");
    // 8796093022208 is 2048 * 2^32, so the patch falls in sector 2^32, the first one that 32 bits
    // cannot index. The placement test accepts the sector before it.
    add("patch_lba", with_body("[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 8796093022208\nexpected = \"00\"\nreplace = \"01\"\n"),
        "disc patch LBA exceeds runtime index range");
    // replace_from
    auto from = [&](const std::string& table, const std::string& expected = "00000000") {
        return kOptN + kPatchHead + "expected = \"" + expected + "\"\nreplace_from = { " + table + " }\n";
    };
    // Format 1 is the one below the gate. The cases around it use 2 or more, so they get past this
    // check.
    add("from_old", with_body(from("option = \"n\", encoding = \"u8\""), 1), "replace_from requires format_version 2");
    add("from_field", with_body(from("option = \"n\", encoding = \"u8\", scale = 2")), "replace_from has unknown field: scale");
    add("from_offset", with_body(from("option = \"n\", encoding = \"u8\", offset = -1")), "replace_from offset must not be negative");
    add("from_encoding", with_body(from("option = \"n\", encoding = \"u24\"")), "replace_from encoding is unsupported");
    // Format 2 admits replace_from itself but not this encoding. The guard is a proper LUI/ORI
    // pair, so the format alone is wrong.
    add("from_mips_old", with_body(from("option = \"n\", encoding = \"mips_lui_ori_u32\"", kLuiOri), 2),
        "typed MIPS encodings and omit_when_default require format_version 3");
    add("from_omit_old", with_body(from("option = \"n\", encoding = \"u8\", omit_when_default = true"), 2),
        "typed MIPS encodings and omit_when_default require format_version 3");
    add("from_option", with_body(kOptB + kPatchHead + "expected = \"00\"\nreplace_from = { option = \"b\", encoding = \"u8\" }\n"),
        "replace_from must reference a same-feature integer option");
    // A u16le at offset 3 would cover bytes 3 and 4, and the guard of four bytes ends at byte 3.
    add("from_range", with_body(from("option = \"n\", encoding = \"u16le\", offset = 3")), "replace_from value exceeds expected byte range");
    // The top of the range decides: 255 + 1 = 256 does not fit in u8, although smaller choices
    // would.
    add("from_fit", with_body(from("option = \"n\", encoding = \"u8\", addend = 1")), "replace_from option range/addend does not fit encoding");
    // The guard holds a proper pair plus four more bytes, 12 in all, where this form wants exactly
    // the 8 bytes of the two instructions.
    add("from_mips_shape", with_body(from("option = \"n\", encoding = \"mips_lui_ori_u32\"", std::string(kLuiOri) + " 00 00 00 00")),
        "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend");
    // The changed byte turns the second instruction into ORI $5, $4, 0x5678. It reads the register
    // LUI wrote but puts the result in another, so the two no longer build one value.
    add("from_mips_guard", with_body(from("option = \"n\", encoding = \"mips_lui_ori_u32\"", "34 12 04 3C 78 56 85 34")),
        "typed MIPS encoding guard is not a linked LUI/ORI register pair");
    // sparse fields
    auto fields = [&](const std::string& list, const std::string& expected = "00000000") {
        return kOptN + kPatchHead + "expected = \"" + expected + "\"\nfields = [" + list + "]\n";
    };
    add("fields_old", with_body(fields("{ replace = \"01\" }"), 3), "sparse patch fields require format_version 4");
    add("fields_empty", with_body(fields("")), "sparse patch fields must not be empty");
    add("fields_key", with_body(fields("{ replace = \"01\", mask = \"ff\" }")), "sparse patch field has unknown field: mask");
    add("fields_offset", with_body(fields("{ offset = -1, replace = \"01\" }")), "sparse patch field offset must not be negative");
    // A field holds either fixed bytes or an option's value. This case gives both and the next
    // gives none.
    add("fields_both", with_body(fields("{ replace = \"01\", option = \"n\" }")),
        "sparse patch field requires exactly one of literal replace or option encoding");
    add("fields_neither", with_body(fields("{ offset = 1 }")), "sparse patch field requires exactly one of literal replace or option encoding");
    add("fields_literal", with_body(fields("{ replace = \"\" }")), "sparse patch literal field must be non-empty hex");
    add("fields_dynamic_half", with_body(fields("{ option = \"n\" }")), "sparse dynamic field requires option and encoding");
    add("fields_encoding", with_body(fields("{ option = \"n\", encoding = \"u64\" }")), "sparse dynamic field encoding is unsupported");
    add("fields_option", with_body(fields("{ option = \"zz\", encoding = \"u8\" }")),
        "sparse dynamic field must reference a same-feature integer option");
    add("fields_fit", with_body(fields("{ option = \"n\", encoding = \"u8\", addend = 1 }")),
        "sparse dynamic field option range/addend does not fit encoding");
    // The sum would fit in 32 bits with ease; an addend is refused for this encoding whatever its
    // size.
    add("fields_mips_addend", with_body(fields("{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\", addend = 1 }", kLuiOri)),
        "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    // Offset 4 is aligned, and 4 + 8 stays within the 12 bytes, but what stands there is the ORI
    // followed by zeros, not a LUI followed by its ORI.
    add("fields_mips_guard", with_body(fields("{ offset = 4, option = \"n\", encoding = \"mips_lui_ori_u32\" }",
                                              std::string(kLuiOri) + " 00 00 00 00")),
        "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    add("fields_exceed", with_body(fields("{ offset = 3, option = \"n\", encoding = \"u16le\" }")), "sparse patch field exceeds expected guard");
    // The first field covers bytes 0 and 1 and the second covers byte 1. With an overlap the
    // result would depend on the order of writing.
    add("fields_overlap", with_body(fields("{ offset = 0, replace = \"0102\" }, { offset = 1, option = \"n\", encoding = \"u8\" }")),
        "sparse patch fields overlap");
    // when_integer
    auto when_integer = [&](const std::string& table) {
        return kOptN + kPatchHead + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { " + table + " }\n";
    };
    // The selectable values are 0, 5 and 10.
    const std::string stepped =
        "[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 0\n";
    add("when_integer_old", with_body(when_integer("option = \"n\", op = \"eq\", value = 1"), 3), "when_integer requires format_version 4");
    add("when_integer_key", with_body(when_integer("option = \"n\", op = \"eq\", value = 1, x = 1")), "when_integer has unknown field: x");
    add("when_integer_op", with_body(when_integer("option = \"n\", op = \"==\", value = 1")), "when_integer op must be eq, ne, lt, le, gt, or ge");
    add("when_integer_option", with_body(kOptB + when_integer("option = \"b\", op = \"eq\", value = 1")),
        "when_integer must reference a same-feature integer option");
    // n goes up to 255, so "less than 256" would hold for every choice and the condition would say
    // nothing.
    add("when_integer_bounds", with_body(when_integer("option = \"n\", op = \"lt\", value = 256")), "when_integer value is outside option bounds");
    // 3 lies between 0 and 10 but is not on a step of 5, so the equality could not come true.
    add("when_integer_grid", with_body(stepped + when_integer("option = \"s\", op = \"eq\", value = 3")),
        "when_integer equality value is not selectable");
    // overlays
    add("overlay_legacy", legacy(file_overlay("")), "disc overlays require explicit [[feature]] ownership");
    // No file or digest is given, and the message is still about the feature, which is checked
    // before them.
    add("overlay_feature", with_body("[[overlay]]\nfeature = \"zz\"\ntarget = \"disc_user\"\noffset = 0\n"), "overlay references unknown feature");
    // The short name "disc" is accepted for patches but not for overlays, which must say raw or
    // user.
    add("overlay_target_disc", with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\n"), "overlay target must be disc_raw or disc_user");
    add("overlay_offset", with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = -1\n"), "overlay offset is negative");
    // The digest is well formed but there is neither a file nor a resource to take bytes from. The
    // next case gives both.
    add("overlay_neither", with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nsha256 = \"" + kDigest + "\"\n"),
        "overlay requires exactly one file or resource");
    add("overlay_both", with_body(kVerified + file_overlay("resource = \"r\"\n")), "overlay requires exactly one file or resource");
    add("overlay_unsafe", with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"../payload.bin\"\nsha256 = \"" +
                                    kDigest + "\"\n"),
        "overlay file path is unsafe");
    // Leaves the size, the digest and the slice to the case, and is used together with a
    // declaration of resource r.
    const std::string res_overlay = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nresource = \"r\"\n";
    add("overlay_resource_old", with_body(kVerified + res_overlay + "size = 10\nsha256 = \"" + kDigest + "\"\n", 9),
        "resource overlays require format_version 10");
    // r is declared without a size and digest, so there is no known content to cut a slice from.
    add("overlay_resource_unverified", with_body(res + res_overlay + "size = 10\nsha256 = \"" + kDigest + "\"\n"),
        "overlay requires a verified same-feature file resource");
    // The slice runs from 95 to 105, and the verified resource is 100 bytes long.
    add("overlay_slice", with_body(kVerified + res_overlay + "resource_offset = 95\nsize = 10\nsha256 = \"" + kDigest + "\"\n"),
        "overlay resource slice is out of bounds");
    add("overlay_upper_sha", with_body(file_overlay("", std::string(64, 'A'))), "overlay hashes must be lowercase SHA-256");
    add("overlay_expected_sha", with_body(file_overlay("expected_sha256 = \"abc\"\n")), "overlay hashes must be lowercase SHA-256");
    // The slice of 10 bytes from the start fits, so the reader gets as far as asking for the
    // digest of the bytes to be replaced.
    add("overlay_resource_expected", with_body(kVerified + res_overlay + "size = 10\nsha256 = \"" + kDigest + "\"\n"),
        "resource overlay requires expected_sha256");
    // kDigest does not match an empty file either, so the message shows that emptiness is looked
    // at before the checksum.
    add("overlay_empty", with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"empty.bin\"\nsha256 = \"" +
                                   kDigest + "\"\n"),
        "overlay payload is empty");
    add("overlay_checksum", with_body(file_overlay("", kDigest)), "overlay payload checksum failed");
    // The full message ends with the path of the payload, which lies in a new scratch folder on
    // each run. The test that runs the cases appends it.
    add("overlay_missing_payload", with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"gone.bin\"\nsha256 = \"" +
                                             kDigest + "\"\n"),
        "cannot open ");  // completed with the path below
    // The offset is 2^63 - 2 and the payload has 7 bytes, so the end does not fit in a signed
    // 64-bit number. The digest is the right one, so the range is the one thing wrong.
    add("overlay_range", with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 9223372036854775806\nfile = \"payload.bin\"\n"
                                   "sha256 = \"" + fingerprint_text(kPayload) + "\"\n"),
        "overlay range overflows");
    add("overlay_when_feature_old", with_body(file_overlay("when_feature = { package = \"a\", feature = \"b\", enabled = true }\n"), 3),
        "overlay when_feature requires format_version 4");
    add("overlay_when_feature_key", with_body(file_overlay("when_feature = { package = \"a\", feature = \"b\", enabled = true, v = 1 }\n")),
        "overlay when_feature has unknown field: v");
    add("overlay_when_feature_id", with_body(file_overlay("when_feature = { package = \"A\", feature = \"b\", enabled = true }\n")),
        "overlay when_feature references an invalid id");
    // The target is written without its disc digest. The overlay itself is the accepted one.
    m = with_body(file_overlay(""));
    m.target = "[[target]]\ngame_id = \"SLUS-00001\"\n";
    add("overlay_disc_digest", m, "feature disc overlays require an exact disc_sha256 on every [[target]]");
    // derived discs
    const std::string derived_tail = "\npatch_sha256 = \"" + kDigest + "\"\noutput_size = 1\noutput_sha256 = \"" + kDigest + "\"\n";
    // The default feature table is present, and that alone rules out a derived disc.
    add("derived_feature_style", with_body("[[derived_disc]]\npatch = \"delta.vcdiff\"" + derived_tail),
        "derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    add("derived_kind", legacy("[[derived_disc]]\nkind = \"bsdiff\"\npatch = \"delta.vcdiff\"" + derived_tail), "derived_disc kind must be vcdiff");
    add("derived_unsafe", legacy("[[derived_disc]]\npatch = \"/etc/passwd\"" + derived_tail), "derived_disc patch path is unsafe");
    // Written out in full because the shared tail brings a valid digest and a key may not appear
    // twice in a table. The size case below does so for the same reason.
    add("derived_sha", legacy("[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"x\"\noutput_size = 1\noutput_sha256 = \"" +
                              kDigest + "\"\n"),
        "derived_disc hashes must be lowercase SHA-256");
    add("derived_size", legacy("[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" + kDigest +
                               "\"\noutput_size = 0\noutput_sha256 = \"" + kDigest + "\"\n"),
        "derived_disc output_size must be positive");
    add("derived_missing", legacy("[[derived_disc]]\npatch = \"sub/none.vcdiff\"" + derived_tail),
        "derived_disc patch asset is missing: sub/none.vcdiff");
    return c;
}

// Compares the whole text and does not search for a part, so a path given twice or a second
// message after the first would fail.
TEST(ModManifest, EveryMessageComesAloneAfterThePath) {
    std::set<std::string> seen;
    for (const MessageCase& c : message_cases()) {
        // A new folder for each case, so what one case leaves on disk cannot affect the next.
        Package pkg;
        std::string expected = pkg.manifest.string() + ": " + c.message;
        if (std::string(c.name) == "overlay_missing_payload") expected += (pkg.manifest.parent_path() / "gone.bin").string();
        EXPECT_EQ(pkg.message(c.manifest), expected) << c.name << "\n" << text_of(c.manifest);
        seen.insert(c.name);
    }
}

// Pins each gate from both sides: the manifest is accepted at the stated version and refused one
// below, with everything else unchanged. A gate moved by one in either direction fails here.
TEST(ModManifest, FormatVersionGates) {
    struct Gate {
        const char* what;
        int version;
        Manifest manifest;  // format set per run
        std::string below;
    };
    Manifest prepare = with_top("prepare = \"conv\"\n");
    Manifest hidden = with_top("prepare = \"conv\"\n");
    // Needs both the provider key and a resource. One version lower the provider is refused first,
    // so the hidden key does not get its own message.
    hidden.body = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nhidden = true\n";
    std::vector<Gate> gates = {
        {"replace_from", 2, with_body(kOptN + kPatchHead + "expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\n"),
         "replace_from requires format_version 2"},
        {"ordered_integer", 3,
         with_body(kOptN + kOptN.substr(0, kOptN.find("id = ")) + "id = \"m\"\nlabel = \"M\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n"
                   "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"n\", \"m\"]\n"),
         "constraints require format_version 3"},
        {"mips_lui_ori_u32", 3,
         with_body(kOptN + kPatchHead + "expected = \"" + kLuiOri + "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n"),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"requires_feature", 4,
         with_body("[[feature]]\nid = \"g\"\nname = \"G\"\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n"
                   "requires_feature = \"g\"\n"),
         "requires_feature constraints require format_version 4"},
        {"when_integer", 4,
         with_body(kOptN + kPatchHead + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"ge\", value = 3 }\n"),
         "when_integer requires format_version 4"},
        {"fields", 4, with_body(kOptN + kPatchHead + "expected = \"0000\"\nfields = [{ offset = 1, option = \"n\", encoding = \"u8\" }]\n"),
         "sparse patch fields require format_version 4"},
        {"when_feature", 4, with_body(file_overlay("when_feature = { package = \"other\", feature = \"x\", enabled = false }\n")),
         "overlay when_feature requires format_version 4"},
        {"resource", 5, with_body("[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n"), "resources require format_version 5"},
        {"plugin", 5, with_body("[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n"), "plugins require format_version 5"},
        {"feature channel", 6, with_body("[[feature]]\nid = \"g\"\nname = \"G\"\nchannel = \"experimental\"\n"),
         "per-feature channel requires format_version 6"},
        {"requirement", 7, with_body("[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"x\"\n"),
         "requirements require format_version 7"},
        {"verified media", 8, with_body(kVerified), "verified media requires format_version 8"},
        {"prepare", 9, prepare, "media preparation requires format_version 9 and a valid provider id"},
        {"hidden resource", 9, hidden, "media preparation requires format_version 9 and a valid provider id"},
        {"resource overlay", 10,
         with_body(kVerified + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nresource = \"r\"\nsize = 10\nsha256 = \"" +
                   kDigest + "\"\nexpected_sha256 = \"" + kDigest + "\"\n"),
         "resource overlays require format_version 10"},
    };
    Manifest plain_hidden = with_body("[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nhidden = true\n");
    // The same resource without a provider gets past that first check, so the gate for source
    // bindings itself is reached.
    gates.push_back({"hidden without preparer", 9, plain_hidden, "source bindings require format_version 9"});
    for (Gate& g : gates) {
        Package pkg;
        g.manifest.format = g.version;
        EXPECT_EQ(pkg.message(g.manifest), "(accepted)") << g.what << " at " << g.version;
        g.manifest.format = g.version - 1;
        EXPECT_EQ(pkg.message(g.manifest), pkg.manifest.string() + ": " + g.below) << g.what << " at " << g.version - 1;
    }
}

// A user sector holds 2048 bytes and a raw one 2352, and a patch has to end in the sector it
// begins in. One byte at 2047 ends at 2048 and fits; two do not. In raw sectors 2350 + 2 = 2352
// still fits. In memory the last usable byte is 0xFFFFFFFF, so four bytes at 0xFFFFFFFC are
// accepted and five are not.
TEST(ModManifest, PatchPlacement) {
    struct Case {
        const char* target;
        int64_t offset;
        int bytes;
        bool ok;
    } cases[] = {
        {"disc_user", 2047, 1, true},          {"disc_user", 2047, 2, false},  {"disc_raw", 2350, 2, true},
        {"disc_raw", 2350, 3, false},          {"disc", 2350, 3, false},       {"disc_user", 2048, 2048, true},
        {"main_exe", 0xFFFFFFFC, 4, true},     {"main_exe", 0xFFFFFFFC, 5, false},
        {"main_exe", 0x100000000, 1, false},   {"disc_user", 2048ll * 0xFFFFFFFF, 1, true},
    };
    for (const Case& c : cases) {
        Package pkg;
        // Two hex digits make one byte. The guard and the replacement get the same text, which the
        // reader accepts, so their lengths agree and the place alone decides.
        const std::string hex(size_t(c.bytes) * 2, '0');
        // Memory patches give their place as address and disc patches as offset, so the key and
        // the expected message both follow the target.
        const bool exe = std::string(c.target) == "main_exe";
        Manifest m = with_body(std::string("[[patch]]\nfeature = \"f\"\ntarget = \"") + c.target + "\"\n" +
                               (exe ? "address = " : "offset = ") + std::to_string(c.offset) + "\nexpected = \"" + hex +
                               "\"\nreplace = \"" + hex + "\"\n");
        const std::string expected = c.ok ? "(accepted)"
                                          : pkg.manifest.string() + ": " +
                                                (exe ? "main_exe patch exceeds 32-bit guest address space"
                                                     : "disc patch may not cross a sector boundary");
        EXPECT_EQ(pkg.message(m), expected) << c.target << " " << c.offset << " +" << c.bytes;
    }
}

// A LUI/ORI field writes the two immediates, bytes 0-1 and 4-5 from its offset, and leaves bytes
// 2-3 and 6-7 to others. A literal at offset 2 with two bytes therefore fits between them, while
// one at offset 1 reaches into the first immediate and one at offset 5 into the second.
TEST(ModManifest, SparseFieldsShareAGuardAroundLuiOriImmediates) {
    struct Case {
        std::string expected;
        std::string fields;
        bool ok;
    } cases[] = {
        // Two pairs, one field each: disjoint.
        {std::string(kLuiOri) + " " + kLuiOri,
         "{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 8, option = \"n\", encoding = \"mips_lui_ori_u32\" }", true},
        // Bytes 2-3 are the LUI's register and opcode bytes, not its immediate.
        {kLuiOri, "{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"0000\" }", true},
        {kLuiOri, "{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 1, replace = \"0000\" }", false},
        {kLuiOri, "{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 5, replace = \"00\" }", false},
        // An offset of another TOML type reads as 0.
        {"0000", "{ offset = \"1\", replace = \"01\" }, { offset = 1, replace = \"01\" }", true},
    };
    for (const Case& c : cases) {
        Package pkg;
        Manifest m = with_body(kOptN + kPatchHead + "expected = \"" + c.expected + "\"\nfields = [" + c.fields + "]\n");
        const std::string got = pkg.message(m);
        // Had the text offset "1" been read as the number 1, both literals would claim byte 1 and
        // the last case would overlap.
        if (c.ok) EXPECT_EQ(got, "(accepted)") << c.fields;
        else EXPECT_EQ(got, pkg.manifest.string() + ": sparse patch fields overlap") << c.fields;
    }
    // The same guard misaligned: a LUI/ORI value must sit on an instruction boundary.
    Package pkg;
    // 0x80010002 is even but not a multiple of 4. The guard bytes are a good pair, so the address
    // alone is refused.
    Manifest m = with_body(kOptN + "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010002\nexpected = \"" + kLuiOri +
                           "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n");
    EXPECT_EQ(pkg.message(m), pkg.manifest.string() +
                                  ": typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset "
                                  "zero without an addend");
}

TEST(ModManifest, ReadsAWholeFeaturePackage) {
    Package pkg;
    Manifest m;
    // There is a source URL but no name for it, which makes the reader supply one.
    m.top = "author = \"Ann\"\nsource_url = \"https://example.org\"\nresolver = \"builtin:\"\nconflicts = [\"other\"]\n";
    // The default table puts f first and g follows here, so they are read as features 0 and 1.
    // Several values are given in an unusual form on purpose, such as a text for a switch and a
    // condition table with its keys out of order.
    m.body = "[[dependency]]\nid = \"base\"\n"
             "[[feature]]\nid = \"g\"\nname = \"G\"\ndefault_enabled = \"yes\"\nhidden = true\nchannel = \"developer\"\n" +
             kOptN + kOptB + "default = true\n" +
             "[[option]]\nfeature = \"g\"\nid = \"b\"\nlabel = \"Same id, other feature\"\ntype = \"boolean\"\ndefault = \"true\"\n" +
             kPatchHead + "expected = \"00\"\nreplace = \"01\"\nwhen = { n = \"3\", b = \"true\" }\n" + kPatchHead +
             "expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\norder = -5\n" + file_overlay("") +
             "[[plugin]]\nfeature = \"g\"\nid = \"psx.bezel\"\nnetplay = \"local_view\"\n";
    ModPackage p;
    std::string error;
    ASSERT_TRUE(pkg.read(text_of(m), p, error)) << error;
    // The manifest gives no name for the link, so this is the reader's default.
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.resolver, "builtin:");
    EXPECT_EQ(p.directory, pkg.manifest.parent_path().string());
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_FALSE(p.features[1].default_enabled);  // lenient: a text is not a boolean
    EXPECT_TRUE(p.features[1].hidden);
    EXPECT_EQ(p.features[1].channel, ModChannel::developer);
    EXPECT_EQ(p.features[0].channel, ModChannel::stable);
    // No version is asked for, which is kept as "*".
    EXPECT_EQ(p.dependencies.at(0).version, "*");
    ASSERT_EQ(p.options.size(), 3u);
    EXPECT_EQ(p.options[1].default_value, "true");  // TOML true is the boolean default it says
    // The manifest has the integer 0; defaults are held as text whatever the option's type.
    EXPECT_EQ(p.options[0].default_value, "0");
    ASSERT_EQ(p.patches.size(), 2u);
    // The table lists n before b, so file order would give n here.
    EXPECT_EQ(p.patches[0].when_option, "b");  // first condition in option id order
    EXPECT_EQ(p.patches[0].when_value, "true");
    EXPECT_EQ(p.patches[0].order, 0);
    // The patch with order -5 still comes second: the reader records the order and keeps the
    // patches as they stand in the file.
    EXPECT_EQ(p.patches[1].order, -5);
    EXPECT_EQ(p.patches[0].offset, 0x80010000);
    ASSERT_EQ(p.overlays.size(), 1u);
    // The manifest says payload.bin; the reader keeps the full path below the package folder, so
    // later use does not depend on the working directory.
    EXPECT_EQ(p.overlays[0].file, (pkg.manifest.parent_path() / "payload.bin").string());
    // The manifest states no size for a file overlay. It is taken from the payload, 7 bytes here.
    EXPECT_EQ(p.overlays[0].size, int64_t(kPayload.size()));
    ASSERT_EQ(p.plugins.size(), 1u);
    EXPECT_TRUE(p.plugins[0].local_view);
    // The netplay word sets one flag out of three, so the other two must stay off.
    EXPECT_FALSE(p.plugins[0].input || p.plugins[0].host_output);
}

TEST(ModManifest, LegacyPackageOwnsEverythingThroughItsImplicitFeature) {
    Package pkg;
    // In a package with features an unknown feature name is an error. Here the key is passed over
    // and each entry goes to the implicit feature.
    Manifest m = legacy("[[option]]\nfeature = \"elsewhere\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n"
                        "[[patch]]\nfeature = \"elsewhere\"\ntarget = \"disc\"\noffset = 16\nexpected = \"00\"\nreplace = \"01\"\n"
                        "[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" + kDigest +
                        "\"\noutput_size = 1\noutput_sha256 = \"" + kDigest + "\"\nwhen_option = \"n\"\nwhen_value = \"0\"\n");
    m.top = "description = \"Old style\"\n";
    ModPackage p;
    std::string error;
    ASSERT_TRUE(pkg.read(text_of(m), p, error)) << error;
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_TRUE(p.features[0].implicit);
    EXPECT_EQ(p.features[0].id, "legacy");
    // The implicit feature has no table of its own, so its name and description are taken from the
    // package.
    EXPECT_EQ(p.features[0].name, "Pkg");
    EXPECT_EQ(p.features[0].description, "Old style");
    EXPECT_EQ(p.options.at(0).feature, "legacy");
    EXPECT_EQ(p.patches.at(0).feature, "legacy");
    // "disc" is the older spelling and means raw sectors.
    EXPECT_EQ(p.patches.at(0).target, ModPatchTarget::disc_raw);
    EXPECT_EQ(p.derived_discs.at(0).when_option, "n");
}

TEST(ModManifest, PayloadsMustLieInsideThePackage) {
    testing_files::ScratchDir outside;
    // Holds the same bytes as the payload inside the package, so the checksum would match and the
    // place alone can be the reason for a refusal.
    outside.write("secret.bin", kPayload);
    struct Case {
        const char* name;
        const char* link_target;  // relative to the package folder, or absolute when it begins with '/'
        std::string body;
        const char* message;
    };
    const std::string derived = "[[derived_disc]]\npatch = \"link.vcdiff\"\npatch_sha256 = \"" + kDigest +
                                "\"\noutput_size = 1\noutput_sha256 = \"" + kDigest + "\"\n";
    const std::string overlay = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"link.bin\"\nsha256 = \"" +
                                fingerprint_text(kPayload) + "\"\n";
    // Runs all four pairs. A link is judged by where it leads, so the same link name is accepted
    // when it points to a file in the package and refused when it points out of it.
    for (const bool into_package : {false, true}) {
        for (const bool is_overlay : {true, false}) {
            Package pkg;
            const fs::path folder = pkg.manifest.parent_path();
            const fs::path link = folder / (is_overlay ? "link.bin" : "link.vcdiff");
            fs::create_symlink(into_package ? folder / "payload.bin" : outside.path() / "secret.bin", link);
            // The two kinds need different packages: an overlay wants explicit features, and a
            // derived disc is refused when there are any.
            Manifest m = is_overlay ? with_body(overlay) : legacy(derived);
            const std::string expected = into_package ? "(accepted)"
                                                      : pkg.manifest.string() + ": " +
                                                            (is_overlay ? "overlay file path is unsafe" : "derived_disc patch path is unsafe");
            EXPECT_EQ(pkg.message(m), expected) << (is_overlay ? "overlay" : "derived_disc") << " into package " << into_package;
        }
    }
    // A folder link inside the package that leads out is refused as well.
    Package pkg;
    // The path assets/secret.bin has no ".." and is not absolute, so looking at its text would
    // find nothing. The folders on the way have to be resolved as well.
    fs::create_directory_symlink(outside.path(), pkg.manifest.parent_path() / "assets");
    Manifest m = with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"assets/secret.bin\"\nsha256 = \"" +
                           fingerprint_text(kPayload) + "\"\n");
    EXPECT_EQ(pkg.message(m), pkg.manifest.string() + ": overlay file path is unsafe");
}

TEST(ModManifest, UpperCaseDigestFailsBeforeThePayloadIsRead) {
    // The package folder has no absent.bin, so reaching the file would give a different message.
    Package pkg;
    // An unreadable payload would fail with "cannot open"; the digest check comes first.
    Manifest m = with_body("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"absent.bin\"\nsha256 = \"" +
                           std::string(64, 'F') + "\"\n");
    EXPECT_EQ(pkg.message(m), pkg.manifest.string() + ": overlay hashes must be lowercase SHA-256");
}

TEST(ModManifest, LibraryMessagesForKeysAndTypes) {
    Package pkg;
    // label has to be a string. Such type errors come from the TOML library, and the checks look
    // for the path and the key and leave the library's wording open.
    Manifest m = with_body("[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = 5\ntype = \"boolean\"\n");
    std::string got = pkg.message(m);
    EXPECT_EQ(got.rfind(pkg.manifest.string() + ": ", 0), 0u) << got;
    EXPECT_NE(got.find("label"), std::string::npos) << got;
    m = with_top("target = [1]\n");
    // Clears the usual [[target]] table, which could not stand beside the plain array above.
    m.target = "";
    got = pkg.message(m);
    EXPECT_EQ(got.rfind(pkg.manifest.string() + ": ", 0), 0u) << got;
    EXPECT_NE(got, "(accepted)");
}

TEST(ModManifest, DamagedFilesGiveOneMessageAndChangeNothing) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(64);
    std::string binary(4096, '\0');
    for (char& ch : binary) ch = char(rng());
    // The truncated case cuts this text 14 characters into the version line, right after 1.0, and
    // leaves a string without its closing quote. The search includes that opening quote, so it
    // does not stop at format_version.
    const std::string good = text_of(Manifest());
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"truncated", good.substr(0, good.find("version = \"1.0") + 14)},
        {"not toml", "this is not a manifest\n{]\n"},
        {"not utf-8", "format_version = 1\nid = \"pkg\"\nname = \"\xC3\x28\xFF\"\n"},
        {"binary", binary},
        {"nul bytes", std::string("format_version = 1\0\0\0id = \"pkg\"\n", 33)},
        {"deep nesting", "x = " + std::string(5000, '[') + std::string(5000, ']') + "\n"},
    };
    // Each text is given to the reader directly and then met by a scan. The deeply nested one must
    // end in an ordinary message as well, and not exhaust the stack.
    for (const Case& c : cases) {
        testing_files::ScratchDir root;
        root.write("installed/pkg/1.0.0/manifest.toml", c.text);
        const fs::path manifest = root.path() / "installed/pkg/1.0.0/manifest.toml";
        ModPackage p;
        std::string error;
        EXPECT_FALSE(ModPackageManager::read_manifest(manifest, p, &error)) << c.name;
        EXPECT_EQ(error.rfind(manifest.string() + ": ", 0), 0u) << c.name << ": " << error;
        // The same refusal without a place for the message: the result alone has to report it.
        EXPECT_FALSE(ModPackageManager::read_manifest(manifest, p, nullptr)) << c.name;

        ModPackageManager m(root.path());
        std::string scan_error;
        // One unreadable manifest does not fail the scan. It costs that package its place in the
        // catalogue and adds one line to the problems.
        EXPECT_TRUE(m.scan(&scan_error)) << c.name;
        EXPECT_TRUE(m.catalog.empty()) << c.name;
        EXPECT_EQ(m.scan_problems.size(), 1u) << c.name;
        std::vector<std::string> entries;
        // Lists what lies under the root after the reads and the scan, so a copy, a log or a
        // temporary left behind would raise the count.
        for (const auto& e : fs::recursive_directory_iterator(root.path())) entries.push_back(e.path().string());
        EXPECT_EQ(entries.size(), 4u) << c.name;  // installed, pkg, 1.0.0, manifest.toml
        // The bytes are compared too, since a rewritten file would leave the count at four.
        EXPECT_EQ(root.read("installed/pkg/1.0.0/manifest.toml"), c.text) << c.name;
    }
}

}  // namespace
