// Precise geometry: shadow values beside guest words and registers that carry the subpixel screen
// positions the GTE projected, through the CPU's moves and arithmetic, to the GPU's vertex reads.
#pragma once

#include <cstdint>

#include "gte/gte_hooks.h"

extern "C" {

// One precise shadow: x and y are the 16.16 values of the word's low and high halves.
struct PGXPValue {
    int32_t x;
    int32_t y;
    uint16_t z;
    uint16_t flags;
    uint32_t value;
    uint32_t generation;
    float projection[4];
};

enum : uint16_t {
    PGXP_VALID_X = 0x01,
    PGXP_VALID_Y = 0x02,
    PGXP_VALID_Z = 0x04,
    PGXP_VALID_PROJECTION = 0x08,
    PGXP_FRACTION_X = 0x10,
    PGXP_FRACTION_Y = 0x20,
};

enum PgxpStat {
    PGXP_STAT_QUERIES, PGXP_STAT_SHADOW_HITS, PGXP_STAT_CACHE_HITS, PGXP_STAT_MISSES, PGXP_STAT_PARTIAL,
    PGXP_STAT_REJECT_INCONSISTENT, PGXP_STAT_REJECT_TOLERANCE, PGXP_STAT_REJECT_TOLERANCE_DEPTH,
    PGXP_STAT_HITS_DEPTH, PGXP_STAT_SXY_PUSHES, PGXP_STAT_SWC2_STORES, PGXP_STAT_PPP_ACCEPTS,
    PGXP_STAT_PPP_REJECTS, PGXP_STAT_TRI_3, PGXP_STAT_TRI_1_2, PGXP_STAT_TRI_0, PGXP_STAT_RECT_BYPASS,
    PGXP_STAT_RECT_PLAIN, PGXP_STAT_NCLIP_AREAS, PGXP_STAT_NCLIP_DIFFS, PGXP_STAT_NCLIP_CULLED,
    PGXP_STAT_WORD_QUERIES, PGXP_STAT_WORD_HITS, PGXP_STAT_WORD_NO_SHADOW, PGXP_STAT_WORD_VALUE_DIFFERS,
    PGXP_STAT_WORD_NO_XY, PGXP_STAT_WORD_NO_DEPTH, PGXP_STAT_COUNT
};

// Switches.
int pgxp_enabled(void);
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
int pgxp_set_projection_tracking(int on);
int pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
int pgxp_set_position_fallback(int on);
int pgxp_set_preserve_projection(int on);
int pgxp_set_culling(int on);

// Mod request and session.
void pgxp_mod_request(int wanted, int cpu_mode, int culling);
int pgxp_mod_requested(int* cpu_mode, int* culling);
int pgxp_mod_request_take(int* cpu_mode, int* culling);
void psx_pgxp_session_reset(void);

// CPU hooks (the register file argument is not used).
void psx_pgxp_load(void* regs, uint32_t instruction, uint32_t address, uint32_t loaded_value);
void psx_pgxp_store(void* regs, uint32_t instruction, uint32_t address, uint32_t stored_value);
void psx_pgxp_alu(void* regs, uint32_t instruction, uint32_t result, uint32_t operand1, uint32_t operand2);
void psx_pgxp_muldiv(void* regs, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value,
                     uint32_t rt_value);
void psx_pgxp_cop2(void* regs, uint32_t instruction, uint32_t moved_value, uint32_t address);
// The five hooks above in that order, for the interpreter and native overlay libraries.
extern void* pgxp_hooks_table[5];

// Memory-word invalidation as the bus asks for it (see pgxp_state.cpp for why the bus's weak hook
// is not bound to it).
void pgxp_invalidate_word_shadow(uint32_t address);

// Queries for the GPU.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t* x, int32_t* y, uint16_t* z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int sx, int sy);
int pgxp_accept(int32_t x, int32_t y, int32_t sx, int32_t sy, uint32_t word, uint16_t flags);
bool pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y);
bool pgxp_load_projection(uint32_t address, uint32_t value, float* out);

// Diagnostics and tests.
void pgxp_get_stats(uint64_t* out);
void pgxp_note_triangle(int precise_count);
void pgxp_note_rect_bypass(int bypassed);
int pgxp_debug_shadow(int kind, uint32_t key, int* current, uint32_t* value, uint16_t* flags, int32_t* x,
                      int32_t* y, uint16_t* z);
int pgxp_debug_scalar(int kind, uint32_t key, double* precise, int32_t* integer);
void pgxp_test_seed_gte_sxy(int index, uint32_t value, int32_t x, int32_t y, uint16_t z, int current);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

}  // extern "C"
