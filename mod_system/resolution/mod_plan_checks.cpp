// The plan as a whole: at most one derived disc, each plugin claimed once, well-formed writes, and no
// two writes or overlays that disagree about a byte; then the canonical text that fingerprints it.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/resolution/mod_resolution.h"
#include "mod_system/resolution/resolution_steps.h"
#include "mod_system/selection/mod_selection_rules.h"

namespace QuenvarV4 {

namespace {

using u128 = unsigned __int128;  // range ends: a position plus a length must not wrap

// Lowercase and without leading zeros; 64 bits need at most 16 digits and a terminator, so 24
// bytes suffice.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

// A run of bytes placed at a position of one target's byte space.
struct Span {
    uint64_t at = 0;
    // Borrowed from a write or overlay, which must neither move nor change while the span is in
    // use.
    const std::vector<uint8_t>* bytes = nullptr;
    u128 end() const { return u128(at) + bytes->size(); }
};

// The ranges are half-open, so neighbours do not meet: for [0x10, 0x14) and [0x14, 0x18) the
// second test, 0x14 < 0x14, fails.
bool spans_meet(uint64_t a, size_t a_size, uint64_t b, size_t b_size) {
    return u128(a) < u128(b) + b_size && u128(b) < u128(a) + a_size;
}

// Gives the bytes a write really changes: the whole replacement, or one span per sparse field.
// Guard bytes between fields are left out, so others may write them.
std::vector<Span> written_spans(const ModResolution::Write& w) {
    if (w.fields.empty()) return {{w.address, &w.replace}};
    std::vector<Span> spans;
    spans.reserve(w.fields.size());
    for (const auto& f : w.fields) spans.push_back({uint64_t(u128(w.address) + f.offset), &f.replace});
    return spans;
}

// The first position, ascending over the common range, where the two spans hold different bytes.
bool first_difference(const Span& a, const Span& b, uint64_t& position) {
    // For spans that do not overlap, lo is not below hi, the loop does not run and the result is
    // false. `position` is set only when the result is true.
    const u128 lo = a.at > b.at ? a.at : b.at;
    const u128 hi = a.end() < b.end() ? a.end() : b.end();
    for (u128 p = lo; p < hi; ++p)
        if ((*a.bytes)[size_t(p - a.at)] != (*b.bytes)[size_t(p - b.at)]) {
            position = uint64_t(p);
            return true;
        }
    return false;
}

// The kept ranges of each target by start, so that finding those a new range meets does not walk
// every kept entry: a plan's writes rarely overlap, and thousands of them are common.
class RangeIndex {
public:
    // `index` is the caller's own position for the entry, in its kept list or in plan.writes.
    // Targets have separate byte spaces, so ranges of different targets do not meet.
    void add(ModPatchTarget target, uint64_t start, uint64_t size, size_t index) {
        Ranges& r = targets_[int32_t(target)];
        // A multimap, because several kept ranges may begin at the same position.
        r.by_start.emplace(start, std::make_pair(index, size));
        r.longest = std::max(r.longest, size);
    }
    // The indexes of the ranges that meet [start, start + size), ascending.
    std::vector<size_t> meeting(ModPatchTarget target, uint64_t start, uint64_t size) const {
        std::vector<size_t> found;
        const auto t = targets_.find(int32_t(target));
        if (t == targets_.end() || size == 0) return found;
        const Ranges& r = t->second;
        // A range that starts before `from` cannot reach `start`, since none is longer than
        // `longest`. With start 0x100 and longest 0x10, `from` is 0xf1: a range at 0xf0 ends at
        // 0x100 at the latest.
        const uint64_t from = start >= r.longest ? start - r.longest + 1 : 0;
        const u128 end = u128(start) + size;
        // Shorter ranges in this window may still end before `start`, so each one is tested on its
        // own.
        for (auto it = r.by_start.lower_bound(from); it != r.by_start.end() && u128(it->first) < end; ++it)
            if (spans_meet(start, size, it->first, it->second.second)) found.push_back(it->second.first);
        // The map yields address order. Sorting by index puts the earliest accepted entry first,
        // so that is the one a conflict is reported against.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    struct Ranges {
        std::multimap<uint64_t, std::pair<size_t, uint64_t>> by_start;  // start -> (index, size)
        // Only grows; it sets how far back `meeting` has to look.
        uint64_t longest = 0;
    };
    std::map<int32_t, Ranges> targets_;
};

// The later checks build on these rules: a guard that is not empty, and either a replacement of
// the guard's length or fields that lie inside it.
bool well_formed(const ModResolution::Write& w) {
    // A guard may end exactly at 2^64: one byte at the highest address passes, two bytes there do
    // not.
    if (w.expected.empty() || u128(w.address) + w.expected.size() > u128(UINT64_MAX) + 1) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    u128 previous_end = 0;
    for (const auto& f : w.fields) {
        const u128 end = u128(f.offset) + f.replace.size();
        // Fields must ascend and may touch but not overlap. After a 2-byte field at offset 0, one
        // at offset 2 passes and one at offset 1 is refused.
        if (f.replace.empty() || f.offset < previous_end || end > w.expected.size()) return false;
        previous_end = end;
    }
    return true;
}

// The target is not compared: write_fits gets only pairs that RangeIndex found within one target.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.address != b.address || a.expected != b.expected || a.replace != b.replace) return false;
    if (a.fields.size() != b.fields.size()) return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].replace != b.fields[i].replace) return false;
    return true;
}

