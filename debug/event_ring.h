// The diagnostics event ring: 65,536 records of what the machine did, newest overwriting oldest.
#pragma once

#include <cstdint>

#include "core/debug_hooks.h"  // event_ring_record, event_ring_record_aux

extern "C" {

struct PsxEventRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t last_store_pc;
    uint32_t current_func;
    uint32_t overlay_in_progress;
    uint32_t i_stat;
    uint32_t i_mask;
    int32_t aux;
    int32_t kind;
    uint32_t context;   // 1 compiled, 2 overlay loading, 3 interpreter
    uint32_t value;
};

constexpr uint32_t PSX_EVENT_RING_SIZE = 65536;

uint64_t event_ring_seq(void);
// The record with sequence number `seq`, or none when it has been overwritten or not yet written.
const PsxEventRecord* event_ring_get(uint64_t seq);

}  // extern "C"
