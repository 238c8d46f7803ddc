// Counting spins: one pass over the loop's words tracks each register as a value that stays the
// same every iteration or one that moves with the counters, and every branch or comparison on a
// moving value gives the iteration at which it would first go the other way.
#include "core/idle/idle_spin.h"

#include <algorithm>
#include <cstring>

#include "core/bus/memory.h"

namespace {

constexpr int kMaxWords = 32;

enum Kind : uint8_t { kSame, kMoving, kUnknown };
// kSame: equal in every iteration (its value known or not). kMoving: `v` in the iteration from now,
// `v + j * delta` in the j-th after it.
struct Value {
    Kind kind;
    bool known;
    uint32_t v;
};

constexpr Value same(uint32_t v) { return {kSame, true, v}; }
constexpr Value same_unknown() { return {kSame, false, 0}; }
constexpr Value moving(uint32_t v) { return {kMoving, true, v}; }
constexpr Value unknown() { return {kUnknown, false, 0}; }

bool code_word(uint32_t pc, uint32_t* w) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if ((pc & 3) || phys >= 0x800000u || !g_psx_ram) return false;
    const uint32_t off = phys & g_psx_ram_mask;
    uint32_t word;
    std::memcpy(&word, g_psx_ram + off, sizeof word);  // guest RAM holds its words little-endian
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    *w = word;
    return true;
}

// Where the branch at `pc` goes; false when `w` is no branch or jump (links and likely forms are
// branches too: the caller refuses them).
bool branch_target(uint32_t w, uint32_t pc, uint32_t* target) {
    const uint32_t op = w >> 26;
    const uint32_t rel = pc + 4 + uint32_t(int32_t(int16_t(w & 0xFFFFu)) * 4);
    if (op == 1 || (op >= 4 && op <= 7) || (op >= 20 && op <= 23)) {
        *target = rel;
        return true;
    }
    if (op == 2 || op == 3) {
        *target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        return true;
    }
    if (op == 0 && ((w & 63) == 8 || (w & 63) == 9)) {
        *target = ~0u;  // register jump: never the back edge
        return true;
    }
    return false;
}

// The first iteration j >= 0 in which membership of `u0 + j * delta` (mod 2^32) in [lo, hi] differs
// from that of u0; `empty` when no value is a member.
uint64_t first_flip(uint32_t u0, int32_t delta, uint64_t lo, uint64_t hi, bool empty) {
    if (empty) return PSX_IDLE_SPIN_NEVER;
    if (lo == 0 && hi == 0xFFFFFFFFull) return PSX_IDLE_SPIN_NEVER;
    const uint64_t u = u0;
    if (u >= lo && u <= hi) return delta > 0 ? hi - u + 1 : u - lo + 1;
    return delta > 0 ? (lo - u) & 0xFFFFFFFFull : (u - hi) & 0xFFFFFFFFull;
}

// A comparison x < y (signed or not) with one side moving: the iteration at which it first turns.
// Both moving (with the same delta) or both the same: never. Returns false when it cannot be told.
bool less_than_flip(const Value& x, const Value& y, bool is_signed, int32_t delta, uint64_t* flip, bool* now) {
    const uint32_t bias = is_signed ? 0x80000000u : 0u;
    if (x.kind == kUnknown || y.kind == kUnknown) return false;
    if (x.kind == y.kind) {
        *flip = PSX_IDLE_SPIN_NEVER;
        if (x.kind == kMoving) {
            // Both move alike: their difference holds, but the order can turn where one wraps.
            return false;
        }
        if (!x.known || !y.known) {
            *now = false;
            return true;  // the same every iteration; its value unknown
        }
        *now = is_signed ? int32_t(x.v) < int32_t(y.v) : x.v < y.v;
        return true;
    }
    const Value& m = x.kind == kMoving ? x : y;
    const Value& s = x.kind == kMoving ? y : x;
    if (!s.known) return false;
    const uint32_t um = m.v ^ bias, us = s.v ^ bias;
    if (x.kind == kMoving) {  // m < s: members [0, us - 1]
        *now = um < us;
        *flip = first_flip(um, delta, 0, uint64_t(us) - 1, us == 0);
    } else {  // s < m: members [us + 1, max]
        *now = us < um;
        *flip = first_flip(um, delta, uint64_t(us) + 1, 0xFFFFFFFFull, us == 0xFFFFFFFFu);
    }
    return true;
}