// `verb` brings its own spaces on both sides. The same message goes to both lists; the diagnostic
// also carries its parts separately.
void report(ModResolution& plan, const std::string& package, const std::string& feature, const char* verb,
            const std::string& resource, const std::string& other_package, const std::string& other_feature) {
    const std::string message =
        package + "/" + feature + verb + resource + " with " + other_package + "/" + other_feature;
    plan.errors.push_back(message);
    plan.diagnostics.push_back({message, resource, package, feature, other_package, other_feature});
}

constexpr const char* kCollides = " collides at ";
constexpr const char* kGuard = " has an incompatible guard at ";

// Entries are counted, not packages, so two derived discs of one package are refused as well and
// its id is then listed twice.
void check_derived_discs(ModResolution& plan) {
    if (plan.derived_discs.size() < 2) return;
    std::string ids;
    for (const auto& d : plan.derived_discs) ids += (ids.empty() ? "" : ", ") + d.package_id;
    plan.errors.push_back("more than one derived-disc provider is active: " + ids);
}

// The first claim of an id stays. A repeat by the same package and feature is dropped without a
// word; one by any other owner is dropped and reported.
void check_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> kept;
    kept.reserve(plan.plugins.size());
    for (ModResolution::Plugin& p : plan.plugins) {
        const ModResolution::Plugin* claimed = nullptr;
        for (const auto& k : kept)
            if (k.id == p.id) {
                claimed = &k;
                break;
            }
        if (!claimed) {
            kept.push_back(std::move(p));
        } else if (claimed->package_id != p.package_id || claimed->feature_id != p.feature_id) {
            report(plan, p.package_id, p.feature_id, kCollides, "plugin:" + p.id, claimed->package_id,
                   claimed->feature_id);
        }
    }
    plan.plugins = std::move(kept);
}

// Whether W may stay beside the kept write K; a conflict is reported, an exact duplicate is not.
bool write_fits(ModResolution& plan, const ModResolution::Write& w, const ModResolution::Write& k) {
    if (same_write(w, k)) return false;  // merged silently: owners are not compared
    uint64_t at = 0;
    // Guards state the bytes expected before patching, so two that differ on a shared byte cannot
    // both hold. A guard AA BB at 0x100 and a guard CC at 0x101 disagree at 0x101.
    if (first_difference({w.address, &w.expected}, {k.address, &k.expected}, at)) {
        report(plan, w.package_id, w.feature_id, kGuard, byte_resource(w.target, at), k.package_id, k.feature_id);
        return false;
    }
    // The order of the loops decides which differing byte is reported first. A literal write that
    // meets a sparse one is put outside, whichever of the two came first; otherwise K is.
    const bool w_outer = !w.fields.empty() && k.fields.empty();
    const std::vector<Span> outer = written_spans(w_outer ? w : k), inner = written_spans(w_outer ? k : w);
    for (const Span& o : outer)
        for (const Span& i : inner)
            if (first_difference(o, i, at)) {
                report(plan, w.package_id, w.feature_id, kCollides, byte_resource(w.target, at), k.package_id,
                       k.feature_id);
                return false;
            }
    // Overlapping writes that agree on each shared byte both stay in the plan.
    return true;
}

