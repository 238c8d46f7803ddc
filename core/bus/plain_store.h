// The plain guest store to main RAM: what the bus's store does when nothing records, replays,
// isolates, tracks or observes it (count it, store it). The bus takes it before its full path, and
// generated code takes it inline when the record's store callbacks are the bus's own, so that the
// common store makes no call; anything else gets false and goes through the callback.
#pragma once
#include <stdint.h>
#include <string.h>

#include "core/timing/clock.h"
#include "core/bus/memory.h"

extern "C" {
// Weak: the lockstep shadow, the data-shard recorder and the overlay loader are optional.
extern int32_t g_ls_mode __attribute__((weak));
extern int32_t g_ds_recording __attribute__((weak));
extern void (*g_overlay_flush_pending_cycles)(void) __attribute__((weak));
// A byte per 4 KiB page of 8 MiB, nonzero where the code-change notes must see the page's stores.
extern uint8_t g_code_change_note_map[2048] __attribute__((weak));
// The memory-card diagnostics watch, armed for one store at a time, and the parity trace's watched
// words, armed for a run: while either is armed every store takes the bus's full path.
extern bool g_card_data_watch_armed __attribute__((weak));
extern int32_t g_parity_trace_armed __attribute__((weak));
// The SR the bus watches for cache isolation (memory_set_sr_ptr), and whether a RAM store observer
// that sees every store is linked in: -1 until the bus first looks, then 0 or 1.
extern uint32_t* g_psx_bus_sr_ptr;
extern int8_t g_psx_ram_store_observed_always;
// Whether word stores of the event-block value may be filtered (the card's event-block protection,
// an environment switch read once): generated code's inline store then stays closed (code_modes.h).
int psx_bus_event_value_filtered(void);
}

constexpr uint32_t PSX_BUS_D44_OFFSET = 0x79D44u;  // the watched RAM word

// The part of psx_bus_plain_store_open whose inputs move the mode generation when they change (a
// caller may keep it until the generation moves): nothing records, replays or watches stores.
__attribute__((always_inline)) inline bool psx_bus_plain_store_open_steady(uint32_t size) {
  return !((&g_overlay_flush_pending_cycles && g_overlay_flush_pending_cycles) || g_psx_render_pass_active ||
           (&g_ls_mode && g_ls_mode != 0) || (size != 1 && &g_ds_recording && g_ds_recording != 0) ||
           g_psx_ram_store_observed_always != 0 || (&g_card_data_watch_armed && g_card_data_watch_armed) ||
           (&g_parity_trace_armed && g_parity_trace_armed));
}

// The rest, read at each use: the store tracker and SR's cache isolation.
__attribute__((always_inline)) inline bool psx_bus_plain_store_open_live(void) {
  return !(g_psx_track_last_store || (g_psx_bus_sr_ptr && (*g_psx_bus_sr_ptr & 0x10000u)));
}

// Nothing records, replays, isolates, tracks or watches stores as a whole: a plain store is possible.
__attribute__((always_inline)) inline bool psx_bus_plain_store_open(uint32_t size) {
  return psx_bus_plain_store_open_steady(size) && psx_bus_plain_store_open_live();
}

// The page map g_code_change_note_map, or a map that names only page 0 when the notes are not linked
// in (set before main runs, core/bus/plain_store.cpp): generated code's plain store reads it with no
// test for the map.
extern "C" const uint8_t* const g_psx_store_note_pages;

// Whether the page of RAM offset `o` (below 8 MiB) is noted in `pages`: one byte compare.
__attribute__((always_inline)) inline bool psx_bus_store_page_noted(const uint8_t* pages, uint64_t o) {
  return pages[o >> 12] != 0;
}

// The store itself once psx_bus_plain_store_open holds, with the note pages in `pages` (null: none).
// Stores outside main RAM, into pages the code-change notes track, and word stores that the filters
// or the watch might look at (the lowest words, the watched word, the event-block value) take the
// full path. So do stores through the user-segment mirrors at 0x40000000-0x7FFFFFFF: one test then
// covers the segment and the RAM window, and the full path gives those stores what it gives any other.
template <bool kPagesMayBeNull, bool kEventValueFiltered>
__attribute__((always_inline)) inline bool psx_bus_plain_ram_store_with(const uint8_t* pages, uint32_t addr, uint32_t value,
                                                                        uint32_t size) {
  // Bit 30 is set only in those mirrors and in kseg2; bits 23..28 are the RAM window's.
  if (__builtin_expect((addr & 0x5F800000u) != 0, 0)) return false;
  // Aligned down like every bus access to memory (core/bus/bus.cpp, mem_align): a misaligned word at the
  // end of 8 MiB RAM must not write past the array. Keep this mask in any rewrite of the fast path.
  // The RAM mask lies inside the window, so it also folds the segment away.
  const uint64_t o = addr & g_psx_ram_mask & ~(size - 1u);
  if (__builtin_expect((!kPagesMayBeNull || pages) && psx_bus_store_page_noted(pages, o), 0)) return false;
  // Where the pages cannot be missing (generated code's form) the lowest words need no test of their
  // own: they lie in the kernel area, whose pages the code-change notes always name, as does the
  // stand-in table (core/bus/plain_store.cpp).
  if (size == 4 && ((kPagesMayBeNull && o < 16) || o == PSX_BUS_D44_OFFSET || (kEventValueFiltered && value == 0x2000u)))
    return false;
  g_guest_store_count++;
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "guest RAM is stored little-endian as the host's");
  memcpy(g_psx_ram + o, &value, size);
  return true;
}

// The bus's form, which may run before main.
__attribute__((always_inline)) inline bool psx_bus_plain_ram_store_at(uint32_t addr, uint32_t value, uint32_t size) {
  return psx_bus_plain_ram_store_with<true, true>(g_code_change_note_map, addr, value, size);
}

// Generated code's form, where the mode word opens it: the event-block value is not filtered then.
__attribute__((always_inline)) inline bool psx_gen_plain_ram_store(uint32_t addr, uint32_t value, uint32_t size) {
  return psx_bus_plain_ram_store_with<false, false>(g_psx_store_note_pages, addr, value, size);
}

__attribute__((always_inline)) inline bool psx_bus_plain_ram_store(uint32_t addr, uint32_t value, uint32_t size) {
  return psx_bus_plain_store_open(size) && psx_bus_plain_ram_store_at(addr, value, size);
}

extern "C" {
// The store psx_bus_plain_ram_store_at leaves for its page alone (a RAM page the code-change notes
// track), for a caller that found the plain store open through the bus's own callbacks: counted, seen
// by the RAM store observers and stored, as psx_write_* would. 0, with nothing done, where that needs
// more (outside RAM, a word the filters look at).
int psx_bus_noted_ram_store(uint32_t addr, uint32_t value, uint32_t size);

// Weak: the code-change tracker's three store hooks (core/hooks/bus_hooks.h) in one call, and whether the
// hooks linked are its own (a program may replace any of them).
void dirty_ram_note_code_store(uint32_t offset, uint32_t value, uint32_t size) __attribute__((weak));
int dirty_ram_code_store_notes_own(void) __attribute__((weak));
}
