/*
 * Stamps each event with the cycle count, code position and interrupt registers of that moment and
 * stores it in a ring addressed by sequence number modulo the ring size.
 */
#include "debug/event_ring.h"

#include <cstdlib>

#include "core/clock.h"
#include "core/dispatch.h"
#include "core/interrupts.h"
#include "runtime_code/code_store_hooks.h"

namespace {
PsxEventRecord* s_ring = nullptr;  // allocated at the first record
uint64_t s_seq = 0;
}  // namespace

extern "C" {

void event_ring_record_aux(int32_t kind, uint32_t value, int32_t aux) {
    if (!s_ring) {
        s_ring = static_cast<PsxEventRecord*>(std::calloc(PSX_EVENT_RING_SIZE, sizeof(PsxEventRecord)));
        // The event is dropped without using up a number, and the next record tries the allocation
        // again.
        if (!s_ring) return;
    }
    PsxEventRecord& r = s_ring[s_seq % PSX_EVENT_RING_SIZE];
    r.seq = s_seq;
    r.cycle = psx_get_cycle_count();
    r.last_store_pc = g_debug_last_store_pc;
    r.current_func = g_debug_current_func_addr;
    r.overlay_in_progress = 0;
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.aux = aux;
    r.kind = kind;
    r.context = g_dirty_interp_active ? 3 : 1;
    r.value = value;
    s_seq += 1;
}

void event_ring_record(int32_t kind, uint32_t value) { event_ring_record_aux(kind, value, 0); }

uint64_t event_ring_seq(void) { return s_seq; }

const PsxEventRecord* event_ring_get(uint64_t seq) {
    // With 65,540 events written, 4 is the oldest number still held.
    if (!s_ring || seq >= s_seq || s_seq - seq > PSX_EVENT_RING_SIZE) return nullptr;
    return &s_ring[seq % PSX_EVENT_RING_SIZE];
}

}  // extern "C"