// Goes through the writes in plan order and keeps each one that fits beside all those kept before
// it. A refused write leaves the plan and so causes no further conflicts.
void check_writes(ModResolution& plan) {
    std::vector<ModResolution::Write> kept;
    kept.reserve(plan.writes.size());
    RangeIndex index;
    for (ModResolution::Write& w : plan.writes) {
        if (!well_formed(w)) {
            plan.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        // Stops at the first neighbour that rules the write out, so a write yields at most one
        // conflict report.
        for (const size_t k : index.meeting(w.target, w.address, w.expected.size()))
            if (!write_fits(plan, w, kept[k])) {
                keep = false;
                break;
            }
        if (!keep) continue;
        // The index entry must be made before the move: it needs the guard's size, and kept.size()
        // is the place the write is about to take.
        index.add(w.target, w.address, w.expected.size(), kept.size());
        kept.push_back(std::move(w));
    }
    plan.writes = std::move(kept);
}

// Overlays are compared with the bytes the kept writes change and then with the overlays kept so
// far. One that covers only unowned guard bytes of a sparse write does not collide with it.
void check_overlays(ModResolution& plan) {
    RangeIndex writes;
    for (size_t i = 0; i < plan.writes.size(); ++i)
        writes.add(plan.writes[i].target, plan.writes[i].address, plan.writes[i].expected.size(), i);
    std::vector<ModResolution::Overlay> kept;
    kept.reserve(plan.overlays.size());
    RangeIndex overlays;
    for (ModResolution::Overlay& o : plan.overlays) {
        // Refers to the overlay's own payload, which is why the overlay is moved into `kept` only
        // after the last comparison.
        const Span mine{o.offset, &o.payload};
        bool keep = true;
        uint64_t at = 0;
        for (const size_t i : writes.meeting(o.target, o.offset, o.payload.size())) {
            const ModResolution::Write& w = plan.writes[i];
            for (const Span& s : written_spans(w))
                if (first_difference(s, mine, at)) {
                    keep = false;
                    // Leaves only the loop over spans; the test after it reports the conflict and
                    // ends the search through the writes.
                    break;
                }
            if (!keep) {
                report(plan, o.package_id, o.feature_id, kCollides, byte_resource(o.target, at), w.package_id,
                       w.feature_id);
                break;
            }
        }
        if (keep)
            for (const size_t i : overlays.meeting(o.target, o.offset, o.payload.size())) {
                const ModResolution::Overlay& l = kept[i];
                // An exact repeat is dropped without an error, whoever owns it. With the same
                // offset and payload but another expected digest, both overlays stay.
                if (l.offset == o.offset && l.payload == o.payload && l.expected_sha256 == o.expected_sha256) {
                    keep = false;
                } else if (first_difference({l.offset, &l.payload}, mine, at)) {
                    report(plan, o.package_id, o.feature_id, kCollides, byte_resource(o.target, at), l.package_id,
                           l.feature_id);
                    keep = false;
                }
                if (!keep) break;
            }
        if (!keep) continue;
        overlays.add(o.target, o.offset, o.payload.size(), kept.size());
        kept.push_back(std::move(o));
    }
    plan.overlays = std::move(kept);
}

}  // namespace

const char* mod_target_name(ModPatchTarget target) {
    switch (target) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    default: return "disc_user";
    }
}

// Names a single byte as a half-open range: position 0x1f of main_exe gives main_exe:0x1f-0x20.
std::string byte_resource(ModPatchTarget target, uint64_t position) {
    return std::string(mod_target_name(target)) + ":0x" + hex(position) + "-0x" + hex(position + 1);
}

// Writes must come before overlays, because overlays are compared with the writes that remain in
// the plan.
void check_plan_conflicts(ModResolution& plan) {
    check_derived_discs(plan);
    check_plugins(plan);
    check_writes(plan);
    check_overlays(plan);
}

// Lists entries in plan order, so the same content in another order gives another text. Run it
// after check_plan_conflicts, which removes duplicates and refused entries.
std::string plan_fingerprint_text(const ModResolution& plan, std::string_view disc_fingerprint) {
    std::string text = "source_disc=" + std::string(disc_fingerprint) + "\n";
    for (const ModPackage* p : plan.packages) {
        const ModSelection& s = stored_or_empty(plan.selections, p->id);
        text += p->id + "@" + p->version + "\n";
        // Disabled features and their options are listed too, so changing a setting changes the
        // text even when no write depends on it.
        for (const ModFeature& f : p->features) {
            text += "feature:" + f.id + "=" + (feature_on(*p, s, f) ? "enabled" : "disabled") + "\n";
            for (const ModOption& o : p->options)
                if (o.feature == f.id)
                    text += "feature:" + f.id + ":" + o.id + "=" + effective_option_value(*p, s, f.id, o.id) + "\n";
        }
    }
    for (const auto& w : plan.writes) {
        const std::string target = mod_target_name(w.target);
        if (w.fields.empty()) {
            text += target + "@" + hex(w.address) + ":" + hex_bytes(w.expected) + ">" + hex_bytes(w.replace);
        } else {
            text += "sparse_" + target + "@" + hex(w.address) + ":guard=" + hex_bytes(w.expected) + ":owned=";
            // Field offsets are relative to the write's address, in hex like the address itself.
            for (const auto& f : w.fields) text += hex(f.offset) + "=" + hex_bytes(f.replace) + ",";
        }
        text += ":" + w.package_id + ":" + w.feature_id + "\n";
    }
    // Overlays enter by digest rather than by payload, which keeps the text short.
    for (const auto& o : plan.overlays)
        text += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
                hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id + ":" + o.feature_id +
                "\n";
    for (const auto& d : plan.derived_discs)
        text += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
                d.output_sha256 + ":" + d.package_id + "\n";
    for (const auto& p : plan.plugins) text += "plugin:" + p.id + ":" + p.package_id + ":" + p.feature_id + "\n";
    for (const auto& r : plan.resources) {
        text += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.id + "=";
        // A loaded resource is identified by format, size and digest, so moving the file does not
        // change the text. One without data is known only by its path, so a change of its contents
        // does not show.
        text += r.data ? r.format + ":" + std::to_string(r.data->size()) + ":" + r.sha256 : r.path;
        text += "\n";
    }
    return text;
}

}  // namespace QuenvarV4