bool equal_flip(const Value& x, const Value& y, int32_t delta, uint64_t* flip) {
    if (x.kind == kUnknown || y.kind == kUnknown) return false;
    if (x.kind == y.kind) {
        *flip = PSX_IDLE_SPIN_NEVER;  // the same, or moving alike: their difference holds
        return true;
    }
    const Value& m = x.kind == kMoving ? x : y;
    const Value& s = x.kind == kMoving ? y : x;
    if (!s.known) return false;
    *flip = first_flip(m.v, delta, s.v, s.v, false);
    return true;
}

Value add(const Value& a, uint32_t b_value, bool b_known) {
    if (a.kind == kUnknown) return unknown();
    if (a.kind == kMoving) return b_known ? moving(a.v + b_value) : unknown();
    return a.known && b_known ? same(a.v + b_value) : same_unknown();
}

// Both the same: the same (computed when both are known). Otherwise unknown.
template <typename F>
Value combine(const Value& a, const Value& b, F f) {
    if (a.kind != kSame || b.kind != kSame) return unknown();
    return a.known && b.known ? same(f(a.v, b.v)) : same_unknown();
}

// The analysis proper over the loop's words `code` (word 0 at `first`, the back edge's delay slot
// last), with every register of `gpr` whose value its answer rests on marked in `consulted`.
bool analyse(const uint32_t gpr[32], const uint32_t* code, uint32_t head, uint32_t first, uint32_t end,
             uint32_t count_mask, int32_t delta, uint64_t* alike, uint32_t* consulted) {
    const uint32_t back_edge = end - 8;
    // A register is read from the guest's file until the pass writes it: most of a wait's loop
    // touches two or three of them, and every note with a counting spin asks.
    Value written_value[32];
    uint32_t written = 0;
    // Kinds and known-ness never rest on a register's value, only on the code and the counters: a
    // refusal in the pass over the words stands whatever the registers hold. Only the bound and the
    // last checks read values.
    *consulted = 0;
    uint32_t looked = 0;
    const auto R = [&](uint32_t i) -> Value {
        if (written >> i & 1u) return written_value[i];
        if (i == 0) return same(0);
        looked |= 1u << i;
        return (count_mask >> i & 1u) ? moving(gpr[i]) : same(gpr[i]);
    };
    uint64_t bound = PSX_IDLE_SPIN_NEVER;
    auto limit = [&](uint64_t flip) { bound = std::min(bound, flip); };

    // From the head to the end of the span, then round from its start back to the head.
    const uint32_t words = (end - first) / 4;
    for (uint32_t n = 0; n < words; ++n) {
        const uint32_t index = ((head - first) / 4 + n) % words;
        const uint32_t pc = first + index * 4;
        const uint32_t w = code[index];
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const uint32_t sa = (w >> 6) & 31, funct = w & 63;
        const uint32_t imm = uint32_t(int32_t(int16_t(w & 0xFFFFu))), uimm = w & 0xFFFFu;
        uint32_t target = 0;
        if (branch_target(w, pc, &target)) {
            // Only plain branches; the back edge returns to the start, every other leaves the span.
            if (op == 3 || (op == 0 && funct == 9) || (op >= 20 && op <= 23)) return false;
            if (op == 1 && (rt & 0x1Eu) == 0x10u) return false;  // the linking forms
            if (op == 1 && rt > 1) return false;
            if (pc == back_edge ? target != first : (target >= first && target < end)) return false;
            if (op == 2 || (op == 0 && funct == 8)) {
                if (pc != back_edge) return false;  // a jump that leaves the span is not a wait
                continue;
            }
            uint64_t flip = 0;
            if (op == 4 || op == 5) {
                if (!equal_flip(R(rs), R(rt), delta, &flip)) return false;
            } else {
                // Against zero: bltz (x < 0), bgez, blez (x < 1), bgtz.
                bool now = false;
                const Value zero = same(0), one = same(1);
                const Value& rhs = (op == 6 || op == 7) ? one : zero;
                if (!less_than_flip(R(rs), rhs, true, delta, &flip, &now)) return false;
            }
            limit(flip);
            continue;
        }
        Value out = unknown();
        uint32_t dest = 0;
        switch (op) {
            case 0:
                dest = rd;
                switch (funct) {
                    case 0: case 2: case 3:  // shifts by sa
                        out = combine(R(rt), same(sa), [funct](uint32_t a, uint32_t s) {
                            return funct == 0 ? a << s : funct == 2 ? a >> s : uint32_t(int32_t(a) >> s);
                        });
                        break;
                    case 4: case 6: case 7:
                        out = combine(R(rt), R(rs), [funct](uint32_t a, uint32_t s) {
                            s &= 31;
                            return funct == 4 ? a << s : funct == 6 ? a >> s : uint32_t(int32_t(a) >> s);
                        });
                        break;
                    case 33:  // addu
                        if (R(rt).kind == kSame) out = add(R(rs), R(rt).v, R(rt).known);
                        else if (R(rs).kind == kSame) out = add(R(rt), R(rs).v, R(rs).known);
                        else return false;
                        break;
                    case 35:  // subu
                        if (R(rt).kind == kSame) out = add(R(rs), 0u - R(rt).v, R(rt).known);
                        else if (R(rs).kind == kMoving && R(rt).kind == kMoving) out = same(R(rs).v - R(rt).v);
                        else return false;
                        break;
                    case 32: case 34:  // trapping add and subtract: only on values that stay
                        if (R(rs).kind != kSame || R(rt).kind != kSame) return false;
                        out = same_unknown();
                        break;
                    case 36: out = combine(R(rs), R(rt), [](uint32_t a, uint32_t b) { return a & b; }); break;
                    case 37:
                        if (rt == 0) out = R(rs);
                        else if (rs == 0) out = R(rt);
                        else out = combine(R(rs), R(rt), [](uint32_t a, uint32_t b) { return a | b; });
                        break;
                    case 38: out = combine(R(rs), R(rt), [](uint32_t a, uint32_t b) { return a ^ b; }); break;
                    case 39: out = combine(R(rs), R(rt), [](uint32_t a, uint32_t b) { return ~(a | b); }); break;
                    case 42: case 43: {
                        uint64_t flip = 0;
                        bool now = false;
                        if (!less_than_flip(R(rs), R(rt), funct == 42, delta, &flip, &now)) return false;
                        limit(flip);
                        out = (R(rs).kind == kSame && R(rt).kind == kSame && !(R(rs).known && R(rt).known))
                                  ? same_unknown()
                                  : same(now ? 1u : 0u);
                        break;
                    }
                    default: return false;  // HI/LO, system calls, breaks
                }
                break;
            case 9: dest = rt; out = add(R(rs), imm, true); break;
            case 8:  // addi traps on overflow
                if (R(rs).kind != kSame) return false;
                dest = rt;
                out = add(R(rs), imm, true);
                break;
            case 10: case 11: {
                uint64_t flip = 0;
                bool now = false;
                if (!less_than_flip(R(rs), same(imm), op == 10, delta, &flip, &now)) return false;
                limit(flip);
                dest = rt;
                out = R(rs).kind == kSame && !R(rs).known ? same_unknown() : same(now ? 1u : 0u);
                break;
            }
            case 12: dest = rt; out = combine(R(rs), same(uimm), [](uint32_t a, uint32_t b) { return a & b; }); break;
            case 13: dest = rt; out = combine(R(rs), same(uimm), [](uint32_t a, uint32_t b) { return a | b; }); break;
            case 14: dest = rt; out = combine(R(rs), same(uimm), [](uint32_t a, uint32_t b) { return a ^ b; }); break;
            case 15: dest = rt; out = same(uimm << 16); break;
            case 32: case 33: case 35: case 36: case 37:  // loads through an address that stays
                if (R(rs).kind != kSame) return false;
                dest = rt;
                out = same_unknown();
                break;
            case 34: case 38:  // lwl, lwr merge into rt
                if (R(rs).kind != kSame || R(rt).kind != kSame) return false;
                dest = rt;
                out = same_unknown();
                break;
            default: return false;  // stores, coprocessors and the rest
        }
        if (dest != 0) {
            written_value[dest] = out;
            written |= 1u << dest;
        }
    }
    // A pass must leave every counter one step on and nothing else moving.
    // A register the pass left alone holds its value (a counter that did not move fails below).
    const uint32_t settled = (written | count_mask) & ~1u;
    *consulted = looked | settled;
    for (uint32_t m = settled; m; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        const Value v = R(i);
        const bool counter = count_mask >> i & 1u;
        if (counter != (v.kind == kMoving)) return false;
        if (counter && v.v != gpr[i] + uint32_t(delta)) return false;
        if (v.kind == kUnknown || (!counter && v.known && v.v != gpr[i])) return false;
    }
    *alike = bound;
    return true;
}

