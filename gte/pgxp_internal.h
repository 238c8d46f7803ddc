// The stores, generation and helpers the precise-geometry files share.
#pragma once

#include <cstdint>

#include "gte/pgxp.h"

namespace Quenvar::PGXP {

struct Scalar {
    double precise;
    int32_t integer;
    uint32_t generation;
};
static_assert(sizeof(PGXPValue) == 36 && sizeof(Scalar) == 16);

constexpr uint32_t kMemoryShadows = 0x440000;
constexpr int kHi = 32, kLo = 33;

extern uint32_t s_gen;
extern bool s_enabled, s_cpu_mode, s_projection_tracking, s_preserve_projection, s_culling,
    s_position_fallback;
extern float s_tolerance;
extern int s_suppress;
extern PGXPValue* s_mem;
extern PGXPValue s_scratch[256];
extern PGXPValue s_cpu[34];
extern Scalar s_cpu_scalar[34];
extern PGXPValue s_gte_data[32];
extern Scalar s_gte_data_scalar[32];
extern PGXPValue s_gte_ctrl[32];
extern Scalar s_gte_ctrl_scalar[32];
extern uint64_t s_stats[PGXP_STAT_COUNT];

inline bool current(const PGXPValue& v) { return v.generation == s_gen; }
inline void reset(PGXPValue& v, uint32_t value) { v = PGXPValue{0, 0, 0, 0, value, s_gen, {0, 0, 0, 0}}; }
inline bool scalar_current(const Scalar& s, uint32_t integer) {
    return s.generation == s_gen && s.integer == static_cast<int32_t>(integer);
}
inline void scalar_invalidate(Scalar& s) { s.generation = 0; }
inline void scalar_set(Scalar& s, double precise, uint32_t integer) {
    s = Scalar{precise, static_cast<int32_t>(integer), s_gen};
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
