#include "tools/codegen/discover.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace QuenvarV4::codegen {
namespace {

constexpr int kMaxTableEntries = 1024;
constexpr int kBackScan = 24;
constexpr int kFarScan = 96;
constexpr uint32_t kZeroRun = 32;

class Discoverer {
public:
    explicit Discoverer(const GuestImage& img) : img_(img) {}

    Program run(std::vector<uint32_t> entries) {
        for (uint32_t e : entries) add_entry(img_.canon(e));
        // Walks may find new entries; later walks see the complete entry set of earlier ones, so a
        // second pass re-walks functions whose code ran into an entry found after them.
        for (int pass = 0; pass < 2; ++pass) {
            while (!queue_.empty()) {
                const uint32_t e = queue_.front();
                queue_.pop_front();
                walk(e);
            }
            if (pass == 0) {
                for (auto& [e, f] : prog_.functions) queue_.push_back(e);
                prog_.skipped.clear();
                prog_.untranslated_calls.clear();
            }
        }
        for (auto& [e, f] : prog_.functions) {
            f.lo = *f.insns.begin();
            f.hi = *f.insns.rbegin() + 4;
            prog_.instruction_count += f.insns.size();
        }
        prog_.skipped.insert(bad_entries_.begin(), bad_entries_.end());
        return std::move(prog_);
    }

private:
    const GuestImage& img_;
    Program prog_;
    std::set<uint32_t> entries_;
    std::set<uint32_t> bad_entries_;  // entry points that hold no translatable code
    std::deque<uint32_t> queue_;

    std::optional<Insn> fetch(uint32_t a) const {
        uint32_t w;
        if (!img_.read_word(a, w)) return std::nullopt;
        Insn in = decode(w);
        if (in.op == Op::Invalid) return std::nullopt;
        return in;
    }

    // Fill, not code: a run of zero words (NOPs) longer than any real code pads.
    bool zero_fill(uint32_t a) const {
        for (uint32_t i = 0; i < kZeroRun; ++i) {
            uint32_t w;
            if (!img_.read_word(a + 4 * i, w)) return i > 0;
            if (w != 0) return false;
        }
        return true;
    }

    bool translatable(uint32_t a) const {
        auto in = fetch(a);
        if (!in) return false;
        if (in->word == 0 && zero_fill(a)) return false;
        if (has_delay_slot(in->op)) {
            auto ds = fetch(a + 4);
            if (!ds || has_delay_slot(ds->op)) return false;
        }
        return true;
    }

    void add_entry(uint32_t e, bool call = false) {
        e = img_.canon(e);
        if (entries_.count(e)) return;
        if (!translatable(e)) {
            bad_entries_.insert(e);
            if (call && !img_.contains(e)) prog_.untranslated_calls.insert(e);
            return;
        }
        entries_.insert(e);
        queue_.push_back(e);
    }

