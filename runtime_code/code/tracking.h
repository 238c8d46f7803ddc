// Code-change tracking: which guest RAM may still run the compiled code translated from it. A dirty
// bit per 4 KiB page, the text guard (a reference copy of the game's text with modified and
// diverged page bits), the blessing of BIOS kernel bodies against the ROM, the overlay watch pages
// with their generations, and the executed and dispatched word bitmaps. Main thread only.
#pragma once

#include <cstdint>

#include "core/bios/backend.h"
#include "core/generated/game_dispatch.h"
#include "core/bus/memory.h"

extern "C" {

enum : uint32_t {
    DIRTY_RAM_PAGES = 2048,                   // 8 MiB in 4 KiB pages
    DIRTY_RAM_PAGE_WORDS = DIRTY_RAM_PAGES / 32,
    DIRTY_RAM_WORD_BITS = 0x800000u / 4,      // one bit per guest word of 8 MiB
    DIRTY_RAM_WORD_BITMAP_WORDS = DIRTY_RAM_WORD_BITS / 32,
    DIRTY_RAM_KERNEL_AREA = 0x10000u,         // below: the kernel area, judged by its page bits
    KBLESS_MAX_BODIES = 4096,
    TEXT_NATIVE_CMP_BYTES = 256,
};

// Page state.
extern uint32_t dirty_ram_bitmap[DIRTY_RAM_PAGE_WORDS];
extern uint32_t g_dirty_ram_code_gen;
extern uint32_t g_overlay_region_floor;
extern uint32_t g_text_image_lo;

// Text guard.
extern uint32_t text_modified_bitmap[DIRTY_RAM_PAGE_WORDS];
extern uint32_t text_diverged_bitmap[DIRTY_RAM_PAGE_WORDS];
extern uint64_t g_text_native_blocked;
extern uint32_t g_text_diverged_pages;
extern uint64_t g_text_exact_mismatches;
extern uint32_t g_text_exact_last_range_lo, g_text_exact_last_range_len, g_text_exact_last_mismatch;
extern uint32_t g_text_exact_last_live, g_text_exact_last_ref;

// Overlay watch and the execution bitmaps.
extern uint32_t overlay_watch_bitmap[DIRTY_RAM_PAGE_WORDS];
// A byte per page, nonzero where the bus must report stores (a byte, so that generated code tests
// it with one compare); written through code_change_note_page only.
extern uint8_t g_code_change_note_map[DIRTY_RAM_PAGES];
extern uint32_t overlay_page_gen[DIRTY_RAM_PAGES];
extern uint32_t g_dirty_ram_exec_page_bitmap[DIRTY_RAM_PAGE_WORDS];
extern uint32_t g_dirty_ram_exec_pc_bitmap[DIRTY_RAM_WORD_BITMAP_WORDS];
// Moves whenever any executed-word bit is cleared: a reader that saw bits set knows them still set
// while it stands.
extern uint32_t g_dirty_ram_exec_clears;
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[DIRTY_RAM_WORD_BITMAP_WORDS];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][DIRTY_RAM_WORD_BITMAP_WORDS];

// Queries.
int dirty_ram_is_dirty(uint32_t addr);
int dirty_ram_text_native_ok(uint32_t phys);
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count);
int dirty_ram_text_image_registered(void);
// 1: the session loads another EXE than the game's translated code was made from; that code never runs.
void dirty_ram_refuse_translated_game(int refuse);
int dirty_ram_translated_game_refused(void);
int psx_kernel_bless_dispatchable(uint32_t phys);
int psx_kernel_patch_range_ends_at(uint32_t phys);
int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, uint32_t count, uint32_t addr);
int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                         uint32_t window_lo, uint32_t rom_off, uint32_t start, uint32_t end, uint64_t* skips);
uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len);
int dirty_ram_force_interp(void);   // PSX_FORCE_INTERP

// A stamp of what the check of a function's text reads (dirty_ram_text_native_ok_ranges_from). Taken
// right after the check passed for `ranges`, it holds while no store reached a page of those ranges
// (or of any other function stamped so) and nothing else the check reads moved: the check would pass
// again, so a dispatcher may keep its answer while the stamp holds.
struct DirtyRamCodeStamp {
    uint64_t state;
    uint32_t floor, image_lo;
};
void dirty_ram_code_stamp_take(DirtyRamCodeStamp* stamp, const PsxCodeRange* ranges, uint32_t count);
int dirty_ram_code_stamp_holds(const DirtyRamCodeStamp* stamp);
// What stamps compare besides the floor and the image start: moved by every other change that the
// text check reads, and by stores into the pages of a stamped function's ranges.
extern uint64_t g_dirty_ram_code_state;