// The verdicts kept: a waiting loop is asked about again at every skip, with the same code and
// mostly the same registers. A verdict holds while the loop's words and every register the
// analysis looked at are as they were: stores, transfers, overlays and restored snapshots all
// show in the words, which are compared at each ask.
struct Verdict {
    bool used = false;
    bool ok = false;
    uint32_t head = 0, first = 0, last = 0, count_mask = 0;
    int32_t delta = 0;
    uint32_t words = 0;
    uint32_t code[kMaxWords + 2] = {};
    uint32_t consulted = 0;
    uint32_t regs[32] = {};
    uint64_t alike = 0;
};
constexpr int kVerdicts = 4;
Verdict s_verdicts[kVerdicts];
int s_next_verdict = 0;

bool holds(const Verdict& k, const uint32_t gpr[32], uint32_t head, uint32_t first, uint32_t last,
           uint32_t count_mask, int32_t delta) {
    if (!k.used || k.head != head || k.first != first || k.last != last || k.count_mask != count_mask ||
        k.delta != delta)
        return false;
    for (uint32_t m = k.consulted; m; m &= m - 1) {
        const int r = __builtin_ctz(m);
        if (gpr[r] != k.regs[r]) return false;
    }
    // The words in one piece where they lie in one mirror of RAM, as code_word reads them.
    const uint32_t phys = first & 0x1FFFFFFFu, bytes = 4 * k.words;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (g_psx_ram && !(first & 3) && phys + bytes <= 0x800000u && (phys & g_psx_ram_mask) + bytes <= g_psx_ram_mask + 1ull)
        return std::memcmp(g_psx_ram + (phys & g_psx_ram_mask), k.code, bytes) == 0;
#endif
    for (uint32_t i = 0; i < k.words; ++i) {
        uint32_t w = 0;
        if (!code_word(first + 4 * i, &w) || w != k.code[i]) return false;
    }
    return true;
}

}  // namespace

