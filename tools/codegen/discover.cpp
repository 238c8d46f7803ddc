#include "tools/codegen/discover.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/traps.h"

namespace QuenvarV4::codegen {
namespace {

constexpr int kMaxTableEntries = 1024;
constexpr int kBackScan = 24;
constexpr int kFarScan = 96;
constexpr int kSearchRounds = 16;         // candidate searches before discovery gives up growing
constexpr uint32_t kProbeLimit = 16384;   // instructions a candidate may run before it must end
constexpr uint32_t kPaddingLimit = 4096;  // zero words skipped behind a return (alignment padding)
constexpr int kPairScan = 8;              // instructions searched behind a LUI for its low half

bool kseg_address(uint32_t v) {
    const uint32_t seg = v & 0xE0000000u;
    return seg == 0x80000000u || seg == 0xA0000000u;
}

// Encodings a compiler or assembler emits: reserved fields zero, no result thrown into r0 (but the
// canonical no-op). Data words that happen to decode fail this far more often than real code does.
bool canonical_encoding(const Insn& in) {
    const uint32_t w = in.word;
    switch (in.op) {
    case Op::Invalid: return false;
    case Op::SLL: return w == 0 || (in.rs == 0 && in.rd != 0);
    case Op::SRL: case Op::SRA: return in.rs == 0 && in.rd != 0;
    case Op::SLLV: case Op::SRLV: case Op::SRAV: case Op::ADD: case Op::ADDU: case Op::SUB: case Op::SUBU:
    case Op::AND: case Op::OR: case Op::XOR: case Op::NOR: case Op::SLT: case Op::SLTU:
        return in.sa == 0 && in.rd != 0;
    case Op::JR: return in.rt == 0 && in.rd == 0 && in.sa == 0;
    case Op::JALR: return in.rt == 0 && in.sa == 0 && in.rd != 0;
    case Op::MFHI: case Op::MFLO: return in.rs == 0 && in.rt == 0 && in.sa == 0 && in.rd != 0;
    case Op::MTHI: case Op::MTLO: return in.rt == 0 && in.rd == 0 && in.sa == 0;
    case Op::MULT: case Op::MULTU: case Op::DIV: case Op::DIVU: return in.rd == 0 && in.sa == 0;
    case Op::ADDI: case Op::ADDIU: case Op::SLTI: case Op::SLTIU: case Op::ANDI: case Op::ORI: case Op::XORI:
        return in.rt != 0;
    case Op::LUI: return in.rs == 0 && in.rt != 0;
    case Op::LB: case Op::LH: case Op::LWL: case Op::LW: case Op::LBU: case Op::LHU: case Op::LWR:
        return in.rt != 0;
    case Op::BLEZ: case Op::BGTZ: return in.rt == 0;
    case Op::BLTZ: case Op::BGEZ: case Op::BLTZAL: case Op::BGEZAL:
        return in.rt == 0x00 || in.rt == 0x01 || in.rt == 0x10 || in.rt == 0x11;
    case Op::MFC0: case Op::MTC0: case Op::MFC2: case Op::CFC2: case Op::MTC2: case Op::CTC2:
        return (w & 0x7FF) == 0;
    default: return true;
    }
}

// A set of instruction addresses as one bit per word of RAM and of the ROM.
class WordSet {
public:
    bool count(uint32_t a) const {
        const size_t i = index(a);
        return i < bits_.size() && bits_[i];
    }
    void insert(uint32_t a) {
        const size_t i = index(a);
        if (i < bits_.size()) bits_[i] = true;
    }
    void erase(uint32_t a) {
        const size_t i = index(a);
        if (i < bits_.size()) bits_[i] = false;
    }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    bool covers(uint32_t a) const { return index(a) != SIZE_MAX; }

private:
    std::vector<bool> bits_ = std::vector<bool>((kRamWindow + kRomSize) / 4);
    static size_t index(uint32_t a) {
        const uint32_t p = a & 0x1FFFFFFF;
        if (p < kRamWindow) return p / 4;
        if (p >= kRomPhys && p - kRomPhys < kRomSize) return (kRamWindow + (p - kRomPhys)) / 4;
        return SIZE_MAX;
    }
};

// The same with addresses outside RAM and the ROM too (kept apart, in a tree).
class AddressSet {
public:
    bool count(uint32_t a) const { return words_.covers(a) ? words_.count(a) : others_.count(a) != 0; }
    // True when `a` was not there.
    bool insert(uint32_t a) {
        if (!words_.covers(a)) return others_.insert(a).second;
        if (words_.count(a)) return false;
        words_.insert(a);
        return true;
    }
    void erase(uint32_t a) {
        if (words_.covers(a)) words_.erase(a);
        else others_.erase(a);
    }

private:
    WordSet words_;
    std::set<uint32_t> others_;
};

class Discoverer {
public:
    explicit Discoverer(const GuestImage& img) : img_(img) {}

