#include "tools/codegen/emit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <type_traits>
#include <map>
#include <set>
#include <tuple>
#include <stdexcept>
#include <string_view>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/bios_modules.h"
#include "core/cpu_state.h"
#include "core/generated_rare.h"
#include "tools/codegen/hash.h"

namespace QuenvarV4::codegen {
namespace {

// Output text. A unit is tens of megabytes written in small pieces: one growing buffer per unit and
// hand-written number appends (no format strings parsed at run time, no temporaries per line).
struct H8 {  // eight upper-case hex digits
    uint32_t v;
};
struct HX {  // upper-case hex digits, no leading zeros
    uint64_t v;
};
// A register as the body reads it: r0 is the constant.
struct Reg {
    unsigned r;
};
// Where a block end goes on: a block's entry (L_), its warm entry (W_), out of the function, or a
// full end's label (E_).
struct Go {
    enum Kind : uint8_t { kBlock, kWarm, kLeave, kEnd } kind;
    uint32_t v;
    bool operator==(const Go&) const = default;
};
// A jump to one of the function's tails with the site's number.
struct Tail {
    size_t site;
    const char* label;
};
// The clears of the credit slots of the registers in a mask (slot 0 is never cleared).
struct Clears {
    uint32_t mask;
};
inline H8 h8(uint32_t v) { return {v}; }
template <class T>
inline HX hx(T v) {
    return {static_cast<uint64_t>(v)};
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends text and numbers to a growing buffer of chars (a std::string or Out's own).
#define QG_INLINE inline __attribute__((always_inline))
template <class Self>
struct Appender {
    template <class... A>
    QG_INLINE void put(const A&... a) {
        (self().add(a), ...);
    }
    QG_INLINE void add(char c) {
        *self().room(1) = c;
        self().grow(1);
    }
    QG_INLINE void add(std::string_view s) {
        std::memcpy(self().room(s.size()), s.data(), s.size());
        self().grow(s.size());
    }
    QG_INLINE void add(const char* s) { add(std::string_view(s)); }
    QG_INLINE void add(const std::string& s) { add(std::string_view(s)); }
    QG_INLINE void add(H8 h) {
        char* p = self().room(8);
        for (int i = 7; i >= 0; --i, h.v >>= 4) p[i] = kHexDigits[h.v & 15];
        self().grow(8);
    }
    void add(HX h) {
        char tmp[16];
        int n = 0;
        do {
            tmp[15 - n++] = kHexDigits[h.v & 15];
            h.v >>= 4;
        } while (h.v);
        add(std::string_view(tmp + 16 - n, size_t(n)));
    }
    void add(Reg g) {
        if (g.r) put("cpu->gpr[", g.r, "]");
        else add(std::string_view("0u"));
    }
    void add(Go g) {
        switch (g.kind) {
        case Go::kBlock: put("goto L_", H8{g.v}, ";"); break;
        case Go::kWarm: put("goto W_", H8{g.v}, ";"); break;
        case Go::kLeave: put("cpu->pc = 0x", H8{g.v}, "u; goto epilogue;"); break;
        case Go::kEnd: put("goto E_", g.v, ";"); break;
        }
    }
    // Anything that writes itself (a name put together from parts).
    template <class T>
        requires requires(const T& t, Self& s) { t.write_to(s); }
    QG_INLINE void add(const T& t) {
        t.write_to(self());
    }
    void add(Tail t) { put("QG_TAIL(", t.site, "u, ", t.label, ");"); }
    void add(Clears c) {
        for (unsigned r = 1; r < 32; ++r)
            if (c.mask & (1u << r)) put(" cpu->read_absorb[", r, "] = 0;");
    }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>)
    void add(T v) {
        char tmp[24];
        int n = 0;
        const bool neg = std::is_signed_v<T> && v < 0;
        uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        do {
            tmp[23 - n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg) tmp[23 - n++] = '-';
        add(std::string_view(tmp + 24 - n, size_t(n)));
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class Out : public Appender<Out> {
public:
    using Appender<Out>::add;
    Out() {
        buf_.resize(kFirst);
        p_ = buf_.data();
        end_ = p_ + buf_.size();
    }
    Out(const Out&) = delete;  // the write pointers point into this one's buffer
    Out& operator=(const Out&) = delete;
    Out& operator+=(std::string_view s) {
        add(s);
        return *this;
    }
    Out& operator+=(char c) {
        add(c);
        return *this;
    }
    size_t size() const { return size_t(p_ - buf_.data()); }
    // Room for `bytes` in all, so that a unit of known size grows no more.
    void reserve(size_t bytes) {
        if (bytes > buf_.size() - size()) more(bytes);
    }
    char* data() { return buf_.data(); }
    // The text; the buffer is handed over, not copied.
    std::string take() {
        buf_.resize(size());
        p_ = end_ = nullptr;
        return std::move(buf_);
    }
    QG_INLINE char* room(size_t n) {
        if (__builtin_expect(size_t(end_ - p_) < n, 0)) more(n);
        return p_;
    }
    QG_INLINE void grow(size_t n) { p_ += n; }

private:
    static constexpr size_t kFirst = 1 << 20;
    __attribute__((noinline)) void more(size_t n) {
        const size_t used = size();
        buf_.resize(std::max(buf_.size() * 2, used + n));
        p_ = buf_.data() + used;
        end_ = buf_.data() + buf_.size();
    }
    std::string buf_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// A short std::string made of pieces as Out::put() takes them: built on the stack, one allocation.
struct StrOut : Appender<StrOut> {
    char small[256];
    std::string big;
    size_t n = 0;
    QG_INLINE char* room(size_t k) {
        if (__builtin_expect(n + k > sizeof small, 0)) spill(k);
        return big.empty() ? small + n : big.data() + n;
    }
    QG_INLINE void grow(size_t k) { n += k; }
    __attribute__((noinline)) void spill(size_t k) {
        if (big.empty()) big.assign(small, n);
        big.resize(std::max(big.size() * 2, n + k));
    }
    std::string str() const { return big.empty() ? std::string(small, n) : big.substr(0, n); }
};
template <class... A>
std::string cat(const A&... a) {
    StrOut o;
    o.put(a...);
    return o.str();
}

struct Names {
    const GuestImage& img;
    const std::string& stem;
    bool bios;
    bool overlay = false;  // a native overlay library: nothing of the game's own units is reachable
    // A function's name, written where it is put.
    struct Fn {
        const Names& n;
        uint32_t entry;
        template <class O>
        void write_to(O& o) const {
            if (n.bios) o.put(n.stem, "_func_", H8{bios_key(n.img, entry)});
            else o.put("func_", H8{entry});
        }
    };
    Fn fn(uint32_t entry) const { return {*this, entry}; }
    std::string cont(uint32_t entry, uint32_t resume) const {
        return cat(stem, "_func_", h8(bios_key(img, entry)), "_cont_", h8(resume));
    }
};

const char* kPreamble = R"(// Generated by quenvar-codegen; do not edit.
#include "tools/codegen/guest_abi.h"
#include "core/generated_zero_run.h"
#pragma GCC diagnostic ignored "-Wunused-label"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-variable"
)";

class FunctionEmitter {
public:
    FunctionEmitter(const Names& names, const Program& prog, const Function& f, Out& o,
                    const SharedBody* shared = nullptr)
        : n_(names), prog_(prog), f_(f), o_(o), shared_(shared) {}

    // The body's locals; sn_ is the number of the site a shared tail serves (end_tail(), finish_tail()).
    static constexpr const char* kLocals =
        "    uint32_t br = 0, t_ = 0, n_ = 0, d_ = 0, cr_ = 0, w_ = 0, e_acc_ = 0, e_k_ = 0, e_room_ = 0, e_kroom_ = 0, m_ = 0, sn_ = 0, ua_ = 0;\n"
        "    PsxFinishResult fr_ = {};\n";

    void emit() {
        index_run_ends();
        const bool game = !n_.bios && !shared_;
        const uint32_t entry_mark = n_.bios ? (f_.entry & 0x1FFFFFFF) : f_.entry;
        if (shared_) {
            // One body behind several entry wrappers: it leaves the defer depth to its callers.
            o_.put("extern \"C\" int psx_alias_body_", h8(f_.entry), "(CPUState* cpu, uint32_t entry) {\n");
            o_ += kLocals;
            o_ += "    uint32_t ok_ = psx_generated_modes(cpu);\n";
        } else {
            // The defer depth raised, the mode word read and, for the BIOS, the entry noted: one call.
            o_.put("extern \"C\" int ", n_.fn(f_.entry), "(CPUState* cpu) {\n");
            o_ += kLocals;
            if (n_.bios) o_.put("    uint32_t ok_ = psx_gen_enter_noted(cpu, 0x", h8(entry_mark), "u);\n");
            else o_ += "    uint32_t ok_ = psx_gen_enter(cpu);\n";
        }
        if (f_.blocks.size() > 1) {
            o_ += "    if (cpu->pc != 0) {\n        const uint32_t r_ = cpu->pc;\n        cpu->pc = 0;\n";
            std::map<uint32_t, uint32_t> resume;
            for (uint32_t b : f_.blocks)
                if (b != f_.entry) resume[n_.bios ? bios_resume_value(n_.img, b) : b] = b;
            goto_table("r_", resume, "        ");
            o_ += "    }\n";
        }
        if (game) o_.put("    g_psx_last_fn_entry = 0x", h8(entry_mark), "u;\n");
        if (shared_) {
            std::map<uint32_t, uint32_t> entries;
            for (uint32_t e : shared_->entries)
                if (e != f_.entry) entries[e] = e;
            goto_table("entry", entries, "    ");
        }
        // The body is laid out by address; code a jump reaches below the entry comes first.
        if (!f_.insns.empty() && *f_.insns.begin() != f_.entry)
            o_.put("    goto L_", h8(f_.entry), ";\n");

        find_loops();
        for (uint32_t b : f_.blocks) {
            uint32_t w = 0;
            if (f_.insns.count(b) && n_.img.read_word(b, w) && warm_first(decode(w).op) && in_loop(b, warm_loop_words()))
                warm_.insert(b);
        }

        std::vector<uint32_t> addrs(f_.insns.begin(), f_.insns.end());
        // Words written with the one before them (a delay slot, a run of zeros) lie right behind the
        // word being written, so they are the addresses below this one.
        uint32_t consumed_end = 0;
        bool falls = false;
        uint32_t expect = 0;
        for (uint32_t a : addrs) {
            if (a < consumed_end) continue;
            if (falls && expect != a) {
                fall_out(expect);
                falls = false;
            }
            if (f_.blocks.count(a)) {
                if (falls) {
                    if ((a & 15) == 0) line_fetch(a);
                    wb();
                    o_.put("    goto I_", h8(a), ";\n");
                }
                block_start(a);
                o_.put("I_", h8(a), ":\n");
                no_pending_load_ = false;
            } else if ((a & 15) == 0) {
                line_fetch(a);
            }
            uint32_t w = 0;
            n_.img.read_word(a, w);
            const Insn in = decode(w);
            if (has_delay_slot(in.op)) {
                consumed_end = a + 8;
                control(in, a);
                falls = false;
            } else {
                o_.put("    /* ", h8(a), ": ", h8(w), " ", op_name(in.op), " */\n");
                plain(in, a);
                falls = true;
                expect = a + 4;
                if (w == 0) expect += zero_run(a + 4, consumed_end);
            }
        }
        if (falls) fall_out(expect);
        drop_spare_commits();
        end_tail();
        unaligned_tail();
        store_tail();
        finish_tail();
        if (shared_) {
            o_ += "epilogue:\n    QG_SYNC();\n    return g_psx_cyc_bb_defer;\n}\n\n";
            for (uint32_t e : shared_->entries)
                o_.put("extern \"C\" int ", n_.fn(e), "(CPUState* cpu) {\n    g_psx_last_fn_entry = 0x", h8(e), "u;\n    return psx_alias_body_", h8(f_.entry), "(cpu, 0x", h8(e), "u);\n}\n\n");
            return;
        }
        o_ += "epilogue:\n    QG_SYNC();\n    return psx_cyc_bb_defer_cleanup();\n}\n\n";
    }

private:
    // A run of zero words behind a zero word, inside its block: one call (core/generated_zero_run.h)
    // instead of code per word. The first word was written as usual, so whatever came before it (a
    // block start, a load that ran its step) is settled. Returns the bytes the run covers.
    static constexpr uint32_t kZeroRunMin = 8;
    uint32_t zero_run(uint32_t from, uint32_t& consumed_end) {
        uint32_t count = 0, w = 0;
        for (uint32_t b = from; f_.insns.count(b) && !f_.blocks.count(b) && n_.img.read_word(b, w) &&
                                w == 0;
             b += 4)
            ++count;
        if (count < kZeroRunMin) return 0;
        wb();
        o_.put("    /* ", h8(from), "..", h8(from + 4 * (count - 1)), ": ", count, " zero words */\n    QG_ENDS_FLUSH(); { const uint64_t z_ = psx_gen_zero_run(cpu, 0x", h8(from), "u, ", count, "u, n_, d_, ok_); n_ = (uint32_t)z_; d_ = (uint32_t)(z_ >> 32); } ok_ = psx_generated_modes(cpu);\n");
        consumed_end = from + 4 * count;
        // What the body knows of the record afterwards is what it knows at a block start.
        cache_ = false;
        cleared_ = 0;
        no_pending_load_ = false;
        spare_committed_ = false;
        step_done_ = false;
        behind_timed_load_ = -1;
        return 4 * count;
    }

    const Names& n_;
    const Program& prog_;
    const Function& f_;
    Out& o_;
    const SharedBody* shared_;
    bool sync_after_step_ = false;
    // The address ranges that a backward branch or jump inside the function closes, its delay slot
    // included: code in them may run many times a call, the rest runs once a call at most.
    std::vector<std::pair<uint32_t, uint32_t>> loops_;
    void find_loops() {
        for (uint32_t b : f_.insns) {
            uint32_t w = 0;
            if (!n_.img.read_word(b, w)) continue;
            const Insn in = decode(w);
            std::vector<uint32_t> targets;
            if (is_branch(in.op)) targets.push_back(branch_target(in, b));
            else if (in.op == Op::J) targets.push_back(jump_target(in, b));
            else if (in.op == Op::JR && f_.jr_targets.count(b)) targets = f_.jr_targets.at(b);
            for (uint32_t t : targets)
                if (t <= b && f_.insns.count(t)) loops_.emplace_back(t, b + 4);
        }
    }
    // Whether `a` lies in one of the function's loops of at most `words` words (from the branch's
    // target to its delay slot).
    bool in_loop(uint32_t a, uint32_t words = UINT32_MAX) const {
        for (const auto& [from, to] : loops_)
            if (from <= a && a <= to && (to - from) / 4 < words) return true;
        return false;
    }
    // The loops whose blocks get warm entries. A warm entry writes a block's first step a second time
    // to save one call per iteration. Game code keeps them in every loop, for speed. The BIOS, which
    // is built for size (its loops are the kernel's and the shell's), keeps them only in tight loops,
    // where that call is a large share of an iteration: a wait on a register, a copy, a clear.
    uint32_t warm_loop_words() const { return n_.bios ? 9u : UINT32_MAX; }

    // Warm entries: a block inside the function's loops whose first instruction begins with a plain
    // step, or is a load with an inline fast path, gets a second entry,
    // W_, for block ends that were counted with the credit cache in locals and no load pending (the
    // record is written back and w_/cr_ hold its spend slot). There the first step spends from the
    // locals instead of the record; both entries meet behind it. Elsewhere a block runs once a call
    // at most, and its one entry is the cold one.
    std::set<uint32_t> warm_;
    uint32_t warm_at_ = 0;  // the block whose first step is still to come, when it has a warm entry
    bool warm_mark_ = false;
    static bool warm_first(Op op) {
        switch (op) {
        case Op::SLL: case Op::SRL: case Op::SRA: case Op::SLLV: case Op::SRLV: case Op::SRAV:
        case Op::ADDU: case Op::SUBU: case Op::AND: case Op::OR: case Op::XOR: case Op::NOR:
        case Op::SLT: case Op::SLTU: case Op::ADD: case Op::SUB: case Op::ADDI: case Op::ADDIU:
        case Op::SLTI: case Op::SLTIU: case Op::ANDI: case Op::ORI: case Op::XORI: case Op::LUI:
        case Op::MTHI: case Op::MTLO: case Op::SB: case Op::SH: case Op::SW: case Op::MFC0: case Op::MTC0:
        case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW:
            return true;
        default:
            return has_delay_slot(op);
        }
    }
    // Where a block end goes on to `t`: the warm entry when the end was counted with the cache valid.
    Go jump_to(uint32_t t, bool warm) const {
        if (!local(t)) return leave_text(t);
        if (warm && warm_.count(t)) note_warm_jump(t);
        return {warm && warm_.count(t) ? Go::kWarm : Go::kBlock, t};
    }
    // The spare-slot commit of a warm entry's step does nothing when every block end that goes
    // there had the spare slot committed already (and no load since): those commits are blanked
    // once the whole body is written (drop_spare_commits()).
    mutable std::map<uint32_t, bool> warm_spare_;  // warm entry -> all its jumps so far had it committed
    std::vector<std::pair<uint32_t, size_t>> warm_commits_;  // warm entry, offset of its commit's text
    static constexpr std::string_view kCommitNone = " QG_COMMIT_NONE(cpu);";
    void note_warm_jump(uint32_t t) const {
        auto [it, fresh] = warm_spare_.try_emplace(t, true);
        it->second = it->second && spare_committed_;
    }
    void drop_spare_commits() {
        for (const auto& [t, at] : warm_commits_) {
            auto it = warm_spare_.find(t);
            if (it != warm_spare_.end() && !it->second) continue;
            std::fill_n(o_.data() + at, kCommitNone.size(), ' ');
        }
        warm_commits_.clear();
    }
    bool no_pending_load_ = false;  // statically known: load_which is 32 here
    bool cold_entry_load_ = false;  // emitting the cold entry's copy of a block's first load
    // The register of the timed load (LB to LW) just before, in the same block with no step between,
    // or -1. Behind any such load with the model on (PSX_MODE_LOAD), fast or slow, its register is the
    // pending load and slot 0 the spend slot: a load there knows its commit at translation time.
    int behind_timed_load_ = -1;
    // A load on the record runs the step of the instruction behind it too, on both of its paths,
    // where nothing can come between them (fused_step_mask()); the step itself then only takes the
    // state it leaves (step_done_).
    bool step_done_ = false;
    bool in_delay_slot_ = false;
    // The credit cache: between call-outs a run of steps spends from locals, cr_ being the credit of
    // the spend slot and w_ its index, while no load is pending and the spare slot already holds its
    // credits. `cleared_` are the registers named since; their slots and the spend slot reach the
    // record (write-back) before anything that reads or changes the record, and at every label.
    bool cache_ = false;
    bool spare_committed_ = false;  // read_fudge is 32 and the spare slot holds load_absorb
    uint32_t cleared_ = 0;
    static constexpr const char* kReload = " w_ = cpu->read_absorb_which; cr_ = cpu->read_absorb[w_];";

    // The write-back on a rare path: one call instead of a store per slot.
    std::string wb_text() const {
        no_run();
        if (!cache_) return {};
        if (!cleared_) return " cpu->read_absorb[w_] = (uint8_t)cr_;";
        return cat(" psx_cyc_write_credits(cpu, 0x", hx(cleared_), "u, w_, cr_);");
    }
    // The same on a common path: a store per slot. Not one read-modify-write per word of four slots:
    // its read would wait for the byte stores into that word just before it (the block's retirement
    // and the last write-back), which costs a quarter of the speed on a core that runs at full speed.
    std::string wb_inline_text() const {
        no_run();
        return cat(slot_clears(cleared_), " cpu->read_absorb[w_] = (uint8_t)cr_;");
    }
    // The clears of the slots of the registers in `mask` (slot 0 is never cleared).
    static Clears slot_clears(uint32_t mask) { return {mask}; }
    // A step on the credit cache: spend the spend slot's credit or charge the cycle; naming the spend
    // slot's register empties it (only matters while it still holds credits). The kill is a product,
    // not a branch, so the credit's side is one short block (QG_CREDIT_LEFT).
    static std::string spend_text(uint32_t mask) {
        if (mask & ~1u)
            return cat("    if (QG_CREDIT_LEFT()) cr_ = (cr_ - 1u) * !((0x", hx(mask & ~1u), "u >> w_) & 1u); else n_ += 1;");
        return "    if (QG_CREDIT_LEFT()) cr_ -= 1; else n_ += 1;";
    }
    // A run: the steps of the plain work between two points that look at the credit cache (an ALU
    // instruction, a branch's own step) only change cr_ and n_, so they are written as one when the
    // run ends (QG_CREDIT_RUN): where no credit is left, which is most of the time, the run is one test
    // and one charge. `run_` holds the steps' masks.
    std::vector<uint32_t> run_;
    bool run_op_ = false;  // the instruction being written may join a run
    static constexpr size_t kRunMax = 8;
    void materialize() {
        if (run_.empty()) return;
        if (run_.size() == 1) {
            o_.put(spend_text(run_[0]), "\n");
        } else {
            o_ += "    { static const uint32_t q_run_[] = {";
            for (size_t i = 0; i < run_.size(); ++i) o_.put(i ? ", " : "", "0x", hx(run_[i] & ~1u), "u");
            o_.put("}; QG_CREDIT_RUN(", run_.size(), "u, q_run_); }\n");
        }
        run_.clear();
    }
    void no_run() const {
        if (!run_.empty()) throw std::logic_error("a credit run reaches text that reads the credit cache");
    }
    // The instructions whose work reads and changes nothing but registers (no call, no trap): ALU
    // work and the transfers' own steps.
    static bool body_only_op(Op op) {
        switch (op) {
        case Op::SLL: case Op::SRL: case Op::SRA: case Op::SLLV: case Op::SRLV: case Op::SRAV:
        case Op::ADDU: case Op::SUBU: case Op::AND: case Op::OR: case Op::XOR: case Op::NOR:
        case Op::SLT: case Op::SLTU: case Op::ADDIU: case Op::SLTI: case Op::SLTIU: case Op::ANDI:
        case Op::ORI: case Op::XORI: case Op::LUI: case Op::MTHI: case Op::MTLO:
        case Op::J: case Op::JAL: case Op::JR: case Op::JALR: case Op::BEQ: case Op::BNE: case Op::BLEZ:
        case Op::BGTZ: case Op::BLTZ: case Op::BGEZ: case Op::BLTZAL: case Op::BGEZAL:
            return true;
        default:
            return false;
        }
    }

    // Every write-back ends the run first.
    void wb() {
        materialize();
        if (!cache_) return;
        no_run();
        o_.put("   ", slot_clears(cleared_), " cpu->read_absorb[w_] = (uint8_t)cr_;\n");
        cache_ = false;
        cleared_ = 0;
    }
    // A rare path as one call (core/generated_rare.h): its arguments for the body's charge and
    // credits, and what the body does after it.
    std::string rare_settle() const {
        no_run();
        return cache_ ? std::string("n_ + d_, w_ | cr_ << 8") : std::string("n_ + d_, PSX_RARE_NO_CREDITS");
    }
    // A rare store's constant part (core/generated_rare.h): the slots its write-back clears, its
    // registers and its offset.
    uint64_t store_site(const Insn& in) const {
        return uint64_t(cache_ ? cleared_ : 0u) << 32 | in.rs | in.rt << PSX_RARE_STORE_VALUE_SHIFT |
               uint32_t(in.imm & 0xFFFFu) << PSX_RARE_STORE_OFFSET_SHIFT;
    }
    // What a rare load does after its call: the load changed the credits, so the cache reads them back.
    std::string rare_resume() const { return std::string(" n_ = 0; d_ = 0;") + (cache_ ? kReload : ""); }
    // The word of how of a load's rare call on the record (core/generated_rare.h).
    static std::string record_how(const Insn& in) {
        return cat("PSX_RARE_NO_CREDITS | ", in.rt, "u << 16 | PSX_RARE_LOAD_SLOW | ", in.rs, "u << PSX_RARE_LOAD_BASE_SHIFT");
    }
    // The fetch of a line start inside a block: a hit costs nothing and changes nothing. A miss
    // finishes the block (finish_tail()).
    void line_fetch(uint32_t a) {
        materialize();
        o_.put("    QG_HOLD(); if (!QG_ICACHE_HIT(0x", h8(a), "u)) { ", finish_at(PSX_FINISH_LINE, a), " }\n");
    }

    // A tail's table of two constants per site, behind the body (which never runs into it).
    void site_table(const char* name, const std::vector<std::pair<uint32_t, uint32_t>>& rows) {
        std::vector<std::string> text;
        for (const auto& [first, second] : rows) text.push_back(cat("{0x", h8(first), "u, 0x", hx(second), "u}"));
        site_table("uint32_t", name, text, 6);
    }
    // The same for rows of any type, each as written, `per_line` of them to a line.
    void site_table(const char* type, const char* name, const std::vector<std::string>& rows, size_t per_line) {
        o_.put("    goto epilogue;\n    static const ", type, " ", name, "[", rows.size(), "][2] = {");
        for (size_t i = 0; i < rows.size(); ++i) o_.put(i % per_line ? " " : "\n       ", rows[i], ",");
        o_ += "};\n";
    }

    // The rare paths of the stores that take the plain store's call: one call for the function.
    // Each site's constant part (its registers, offset and cleared slots, width, and whether the body
    // held credits there) is in a table; a dense switch on sn_ goes back behind the site. The credit
    // cache outlives the call, as inline. (Stores in loops keep their rare call in line: a tail
    // there costs their loops more than it saves.) A BIOS site's misaligned store traps there and
    // does not come back.
    std::vector<std::pair<uint64_t, uint32_t>> stores_;  // the site's word, its pc
    void store_tail() {
        if (stores_.empty()) return;
        std::vector<std::string> rows;
        for (const auto& [word, pc] : stores_) rows.push_back(cat("{0x", hx(word), "ull, 0x", h8(pc), "u}"));
        site_table("uint64_t", "q_store_", rows, 4);
        o_ += "T_STORE:\n"
              "    ok_ = psx_rare_store_named(cpu, q_store_[sn_], n_ + d_, w_ | cr_ << 8, e_acc_, e_k_); QG_ENDS_HANDED(); n_ = 0; d_ = 0;\n"
              "    switch (sn_) {\n";
        for (size_t i = 0; i < stores_.size(); ++i) o_.put("    case ", i, ": goto S_", i, ";\n");
        o_ += "    default: goto epilogue;\n    }\n";
    }

    // Rare sites finished outside the body (psx_gen_finish, core/generated_rare.h): each one's row,
    // and the address its straight run ends at (its block's transfer, or where the text ends), which
    // names the end the body goes on from once the row's end number is known (finish_tail()).
    struct FinishSite {
        uint32_t pc, how, cleared, end;
        bool fall;  // the run ends where the text ends, not at a transfer
    };
    std::vector<FinishSite> finishes_;
    // The finish tails in use, in the order they are written.
    static constexpr const char* kFinishTails[3] = {"T_FINISH", "T_FINISH_CACHE", "T_FINISH_SLOT"};
    bool finish_tail_used_[3] = {false, false, false};
    bool after_transfer_ = false;  // writing the delay slot behind its transfer
    bool slot_block_ = false;      // writing a delay slot entered as a block of its own
    // The text of a jump to the function's finish tail from a site of `kind` at `a`, with the body's
    // credit cache as it stands.
    Tail finish_at(uint32_t kind, uint32_t a) {
        no_run();
        uint32_t how = kind | (cache_ ? 0u : PSX_FINISH_NO_CREDITS) | (n_.bios ? PSX_FINISH_BIOS : 0u);
        FinishSite f{a, how, cache_ ? cleared_ : 0u, a - 4, false};
        if (after_transfer_) f.how |= PSX_FINISH_IN_SLOT;
        // A slot entered as a block goes on behind it only into a block (delay_slot()).
        else if (slot_block_ && !local(a + 4)) f.end = a + 4, f.fall = true;
        else std::tie(f.end, f.fall) = run_end(slot_block_ ? a + 4 : a);
        finishes_.push_back(f);
        // Three tails, so that a site keeps alive only what its tail reads: the credit cache where it
        // holds one, br and t_ only in a delay slot whose transfer linked into a register it reads
        // (elsewhere the finisher works them out again from the registers, which the slot has not
        // changed yet).
        const int tail = after_transfer_ && links_into_source(transfer_in_) ? 2 : cache_ ? 1 : 0;
        finish_tail_used_[tail] = true;
        return {finishes_.size() - 1, kFinishTails[tail]};
    }
    // Where the straight run from `a` ends: at the first transfer, or (true) at the first address
    // past the text.
    // (Worked out once per function, from its last word up, when its range is not too wide; a
    // site asks at every block start, line start and load.)
    static constexpr uint32_t kRunEndTableWords = 1u << 16;
    uint32_t run_end_lo_ = 0;
    std::vector<std::pair<uint32_t, bool>> run_end_table_;
    void index_run_ends() {
        if (f_.insns.empty()) return;
        const uint32_t lo = *f_.insns.begin(), hi = *f_.insns.rbegin() + 4;
        if ((hi - lo) / 4 >= kRunEndTableWords) return;
        const size_t n = (hi - lo) / 4 + 1;  // the word at hi ends every run that reaches it
        std::vector<uint8_t> in_fn(n, 0);
        for (uint32_t a : f_.insns) in_fn[(a - lo) / 4] = 1;
        run_end_table_.assign(n, {hi, true});
        for (size_t i = n - 1; i-- > 0;) {
            const uint32_t p = lo + 4 * uint32_t(i);
            uint32_t w = 0;
            if (!in_fn[i]) run_end_table_[i] = {p, true};
            else if (n_.img.read_word(p, w), has_delay_slot(decode(w).op)) run_end_table_[i] = {p, false};
            else run_end_table_[i] = run_end_table_[i + 1];
        }
        run_end_lo_ = lo;
    }
    std::pair<uint32_t, bool> run_end(uint32_t a) const {
        if (!run_end_table_.empty() && a >= run_end_lo_ && (a - run_end_lo_) / 4 < run_end_table_.size() && !(a & 3))
            return run_end_table_[(a - run_end_lo_) / 4];
        for (uint32_t p = a;; p += 4) {
            if (!f_.insns.count(p)) return {p, true};
            uint32_t w = 0;
            n_.img.read_word(p, w);
            if (has_delay_slot(decode(w).op)) return {p, false};
        }
    }
    // The ends a finished site's block reaches, by their address (a transfer's, or a fall-out's).
    std::map<uint32_t, size_t> end_at_, fall_at_;
    // The function's words in address order, delay slots included, and each one's index.
    // (A sorted vector: a word's index is its position.)
    std::vector<uint32_t> word_index() const {
        std::vector<uint32_t> all;
        all.reserve(f_.insns.size() + f_.insns.size() / 4);
        for (uint32_t a : f_.insns) {
            all.push_back(a);
            uint32_t w = 0;
            if (n_.img.read_word(a, w) && has_delay_slot(decode(w).op)) all.push_back(a + 4);
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }
    static size_t index_of(const std::vector<uint32_t>& index, uint32_t a) {
        const auto it = std::lower_bound(index.begin(), index.end(), a);
        if (it == index.end() || *it != a) throw std::out_of_range("a finished site outside its function's words");
        return size_t(it - index.begin());
    }
    void finish_tail() {
        if (finishes_.empty()) return;
        const std::vector<uint32_t> index = word_index();
        std::vector<uint32_t> words;
        words.reserve(index.size());
        for (uint32_t a : index) {
            uint32_t w = 0;
            n_.img.read_word(a, w);
            words.push_back(w);
        }
        // The rows, then the words, in one table: a row finds its word by its distance from it.
        const size_t rows = finishes_.size();
        o_ += "    goto epilogue;\n";
        o_.put("    static const uint32_t q_fin_[", rows * PSX_FINISH_ROW_WORDS + words.size(), "] = {");
        for (size_t i = 0; i < rows; ++i) {
            const FinishSite& f = finishes_[i];
            // The end it reaches: a transfer's, or where the text ends (fall_out()), and how many words
            // run up to it (a transfer's delay slot included).
            const std::map<uint32_t, size_t>& ends = f.fall ? fall_at_ : end_at_;
            const auto e = ends.find(f.end);
            if (e == ends.end()) throw std::logic_error("a finished site reaches no end of its function");
            const size_t at = (rows - i) * PSX_FINISH_ROW_WORDS + index_of(index, f.pc);
            const uint32_t count = (f.how & PSX_FINISH_IN_SLOT) ? 1u : (f.end - f.pc) / 4 + (f.fall ? 0u : 2u);
            o_.put("\n       0x", h8(f.pc), "u, 0x", hx(f.how | uint32_t(e->second) << PSX_FINISH_END_SHIFT), "u, 0x", hx(f.cleared), "u, ", at, "u, ", count, "u,");
        }
        for (size_t i = 0; i < words.size(); ++i) {
            o_.put(i % 8 ? " " : "\n       ");
            if (words[i]) o_.put("0x", h8(words[i]), "u,");
            else o_ += "0u,";  // padding stays small
        }
        o_ += "};\n";
        static constexpr const char* kCalls[3] = {
            "psx_gen_finish(cpu, q_fin_ + 5u * sn_, n_ + d_, ok_, e_acc_ | (uint64_t)e_k_ << 32, PSX_RARE_NO_CREDITS)",
            "psx_gen_finish(cpu, q_fin_ + 5u * sn_, n_ + d_, ok_, e_acc_ | (uint64_t)e_k_ << 32, w_ | cr_ << 8)",
            "psx_gen_finish_slot(cpu, q_fin_ + 5u * sn_, n_ + d_, ok_, e_acc_ | (uint64_t)e_k_ << 32, w_ | cr_ << 8 | br << 16, t_)"};
        for (int tail = 0; tail < 3; ++tail)
            if (finish_tail_used_[tail]) o_.put(kFinishTails[tail], ":\n    fr_ = ", kCalls[tail], ";\n    goto T_FINISHED;\n");
        o_ += "T_FINISHED:\n"
              "    QG_ENDS_HANDED(); n_ = 0; d_ = 0;\n"
              "    if (fr_.q & PSX_FINISH_LEFT) goto epilogue;\n"
              "    ok_ = (uint32_t)fr_.q & 0xFFu; e_kroom_ = (uint32_t)(fr_.q >> PSX_GEN_KROOM_SHIFT) & 0xFFFFu;"
              " e_room_ = (uint32_t)(fr_.q >> PSX_GEN_ROOM_SHIFT);\n"
              "    br = (uint32_t)(fr_.bt >> 32); t_ = (uint32_t)fr_.bt; sn_ = q_fin_[5u * sn_ + 1u] >> PSX_FINISH_END_SHIFT; goto T_ROUTE;\n";
    }

    static Reg R(unsigned r) { return {r}; }

    void block_start(uint32_t a) {
        wb();
        behind_timed_load_ = -1;
        o_.put("L_", h8(a), ":\n    QG_HOLD();\n");
        no_pending_load_ = false;
        warm_at_ = warm_.count(a) ? a : 0;
        warm_mark_ = warm_at_ != 0;
        // The common start (the model runs, no slice armed, the first word hits) is one test; the
        // rest is one call, which hands over the counted block ends too. Only game code's blocks are
        // offered to the precise slice, so only they pass their length.
        o_.put("    if (!QG_START_PLAIN(", n_.bios ? "PSX_MODE_ICACHE" : "PSX_MODE_GAME_START", ", 0x", h8(a), "u)) ", finish_at(PSX_FINISH_START, a), "\n");
    }

    // The instruction whose step is being written, and its address.
    Op step_op_ = Op::SLL;
    uint32_t step_pc_ = 0;
    // Whether nothing can look at the record between this step and the next: this instruction does
    // its work in the body alone (no call, no trap) and the next word's step follows it in the same
    // block, with no line start between.
    bool next_step_unobserved() const {
        if (!body_only_op(step_op_)) return false;
        const uint32_t b = step_pc_ + 4;
        return (b & 15) != 0 && f_.insns.count(b) && !f_.blocks.count(b);
    }

    void step(uint32_t mask) {
        // The first step of a block with a warm entry (always on the record: the block start wrote
        // the cache back).
        const uint32_t warm = warm_mark_ && !cache_ ? warm_at_ : 0;
        warm_mark_ = false;
        const bool after_timed_load = behind_timed_load_ >= 0;
        behind_timed_load_ = -1;
        if (step_done_) {
            // Run by the load before (load_step_text()): no load pending, the spare slot not
            // committed, the credit cache in w_ and cr_.
            step_done_ = false;
            spare_committed_ = false;
            no_pending_load_ = true;
            cache_ = true;
            cleared_ = 0;
            return;
        }
        if (cache_ && run_op_ && no_pending_load_ && spare_committed_ && !sync_after_step_ && run_.size() < kRunMax) {
            run_.push_back(mask);
            cleared_ |= mask & ~1u;
            return;
        }
        materialize();
        if (cache_) {
            o_ += spend_text(mask);
            cleared_ |= mask & ~1u;
            if (!no_pending_load_) {
                // The step behind a load retires it on the record (its register becomes the spend slot).
                o_.put(wb_inline_text(), " QG_COMMIT(cpu);", kReload);
                cleared_ = 0;
                spare_committed_ = false;
                no_pending_load_ = true;
            } else if (!spare_committed_) {
                // The step behind the one that retired a load refreshes the spare slot once.
                o_ += " QG_COMMIT_NONE(cpu);";
                spare_committed_ = true;
            }
            if (sync_after_step_) {
                o_ += "\n";
                wb();
                o_ += "    QG_SYNC_COLD();\n";
            } else {
                o_ += "\n";
            }
            return;
        }
        bool early_spare = false;
        if (no_pending_load_ || after_timed_load) {
            // After a step of this body no load is pending until the next load: the commit then only
            // refreshes the spare slot. Right behind a timed load in its block the step stays inline:
            // it is on the common path. Behind the other reads, traps and block starts it is the call.
            o_ += "    QG_SPEND(cpu);";
            o_.put(slot_clears(mask));
            o_ += no_pending_load_ ? " QG_COMMIT_NONE(cpu);" : " QG_COMMIT(cpu);";
            if (!sync_after_step_) o_ += kReload;
        } else {
            // A load may be pending (behind a load, or at a block start): the step and its commit on
            // the record are one call, which hands back the charge and the spend slot. Where the next
            // step follows with nothing between that can look at the record, the call runs that
            // step's commit (the spare slot's) too (bit 0).
            early_spare = !sync_after_step_ && next_step_unobserved();
            o_.put("    QG_STEP_COMMIT(0x", hx((mask & ~1u) | (early_spare ? 1u : 0u)), "u);");
        }
        spare_committed_ = no_pending_load_ || early_spare;
        no_pending_load_ = true;
        if (sync_after_step_) {
            o_ += " QG_SYNC_COLD();";
        } else {
            cache_ = true;
            cleared_ = 0;
        }
        o_ += "\n";
        if (warm && !sync_after_step_) {
            // The warm entry: its block end was counted, so n_ and d_ are 0 and charges batch. A start
            // off its common path goes the cold way. No load is pending: the commit only refreshes
            // the spare slot. What follows assumes the spare slot is not known to be committed.
            o_.put("    goto M_", h8(warm), ";\nW_", h8(warm), ":\n    if (!QG_START_PLAIN(", n_.bios ? "PSX_MODE_ICACHE" : "PSX_MODE_GAME_START", ", 0x", h8(warm), "u)) goto L_", h8(warm), ";\n");
            o_ += spend_text(mask);
            o_.put(slot_clears(mask));
            warm_commits_.emplace_back(warm, o_.size());
            o_ += kCommitNone;
            o_.put("\nM_", h8(warm), ":\n");
        } else if (warm) {
            // Not reached for the instructions warm_first admits; keep the label defined.
            o_.put("W_", h8(warm), ":\n    goto L_", h8(warm), ";\n");
        }
    }

    // A jump by key (`expr`) to the block of that key, or on behind the table for any other. Few keys
    // are a switch; more are a sorted table that the runtime searches and a dense switch on the
    // index found, one indirect jump, instead of a chain of compares.
    static constexpr size_t kKeyTableMin = 8;
    void goto_table(const char* expr, const std::map<uint32_t, uint32_t>& key_to_block, const char* indent) {
        if (key_to_block.empty()) return;
        if (key_to_block.size() < kKeyTableMin) {
            o_.put(indent, "switch (", expr, ") {\n");
            for (const auto& [k, b] : key_to_block) o_.put(indent, "case 0x", h8(k), "u: goto L_", h8(b), ";\n");
            o_.put(indent, "default: break;\n", indent, "}\n");
            return;
        }
        o_.put(indent, "{ static const uint32_t k_[", key_to_block.size(), "] = {");
        size_t i = 0;
        for (const auto& [k, b] : key_to_block) o_.put(i++ % 8 ? " " : "\n    ", "0x", h8(k), "u,");
        o_.put("};\n", indent, "  switch (psx_gen_key_index(k_, ", key_to_block.size(), "u, ", expr, ")) {\n");
        i = 0;
        for (const auto& [k, b] : key_to_block) o_.put(indent, "  case ", i++, ": goto L_", h8(b), ";\n");
        o_.put(indent, "  default: break;\n", indent, "  }\n", indent, "}\n");
    }

    static Go leave_text(uint32_t t) { return {Go::kLeave, t}; }
    void leave_to(uint32_t t) { o_.put(leave_text(t)); }

    bool local(uint32_t t) const { return f_.blocks.count(t) != 0; }

    // Where the code goes on at a static target: its block, or out of the function.
    Go go_text(uint32_t t) const {
        return local(t) ? Go{Go::kBlock, t} : leave_text(t);
    }

    // The block end: write-back, then charge, flush and interrupt check at the resume address, then
    // on to `taken` when br is set, else to `other` (the same for an unconditional end), out of the
    // function for `taken` when `leave_taken`. A counted end with the cache valid and no load pending
    // goes to warm entries. An end that cannot be counted is the function's end tail (end_tail()): it
    // runs the full end and goes on from there, so the site has no code for it and nothing to return to.
    void block_end(uint32_t taken, uint32_t other, bool conditional, bool leave_taken) {
        const bool warm = !leave_taken && cache_ && no_pending_load_ &&
                          ((local(taken) && warm_.count(taken)) || (conditional && local(other) && warm_.count(other)));
        wb();
        const Go go_taken = leave_taken ? leave_text(taken) : go_text(taken);
        const Go go_other = conditional ? go_text(other) : go_taken;
        const size_t i = ends_.size();
        ends_.push_back({taken, conditional ? other : taken, go_taken, go_other});
        end_at_[transfer_pc_] = i;
        if (warm) {
            o_ += "    QG_END_TAKE();\n    if (QG_END_COUNTED()) {";
            if (conditional) o_.put(" if (br) { ", jump_to(taken, true), " } ", jump_to(other, true));
            else o_.put(" ", jump_to(taken, true));
            o_.put(" }\n    QG_TAIL(", i, "u, T_END);\n");
            return;
        }
        o_.put("    QG_END_TAKE();\n    if (!QG_END_COUNTED()) { QG_TAIL(", i, "u, T_END); }\n");
        if (conditional) o_.put("    if (br) { ", go_taken, " }\n    ", go_other, "\n");
        else o_.put("    ", go_taken, "\n");
    }

    // The full ends of the function's block ends: each site's resume addresses (taken, other) in a
    // table, and a dense switch on the site's number and br to where the site goes on. br is set by
    // each conditional end just before it and left as it is: for an unconditional end both entries and
    // both cases are the same, so a stale br there picks nothing else.
    struct EndSite {
        uint32_t taken, other;
        Go go_taken, go_other;
    };
    std::vector<EndSite> ends_;
    // An end that only a finished block reaches through the route (at `a` in `at`): its label here.
    void own_end(std::map<uint32_t, size_t>& at, uint32_t a) {
        const size_t i = ends_.size();
        const Go go{Go::kEnd, uint32_t(i)};
        ends_.push_back({0, 0, go, go});
        at[a] = i;
        o_.put("E_", i, ":\n");
    }
    uint32_t transfer_pc_ = 0;  // the transfer whose block end is being written
    Insn transfer_in_;
    static bool links_into_source(const Insn& in) {
        if (in.op == Op::JALR) return in.rd != 0 && in.rd == in.rs;
        return (in.op == Op::BLTZAL || in.op == Op::BGEZAL) && in.rs == 31;
    }
    void end_tail() {
        if (ends_.empty()) return;
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        for (const EndSite& e : ends_) rows.emplace_back(e.taken, e.other);
        site_table("q_end_", rows);
        // T_ROUTE is also the way on of a finished block (finish_tail()); the ends that only it
        // reaches (a jump through a register, a fall out of the text) have a label of their own.
        o_ += "T_END:\n    QG_END_FULL(q_end_[sn_][br ? 0 : 1]);\n"
              "T_ROUTE:\n    switch (sn_ * 2u + br) {\n";
        for (size_t i = 0; i < ends_.size(); ++i) {
            const EndSite& e = ends_[i];
            if (e.go_taken == e.go_other) o_.put("    case ", 2 * i, ": case ", 2 * i + 1, ": ", e.go_taken, "\n");
            else o_.put("    case ", 2 * i, ": ", e.go_other, "\n    case ", 2 * i + 1, ": ", e.go_taken, "\n");
        }
        o_ += "    default: goto epilogue;\n    }\n";
    }

    // Linear flow runs out of the function at `next`.
    void fall_out(uint32_t next) {
        wb();
        own_end(fall_at_, next);
        if (!n_.bios && !n_.overlay && prog_.functions.count(next)) {
            o_ += "    QG_SYNC_COLD();\n";
            o_.put("    if (psx_game_text_native_ok(0x", h8(next), "u)) { cpu->pc = 0; (void)", n_.fn(next), "(cpu); goto epilogue; }\n");
        }
        o_ += "    ";
        leave_to(next);
        o_ += "\n";
    }

    void delay_slot(uint32_t d) {
        uint32_t w = 0;
        n_.img.read_word(d, w);
        const Insn in = decode(w);
        if (f_.blocks.count(d)) {
            // Entered as a block of its own (a branch target or resume point), the slot runs without
            // the transfer in front of it and goes on behind it.
            wb();
            o_.put("    goto D_", h8(d), ";\n");
            slot_block_ = true;
            block_start(d);
            o_.put("    /* ", h8(d), ": ", h8(w), " ", op_name(in.op), " (delay slot entered as a block) */\n");
            in_delay_slot_ = true;
            plain(in, d);
            in_delay_slot_ = false;
            slot_block_ = false;
            const uint32_t after = d + 4;
            if (local(after)) {
                if ((after & 15) == 0) line_fetch(after);
                wb();
                o_.put("    goto I_", h8(after), ";\n");
            } else {
                fall_out(after);
            }
            o_.put("D_", h8(d), ":\n");
            no_pending_load_ = false;
            behind_timed_load_ = -1;
            cache_ = false;
            cleared_ = 0;
        }
        after_transfer_ = true;
        if ((d & 15) == 0) line_fetch(d);
        o_.put("    /* ", h8(d), ": ", h8(w), " ", op_name(in.op), " (delay slot) */\n");
        in_delay_slot_ = true;
        plain(in, d);
        in_delay_slot_ = false;
        after_transfer_ = false;
    }

    void control(const Insn& in, uint32_t a) {
        transfer_pc_ = a;
        transfer_in_ = in;
        o_.put("    /* ", h8(a), ": ", h8(in.word), " ", op_name(in.op), " */\n");
        step_op_ = in.op;
        step_pc_ = a;
        run_op_ = body_only_op(in.op);
        if (!run_op_) materialize();
        step(dependency_mask(in));
        const uint32_t next = a + 8;
        switch (in.op) {
        case Op::J:
            delay_slot(a + 4);
            block_end(jump_target(in, a), 0, false, false);
            return;
        case Op::JAL: {
            const uint32_t t = jump_target(in, a);
            o_.put("    cpu->gpr[31] = 0x", h8(next), "u;\n");
            delay_slot(a + 4);
            block_end(t, 0, false, true);
            return;
        }
        case Op::JR:
        case Op::JALR: {
            o_.put("    t_ = ", R(in.rs), ";\n");
            if (in.op == Op::JALR && in.rd) o_.put("    cpu->gpr[", in.rd, "] = 0x", h8(next), "u;\n");
            delay_slot(a + 4);
            wb();
            o_ += "    QG_BLOCK_END(t_);\n";
            own_end(end_at_, a);
            auto it = f_.jr_targets.find(a);
            if (in.op == Op::JR && it != f_.jr_targets.end()) {
                std::map<uint32_t, uint32_t> targets;
                for (uint32_t t : it->second) targets[t] = t;
                goto_table("t_", targets, "    ");
            }
            o_ += "    cpu->pc = t_; goto epilogue;\n";
            return;
        }
        default: break;
        }
        // Conditional branches (the linking forms link whether taken or not).
        const uint32_t t = branch_target(in, a);
        const std::string rs = cat("(int32_t)", R(in.rs));
        std::string cond;
        switch (in.op) {
        case Op::BEQ: cond = cat(R(in.rs), " == ", R(in.rt)); break;
        case Op::BNE: cond = cat(R(in.rs), " != ", R(in.rt)); break;
        case Op::BLEZ: cond = rs + " <= 0"; break;
        case Op::BGTZ: cond = rs + " > 0"; break;
        case Op::BLTZ: case Op::BLTZAL: cond = rs + " < 0"; break;
        default: cond = rs + " >= 0"; break;
        }
        o_.put("    br = (", cond, ") ? 1u : 0u;\n");
        const bool call = in.op == Op::BLTZAL || in.op == Op::BGEZAL;
        if (call) o_.put("    cpu->gpr[31] = 0x", h8(next), "u;\n");
        delay_slot(a + 4);
        // A linking branch leaves the function when taken.
        block_end(t, next, true, call);
    }

    // Writes `expr` to register rt/rd unless it is r0 (the write is dropped).
    template <class... A>
    void set(unsigned r, const A&... expr) {
        if (r) o_.put("    cpu->gpr[", r, "] = ", expr..., ";\n");
    }

    // A misaligned BIOS load or store leaves the body: the site hands its address (ua_) and its
    // number (sn_) to the function's unaligned tail, which never comes back, so the site's text is a
    // test and a jump.
    void align_check(uint32_t a, unsigned size) {
        if (!n_.bios || size == 1) return;
        o_.put("    if (ad_ & ", size - 1, "u) { ua_ = ad_; QG_TAIL(", unaligned_.size(), "u, T_UNALIGNED); }\n");
        unaligned_.push_back({a, cache_ ? cleared_ : kNoCache});
    }
    // Each site's pc and what its write-back was (the registers named since its credit cache began,
    // bit 0 when it held none): the write-back, the sync and the report as the site did them inline.
    static constexpr uint32_t kNoCache = 1;
    struct LineSite {
        uint32_t pc, cleared;
    };
    std::vector<LineSite> unaligned_;
    void unaligned_tail() {
        if (unaligned_.empty()) return;
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        for (const LineSite& u : unaligned_) rows.emplace_back(u.pc, u.cleared);
        site_table("q_ua_", rows);
        o_ += "T_UNALIGNED:\n"
              "    if (!(q_ua_[sn_][1] & 1u)) psx_cyc_write_credits(cpu, q_ua_[sn_][1], w_, cr_);\n"
              "    QG_SYNC_COLD();\n"
              "    psx_unaligned_access(cpu, ua_, q_ua_[sn_][0]);\n"
              "    cpu->pc = q_ua_[sn_][0];\n"
              "    goto epilogue;\n";
    }

    void plain(const Insn& in, uint32_t a) {
        step_op_ = in.op;
        step_pc_ = a;
        run_op_ = body_only_op(in.op);
        if (!run_op_) materialize();
        // Word, halfword and byte stores and loads have inline fast paths and sync in their slow paths.
        sync_after_step_ = calls_runtime(in.op) && !inline_access(in.op);
        if (is_load(in.op) && !(inline_access(in.op) && cache_ && spare_committed_ && in_loop(a))) {
            // The load runs the step itself, on the record: outside loops always, as the plain
            // load's call does.
            wb();
            if (!inline_access(in.op)) o_ += "    QG_SYNC_COLD();\n";
        }
        if (warm_mark_ && is_load(in.op) && inline_access(in.op)) {
            // A block that starts with a load: its warm entry refreshes the spare slot (as the load's
            // own retirement would), takes the cached form of the load and writes the cache back,
            // where the cold entry's load on the record meets it.
            // Where the warm copy runs the step behind (fused_step_mask()), the cold one runs it
            // too, as the call on the record.
            warm_mark_ = false;
            cold_entry_load_ = true;
            plain_body(in, a);
            cold_entry_load_ = false;
            const int64_t step_mask = fused_step_mask(a);
            if (step_mask >= 0) o_.put("    QG_STEP_COMMIT(0x", hx(step_mask), "u);\n");
            o_.put("    goto M_", h8(warm_at_), ";\nW_", h8(warm_at_), ":\n    if (!QG_START_PLAIN(", n_.bios ? "PSX_MODE_ICACHE" : "PSX_MODE_GAME_START", ", 0x", h8(warm_at_), "u)) goto L_", h8(warm_at_), ";\n    QG_COMMIT_NONE(cpu);\n");
            cache_ = true;
            spare_committed_ = true;
            no_pending_load_ = true;
            cleared_ = 0;
            plain_body(in, a);
            if (step_done_) cache_ = false;  // the fused step left the record whole
            else wb();
            o_.put("M_", h8(warm_at_), ":\n");
        } else {
            plain_body(in, a);
        }
        // A call into the runtime may change what the inline paths rely on; so may a write of SR or CAUSE.
        if ((calls_runtime(in.op) && !inline_access(in.op)) || (in.op == Op::MTC0 && (in.rd == 12 || in.rd == 13)))
            o_ += "    ok_ = psx_gen_modes(cpu); e_room_ = 0;\n";
        sync_after_step_ = false;
        // Loads, GTE reads and traps leave a pending load (or run guest code) behind.
        if (is_load(in.op) || in.op == Op::MFC0 || in.op == Op::MFC2 || in.op == Op::CFC2 || in.op == Op::SYSCALL)
            no_pending_load_ = false;
        behind_timed_load_ = is_load(in.op) && inline_access(in.op) ? static_cast<int>(in.rt) : -1;
    }

    // The step of the instruction behind the load at `a`, when the load may run it: the next word
    // runs right after the load in the same block (no block or line start, the load not in a delay
    // slot) and its step is a plain one (no sync behind it). Returns its mask, or -1.
    int64_t fused_step_mask(uint32_t a) const {
        const uint32_t b = a + 4;
        if (in_delay_slot_ || cold_entry_load_ || (b & 15) == 0 || !f_.insns.count(b) || f_.blocks.count(b)) return -1;
        uint32_t w = 0;
        if (!n_.img.read_word(b, w)) return -1;
        const Insn next = decode(w);
        if (is_load(next.op) || !warm_first(next.op)) return -1;
        return dependency_mask(next) & ~1u;
    }
    // That step behind a RAM load's fast path (record_load_timing with `fused`): slot 0 is the spend
    // slot, the load's register takes its 5 credits and becomes the spend slot, nothing is pending.
    static std::string load_step_text(unsigned rt, uint32_t mask) {
        return "        { const uint32_t s1_ = cpu->read_absorb[0]; cpu->read_absorb[0] = (uint8_t)(s1_ - (s1_ != 0)); n_ += s1_ == 0; }" +
               cat(slot_clears(mask), "\n        cpu->read_absorb[", rt, "] = 5; cpu->read_fudge = ", rt, "; cpu->read_absorb_which = ", rt, "; cpu->load_which = 32; w_ = ", rt, "; cr_ = 5;\n");
    }

    // The timing of a RAM load on its fast path with the credits on the record, charged into d_:
    // psx_cyc_ram_load_timing_by written out for this load's target and mask, with the retirement
    // of the pending load known where no load is pending (its credits go to the spare slot, and the
    // load charges 7).
    // With `fused` the step behind follows at once (load_step_text()), which sets read_fudge,
    // read_absorb_which and load_which again: the load leaves them out.
    // (Loads off the common path and outside loops take the plain load's call instead, in plain_body.)
    std::string record_load_timing(unsigned rt, uint32_t mask, bool fused) const {
        const std::string clears = cat(slot_clears(mask));
        if (no_pending_load_) {
            // The spend slot is emptied by the retirement anyway, so its spend is only the charge.
            // The slot index is below 32, so the spare slot is another.
            std::string t = "        d_ += n_; n_ = 0;\n"
                            "        { const uint32_t sw_ = cpu->read_absorb_which; d_ += cpu->read_absorb[sw_] ? 7u : 8u;\n       ";
            return t + clears + "\n        cpu->read_absorb[32] = (uint8_t)cpu->load_absorb;" +
                   (fused ? " cpu->read_absorb[sw_] = 0; }\n        cpu->load_absorb = 5;\n"
                          : cat(" cpu->read_fudge = 32; cpu->read_absorb[sw_] = 0; }\n        cpu->read_absorb_which = 0; cpu->load_absorb = 5; cpu->load_which = ", rt, "u;\n"));
        }
        if (behind_timed_load_ >= 0) {
            // Behind a timed load: slot 0 is the spend slot and the load before is pending. Its
            // credits go to its register's slot (slot 0 when it is this load's register), which this
            // load's end of absorption empties at once, and the load charges 5.
            const unsigned c = static_cast<unsigned>(behind_timed_load_) == rt ? 0u : static_cast<unsigned>(behind_timed_load_);
            std::string t = "        d_ += n_; n_ = 0;\n        ";
            t += c == 0 ? "d_ += cpu->read_absorb[0] ? 5u : 6u;"
                        : "{ const uint32_t s0_ = cpu->read_absorb[0]; cpu->read_absorb[0] = (uint8_t)(s0_ - (s0_ != 0)); d_ += 5u + (s0_ == 0); }";
            t += clears + cat(" cpu->read_absorb[", c, "] = 0; cpu->load_absorb = 5;");
            return t + (fused ? std::string("\n") : cat(" cpu->read_fudge = ", c, "; cpu->load_which = ", rt, "u;\n"));
        }
        std::string t = "        d_ += n_; n_ = 0;\n"
                        "        { uint8_t& sc_ = cpu->read_absorb[cpu->read_absorb_which]; if (sc_) sc_ -= 1; else d_ += 1; }\n       " + clears;
        t += cat("\n        const uint8_t c_ = cpu->load_which == ", rt, "u ? 0 : cpu->load_which; cpu->read_absorb[c_] = (uint8_t)cpu->load_absorb;", fused ? "" : " cpu->read_fudge = c_;", " cpu->read_absorb[(c_ & 31) | cpu->read_absorb_which] = 0;\n        ", fused ? "" : "cpu->read_absorb_which = 0; ", "cpu->load_absorb = 5; d_ += c_ == 32 ? 7 : 5;");
        return t + (fused ? std::string("\n") : cat(" cpu->load_which = ", rt, "u;\n"));
    }

    // A load's value `var` as its register takes it: LB and LH extend the sign, the others take
    // the value as `word` writes it.
    static std::string loaded_value(Op op, const char* var, const char* word) {
        if (op == Op::LB) return cat("(uint32_t)(int32_t)(int8_t)", var);
        if (op == Op::LH) return cat("(uint32_t)(int32_t)(int16_t)", var);
        return word;
    }

    static bool inline_access(Op op) {
        switch (op) {
        case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW: case Op::SB: case Op::SH: case Op::SW:
            return true;
        default:
            return false;
        }
    }

    // Instructions whose effect calls a runtime service that charges or reads the clock.
    static bool calls_runtime(Op op) {
        switch (op) {
        case Op::MFHI: case Op::MFLO: case Op::MULT: case Op::MULTU: case Op::DIV: case Op::DIVU:
        case Op::SYSCALL: case Op::BREAK: case Op::LWC2: case Op::SWC2: case Op::MFC2: case Op::CFC2:
        case Op::MTC2: case Op::CTC2: case Op::COP2CMD: case Op::RFE:
            return true;
        default:
            return is_load(op) || is_store(op);
        }
    }

    void plain_body(const Insn& in, uint32_t a) {
        const Reg rs = R(in.rs), rt = R(in.rt);
        const uint32_t mask = dependency_mask(in);
        const uint32_t zimm = in.imm;
        const uint32_t simm = static_cast<uint32_t>(in.simm());
        switch (in.op) {
        case Op::SLL:
            step(mask);
            if (in.rd && in.word) set(in.rd, rt, " << ", in.sa);
            return;
        case Op::SRL: step(mask); set(in.rd, rt, " >> ", in.sa); return;
        case Op::SRA: step(mask); set(in.rd, "(uint32_t)((int32_t)", rt, " >> ", in.sa, ")"); return;
        case Op::SLLV: step(mask); set(in.rd, rt, " << (", rs, " & 31)"); return;
        case Op::SRLV: step(mask); set(in.rd, rt, " >> (", rs, " & 31)"); return;
        case Op::SRAV: step(mask); set(in.rd, "(uint32_t)((int32_t)", rt, " >> (", rs, " & 31))"); return;
        case Op::ADDU: step(mask); set(in.rd, rs, " + ", rt); return;
        case Op::SUBU: step(mask); set(in.rd, rs, " - ", rt); return;
        case Op::AND: step(mask); set(in.rd, rs, " & ", rt); return;
        case Op::OR: step(mask); set(in.rd, rs, " | ", rt); return;
        case Op::XOR: step(mask); set(in.rd, rs, " ^ ", rt); return;
        case Op::NOR: step(mask); set(in.rd, "~(", rs, " | ", rt, ")"); return;
        case Op::SLT: step(mask); set(in.rd, "((int32_t)", rs, " < (int32_t)", rt, ") ? 1u : 0u"); return;
        case Op::SLTU: step(mask); set(in.rd, "(", rs, " < ", rt, ") ? 1u : 0u"); return;
        case Op::ADD:
        case Op::SUB:
        case Op::ADDI: {
            step(mask);
            const char* opch = in.op == Op::SUB ? "-" : "+";
            const std::string rhs = in.op == Op::ADDI ? cat("(int64_t)", in.simm())
                                                      : cat("(int64_t)(int32_t)", rt);
            const unsigned dst = in.op == Op::ADDI ? in.rt : in.rd;
            o_.put("    { const int64_t s_ = (int64_t)(int32_t)", rs, " ", opch, " ", rhs, ";\n");
            // The trap sees the batch as it stood: charges since the last sync stay in n_.
            o_.put("      if (s_ != (int64_t)(int32_t)s_) {", wb_text(), " QG_SYNC_DEFERRED(); cpu->pc = 0x", h8(a), "u; psx_arith_overflow(cpu); goto epilogue; }\n");
            if (dst) o_.put("      cpu->gpr[", dst, "] = (uint32_t)s_;");
            o_ += " }\n";
            return;
        }
        case Op::ADDIU: step(mask); set(in.rt, rs, " + 0x", h8(simm), "u"); return;
        case Op::SLTI: step(mask); set(in.rt, "((int32_t)", rs, " < ", in.simm(), ") ? 1u : 0u"); return;
        case Op::SLTIU: step(mask); set(in.rt, "(", rs, " < 0x", h8(simm), "u) ? 1u : 0u"); return;
        case Op::ANDI: step(mask); set(in.rt, rs, " & 0x", hx(zimm), "u"); return;
        case Op::ORI: step(mask); set(in.rt, rs, " | 0x", hx(zimm), "u"); return;
        case Op::XORI: step(mask); set(in.rt, rs, " ^ 0x", hx(zimm), "u"); return;
        case Op::LUI: step(mask); set(in.rt, "0x", h8(zimm << 16), "u"); return;
        case Op::MFHI: step(mask); set(in.rd, "cpu->hi"); o_ += "    psx_muldiv_stall(cpu);\n"; return;
        case Op::MFLO: step(mask); set(in.rd, "cpu->lo"); o_ += "    psx_muldiv_stall(cpu);\n"; return;
        case Op::MTHI: step(mask); o_.put("    cpu->hi = ", rs, ";\n"); return;
        case Op::MTLO: step(mask); o_.put("    cpu->lo = ", rs, ";\n"); return;
        case Op::MULT:
            step(mask);
            o_.put("    { const int64_t p_ = (int64_t)(int32_t)", rs, " * (int64_t)(int32_t)", rt, "; cpu->lo = (uint32_t)p_; cpu->hi = (uint32_t)((uint64_t)p_ >> 32); psx_muldiv_set(cpu, psx_mult_latency_s((int32_t)", rs, ")); }\n");
            return;
        case Op::MULTU:
            step(mask);
            o_.put("    { const uint64_t p_ = (uint64_t)", rs, " * (uint64_t)", rt, "; cpu->lo = (uint32_t)p_; cpu->hi = (uint32_t)(p_ >> 32); psx_muldiv_set(cpu, psx_mult_latency_u(", rs, ")); }\n");
            return;
        case Op::DIV:
            step(mask);
            o_.put("    qg_div(cpu, ", rs, ", ", rt, "); psx_muldiv_set(cpu, 37);\n");
            return;
        case Op::DIVU:
            step(mask);
            o_.put("    qg_divu(cpu, ", rs, ", ", rt, "); psx_muldiv_set(cpu, 37);\n");
            return;
        case Op::SYSCALL:
            step(mask);
            o_.put("    cpu->pc = 0x", h8(a), "u; if (psx_syscall(cpu, 0x", hx((in.word >> 6) & 0xFFFFF), "u)) goto epilogue;\n");
            return;
        case Op::BREAK:
            step(mask);
            o_.put("    psx_break(cpu, 0x", hx((in.word >> 6) & 0xFFFFF), "u, 0x", h8(a), "u);\n");
            return;
        case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW: {
            const unsigned size = (in.op == Op::LW) ? 4 : (in.op == Op::LH || in.op == Op::LHU) ? 2 : 1;
            o_.put("    { const uint32_t ad_ = ", rs, " + 0x", h8(simm), "u;\n");
            // A load that takes the plain load's call (below) in BIOS code has no alignment test of
            // its own: the call's strict form refuses a misaligned address and the rare path traps.
            const bool called = !(cache_ && spare_committed_) && (cold_entry_load_ || !in_loop(a));
            const bool strict = called && n_.bios && size > 1;
            if (!strict) align_check(a, size);
            const char* fast_ok = size == 1 ? "(ok_ & PSX_MODE_LOAD_BYTE) && (ad_ & 0x1FFFFFFFu) < 0x800000u && ad_ <= 0xBFFFFFFFu"
                                            : "(ok_ & PSX_MODE_LOAD) && (ad_ & 0x1FFFFFFFu) < 0x800000u";
            // Off its fast path (an I/O register, a byte outside RAM, the model off) the load is a
            // call that returns into the body with the value and the mode word: a loop that polls a
            // device stays in its body.
            const char* load = size == 4 ? "psx_rare_load_word" : size == 2 ? "psx_rare_load_half" : "psx_rare_load_byte";
            if (cache_ && spare_committed_) {
                // No load pending and the spare slot committed: the load's commit on the cached state
                // spends, clears, ends the absorption of the spend slot and makes slot 0 the spend slot;
                // it charges 7 (read_fudge is 32), into d_: the fast-load bits stand only while charges
                // only batch. Anything else takes the load function.
                const std::string read = size == 1 ? "g_psx_ram[(ad_ & 0x1FFFFFFFu) & g_psx_ram_mask]"
                                                   : cat("psx_cyc_ram_read(ad_, ", size, "u)");
                // Where the step behind may run here (fused_step_mask()), each road runs it: the fast
                // one knows the pending load (this one) and its spend slot (slot 0), so the step writes
                // the cache back and retires the load with constants; the slow one takes the step's call.
                const int64_t step_mask = fused_step_mask(a);
                const bool fused = step_mask >= 0;
                // The step's charge stays in n_, as it would behind the load.
                const std::string state =
                    fused ? std::string("        cpu->read_absorb[w_] = 0; cpu->load_absorb = 5;\n")
                          : cat("        cpu->read_absorb[w_] = 0; w_ = 0; cr_ = cpu->read_absorb[0];\n        cpu->read_absorb_which = 0; cpu->load_absorb = 5; cpu->load_which = ", in.rt, "u;\n");
                const std::string step =
                    fused ? load_step_text(in.rt, (cleared_ | mask | static_cast<uint32_t>(step_mask)) & ~1u) : std::string();
                o_.put("      uint32_t v_; if (!QG_FINISH_NOW() && ", fast_ok, ") {\n        const uint32_t sp_ = cr_ ? (cr_ -= 1, 0u) : 1u;\n", state, "        d_ += n_ + sp_ + 7; n_ = 0;\n", step, "        v_ = ", read, ";\n      } else {", cat(" const uint64_t r_ = ", load, "(cpu, ad_, n_ + d_, 0x", hx(cleared_), "ull << 32 | (w_ | cr_ << 8 | ", in.rt, "u << 16 | ", in.rs, "u << PSX_RARE_LOAD_BASE_SHIFT), e_acc_, e_k_); QG_ENDS_HANDED(); v_ = (uint32_t)r_; ok_ = (uint32_t)(r_ >> 32);", fused ? cat(" n_ = 0; d_ = 0; QG_STEP_COMMIT(0x", hx(step_mask), "u);") : rare_resume()), " }\n");
                cleared_ = fused ? 0u : cleared_ | (mask & ~1u);
                spare_committed_ = false;
                step_done_ = fused;
            } else {
                // The bus path itself, with the body holding no credits.
                const int64_t step_mask = fused_step_mask(a);
                const bool fused = step_mask >= 0;
                if (called) {
                    // Off the common path, or run once a call at most: the plain load is one call,
                    // which writes the register itself; the rare path is the record's call as below.
                    const uint32_t how = size | (in.op == Op::LB || in.op == Op::LH ? PSX_PLAIN_LOAD_SIGNED : 0u) |
                                         (fused ? PSX_PLAIN_LOAD_STEP : 0u) | (strict ? PSX_PLAIN_LOAD_STRICT : 0u) |
                                         in.rt << 16 | in.rs << PSX_RARE_LOAD_BASE_SHIFT;
                    // The strict rare call takes the load's pc beside the word of how.
                    const std::string rare_how =
                        strict ? cat("0x", h8(a), "ull << 32 | (", record_how(in), ")") : record_how(in);
                    o_.put("      d_ += n_; n_ = 0;\n      const uint32_t lr_ = QG_FINISH_NOW() ? 0u : qg_plain_load_call(cpu, ad_, 0x", hx(how), "u, ok_, 0x", hx(fused ? static_cast<uint32_t>(step_mask) : 0u), "u);\n      if (__builtin_expect(lr_ != 0, 1)) { d_ += lr_ & 0xFFu; n_ += lr_ >> 8;", fused ? cat(" w_ = ", in.rt, "; cr_ = 5;") : std::string(), " }\n      else { const uint64_t r_ = ", load, strict ? "_strict" : "_record", "(cpu, ad_, d_, ", rare_how, ", e_acc_, e_k_); QG_ENDS_HANDED(); d_ = 0; ok_ = (uint32_t)(r_ >> 32);", in.rt ? cat(" cpu->gpr[", in.rt, "] = ", loaded_value(in.op, "r_", "(uint32_t)r_"), ";") : std::string(), fused ? cat(" QG_STEP_COMMIT(0x", hx(step_mask), "u);") : std::string(), " } }\n");
                    step_done_ = fused;
                    return;
                }
                const std::string slow = cat("{ const uint64_t r_ = ", load, "_record(cpu, ad_, n_ + d_, ", record_how(in), ", e_acc_, e_k_); QG_ENDS_HANDED(); n_ = 0; d_ = 0; v_ = (uint32_t)r_; ok_ = (uint32_t)(r_ >> 32);", fused ? cat(" QG_STEP_COMMIT(0x", hx(step_mask), "u);") : std::string(), " }");
                const std::string timing = record_load_timing(in.rt, mask, fused) + (fused ? load_step_text(in.rt, static_cast<uint32_t>(step_mask)) : std::string());
                step_done_ = fused;
                if (size == 1)
                    o_.put("      uint32_t v_; if (!QG_FINISH_NOW() && (ok_ & PSX_MODE_LOAD_BYTE) && (ad_ & 0x1FFFFFFFu) < 0x800000u && ad_ <= 0xBFFFFFFFu) {\n", timing, "        v_ = g_psx_ram[(ad_ & 0x1FFFFFFFu) & g_psx_ram_mask]; }\n      else ", slow, "\n");
                else
                    o_.put("      uint32_t v_; if (!QG_FINISH_NOW() && (ok_ & PSX_MODE_LOAD) && (ad_ & 0x1FFFFFFFu) < 0x800000u) {\n", timing, "        v_ = psx_cyc_ram_read(ad_, ", size, "u); }\n      else ", slow, "\n");
            }
            if (in.rt) o_.put("      cpu->gpr[", in.rt, "] = ", loaded_value(in.op, "v_", "v_"), "; }\n");
            else o_ += "      (void)v_; }\n";
            return;
        }
        case Op::LWL: case Op::LWR: {
            const char* fnname = in.op == Op::LWL ? "psx_lwl" : "psx_lwr";
            const std::string v = cat(fnname, "(cpu, ", rs, " + 0x", h8(simm), "u, ", rt, ", ", in.rt, "u, 0x", hx(mask), "u)");
            if (in.rt) o_.put("    cpu->gpr[", in.rt, "] = ", v, ";\n");
            else o_.put("    (void)", v, ";\n");
            return;
        }
        case Op::SB: case Op::SH: case Op::SW: {
            const unsigned size = in.op == Op::SW ? 4 : in.op == Op::SH ? 2 : 1;
            step(mask);
            o_.put("    { const uint32_t ad_ = ", rs, " + 0x", h8(simm), "u;\n");
            // Stores outside the function's loops run once a call at most, and those through the
            // stack pointer are mostly a function's saves of its registers: they take the plain store
            // as one call, a third of its text for a few cycles. In BIOS code that call refuses a
            // misaligned address and the store's rare path raises the trap, so the site has no test.
            const bool called = !in_loop(a) || in.rs == PSX_REG_SP;
            const bool strict = called && n_.bios && size > 1;
            if (!called) align_check(a, size);
            const char* cb = size == 4 ? "psx_rare_store_word" : size == 2 ? "psx_rare_store_half" : "psx_rare_store_byte";
            const std::string v = size == 4 ? cat(rt) : cat("(", rt, " & 0x", hx(size == 2 ? 0xFFFF : 0xFF), "u)");
            // The credit cache outlives the rare store: a store callback never changes the timing
            // record (only steps, loads and fetch misses do; interrupts are taken at block ends, and a
            // restored snapshot leaves the body by a non-local jump), so w_ and cr_ stay as they were.
            if (!called) {
                o_.put("      if (__builtin_expect(!QG_PLAIN_STORE_INLINE(ad_, ", v, ", ", size, "u, 0x", h8(a), "u), 0)) {", cat(" ok_ = ", cb, "(cpu, 0x", hx(store_site(in)), "ull, ", rare_settle(), ", e_acc_, e_k_); QG_ENDS_HANDED(); n_ = 0; d_ = 0;"), " } }\n");
                return;
            }
            // Their rare path is the function's store tail (store_tail()), which comes back behind
            // the site: the site's text is the call, a test and a jump.
            no_run();
            const size_t i = stores_.size();
            stores_.push_back({store_site(in) | uint64_t(size == 4 ? 0u : size == 2 ? 1u : 2u) << PSX_RARE_STORE_WIDTH_SHIFT |
                                   (cache_ ? 0u : PSX_RARE_STORE_NO_CREDITS) | (strict ? PSX_RARE_STORE_STRICT : 0u), a});
            o_.put("      if (__builtin_expect(QG_FINISH_NOW() || !", strict ? "QG_PLAIN_STORE_STRICT" : "QG_PLAIN_STORE", "(ad_, ", v, ", ", size, "u, 0x", h8(a), "u), 0)) { QG_TAIL(", i, "u, T_STORE); } }\n    S_", i, ":;\n");
            return;
        }
        case Op::SWL: case Op::SWR:
            step(mask);
            o_.put("    g_debug_last_store_pc = 0x", h8(a), "u; ", in.op == Op::SWL ? "psx_swl" : "psx_swr", "(cpu, ", rs, " + 0x", h8(simm), "u, ", rt, ");\n");
            return;
        case Op::LWC2:
            step(0);
            o_.put("    { psx_gte_stall(cpu); const uint32_t v_ = psx_cyc_lwc2_read(cpu, ", rs, " + 0x", h8(simm), "u);\n");
            if (gte_data_keeps_word(in.rt)) o_.put("      cpu->gte_data[", in.rt, "] = v_; }\n");
            else o_.put("      gte_write_data(cpu, ", in.rt, "u, v_); }\n");
            return;
        case Op::SWC2:
            step(0);
            o_.put("    { psx_gte_stall(cpu); const uint32_t ad_ = ", rs, " + 0x", h8(simm), "u; g_debug_last_store_pc = 0x", h8(a), "u;\n      cpu->write_word(ad_, cpu->gte_data[", in.rt, "]); gte_precision_store_word(ad_, ", in.rt, "u); }\n");
            return;
        case Op::MFC0:
            // The read is a load of the coprocessor: its register becomes the pending load, no credits.
            step(0);
            set(in.rt, "cpu->cop0[", in.rd, "]");
            o_.put("    cpu->load_which = ", in.rt, "u; cpu->load_absorb = 0;\n");
            return;
        case Op::MTC0:
            step(0);
            if (in.rd == 13)  // only the two software interrupt bits of CAUSE are writable
                o_.put("    cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (", rt, " & 0x300u);\n");
            else
                o_.put("    cpu->cop0[", in.rd, "] = ", rt, ";\n");
            return;
        case Op::RFE:
            step(0);
            // Pops the mode stack: previous to current, old to previous; the old pair itself stays.
            o_ += "    cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu); psx_rfe_mark_escape();\n";
            return;
        case Op::MFC2:
        case Op::CFC2:
            step(0);
            o_.put("    { psx_gte_read(cpu, ", in.rt, "u); const uint32_t v_ = ", in.op == Op::MFC2 ? "gte_read_data" : "gte_read_ctrl", "(cpu, ", in.rd, "u);");
            if (in.rt) o_.put(" cpu->gpr[", in.rt, "] = v_;");
            o_ += " }\n";
            return;
        case Op::MTC2:
            step(0);
            o_ += "    psx_gte_stall(cpu);\n";
            if (gte_data_keeps_word(in.rd)) o_.put("    cpu->gte_data[", in.rd, "] = ", rt, ";\n");
            else o_.put("    gte_write_data(cpu, ", in.rd, "u, ", rt, ");\n");
            return;
        case Op::CTC2:
            step(0);
            o_.put("    psx_gte_stall(cpu); gte_write_ctrl(cpu, ", in.rd, "u, ", rt, ");\n");
            return;
        case Op::COP2CMD:
            step(0);
            o_.put("    gte_execute(cpu, 0x", hx(in.word & 0x1FFFFFF), "u);\n");
            return;
        default:
            // Not translatable here (discovery keeps such words out of functions).
            wb();
            o_ += "    ";
            leave_to(a);
            o_ += "\n";
            return;
        }
    }
};

void emit_prototypes(const Names& n, const Program& prog, Out& o) {
    o += "extern \"C\" {\n";
    for (const auto& [e, f] : prog.functions) o.put("int ", n.fn(e), "(CPUState* cpu);\n");
    for (const auto& [e, b] : prog.shared) o.put("int psx_alias_body_", h8(e), "(CPUState* cpu, uint32_t entry);\n");
    o += "}\n\n";
}

struct TableRec {
    uint32_t key;
    uint32_t resume;
    uint32_t entry;  // function entry the record runs
    bool is_entry;
};

// One record per block start: entries win, then the first function (by entry) that holds the block.
// Sorted by key. (Of two entries with one key the later function's record stands.)
std::vector<std::pair<uint32_t, TableRec>> collect_records(const Names& n, const Program& prog) {
    std::vector<std::pair<uint32_t, TableRec>> entries, blocks;
    entries.reserve(prog.functions.size());
    for (const auto& [e, f] : prog.functions) {
        const uint32_t key = n.bios ? bios_key(n.img, e) : e;
        entries.push_back({key, TableRec{key, 0, e, true}});
        for (uint32_t b : f.blocks) {
            if (b == e) continue;
            const uint32_t k = n.bios ? bios_key(n.img, b) : b;
            blocks.push_back({k, TableRec{k, n.bios ? bios_resume_value(n.img, b) : b, e, false}});
        }
    }
    const auto by_key = [](const auto& x, const auto& y) { return x.first < y.first; };
    std::stable_sort(entries.begin(), entries.end(), by_key);
    std::stable_sort(blocks.begin(), blocks.end(), by_key);
    std::vector<std::pair<uint32_t, TableRec>> recs;
    recs.reserve(entries.size() + blocks.size());
    size_t i = 0, j = 0;
    while (i < entries.size() || j < blocks.size()) {
        if (j == blocks.size() || (i < entries.size() && entries[i].first <= blocks[j].first)) {
            const uint32_t key = entries[i].first;
            while (i + 1 < entries.size() && entries[i + 1].first == key) ++i;  // the last one stands
            recs.push_back(entries[i++]);
            while (j < blocks.size() && blocks[j].first == key) ++j;  // an entry wins over a block
        } else {
            const uint32_t key = blocks[j].first;
            recs.push_back(blocks[j]);  // the first function that holds it
            while (j < blocks.size() && blocks[j].first == key) ++j;
        }
    }
    return recs;
}

// The EXE the units were translated from, for the program's check that the session loads that one.
void emit_game_identity(const GuestImage& img, Out& o) {
    std::string name;
    for (unsigned char c : img.source_name) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-') name += char(c);
        else name += fmt::format("\\{:03o}", c);
    }
    o.put("extern \"C\" const char psx_game_units_exe_sha256[] = \"", sha256_hex(img.bytes.data(), img.bytes.size()), "\";\nextern \"C\" const char psx_game_units_exe_name[] = \"", name, "\";\n");
}

bool emit_game_dispatch(const Names& n, const Program& prog, Out& o, std::string& err) {
    const auto recs = collect_records(n, prog);
    if (recs.empty()) {
        err = "nothing to translate: no function was found";
        return false;
    }
    // Record numbers are stored plus one, 0 meaning none: 16 bits hold up to 65,534 records.
    const char* const index_type = recs.size() < 0xFFFF ? "uint16_t" : "uint32_t";
    std::vector<uint32_t> range_entries;  // a function's range number is its place here
    range_entries.reserve(prog.functions.size());
    o += "extern \"C\" {\n";
    o.put("extern const PsxCodeRange k_psx_game_code_ranges[", prog.functions.size(), "];\n");
    o.put("const PsxCodeRange k_psx_game_code_ranges[", prog.functions.size(), "] = {\n");
    uint32_t i = 0;
    for (const auto& [e, f] : prog.functions) {
        range_entries.push_back(e);
        o.put("    {0x", h8(f.lo), "u, 0x", hx(f.hi - f.lo), "u},\n");
    }
    o += "};\n";
    o.put("extern const PsxGameDispatchRecord k_psx_game_dispatch[", recs.size(), "];\n");
    o.put("const PsxGameDispatchRecord k_psx_game_dispatch[", recs.size(), "] = {\n");
    const uint32_t lo = recs.begin()->first & 0x1FFFFFFF;
    const uint32_t hi = recs.rbegin()->first & 0x1FFFFFFF;
    const uint32_t count = (hi - lo) / 4 + 1;
    // The index: for each word from lo to hi, the number (plus one) of the record of its KSEG0 key.
    std::vector<uint32_t> slot(count, 0);
    i = 0;
    for (const auto& [key, r] : recs) {
        const uint32_t p = key & 0x1FFFFFFF;
        if (key == (0x80000000u | p) && p >= lo && (p - lo) % 4 == 0 && (p - lo) / 4 < count) slot[(p - lo) / 4] = i + 1;
        ++i;
        const size_t range = size_t(std::lower_bound(range_entries.begin(), range_entries.end(), r.entry) - range_entries.begin());
        o.put("    {0x", h8(key), "u, 0x", h8(r.resume), "u, ", range, "u, 1u, ", n.fn(r.entry), "},\n");
    }
    o += "};\n";
    o.put("extern const ", index_type, " k_psx_game_dispatch_index[", count, "];\n");
    o.put("const ", index_type, " k_psx_game_dispatch_index[", count, "] = {");
    for (uint32_t k = 0; k < count; ++k) {
        if (k % 16 == 0) o += "\n   ";
        o.put(" ", slot[k], ",");
    }
    o += "\n};\n";
    o.put("extern const uint32_t k_psx_game_dispatch_count;\nconst uint32_t k_psx_game_dispatch_count = ", recs.size(), "u;\n}\n\n");
    // Text window: the 2 KiB pages of the image's load range.
    const uint32_t text_lo = n.img.exe_load & 0x1FFFF800;
    const uint32_t text_hi = ((n.img.exe_load & 0x1FFFFFFF) + n.img.exe_size - 1) & 0x1FFFF800;
    o.put("static constexpr PsxGameLayout kGame = {0x", h8(lo), "u, 0x", hx(hi - lo), "u, 0x", h8(text_lo), "u, 0x", h8(text_hi), "u};\n");
    o.put("static const PsxCodegenConfig kCodegenConfig = {sizeof(PsxCodegenConfig), \"", n.stem, "\", 0x", h8(n.img.exe_load), "u, 0x", hx(n.img.exe_size), "u, 0x", h8(n.img.exe_entry), "u, ", prog.functions.size(), "u, ", recs.size(), "u};\n");
    emit_game_identity(n.img, o);
    o += R"(
extern "C" int psx_dispatch_game_compiled(CPUState* cpu, uint32_t address) {
    return psx_game_dispatch_lookup(cpu, address, k_psx_game_dispatch, k_psx_game_dispatch_index,
                                    k_psx_game_code_ranges, kGame);
}

extern "C" int psx_game_text_native_ok(uint32_t address) {
    return psx_game_text_native_ok_in(address, k_psx_game_dispatch, k_psx_game_dispatch_index,
                                      k_psx_game_code_ranges, kGame);
}

extern "C" int psx_game_text_native_ok_full(uint32_t address) { return psx_game_text_native_ok(address); }

extern "C" int psx_game_is_function_entry(uint32_t address) {
    return psx_game_find_record(address, k_psx_game_dispatch, k_psx_game_dispatch_index, kGame) != nullptr;
}

extern "C" int psx_game_address_in_text(uint32_t address) { return psx_game_address_in_text_of(address, kGame); }

// The code-generation host (launcher and setup) is reached only when it is linked.
extern "C" {
void quenvar_codegen_host_apply(void* unused, const PsxCodegenConfig* config) __attribute__((weak));
void quenvar_codegen_host_relaunch_or_exit(const char* text) __attribute__((weak));
int quenvar_codegen_host_forward_if_built(const PsxCodegenConfig* config, int argc, char** argv) __attribute__((weak));
}

extern "C" void psx_game_codegen_setup_apply(void) {
    if (quenvar_codegen_host_apply) quenvar_codegen_host_apply(nullptr, &kCodegenConfig);
}

extern "C" void psx_game_codegen_relaunch_or_exit(const char* text) {
    if (quenvar_codegen_host_relaunch_or_exit) quenvar_codegen_host_relaunch_or_exit(text);
}

extern "C" int psx_game_codegen_forward_if_built(int argc, char** argv) {
    return quenvar_codegen_host_forward_if_built ? quenvar_codegen_host_forward_if_built(&kCodegenConfig, argc, argv) : 0;
}

extern "C" __attribute__((constructor)) uint32_t* psx_cps_mark_game_ctor(void) {
    g_psx_cps_mode = 1;
    return &g_psx_cps_mode;
}
)";
    return true;
}

const char* kBiosLoop = R"(
extern "C" void @S@_psx_dispatch(CPUState* cpu, uint32_t address) {
    psx_bios_dispatch_loop(cpu, address, 0, @S@_dispatch_table, kTableCount, kLayout);
}

extern "C" void @S@_psx_dispatch_call(CPUState* cpu, uint32_t address, uint32_t return_address) {
    psx_bios_dispatch_loop(cpu, address, return_address, @S@_dispatch_table, kTableCount, kLayout);
}

extern "C" __attribute__((weak, constructor)) uint32_t* psx_cps_mark_bios_ctor(void) {
    g_psx_cps_mode = 1;
    return &g_psx_cps_mode;
}
)";

// A run-time BIOS module's four exports: its ABI, the translator's hash, the acceptance of the host's
// callback tables and its backend. The module reaches the runtime through the program's own exported
// symbols; the tables are kept for the module's dispatch loop.
const char* kModuleExports = R"(
extern "C" {
static const void* s_module_overlay_callbacks = nullptr;
static const void* s_module_callbacks = nullptr;
__attribute__((visibility("default"))) int psx_bios_module_abi(void) { return @ABI@; }
__attribute__((visibility("default"))) int psx_bios_module_codegen_hash(void) { return (int)@HASH@u; }
__attribute__((visibility("default"))) int psx_bios_module_init(const void* overlay_callbacks, const void* module_callbacks) {
    // The module table starts with its size: a host of another shape is refused.
    if (!overlay_callbacks || !module_callbacks || *(const uint32_t*)module_callbacks != @TABLE@u) return 0;
    s_module_overlay_callbacks = overlay_callbacks;
    s_module_callbacks = module_callbacks;
    return 1;
}
__attribute__((visibility("default"))) const PsxBiosBackend* psx_bios_module_backend(void) { return &@S@_psx_bios_backend; }
}
)";

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

bool emit_bios_dispatch(const Names& n, const Program& prog, Out& o, std::string& err) {
    const auto recs = collect_records(n, prog);
    if (recs.empty()) {
        err = "nothing to translate: no function was found";
        return false;
    }
    // Continuation stubs.
    o += "extern \"C\" {\n";
    for (const auto& [key, r] : recs) {
        if (r.is_entry) continue;
        o.put("int ", n.cont(r.entry, r.resume), "(CPUState* cpu) { cpu->pc = 0x", h8(r.resume), "u; return ", n.fn(r.entry), "(cpu); }\n");
    }
    o.put("extern const PsxBiosDispatchRecord ", n.stem, "_dispatch_table[", recs.size(), "];\nconst PsxBiosDispatchRecord ", n.stem, "_dispatch_table[", recs.size(), "] = {\n");
    for (const auto& [key, r] : recs) {
        const std::string fn = r.is_entry ? cat(n.fn(r.entry)) : n.cont(r.entry, r.resume);
        o.put("    {0x", h8(key), "u, 0u, ", fn, "},\n");
    }
    o += "};\n}\n\n";
    const BiosLayout& l = n.img.layout;
    o.put("static constexpr uint32_t kTableCount = ", recs.size(), "u;\nstatic constexpr PsxBiosLayout kLayout = {0x", hx(l.kernel_ram_lo), "u, 0x", hx(l.kernel_ram_hi - l.kernel_ram_lo), "u, 0x", hx(l.kernel_rom_off), "u, 0x", hx(l.shell_ram), "u, 0x", hx(l.shell_size), "u, 0x", hx(l.shell_rom_off), "u};\n");
    o += replace_all(kBiosLoop, "@S@", n.stem);

    // Kernel bodies: one record per dispatch key in the RAM-resident kernel (function entries and the
    // continuations inside them), each with the code range of the function it runs, sorted by key.
    std::vector<std::string> bodies;
    for (const auto& [key, r] : recs) {
        const uint32_t p = key & 0x1FFFFFFF;
        if (p < l.kernel_ram_lo || p >= l.kernel_ram_hi) continue;
        const Function& f = prog.functions.at(r.entry);
        bodies.push_back(cat("    {0x", h8(p), "u, 0x", h8(f.lo & 0x1FFFFFFF), "u, 0x", h8(f.hi & 0x1FFFFFFF), "u},\n"));
    }
    o += "extern \"C\" {\n";
    const size_t body_rows = std::max<size_t>(bodies.size(), 1);
    o.put("extern const PsxBiosKernelBody ", n.stem, "_kernel_bodies[", body_rows, "];\nconst PsxBiosKernelBody ", n.stem,
          "_kernel_bodies[", body_rows, "] = {\n");
    for (const auto& b : bodies) o += b;
    if (bodies.empty()) o += "    {0u, 0u, 0u},\n";
    o += "};\n";
    o.put("extern const PsxBiosPatchRange ", n.stem, "_kernel_patch_ranges[1];\nconst PsxBiosPatchRange ", n.stem, "_kernel_patch_ranges[1] = {{0u, 0u}};\n");

    const auto& img = n.img.bytes;
    uint32_t wordsum = 0;
    for (size_t i = 0; i + 3 < img.size(); i += 4)
        wordsum += uint32_t(img[i]) | uint32_t(img[i + 1]) << 8 | uint32_t(img[i + 2]) << 16 | uint32_t(img[i + 3]) << 24;
    o.put("extern const PsxBiosImage ", n.stem, "_psx_bios_image;\nextern const PsxBiosBackend ", n.stem, "_psx_bios_backend;\nconst PsxBiosImage ", n.stem, "_psx_bios_image = {\n    0x", hx(l.kernel_ram_lo), "u, 0x", hx(l.kernel_ram_hi), "u, 0x", hx(l.kernel_rom_off), "u, 0x", hx(l.shell_ram), "u, 0x", hx(l.deliver_event_ret), "u, ", img.size(), "u, 0x", h8(crc32(img.data(), img.size())), "u, 0x", h8(wordsum), "u,\n    \"", sha256_hex(img.data(), img.size()), "\", \"", l.image_id, "\", ", l.module ? 0 : 1, "u,\n};\nconst PsxBiosBackend ", n.stem, "_psx_bios_backend = {\n    &", n.stem, "_psx_bios_image, ", n.stem, "_psx_dispatch, ", n.stem, "_psx_dispatch_call,\n    ", n.stem, "_kernel_bodies, ", bodies.size(), "u, ", n.stem, "_kernel_patch_ranges, 0u, 0u,\n};\n}\n");
    if (l.module) {
        std::string exports = replace_all(kModuleExports, "@S@", n.stem);
        exports = replace_all(exports, "@ABI@", std::to_string(PSX_BIOS_MODULE_ABI));
        exports = replace_all(exports, "@HASH@", cat("0x", h8(PSX_BIOS_CODEGEN_HASH)));
        o += replace_all(exports, "@TABLE@", std::to_string(sizeof(PsxBiosModuleCallbacks)));
    }
    (void)err;
    return true;
}

}  // namespace

uint32_t bios_key(const GuestImage& image, uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFF;
    const BiosLayout& l = image.layout;
    if (l.shell_size && p >= l.shell_ram && p - l.shell_ram < l.shell_size) return kRomPhys + l.shell_rom_off + (p - l.shell_ram);
    return p;
}

uint32_t bios_resume_value(const GuestImage& image, uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFF;
    const BiosLayout& l = image.layout;
    if (l.kernel_ram_hi > l.kernel_ram_lo && p >= l.kernel_ram_lo && p < l.kernel_ram_hi)
        return kRomReset + l.kernel_rom_off + (p - l.kernel_ram_lo);
    if (l.shell_size && p >= l.shell_ram && p - l.shell_ram < l.shell_size) return kRomReset + l.shell_rom_off + (p - l.shell_ram);
    return 0xA0000000u | p;
}

// About what a unit takes per guest instruction (about 450 bytes for game code), to size its buffer.
constexpr uint64_t kUnitBytesPerInstruction = 512;

bool emit_units(const GuestImage& image, const Program& prog, const std::string& stem, EmitResult& out,
                std::string& err, int parts) {
    if (parts < 1 || parts > kMaxParts) {
        err = cat("parts must be 1 to ", kMaxParts);
        return false;
    }
    const bool bios = image.kind == GuestImage::Kind::Rom;
    const Names n{image, stem, bios};
    std::vector<Out> full(static_cast<size_t>(parts));
    for (Out& o : full) {
        o.reserve((prog.instruction_count / static_cast<uint64_t>(parts) + 1) * kUnitBytesPerInstruction);
        o += kPreamble;
        emit_prototypes(n, prog, o);
    }
    // Call targets outside the translated text: a function of the usual name that hands the
    // address to the runtime.
    for (uint32_t t : prog.untranslated_calls)
        full[0].put("extern \"C\" int ", n.fn(t), "(CPUState* cpu) {\n    psx_unknown_dispatch(cpu, 0x", h8(t), "u, 0x", h8(t & 0x1FFFFFFF), "u);\n    return g_psx_cyc_bb_defer;\n}\n\n");
    // Functions go to the parts in address order, a part being full at its share of instructions.
    const uint64_t share = prog.instruction_count / static_cast<uint64_t>(parts) + 1;
    uint64_t done = 0;
    for (const auto& [e, f] : prog.functions) {
        Out& o = full[std::min<size_t>(done / share, full.size() - 1)];
        auto sh = prog.shared_of.find(e);
        if (sh == prog.shared_of.end()) FunctionEmitter(n, prog, f, o).emit();
        else if (sh->second == e) FunctionEmitter(n, prog, prog.shared.at(e).code, o, &prog.shared.at(e)).emit();
        done += f.insns.size();
    }
    Out dispatch;
    dispatch += kPreamble;
    emit_prototypes(n, prog, dispatch);
    if (!(bios ? emit_bios_dispatch(n, prog, dispatch, err) : emit_game_dispatch(n, prog, dispatch, err)))
        return false;
    out.full = full[0].take();
    out.full_parts.clear();
    for (size_t i = 1; i < full.size(); ++i) out.full_parts.push_back(full[i].take());
    out.dispatch = dispatch.take();

    out.report = cat("stem ", stem, "\nfunctions ", prog.functions.size(), "\ninstructions ", prog.instruction_count, "\nskipped ", prog.skipped.size(), "\n");
    for (const auto& [e, f] : prog.functions) {
        const auto how = prog.origin.find(e);
        out.report += cat("function ", h8(e), " range ", h8(f.lo), "-", h8(f.hi), " blocks ", f.blocks.size(), " insns ", f.insns.size(), " found ", how == prog.origin.end() ? "entry" : origin_name(how->second), "\n");
    }
    for (const auto& [e, b] : prog.shared)
        out.report += cat("shared body ", h8(e), " entries ", b.entries.size(), "\n");
    for (uint32_t s : prog.skipped) out.report += cat("skipped ", h8(s), "\n");
    // Indirect transfers the run time must resolve: where seeds would let the translator do more.
    for (const Unresolved& u : prog.unresolved)
        out.report += cat("unresolved ", u.call ? "jalr" : "jr", " ", h8(u.at), "\n");
    return true;
}

bool emit_overlay_library(const GuestImage& image, const Program& prog, std::string& out, std::string& err) {
    if (prog.functions.empty()) {
        err = "nothing to translate: no function was found";
        return false;
    }
    static const std::string stem = "overlay";
    Names n{image, stem, false, true};
    Out o;
    o += kPreamble;
    emit_prototypes(n, prog, o);
    for (const auto& [e, f] : prog.functions) FunctionEmitter(n, prog, f, o).emit();
    // The library's own exports; its code reaches the runtime's services directly, the table is
    // kept for the services that only it offers.
    o.put("static const void* const* s_overlay_callbacks = nullptr;\nextern \"C\" __attribute__((visibility(\"default\"))) uint32_t overlay_abi(void) { return ", kOverlayAbi, "u; }\nextern \"C\" __attribute__((visibility(\"default\"))) void overlay_init(const void* const* table) { s_overlay_callbacks = table; }\nextern \"C\" __attribute__((visibility(\"default\"))) void overlay_flush_cycles(void) {}\n");
    out = o.take();
    return true;
}

}  // namespace QuenvarV4::codegen
