// The game's lookup from a guest address to its compiled function, shared by the runtime and the
// game's generated dispatch unit. The unit instantiates it with its tables:
//
//     static constexpr PsxGameLayout kGame = {/*index_base*/ 0x147E8, /*index_max_off*/ 0xAB844,
//                                             /*text_lo*/ 0x10000, /*text_hi*/ 0xC97FF};
//     extern "C" int psx_dispatch_game_compiled(CPUState* c, uint32_t a) {
//         return psx_game_dispatch_lookup(c, a, k_psx_game_dispatch, k_psx_game_dispatch_index,
//                                         k_psx_game_code_ranges, kGame);
//     }
//
// Records hold KSEG0 addresses and are matched exactly, so a KSEG1 or KUSEG alias finds nothing.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/cpu_state.h"
#include "core/irq/interrupts.h"

extern "C" {

struct PsxGameDispatchRecord {
    uint32_t addr;         // guest address (KSEG0)
    uint32_t resume;       // 0 for a function entry, else equal to addr
    uint32_t first_range;  // index into the code ranges
    uint32_t range_count;
    PsxGuestFn fn;
};
static_assert(sizeof(PsxGameDispatchRecord) == 24);

struct PsxCodeRange {
    uint32_t start;   // KSEG0
    uint32_t length;  // bytes
};

struct PsxGameLayout {
    uint32_t index_base;     // physical address of the first index entry
    uint32_t index_max_off;  // largest accepted offset from index_base
    uint32_t text_lo;        // the game's text window (2 KiB pages), physical
    uint32_t text_hi;
};

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count);
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t addr);
// The dispatcher's memo of compiled entries, told of the record an entry found as its check passed
// (runtime_code/interpreter/dispatch.cpp; it keeps only what it asked for).
void dirty_ram_dispatch_note_compiled(uint32_t addr, PsxGuestFn fn, uint32_t resume, const PsxCodeRange* ranges,
                                      uint32_t count) __attribute__((weak));

}  // extern "C"

// The record of exactly `addr` in a sorted record table, or null: for tests, tools and benchmarks that
// run a game unit's functions without the dispatcher.
inline const PsxGameDispatchRecord* psx_game_record_search(const PsxGameDispatchRecord* records, uint32_t count,
                                                           uint32_t addr) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (records[mid].addr < addr) lo = mid + 1;
        else hi = mid;
    }
    return lo < count && records[lo].addr == addr ? &records[lo] : nullptr;
}

// The index holds 16-bit record numbers, or 32-bit ones in a game with 65,535 records or more.
template <class IndexT>
inline const PsxGameDispatchRecord* psx_game_find_record(uint32_t addr, const PsxGameDispatchRecord* records,
                                                         const IndexT* index, const PsxGameLayout& L) {
    static_assert(std::is_same_v<IndexT, uint16_t> || std::is_same_v<IndexT, uint32_t>);
    const uint32_t off = (addr & 0x1FFFFFFFu) - L.index_base;
    if ((addr & 3) || off > L.index_max_off) return nullptr;
    const uint32_t idx = index[off / 4];
    if (idx == 0) return nullptr;
    const PsxGameDispatchRecord* rec = &records[idx - 1];
    return rec->addr == addr ? rec : nullptr;
}

template <class IndexT>
inline int psx_game_dispatch_lookup(CPUState* cpu, uint32_t addr, const PsxGameDispatchRecord* records,
                                    const IndexT* index, const PsxCodeRange* ranges, const PsxGameLayout& L) {
    const PsxGameDispatchRecord* rec = psx_game_find_record(addr, records, index, L);
    if (!rec) return 0;
    if (!dirty_ram_text_native_ok_ranges_from(&ranges[rec->first_range], rec->range_count)) return 0;
    if (dirty_ram_dispatch_note_compiled)
        dirty_ram_dispatch_note_compiled(addr, rec->fn, rec->resume, &ranges[rec->first_range], rec->range_count);
    psx_check_interrupts_dispatch_entry(cpu, addr);
    cpu->pc = rec->resume;
    if (psx_vsync_query_hle_try(cpu, addr)) return 1;
    rec->fn(cpu);
    return 1;
}

template <class IndexT>
inline int psx_game_text_native_ok_in(uint32_t addr, const PsxGameDispatchRecord* records, const IndexT* index,
                                      const PsxCodeRange* ranges, const PsxGameLayout& L) {
    const PsxGameDispatchRecord* rec = psx_game_find_record(addr, records, index, L);
    return rec && dirty_ram_text_native_ok_ranges_from(&ranges[rec->first_range], rec->range_count);
}

inline int psx_game_address_in_text_of(uint32_t addr, const PsxGameLayout& L) {
    const uint32_t page = (addr & 0x1FFFFFFFu) & ~0x7FFu;
    return page >= (L.text_lo & ~0x7FFu) && page <= L.text_hi;
}
