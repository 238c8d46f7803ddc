// The stores, generation and helpers the precise-geometry files share.
#pragma once

#include <cstdint>
#include <cstring>

#include "gte/pgxp.h"

// Module-internal: hidden, so position-independent code reaches it without the symbol table.
#pragma GCC visibility push(hidden)

namespace Quenvar::PGXP {

struct Scalar {
    double precise;
    int32_t integer;
    uint32_t generation;
};
static_assert(sizeof(PGXPValue) == 36 && sizeof(Scalar) == 16);

constexpr uint32_t kMemoryShadows = 0x440000;
constexpr int kHi = 32, kLo = 33;
constexpr uint32_t kSxy0 = 12, kSxy2 = 14, kSxyp = 15;   // the screen FIFO's data registers

extern uint32_t s_gen;
extern bool s_enabled, s_cpu_mode, s_projection_tracking, s_preserve_projection, s_culling,
    s_position_fallback;
extern float s_tolerance;
extern int s_suppress;
extern PGXPValue* s_mem;
extern PGXPValue s_scratch[256];
extern PGXPValue s_cpu[34];
extern Scalar s_cpu_scalar[34];
// The GTE data registers' shadows. The screen FIFO's entries and MVMVA's results may lag behind
// notes still waiting below: read and write them through gte_shadows(), which brings them up to date.
extern PGXPValue s_gte_data_store[32];
extern Scalar s_gte_data_scalar[32];
extern PGXPValue s_gte_ctrl[32];
extern Scalar s_gte_ctrl_scalar[32];
extern uint64_t s_stats[PGXP_STAT_COUNT];
// Some scalar entry of the GTE's data registers may be current. Set wherever one is given a scalar,
// cleared when a command's end drops the result scalars (the only ones ever set); while it is clear
// every entry is already invalid and the command's end has nothing to drop.
extern bool s_gte_scalars_live;

inline bool current(const PGXPValue& v) { return v.generation == s_gen; }
inline void reset(PGXPValue& v, uint32_t value) { v = PGXPValue{0, 0, 0, 0, value, s_gen, {0, 0, 0, 0}}; }
inline bool scalar_current(const Scalar& s, uint32_t integer) {
    return s.generation == s_gen && s.integer == static_cast<int32_t>(integer);
}
inline void scalar_invalidate(Scalar& s) { s.generation = 0; }
inline void scalar_set(Scalar& s, double precise, uint32_t integer) {
    s = Scalar{precise, static_cast<int32_t>(integer), s_gen};
}

// One projected vertex as the screen FIFO's shadow takes it: 16.16 position with the offset, depth,
// and the SXY word.
struct FifoVertex {
    int32_t x, y;
    uint32_t z, sxy;
};

// Pushes not yet applied to the FIFO's shadows: the newest kFifoPendingMax, in a ring of four slots
// (slot `head & 3` is the next), with the generation each was pushed in. The projections push every
// vertex while the shadows are read only when guest code moves or stores an SXY register, so a push
// only notes its vertex; three pushes replace every entry, so older ones are dropped.
constexpr uint32_t kFifoPendingMax = 3;
struct PendingVertex {
    FifoVertex v;
    uint32_t generation;
};
extern PendingVertex s_fifo_ring[4];
extern uint32_t s_fifo_head, s_fifo_pending;

// MVMVA's result words whose shadows wait to be reset (IR1..IR3, then MAC1..MAC3), with the
// generation of the command that left them. Only guest moves and stores read those shadows.
struct PendingResults {
    uint32_t word[6];
    uint32_t generation;
};
extern PendingResults s_results;
extern bool s_results_pending;

// Applies what waits: the pushes, as many single pushes leave the shadows (each entry moves on whole,
// a new SXY2 keeps SXY2's projection bytes with flag 0x08 clear, SXYP copies SXY2), and MVMVA's resets.
void shadows_catch_up();
// Forgets what waits (the shadows it would reach are being overwritten wholesale).
inline void shadows_discard() {
    s_fifo_pending = 0;
    s_results_pending = false;
}

inline PGXPValue* gte_shadows() {
    if (s_fifo_pending | static_cast<uint32_t>(s_results_pending)) shadows_catch_up();
    return s_gte_data_store;
}

// Pushes through the screen FIFO's shadows: fifo_put writes the n-th new vertex (from 0) of a group
// of kCount, then fifo_advance<kCount>() counts the group in. The fields go straight to the ring, so
// nothing reads back stores just made.
inline void fifo_put(uint32_t n, const FifoVertex& v) {
    PendingVertex& e = s_fifo_ring[(s_fifo_head + n) & 3];
    e.v.x = v.x;
    e.v.y = v.y;
    e.v.z = v.z;
    e.v.sxy = v.sxy;
    e.generation = s_gen;
}
template <uint32_t kCount>
inline void fifo_advance() {
    static_assert(kCount >= 1 && kCount <= kFifoPendingMax);
    s_fifo_head += kCount;
    s_fifo_pending = s_fifo_pending + kCount < kFifoPendingMax ? s_fifo_pending + kCount : kFifoPendingMax;
    s_stats[PGXP_STAT_SXY_PUSHES] += kCount;
}

// The end of a GTE command: MAC0's scalar entry is dropped and, except after NCLIP, MVMVA, AVSZ3 and
// AVSZ4, those of IR0..IR3 and MAC1..MAC3 too.
inline void gte_command_end(uint32_t opcode) {
    if (!s_gte_scalars_live) return;
    scalar_invalidate(s_gte_data_scalar[24]);
    if (opcode == 0x06 || opcode == 0x12 || opcode == 0x2D || opcode == 0x2E) return;
    for (uint32_t r = 8; r <= 11; ++r) scalar_invalidate(s_gte_data_scalar[r]);
    for (uint32_t r = 25; r <= 27; ++r) scalar_invalidate(s_gte_data_scalar[r]);
    s_gte_scalars_live = false;
}

// MVMVA's results without precise inputs: the shadows of IR1..IR3 and MAC1..MAC3 are to be reset to
// the new register words (noted here, done when next read) and their scalar entries are dropped, then
// the command ends.
inline void mvmva_results_reset(const uint32_t* gte_data) {
    for (uint32_t i = 0; i < 3; ++i) {
        s_results.word[i] = gte_data[9 + i];
        s_results.word[3 + i] = gte_data[25 + i];
    }
    s_results.generation = s_gen;
    s_results_pending = true;
    if (!s_gte_scalars_live) return;
    for (uint32_t i = 0; i < 3; ++i) {
        scalar_invalidate(s_gte_data_scalar[9 + i]);
        scalar_invalidate(s_gte_data_scalar[25 + i]);
    }
    scalar_invalidate(s_gte_data_scalar[24]);
}

// A current shadow learns that its word now holds v: whatever no longer matches loses its validity.
void validate(PGXPValue& v, uint32_t value);
// The shadow of a memory or scratchpad word, or null when the address has none. Looking up for
// writing logs the shadow into an open checkpoint first.
PGXPValue* word_shadow(uint32_t address, bool for_write);

// The generation an open, intact checkpoint started in; false without one (or when it is lossy).
bool checkpoint_intact(uint32_t* generation);
bool checkpoint_open();

// Diagnostic rings: one store-ring record for a word store (opcode 41, 43 or 58), one word-query miss.
void store_ring_note(uint32_t address, uint32_t value, uint8_t opcode, uint8_t reg, const PGXPValue& source,
                     const PGXPValue& word);
void word_miss_note(uint32_t address, uint32_t value, const PGXPValue* shadow, uint8_t reason);
// Allocates the store ring (with the memory shadows); a failure only means no store records.
void store_ring_allocate();

}  // namespace Quenvar::PGXP

#pragma GCC visibility pop
