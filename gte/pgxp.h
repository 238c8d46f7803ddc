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

// The session's precise-geometry settings, in the order the session passes them.
struct PgxpSessionSettings {
    int32_t geometry_correction, perspective_texturing, cpu_mode;
    float tolerance;
    int32_t position_fallback, tolerance_set, position_fallback_set, preserve_projection, mod_only, netplay;
};
struct PgxpSessionResult {
    int32_t geometry_correction, perspective_texturing, cpu_mode, culling;  // 0/1 each
};
enum { PGXP_SESSION_DECISION_WORDS = 12 };
// Decides and applies the switches; decision (when given) receives the settings as flags, the four
// environment values (-1 unset), the mod request with its wishes, mod only and netplay.
PgxpSessionResult psx_pgxp_session_arm(const PgxpSessionSettings* settings, int32_t* decision);

// CPU hooks (the register file argument is not used).
void psx_pgxp_load(void* regs, uint32_t instruction, uint32_t address, uint32_t loaded_value);
void psx_pgxp_store(void* regs, uint32_t instruction, uint32_t address, uint32_t stored_value);
void psx_pgxp_alu(void* regs, uint32_t instruction, uint32_t result, uint32_t operand1, uint32_t operand2);
void psx_pgxp_muldiv(void* regs, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value,
                     uint32_t rt_value);
void psx_pgxp_cop2(void* regs, uint32_t instruction, uint32_t moved_value, uint32_t address);
// The five hooks above in that order, for the interpreter and native overlay libraries.
extern void* pgxp_hooks_table[5];

// Memory-word invalidation: the shadow of the word at address no longer describes it. The bus
// calls pgxp_invalidate_word (core/hooks/bus_hooks.h) for DMA and host stores, which lands here.
void pgxp_invalidate_word_shadow(uint32_t address);

// Queries for the GPU.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t* x, int32_t* y, uint16_t* z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int sx, int sy);
int pgxp_accept(int32_t x, int32_t y, int32_t sx, int32_t sy, uint32_t word, uint16_t flags);
bool pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y);
bool pgxp_load_projection(uint32_t address, uint32_t value, float* out);

// One memory word's shadow as a plugin keeps it across re-run guest code.
struct PGXPWordShadow {
    uint32_t address;     // word-aligned physical
    uint32_t value;
    uint32_t generation;  // at capture
    uint32_t valid;       // the shadow was current for value
    int32_t x, y;
    uint32_t z_flags;     // z in the low half, flags in the high half
    float projection[4];
};
int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow* out);
// Inside an open, intact checkpoint only; the relocated form may name another address.
int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow* shadow);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow* shadow);

// Diagnostic rings.
struct PgxpStoreRecord {  // 40 bytes
    uint64_t sequence;
    uint32_t trace_frame, trace_pc, address, value;
    uint8_t opcode;  // 41 halfword store, 43 word store, 58 SWC2
    uint8_t reg;
    uint8_t source_current;
    uint8_t zero;
    uint16_t source_flags, word_flags;
    int32_t word_x, word_y;
};
struct PgxpWordMissRecord {
    uint64_t sequence;
    uint32_t address, value, shadow_value;
    uint8_t shadow_flags, generation_matched;
    uint8_t reason;  // 1 no current shadow, 2 value differs, 3 x or y missing, 4 no depth
    uint8_t zero;
};
uint64_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* size);
// One triangle of the GPU's precise setup, as the triangle-detail ring keeps it (80 bytes).
struct PgxpTriVertex {
    uint8_t flags;
    uint8_t byte;
    uint16_t value;
    uint32_t address;  // guest word the vertex came from
    int16_t x, y;      // native
    int32_t precise_x, precise_y;
};
struct PgxpTriRecord {
    uint64_t sequence;
    uint32_t frame;
    uint32_t address;  // the GP0 command
    uint8_t opcode;
    uint8_t pass;      // 1 while a precise-geometry checkpoint is open
    uint8_t zero[2];
    PgxpTriVertex v[3];
};
static_assert(sizeof(PgxpTriRecord) == 80, "triangle-detail records are 80 bytes");
uint64_t pgxp_note_triangle_detail(const void* record);  // 80 bytes, from the GPU's precise setup
uint64_t pgxp_tri_ring(const uint8_t** ring, uint32_t* size);
uint64_t pgxp_word_miss_ring(const PgxpWordMissRecord** ring, uint32_t* size);
void pgxp_set_trace_sources(const uint32_t* pc, const uint32_t* frame);

// The GTE side beyond the screen FIFO: a tagged SXY store, a FIFO shadow's projection record.
bool pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t gte_word, uint32_t stored_word);
bool pgxp_get_gte_projection(int index, uint32_t value, float* out);

// Ordering-table hints for the title's plugin (0 = none).
void psx_kv_note_wood_batch_ot(uint32_t address);
void psx_kv_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
void psx_kv_note_sibling_ot_hint(uint32_t address);
uint32_t psx_kv_wood_batch_ot(void);
uint32_t psx_kv_sibling_ot_hint(void);

// Diagnostics and tests.
void pgxp_get_stats(uint64_t* out);
void pgxp_note_triangle(int precise_count);
void pgxp_note_rect_bypass(int bypassed);
int pgxp_debug_shadow(int kind, uint32_t key, int* current, uint32_t* value, uint16_t* flags, int32_t* x,
                      int32_t* y, uint16_t* z);
int pgxp_debug_scalar(int kind, uint32_t key, double* precise, int32_t* integer);
void pgxp_test_seed_gte_sxy(int index, uint32_t value, int32_t x, int32_t y, uint16_t z, int current);
void pgxp_test_get_gte_sxy(int index, uint32_t* value, int32_t* x, int32_t* y, uint16_t* z, int* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

}  // extern "C"