    // The constant a register holds just before `a`, found by scanning straight-line code backwards.
    // With `far`, the scan also walks up through conditional branches (along their fall-through
    // path), which finds a table base that the compiler hoisted above a bounds check or a loop.
    std::optional<uint32_t> const_before(uint32_t a, int reg, int depth = 0, bool far = false) const {
        if (reg == 0) return 0u;
        if (depth > 3) return std::nullopt;
        const int limit = far ? kFarScan : kBackScan;
        for (int i = 1; i <= limit; ++i) {
            const uint32_t p = a - 4u * i;
            auto in = fetch(p);
            if (!in) return std::nullopt;
            if (has_delay_slot(in->op) && i > 1) {
                const bool falls = is_branch(in->op) && !is_call(in->op) && !(in->op == Op::BEQ && in->rs == in->rt);
                if (!far || !falls) return std::nullopt;
            }
            if (dest_register(*in) != reg) continue;
            switch (in->op) {
            case Op::LUI: return uint32_t(in->imm) << 16;
            case Op::ORI: {
                auto b = const_before(p, in->rs, depth + 1, far);
                if (!b) return std::nullopt;
                return *b | in->imm;
            }
            case Op::ADDIU: {
                auto b = const_before(p, in->rs, depth + 1, far);
                if (!b) return std::nullopt;
                return *b + uint32_t(in->simm());
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Bound of a jump-table index: an SLTIU guard in the code before the table load.
    std::optional<uint32_t> table_bound(uint32_t a) const {
        for (int i = 1; i <= kBackScan * 2; ++i) {
            auto in = fetch(a - 4u * i);
            if (!in) return std::nullopt;
            if (in->op == Op::SLTIU) return in->imm;
        }
        return std::nullopt;
    }

    // Targets of `jr rs` at `a`: a constant, or the words of a jump table `lw rs, off(base)` where
    // base = constant + index.
    // The constant a register holds throughout a function: every write to it in the function is one
    // LUI, optionally followed by one ADDIU/ORI of the register onto itself (a base hoisted out of
    // a loop).
    std::optional<uint32_t> const_in_function(const Function& f, int reg) const {
        if (reg == 0) return 0u;
        std::optional<uint32_t> hi, lo_add, lo_or;
        for (uint32_t p : f.insns) {
            auto in = fetch(p);
            if (!in || dest_register(*in) != reg) continue;
            if (in->op == Op::LUI && !hi) hi = uint32_t(in->imm) << 16;
            else if (in->op == Op::ADDIU && in->rs == reg && !lo_add && !lo_or) lo_add = uint32_t(in->simm());
            else if (in->op == Op::ORI && in->rs == reg && !lo_add && !lo_or) lo_or = in->imm;
            else return std::nullopt;
        }
        if (!hi) return std::nullopt;
        if (lo_add) return *hi + *lo_add;
        if (lo_or) return *hi | *lo_or;
        return hi;
    }

    std::vector<uint32_t> resolve_jr(uint32_t a, int rs, const Function* f = nullptr) const {
        for (int i = 1; i <= kBackScan; ++i) {
            const uint32_t p = a - 4u * i;
            auto in = fetch(p);
            if (!in || (has_delay_slot(in->op) && i > 1)) break;
            if (dest_register(*in) != rs) continue;
            if (in->op != Op::LW) break;
            // Find the ADDU that formed the base, one operand of which is a constant.
            std::optional<uint32_t> base;
            if (auto c = const_before(p, in->rs)) {
                base = *c;
            } else {
                for (int j = 1; j <= kBackScan && !base; ++j) {
                    const uint32_t q = p - 4u * j;
                    auto add = fetch(q);
                    if (!add || (has_delay_slot(add->op) && j > 1)) break;
                    if (dest_register(*add) != in->rs) continue;
                    if (add->op != Op::ADDU && add->op != Op::ADD) break;
                    if (auto c = const_before(q, add->rs)) base = *c;
                    else if (auto c2 = const_before(q, add->rt)) base = *c2;
                    else if (auto c5 = const_before(q, add->rs, 0, true)) base = *c5;
                    else if (auto c6 = const_before(q, add->rt, 0, true)) base = *c6;
                    else if (f) {
                        if (auto c3 = const_in_function(*f, add->rs)) base = *c3;
                        else if (auto c4 = const_in_function(*f, add->rt)) base = *c4;
                    }
                    break;
                }
            }
            if (!base) break;
            const uint32_t table = *base + uint32_t(in->simm());
            const auto bound = table_bound(p);
            std::vector<uint32_t> out;
            const int n = bound ? int(std::min<uint32_t>(*bound, kMaxTableEntries)) : kMaxTableEntries;
            for (int k = 0; k < n; ++k) {
                uint32_t w;
                if (!img_.read_word(table + 4u * k, w)) break;
                const uint32_t t = img_.canon(w);
                // Without a bound, the table ends at the first word that is not code near the jump.
                const bool near = (t & 0x1FFFFFFF) - std::min(t & 0x1FFFFFFF, a & 0x1FFFFFFF) < 0x10000 ||
                                  (a & 0x1FFFFFFF) - std::min(t & 0x1FFFFFFF, a & 0x1FFFFFFF) < 0x10000;
                if ((w & 3) || !translatable(t) || (!bound && !near)) {
                    if (bound) continue;
                    break;
                }
                out.push_back(t);
            }
            return out;
        }
        return {};
    }

    void walk(uint32_t entry) {
        Function f;
        f.entry = entry;
        std::deque<uint32_t> work{entry};
        f.blocks.insert(entry);
        auto block = [&](uint32_t t) {
            t = img_.canon(t);
            if (t != entry && entries_.count(t)) return;  // another function: leave through the dispatcher
            if (!translatable(t)) {
                prog_.skipped.insert(t);
                return;
            }
            f.blocks.insert(t);
            work.push_back(t);
        };
        std::set<uint32_t> pending_jr;  // register jumps resolved only once the function is known
        for (;;) {
        while (!work.empty()) {
            uint32_t a = work.front();
            work.pop_front();
            for (;;) {
                if (a != entry && entries_.count(a)) break;  // runs into the next function
                if (!translatable(a)) {
                    prog_.skipped.insert(a);
                    break;
                }
                if (!f.insns.insert(a).second) break;  // joins code already walked
                const Insn in = *fetch(a);
                if (!has_delay_slot(in.op)) {
                    a += 4;
                    continue;
                }
                f.insns.insert(a + 4);
                const uint32_t next = a + 8;
                switch (in.op) {
                case Op::J: block(jump_target(in, a)); break;
                case Op::JAL: add_entry(jump_target(in, a), true); block(next); break;
                case Op::JR:
                    if (in.rs == 31) break;
                    if (auto c = const_before(a, in.rs)) {
                        add_entry(*c);  // a computed jump into other code: its own function
                    } else {
                        pending_jr.insert(a);
                    }
                    break;
                case Op::JALR:
                    if (auto c = const_before(a, in.rs)) add_entry(*c, true);
                    block(next);
                    break;
                case Op::BLTZAL:
                case Op::BGEZAL:
                    add_entry(branch_target(in, a), true);
                    block(next);
                    break;
                default:  // conditional branches; "beq r, r" (b) always branches
                    block(branch_target(in, a));
                    if (!(in.op == Op::BEQ && in.rs == in.rt)) block(next);
                    break;
                }
                break;
            }
        }
        bool grew = false;
        for (auto it = pending_jr.begin(); it != pending_jr.end();) {
            const Insn in = *fetch(*it);
            std::vector<uint32_t> local;
            for (uint32_t t : resolve_jr(*it, in.rs, &f)) {
                block(t);
                if (f.blocks.count(t)) local.push_back(t);
            }
            if (!local.empty()) {
                f.jr_targets[*it] = local;
                grew = true;
                it = pending_jr.erase(it);
            } else {
                ++it;
            }
        }
        // A block that is the delay slot of a jump or branch is entered without that transfer: it
        // runs the slot and goes on behind it, so the word after the slot starts a block as well.
        std::vector<uint32_t> behind;
        for (uint32_t b : f.blocks) {
            if (!f.insns.count(b - 4) || f.blocks.count(b + 4)) continue;
            auto prev = fetch(b - 4);
            if (prev && has_delay_slot(prev->op)) behind.push_back(b + 4);
        }
        for (uint32_t b : behind) {
            const size_t before = f.blocks.size();
            block(b);
            if (f.blocks.size() != before) grew = true;
        }
        if (!grew) break;
        }
        prog_.functions[entry] = std::move(f);
    }
};

}  // namespace

// An entry stub: straight-line code (no control transfer) of at most four instructions that runs
// into the next entry.
static bool runs_into(const GuestImage& image, const Function& f, uint32_t next) {
    if (next <= f.entry || next - f.entry > 16 || f.hi != next || f.insns.size() != (next - f.entry) / 4) return false;
    for (uint32_t a = f.entry; a < next; a += 4) {
        uint32_t w = 0;
        if (!f.insns.count(a) || !image.read_word(a, w) || has_delay_slot(decode(w).op)) return false;
    }
    return true;
}

void find_shared_bodies(const GuestImage& image, Program& prog) {
    std::vector<uint32_t> entries;
    for (const auto& [e, f] : prog.functions) entries.push_back(e);
    for (size_t i = 0; i + 1 < entries.size();) {
        size_t j = i;
        while (j + 1 < entries.size() && runs_into(image, prog.functions.at(entries[j]), entries[j + 1])) ++j;
        if (j == i) {
            ++i;
            continue;
        }
        SharedBody body;
        body.code.entry = entries[i];
        for (size_t k = i; k <= j; ++k) {
            const Function& f = prog.functions.at(entries[k]);
            body.entries.push_back(entries[k]);
            body.code.insns.insert(f.insns.begin(), f.insns.end());
            body.code.blocks.insert(f.blocks.begin(), f.blocks.end());
            body.code.jr_targets.insert(f.jr_targets.begin(), f.jr_targets.end());
            prog.shared_of[entries[k]] = entries[i];
        }
        body.code.lo = *body.code.insns.begin();
        body.code.hi = *body.code.insns.rbegin() + 4;
        // Every entry's code range is the whole body: that is the guest code its wrapper runs.
        for (uint32_t e : body.entries) {
            prog.functions.at(e).lo = body.code.lo;
            prog.functions.at(e).hi = body.code.hi;
        }
        prog.shared[entries[i]] = std::move(body);
        i = j + 1;
    }
}

Program discover(const GuestImage& image, const std::vector<uint32_t>& extra_entries) {
    std::vector<uint32_t> entries = image.entries;
    entries.insert(entries.end(), extra_entries.begin(), extra_entries.end());
    return Discoverer(image).run(entries);
}

}  // namespace QuenvarV4::codegen
