// Small diagnostic stores fed by the dispatch paths: the segment-miss log (code reached through
// another segment than the one its compiled entry was found under), three per-frame site probes,
// and the cross-call probe between native overlay code and the dispatcher. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    SEGMENT_MISS_RING = 4096,
    SEGMENT_MISS_UNIQUE = 1024,
    SITE_PROBE_HISTORY = 32,
    XPROBE_WATCH_MAX = 32,
    XPROBE_SUMMARY_RING = 512,
    XPROBE_DETAIL_RING = 16384,
};

struct PsxSegmentMissRecord {
    uint64_t seq;
    uint32_t addr, home, ra, sp, frame, kind;
};

typedef int (*PsxIsEntryFn)(uint32_t address);

void psx_segment_miss_note(uint32_t address, PsxIsEntryFn is_entry, uint32_t ra, uint32_t sp, uint32_t frame);
void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t address, PsxIsEntryFn is_entry);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMissRecord* dst, uint64_t sequence);
const char* psx_segment_miss_kind_name(uint32_t kind);
void psx_segment_miss_reset(void);
int psx_segment_miss_summary(uint32_t* addresses, uint32_t* homes, uint64_t* counts, uint32_t* kinds, int max);

// Site probes: 0 entries into compiled code at 0x8001A954 from the interpreter, 1 and 2 the
// interpreter's dispatches of 0x8001A954 and 0x80046264.
void dirty_ram_site_probe_hit(int probe);
int dirty_ram_re954_json(char* buffer, size_t size);

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int index, uint32_t* out);
int dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t source, uint32_t phase);
int dirty_ram_xprobe_json(char* buffer, size_t size);

}  // extern "C"