// Mutators.
void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len);
uint32_t dirty_ram_register_text_image(uint32_t lo, uint8_t* image, uint32_t size);
void dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len);
void dirty_ram_clear_image_baseline(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n);
void overlay_watch_set_range(uint32_t addr, uint32_t len);
void overlay_watch_clear_range(uint32_t addr, uint32_t len);
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
void dirty_ram_reset_for_boot(void);
void psx_kernel_bless_reset_for_boot(void);
void psx_kernel_bless_resync_after_restore(void);
void dirty_ram_text_guard_resync_after_restore(void);
void overlay_watch_invalidate_after_ram_restore(void);

// The bus's write hooks (physical RAM offset, before the store lands) and its reset at memory_init.
void dirty_ram_mark_kernel_write(uint32_t addr);
void text_guard_note_write(uint32_t addr, uint32_t value, uint32_t width);
void overlay_watch_note_write(uint32_t addr, uint32_t width);
void dirty_ram_tracker_reset(void);
// The three write hooks' own work in one call, and whether the linked hooks are these (1) or a
// program's own (0).
void dirty_ram_note_code_store(uint32_t addr, uint32_t value, uint32_t width);
int dirty_ram_code_store_notes_own(void);
// Whether a store into the RAM page at `offset` does nothing here but forget the page's executed and
// dispatched words (1): a page above the kernel area, outside the text reference's pages and the
// overlay watch, with the tracker's own hooks linked.
int dirty_ram_page_store_only_forgets(uint32_t offset);

// Interpreter and dispatch bookkeeping of executed and dispatched words.
void dirty_ram_note_exec(uint32_t pc);
void dirty_ram_note_dispatch(uint32_t addr);
// Forgets the executed and dispatched words of pages first..last (new code arrives there).
void dirty_ram_clear_exec_evidence(uint32_t first_page, uint32_t last_page);

// Diagnostics.
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
void dirty_ram_text_exact_mismatch_stats(uint64_t* count_out, uint32_t* detail_out);
void psx_kernel_bless_stats(uint64_t* out);

// Session start-up: the overlay region floor and the text start from the game's load address and text
// size, then the floor override (the game description's, then the environment's; 0 for none).
void dirty_ram_configure_text_window(uint32_t load_address, uint32_t text_size, uint32_t floor_override);

// Session start-up: the game's text as translated, from the local executable or the disc.
void arm_text_image_guard(const char* exe_path, uint32_t load_address, const char* disc_path);

}  // extern "C"

// Marks or clears the page (below DIRTY_RAM_PAGES) in g_code_change_note_map.
inline void code_change_note_page(uint32_t page, bool noted) { g_code_change_note_map[page] = noted ? 1u : 0u; }

// dirty_ram_note_exec inline: a word-aligned pc inside RAM sets its word's bit and, when that was
// clear, its page's bits.
inline void dirty_ram_note_exec_inline(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu, w = p >> 2;
    if ((pc & 3) || p >= (g_psx_ram_size ? g_psx_ram_size : uint32_t(PSX_RAM_2MB))) return;
    uint32_t& bits = g_dirty_ram_exec_pc_bitmap[w >> 5];
    if ((bits >> (w & 31)) & 1u) return;
    bits |= 1u << (w & 31);
    g_dirty_ram_exec_page_bitmap[p >> 17] |= 1u << ((p >> 12) & 31);
    code_change_note_page(p >> 12, true);
}

// dirty_ram_code_stamp_holds in line, for the dispatcher's memo.
inline bool dirty_ram_code_stamp_holds_inline(const DirtyRamCodeStamp* stamp) {
    return stamp->state == g_dirty_ram_code_state && stamp->floor == g_overlay_region_floor &&
           stamp->image_lo == g_text_image_lo;
}

// A guest address as the tracker sees it: 29 bits, below 8 MiB folded by the RAM mask.
inline uint32_t dirty_ram_phys(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    return p < 0x800000u ? (p & g_psx_ram_mask) : p;
}
