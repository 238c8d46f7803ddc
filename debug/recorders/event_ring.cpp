/*
 * Keeps the latest interrupt and timing events in a static ring and turns them into JSON. Each
 * record gets the next sequence number, and that number modulo the ring size is its slot, so
 * readers work out from s_seq alone which records are still held. event_ring_record is the short
 * form of event_ring_record_aux, which stamps the machine state at the moment of the call. Both
 * dumps walk from the oldest wanted record to the newest and share one formatter, so their records
 * look the same.
 */
#include "debug/recorders/event_ring.h"

#include <cstdio>
#include <cstring>

#include "core/timing/clock.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "debug/reports/report_file.h"
#include "runtime_code/code/store_hooks.h"

namespace {

PsxEventRecord s_ring[PSX_EVENT_RING_SIZE];
// The number the next record will get, and equally the count of records since the last clear.
uint64_t s_seq = 0;

// With every field at its widest a record stays under 300 characters. The 512-byte line and the
// 600-byte margin in the two dumps rely on that, so check them when adding a field.
constexpr const char* kEventFmt =
    "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ovl\":\"0x%08X\","
    "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}";

int format_record(char* out, size_t cap, const PsxEventRecord& r) {
    return std::snprintf(out, cap, kEventFmt, static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                         event_ring_kind_name(r.kind), event_ring_mode_name(r.mode), r.pc, r.func, r.ovl, r.istat, r.imask,
                         static_cast<unsigned>(r.detail), r.aux);
}

}  // namespace

extern "C" {

void event_ring_record_aux(int32_t kind, uint32_t detail, int32_t aux) {
    PsxEventRecord& r = s_ring[s_seq % PSX_EVENT_RING_SIZE];
    r.seq = s_seq;
    r.cycle = psx_get_cycle_count();
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ovl = 0;  // no native overlay code runs in this build
    r.istat = i_stat;
    r.imask = i_mask;
    // The bits are kept as they are: -1 is stored and printed as 0xFFFFFFFF.
    r.aux = static_cast<uint32_t>(aux);
    r.kind = static_cast<uint16_t>(kind);
    r.mode = g_dirty_interp_active ? 3 : 1;
    // Only the low 8 bits of detail are kept, so 0x1FF is recorded as 0xFF.
    r.detail = static_cast<uint8_t>(detail);
    s_seq += 1;
}

void event_ring_record(int32_t kind, uint32_t detail) { event_ring_record_aux(kind, detail, 0); }

uint64_t event_ring_seq(void) { return s_seq; }

const PsxEventRecord* event_ring_get(uint64_t seq) {
    // The first test also keeps the subtraction from wrapping. With s_seq at 70000, the oldest
    // number still held is 4464, and 4463 is refused.
    if (seq >= s_seq || s_seq - seq > PSX_EVENT_RING_SIZE) return nullptr;
    return &s_ring[seq % PSX_EVENT_RING_SIZE];
}

// Numbering starts again at 0, so sequence numbers a reader kept from before the clear no longer
// identify the same events.
void event_ring_clear(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_seq = 0;
}

const char* event_ring_kind_name(unsigned kind) {
    static const char* const kNames[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                         "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",        "DEQ"};
    // A kind beyond the table reads as "NONE", the same as kind 0.
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

const char* event_ring_mode_name(unsigned mode) {
    switch (mode) {
        case 1: return "STATIC";
        case 2: return "NATIVE_OVERLAY";
        case 3: return "INTERP";
        default: return "UNKNOWN";
    }
}

int event_ring_dump_file(const char* path) {
    debug_report::PendingFile f;
    if (!debug_report::open(f, path ? path : "event_ring.json")) return -1;
    std::fputs("[", f.file);
    uint64_t first = s_seq > PSX_EVENT_RING_SIZE ? s_seq - PSX_EVENT_RING_SIZE : 0;
    int count = 0;
    char line[512];
    for (uint64_t s = first; s < s_seq; ++s) {
        format_record(line, sizeof line, s_ring[s % PSX_EVENT_RING_SIZE]);
        if (count) std::fputs(",\n", f.file);
        std::fputs(line, f.file);
        ++count;
    }
    std::fputs("]\n", f.file);
    debug_report::commit(f);
    return count;
}

int event_ring_dump_json(char* buf, int size, int n) {
    if (!buf || size <= 0) return 0;
    if (n <= 0) n = 256;
    int pos = std::snprintf(buf, static_cast<size_t>(size), "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(s_seq));
    // A header that does not fit counts as nothing written.
    if (pos < 0 || pos >= size) return 0;
    uint64_t retained = s_seq < PSX_EVENT_RING_SIZE ? s_seq : PSX_EVENT_RING_SIZE;
    uint64_t want = static_cast<uint64_t>(n) < retained ? static_cast<uint64_t>(n) : retained;
    bool first = true;
    // The walk stops once fewer than about 600 bytes remain, which leaves room for a comma, one
    // record and the closing brackets. A buffer of 600 bytes or less therefore gets an empty list.
    // "total" still counts every event since the last clear.
    for (uint64_t s = s_seq - want; s < s_seq && pos < size - 600; ++s) {
        if (!first) buf[pos++] = ',';
        first = false;
        int w = format_record(buf + pos, static_cast<size_t>(size - pos), s_ring[s % PSX_EVENT_RING_SIZE]);
        if (w > 0) pos += w;
    }
    int w = std::snprintf(buf + pos, static_cast<size_t>(size - pos), "]}");
    return w > 0 ? pos + w : pos;
}

}  // extern "C"