    Program run(const std::vector<uint32_t>& entries, const std::vector<uint32_t>& seeds) {
        for (uint32_t e : entries) add_entry(img_.canon(e), Origin::Entry);
        for (uint32_t e : seeds) add_entry(img_.canon(e), Origin::Seed);
        drain();
        // Code that control flow alone does not reach: addresses in data and in code, code behind a
        // function's return, prologues. Each round's new functions can hold more such addresses.
        for (int round = 0; round < kSearchRounds && search(); ++round) {
        }
        // Walks may find new entries; a second pass re-walks every function with the complete entry
        // set, so a function whose code ran into an entry found after it ends there.
        // (A function none of whose code became an entry since its walk would be walked to the same
        // result: it keeps it, and only what its walk noted is noted again.)
        for (auto& [e, f] : prog_.functions) queue_.push_back(e);
        prog_.skipped.clear();
        prog_.untranslated_calls.clear();
        prog_.unresolved.clear();
        while (!queue_.empty()) {
            const uint32_t e = queue_.front();
            queue_.pop_front();
            if (walk_unchanged(e)) note_again(e);
            else walk(e);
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
    AddressSet entries_;
    std::set<uint32_t> bad_entries_;  // entry points that hold no translatable code
    std::deque<uint32_t> queue_;
    WordSet covered_;                    // every instruction of every function walked so far
    std::set<uint32_t> searched_;        // functions whose code has been searched for addresses
    bool data_searched_ = false;
    AddressSet branch_targets_;  // targets of branches and direct jumps
    AddressSet table_targets_;   // targets of resolved jump tables (case labels, not functions)
    std::map<uint32_t, bool> plausible_;  // memo of candidate checks
    mutable std::map<const CodeRegion*, uint32_t> zero_tail_;  // region -> start of its trailing zero words

    // What a walk noted besides its function, so that a function kept as it is notes it again.
    struct WalkNotes {
        std::vector<uint32_t> skipped, untranslated_calls;
        std::vector<uint32_t> looked_at;  // the function's instructions and block starts
        std::vector<Unresolved> unresolved;
    };
    std::map<uint32_t, WalkNotes> notes_;  // by entry, of its latest walk
    WalkNotes* walking_ = nullptr;          // the notes of the walk under way
    void note_skipped(uint32_t a) {
        prog_.skipped.insert(a);
        if (walking_) walking_->skipped.push_back(a);
    }
    void note_unresolved(Unresolved u) {
        prog_.unresolved.insert(u);
        if (walking_) walking_->unresolved.push_back(u);
    }
    // Whether walking `e` again gives what its last walk gave: its walk looked up entries only at
    // the words it took in and the blocks it found, so no word of those may have become another entry.
    bool walk_unchanged(uint32_t e) const {
        const auto f = prog_.functions.find(e);
        if (f == prog_.functions.end() || !notes_.count(e)) return false;
        for (uint32_t a : notes_.at(e).looked_at)
            if (a != e && entries_.count(a)) return false;
        return true;
    }
    void note_again(uint32_t e) {
        const WalkNotes& n = notes_.at(e);
        prog_.skipped.insert(n.skipped.begin(), n.skipped.end());
        prog_.untranslated_calls.insert(n.untranslated_calls.begin(), n.untranslated_calls.end());
        prog_.unresolved.insert(n.unresolved.begin(), n.unresolved.end());
    }

    void drain() {
        while (!queue_.empty()) {
            const uint32_t e = queue_.front();
            queue_.pop_front();
            walk(e);
        }
    }

    std::optional<Insn> fetch(uint32_t a) const {
        uint32_t w;
        if (!img_.read_word(a, w)) return std::nullopt;
        Insn in = decode(w);
        if (in.op == Op::Invalid) return std::nullopt;
        return in;
    }

    // Zero words are no-ops where control reaches them (alignment padding between pieces of code);
    // only the zeros that fill a region to its end are no code.
    bool in_zero_tail(uint32_t a) const {
        const CodeRegion* r = img_.region_of(a);
        if (!r) return true;
        auto it = zero_tail_.find(r);
        if (it == zero_tail_.end()) {
            uint32_t tail = r->phys + r->size;
            while (tail > r->phys) {
                uint32_t w;
                if (!img_.read_word(canonical(tail - 4), w)) break;
                if (w != 0) break;
                tail -= 4;
            }
            it = zero_tail_.emplace(r, tail).first;
        }
        return (a & 0x1FFFFFFF) >= it->second;
    }

    bool translatable(uint32_t a) const { return code_at(a).has_value(); }
    // The instruction at `a` when it is translatable.
    std::optional<Insn> code_at(uint32_t a) const {
        auto in = fetch(a);
        if (!in) return std::nullopt;
        if (in->word == 0 && in_zero_tail(a)) return std::nullopt;
        if (has_delay_slot(in->op)) {
            auto ds = fetch(a + 4);
            if (!ds || has_delay_slot(ds->op)) return std::nullopt;
        }
        return in;
    }

    void add_entry(uint32_t e, Origin how) {
        e = img_.canon(e);
        if (entries_.count(e)) return;
        if (!translatable(e)) {
            bad_entries_.insert(e);
            if (how == Origin::Call && !img_.contains(e)) {
                prog_.untranslated_calls.insert(e);
                if (walking_) walking_->untranslated_calls.push_back(e);
            }
            return;
        }
        entries_.insert(e);
        prog_.origin.emplace(e, how);
        queue_.push_back(e);
    }

    // A direct jump or branch may leave the image only for the kernel's low RAM (BIOS calls).
    bool plausible_target(uint32_t t) const {
        return img_.contains(t) || (t & 0x1FFFFFFF) < 0x10000;
    }

    // A candidate is code when it decodes forward, in encodings real code uses, to an unconditional
    // end (a return, a jump, "b") or into code already found, without leaving the image.
    bool plausible_code(uint32_t a) {
        if ((a & 3) || !img_.contains(a)) return false;
        auto memo = plausible_.find(a);
        if (memo != plausible_.end()) return memo->second;
        bool ok = false;
        uint32_t w = 0;
        if (img_.read_word(a, w) && w != 0) {
            for (uint32_t p = a, n = 0; n < kProbeLimit; p += 4, ++n) {
                if (p != a && covered_.count(p)) {
                    ok = true;
                    break;
                }
                auto in = fetch(p);
                if (!in || !canonical_encoding(*in)) break;
                if (!has_delay_slot(in->op)) continue;
                auto ds = fetch(p + 4);
                if (!ds || has_delay_slot(ds->op) || !canonical_encoding(*ds)) break;
                if (is_branch(in->op) && !plausible_target(branch_target(*in, p))) break;
                if ((in->op == Op::J || in->op == Op::JAL) && !plausible_target(jump_target(*in, p))) break;
                if (in->op == Op::J || in->op == Op::JR || (in->op == Op::BEQ && in->rs == in->rt)) {
                    ok = true;
                    break;
                }
                p += 4;
                ++n;
            }
        }
        plausible_[a] = ok;
        return ok;
    }

    // Takes a candidate entry found by searching: it must not lie inside code already found (unless a
    // branch leads there), nor be a case label of a resolved jump table, and it must look like code.
    bool add_candidate(uint32_t a, Origin how) {
        a = img_.canon(a);
        if (entries_.count(a) || bad_entries_.count(a)) return false;
        if (covered_.count(a) && !branch_targets_.count(a)) return false;
        if (table_targets_.count(a)) return false;
        if (!plausible_code(a)) return false;
        add_entry(a, how);
        if (!entries_.count(a)) return false;
        drain();
        return true;
    }

    // Words of the image that are not code already found, with their addresses.
    template <class F>
    void for_each_data_word(F&& f) const {
        for (size_t ri = 0; ri < img_.regions.size(); ++ri) {
            const CodeRegion& r = img_.regions[ri];
            // A region no earlier one overlaps is read straight from the image's bytes; an address
            // an earlier region holds too is read as read_word() reads it.
            bool shadowed = false;
            for (size_t k = 0; k < ri; ++k) {
                const CodeRegion& e = img_.regions[k];
                shadowed |= uint64_t(e.phys) < uint64_t(r.phys) + r.size && uint64_t(r.phys) < uint64_t(e.phys) + e.size;
            }
            const size_t have = r.file_off < img_.bytes.size() ? img_.bytes.size() - r.file_off : 0;
            const uint8_t* bytes = img_.bytes.data() + (r.file_off < img_.bytes.size() ? r.file_off : 0);
            for (uint32_t off = 0; off + 4 <= r.size; off += 4) {
                const uint32_t a = canonical(r.phys + off);
                if (img_.canon(a) != a) continue;  // a ROM copy of RAM-resident code: seen there
                if (covered_.count(a)) continue;
                uint32_t w;
                if (shadowed) {
                    if (!img_.read_word(a, w)) continue;
                } else {
                    if (uint64_t(off) + 4 > have) continue;
                    w = image_word(bytes + off);
                }
                f(a, w);
            }
        }
    }

    bool code_pointer(uint32_t w) const { return kseg_address(w) && !(w & 3) && img_.contains(w); }

    // One search round; true when it found at least one new function.
    bool search() {
        std::map<uint32_t, Origin> found;
        auto note = [&](uint32_t a, Origin how) { found.emplace(img_.canon(a), how); };
        // Words in data that point into code; two or more in a row are a table of them.
        uint32_t prev_addr = 0, prev_word = 0;
        bool prev_ptr = false;
        // Data words are searched once: later rounds only shrink what is data.
        if (!data_searched_) for_each_data_word([&](uint32_t a, uint32_t w) {
            const bool ptr = code_pointer(w);
            if (ptr) note(w, prev_ptr && prev_addr + 4 == a ? Origin::Table : Origin::Pointer);
            if (ptr && prev_ptr && prev_addr + 4 == a) found[img_.canon(prev_word)] = Origin::Table;
            prev_addr = a;
            prev_word = w;
            prev_ptr = ptr;
            // Prologue: the stack frame being opened.
            if ((w >> 16) == 0x27BD && (w & 0x8000)) note(a, Origin::Prologue);
        });
        data_searched_ = true;
        for (const auto& [e, f] : prog_.functions) {
            if (!searched_.insert(e).second) continue;
            for (uint32_t p : f.insns) {
                auto in = fetch(p);
                if (!in) continue;
                // Addresses formed in code: LUI then ADDIU/ORI of its register.
                if (in->op == Op::LUI) {
                    const uint32_t hi = uint32_t(in->imm) << 16;
                    if (code_pointer(hi)) note(hi, Origin::Address);
                    for (int k = 1; k <= kPairScan && f.insns.count(p + 4u * k); ++k) {
                        auto lo = fetch(p + 4u * k);
                        if (!lo) break;
                        if ((lo->op == Op::ADDIU || lo->op == Op::ORI) && lo->rs == in->rt) {
                            const uint32_t v = lo->op == Op::ADDIU ? hi + uint32_t(lo->simm()) : hi | lo->imm;
                            if (code_pointer(v)) note(v, Origin::Address);
                        }
                        if (dest_register(*lo) == in->rt || has_delay_slot(lo->op)) break;
                    }
                }
                // Code behind a return, past any alignment padding.
                if (in->word == 0x03E00008u) {
                    uint32_t q = p + 8;
                    uint32_t w = 0;
                    for (uint32_t n = 0; n < kPaddingLimit && img_.read_word(q, w) && w == 0; ++n) q += 4;
                    if (w != 0 && !covered_.count(q)) note(q, Origin::AfterReturn);
                }
            }
        }
        bool grew = false;
        for (const auto& [a, how] : found) grew |= add_candidate(a, how);
        return grew;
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
    // (`insns` in any order: the outcome depends only on which writes there are.)
    std::optional<uint32_t> const_in_function(const std::vector<uint32_t>& insns, int reg) const {
        if (reg == 0) return 0u;
        std::optional<uint32_t> hi, lo_add, lo_or;
        for (uint32_t p : insns) {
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

    std::vector<uint32_t> resolve_jr(uint32_t a, int rs, const std::vector<uint32_t>* f = nullptr) const {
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

    // The instructions of the function being walked, in the order they were taken, and which
    // words they are (cleared behind each walk).
    std::vector<uint32_t> walk_insns_;
    AddressSet walk_words_;
    std::vector<uint32_t> walk_work_;  // the walk's blocks still to walk (walk())
    bool insert_word(uint32_t a) {
        if (!walk_words_.insert(a)) return false;
        walk_insns_.push_back(a);
        return true;
    }

    void walk(uint32_t entry) {
        WalkNotes& notes = notes_[entry];
        notes = {};
        walking_ = &notes;
        Function f;
        f.entry = entry;
        // Blocks still to walk, first in first out (a vector and the place of its next one).
        walk_work_.assign(1, entry);
        size_t next_work = 0;
        f.blocks.insert(entry);
        auto block = [&](uint32_t t) {
            t = img_.canon(t);
            if (t != entry && entries_.count(t)) return;  // another function: leave through the dispatcher
            if (!translatable(t)) {
                note_skipped(t);
                return;
            }
            f.blocks.insert(t);
            walk_work_.push_back(t);
        };
        auto branch = [&](uint32_t t) {
            branch_targets_.insert(img_.canon(t));
            block(t);
        };
        std::set<uint32_t> pending_jr;  // register jumps resolved only once the function is known
        for (;;) {
        while (next_work < walk_work_.size()) {
            uint32_t a = walk_work_[next_work++];
            for (;;) {
                if (a != entry && entries_.count(a)) break;  // runs into the next function
                const std::optional<Insn> code = code_at(a);
                if (!code) {
                    // Linear flow into a reserved instruction: the function ends in its trap (the
                    // word stays in the function's text, so that a change to it is seen).
                    uint32_t w = 0;
                    if (img_.read_word(a, w) && psx_is_reserved_opcode(w)) {
                        insert_word(a);
                        break;
                    }
                    note_skipped(a);
                    break;
                }
                if (!insert_word(a)) break;  // joins code already walked
                const Insn in = *code;
                if (!has_delay_slot(in.op)) {
                    a += 4;
                    continue;
                }
                insert_word(a + 4);
                const uint32_t next = a + 8;
                switch (in.op) {
                case Op::J: branch(jump_target(in, a)); break;
                case Op::JAL: add_entry(jump_target(in, a), Origin::Call); block(next); break;
                case Op::JR:
                    if (in.rs == 31) break;
                    if (auto c = const_before(a, in.rs)) {
                        add_entry(*c, Origin::Jump);  // a computed jump into other code: its own function
                    } else {
                        pending_jr.insert(a);
                    }
                    break;
                case Op::JALR:
                    if (auto c = const_before(a, in.rs)) add_entry(*c, Origin::Call);
                    else note_unresolved({a, true});
                    block(next);
                    break;
                case Op::BLTZAL:
                case Op::BGEZAL:
                    add_entry(branch_target(in, a), Origin::Call);
                    block(next);
                    break;
                default:  // conditional branches; "beq r, r" (b) always branches
                    branch(branch_target(in, a));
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
            for (uint32_t t : resolve_jr(*it, in.rs, &walk_insns_)) {
                block(t);
                table_targets_.insert(img_.canon(t));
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
            if (!walk_words_.count(b - 4) || f.blocks.count(b + 4)) continue;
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
        // A jump through a register the function only ever loads with one constant (a tail call
        // whose LUI sits in a branch's delay slot, out of reach of the backward scan): that
        // constant is another function.
        for (auto it = pending_jr.begin(); it != pending_jr.end();) {
            if (auto c = const_in_function(walk_insns_, fetch(*it)->rs)) {
                add_entry(*c, Origin::Jump);
                it = pending_jr.erase(it);
            } else {
                ++it;
            }
        }
        for (uint32_t at : pending_jr) note_unresolved({at, false});
        for (uint32_t a : walk_insns_) walk_words_.erase(a);
        std::sort(walk_insns_.begin(), walk_insns_.end());
        f.insns = AddrSet::from_sorted(std::vector<uint32_t>(walk_insns_.begin(), walk_insns_.end()));
        walk_insns_.clear();
        notes.looked_at.reserve(f.insns.size() + f.blocks.size());
        for (uint32_t a : f.insns) {
            covered_.insert(a);
            notes.looked_at.push_back(a);
        }
        notes.looked_at.insert(notes.looked_at.end(), f.blocks.begin(), f.blocks.end());
        prog_.functions[entry] = std::move(f);
        walking_ = nullptr;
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

const char* origin_name(Origin origin) {
    switch (origin) {
    case Origin::Entry: return "entry";
    case Origin::Seed: return "seed";
    case Origin::Call: return "call";
    case Origin::Jump: return "jump";
    case Origin::Pointer: return "pointer";
    case Origin::Table: return "table";
    case Origin::Address: return "address";
    case Origin::AfterReturn: return "after-return";
    case Origin::Prologue: return "prologue";
    }
    return "?";
}

Program discover(const GuestImage& image, const std::vector<uint32_t>& extra_entries) {
    return Discoverer(image).run(image.entries, extra_entries);
}

}  // namespace QuenvarV4::codegen
