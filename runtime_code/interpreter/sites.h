// Guest instructions that another subsystem (the widescreen engine) re-decides when the
// interpreter runs them: a bitmap of the listed words and the rewrite that gives the decided
// result as an ordinary instruction. Both stay null while nothing is listed. The interpreter's quick
// path decides once per decoded word whether it may be a site, and again after the sites change.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {
// Moves on whenever the bitmap or the opcode set below is assigned: what the interpreter decided
// from the sites once (its decoded words) stands only while it holds.
extern uint32_t g_interp_site_gen;
}

// A site slot: reads as its value; assigning it moves g_interp_site_gen, so that whoever lists
// sites needs no separate call to tell the interpreter.
template <class T>
struct InterpSiteSlot {
    T value;
    InterpSiteSlot& operator=(T v) {
        value = v;
        g_interp_site_gen += 1;
        return *this;
    }
    operator T() const { return value; }
};

extern "C" {

// One bit per word of the first 8 MiB of physical memory.
extern InterpSiteSlot<const uint64_t*> g_interp_site_bits;
// The instruction to execute in place of insn at a listed pc (insn itself to leave it alone); it
// may first clamp a register the instruction reads.
extern uint32_t (*g_interp_site_rewrite)(CPUState* ctx, uint32_t pc, uint32_t insn);
// After a listed pc ran (insn as the guest wrote it): may replace the value the instruction wrote,
// for results known only once it has run (loads) or wider than one instruction can give.
extern void (*g_interp_site_after)(CPUState* ctx, uint32_t pc, uint32_t insn);
// Primary opcodes (bit per opcode) that go to the rewrite at any pc, listed or not, for sites found
// by reading the code around them; 0 while none is. Only set together with the bitmap.
extern InterpSiteSlot<uint64_t> g_interp_site_ops;

}  // extern "C"

constexpr uint32_t kInterpSiteSpan = 0x800000u;

inline bool interp_site_op(uint32_t insn) { return ((g_interp_site_ops.value >> (insn >> 26)) & 1u) != 0; }

// For a pc already known to lie in the first 8 MiB.
inline bool interp_site_listed_low(const uint64_t* bits, uint32_t pc) {
    const uint32_t p = pc & (kInterpSiteSpan - 4u);
    return ((bits[p >> 8] >> ((p >> 2) & 63u)) & 1u) != 0;
}

inline bool interp_site_listed(const uint64_t* bits, uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFCu;
    return p < kInterpSiteSpan && ((bits[p >> 8] >> ((p >> 2) & 63u)) & 1u) != 0;
}

// Whether the RAM word at physical offset `offset` may be a site, through any of the addresses
// that reach it (RAM repeats every 2 MiB in the first 8 MiB when it is that small): the quick path
// leaves such words to the general path, which decides exactly.
inline bool interp_site_may_be(uint32_t offset, uint32_t insn) {
    if (interp_site_op(insn)) return true;
    const uint64_t* bits = g_interp_site_bits;
    if (!bits) return false;
    for (uint32_t p = offset & 0x1FFFFCu; p < kInterpSiteSpan; p += 0x200000u)
        if (interp_site_listed_low(bits, p)) return true;
    return false;
}