bool psx_idle_spin_iterations_alike(const uint32_t gpr[32], uint32_t head, uint32_t first, uint32_t last,
                                    uint32_t count_mask, int32_t delta, uint64_t* alike) {
    if ((delta != 1 && delta != -1) || (count_mask & 1u) || count_mask == 0) return false;
    if (head < first || head > last || last - first > 4u * kMaxWords) return false;
    for (const Verdict& k : s_verdicts) {
        if (!holds(k, gpr, head, first, last, count_mask, delta)) continue;
        if (k.ok) *alike = k.alike;
        return k.ok;
    }
    // The back edge: the first branch at or after `last` that returns into [first, its own pc].
    uint32_t end = 0;
    for (uint32_t pc = last; pc < first + 4u * kMaxWords; pc += 4) {
        uint32_t w = 0, target = 0;
        if (!code_word(pc, &w)) return false;
        if (branch_target(w, pc, &target) && target >= first && target <= pc) {
            if (target != first) return false;
            end = pc + 8;  // past its delay slot
            break;
        }
    }
    if (end == 0) return false;
    Verdict& k = s_verdicts[s_next_verdict];
    const uint32_t words = (end - first) / 4;
    for (uint32_t i = 0; i < words; ++i)
        if (!code_word(first + 4 * i, &k.code[i])) {
            k.used = false;
            return false;
        }
    s_next_verdict = (s_next_verdict + 1) % kVerdicts;
    uint64_t bound = 0;
    k.ok = analyse(gpr, k.code, head, first, end, count_mask, delta, &bound, &k.consulted);
    k.used = true;
    k.head = head;
    k.first = first;
    k.last = last;
    k.count_mask = count_mask;
    k.delta = delta;
    k.words = words;
    for (uint32_t m = k.consulted; m; m &= m - 1) k.regs[__builtin_ctz(m)] = gpr[__builtin_ctz(m)];
    k.alike = bound;
    if (k.ok) *alike = bound;
    return k.ok;
}
