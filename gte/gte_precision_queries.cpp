// The precise-geometry switch and stored-word query as the GPU and native code reach them through
// the GTE, and the trace getters that tools expect (nothing is traced in this build).
#include "gte/gte.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_hooks.h"

namespace {

int empty_json(char* buffer, size_t capacity) {
    if (buffer && capacity) buffer[0] = '\0';
    return 0;
}

}  // namespace

extern "C" {

int gte_precision_tracking_set(int on) { return pgxp_set_enabled(on); }

int gte_precision_load_word(uint32_t address, uint32_t value, int32_t* x_16_16, int16_t* y, uint16_t* z) {
    if (Quenvar::GTE::s_speculative_depth > 0) return 0;
    return pgxp_load_precise_word(address, value, x_16_16, y, z) ? 1 : 0;
}

uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }
int gte_intpl_ring_dump_json(char* buffer, size_t capacity) { return empty_json(buffer, capacity); }
int gte_fstat_dump_json(char* buffer, size_t capacity) { return empty_json(buffer, capacity); }
int gte_latch_dump_json(char* buffer, size_t capacity) { return empty_json(buffer, capacity); }
int gte_rtp_ring_dump_json(char* buffer, size_t capacity) { return empty_json(buffer, capacity); }

}  // extern "C"
