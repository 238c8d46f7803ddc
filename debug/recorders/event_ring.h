// The event ring: an always-on flight recorder of interrupt and device-timing events, 65,536 records,
// newest overwriting oldest.
#pragma once

#include <cstdint>

#include "core/hooks/debug_hooks.h"  // event_ring_record, event_ring_record_aux

extern "C" {

struct PsxEventRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;     // last guest store
    uint32_t func;   // guest function being executed
    uint32_t ovl;    // native overlay function in progress, 0 if none
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;    // 1 static, 2 native overlay, 3 interpreter
    uint8_t detail;
};

constexpr uint32_t PSX_EVENT_RING_SIZE = 65536;

uint64_t event_ring_seq(void);
// The record with sequence number `seq`, or none when it has been overwritten or not yet written.
const PsxEventRecord* event_ring_get(uint64_t seq);
void event_ring_clear(void);
// The retained records as a JSON array; `path` null means "event_ring.json". The count, or -1.
int event_ring_dump_file(const char* path);
// The newest n records (256 when n <= 0) as {"total":..,"events":[..]}; the length written.
int event_ring_dump_json(char* buf, int size, int n);
const char* event_ring_kind_name(unsigned kind);
const char* event_ring_mode_name(unsigned mode);

}  // extern "C"
