// Code-change tracking: dirty pages, the text guard, kernel blessing, overlay watch pages and the
// executed-word bitmaps.
#include "runtime_code/code/tracking.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios/backend.h"
#include "core/bus/memory.h"
#include "runtime_code/env_switch.h"

extern "C" {

uint32_t dirty_ram_bitmap[DIRTY_RAM_PAGE_WORDS];
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_overlay_region_floor = 0x98000u;
uint32_t g_text_image_lo = 0x10000u;
uint64_t g_dirty_ram_code_state = 1;

uint32_t text_modified_bitmap[DIRTY_RAM_PAGE_WORDS];
uint32_t text_diverged_bitmap[DIRTY_RAM_PAGE_WORDS];
uint64_t g_text_native_blocked = 0;
uint32_t g_text_diverged_pages = 0;
uint64_t g_text_exact_mismatches = 0;
uint32_t g_text_exact_last_range_lo = 0, g_text_exact_last_range_len = 0, g_text_exact_last_mismatch = 0;
uint32_t g_text_exact_last_live = 0, g_text_exact_last_ref = 0;

uint32_t overlay_watch_bitmap[DIRTY_RAM_PAGE_WORDS];
// The kernel area's 16 pages always need the notes; text, executed and watched pages are added.
uint8_t g_code_change_note_map[DIRTY_RAM_PAGES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
uint32_t overlay_page_gen[DIRTY_RAM_PAGES];
uint32_t g_dirty_ram_exec_page_bitmap[DIRTY_RAM_PAGE_WORDS];
uint32_t g_dirty_ram_exec_pc_bitmap[DIRTY_RAM_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_clears = 0;
uint32_t g_dirty_ram_dispatch_pc_bitmap[DIRTY_RAM_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][DIRTY_RAM_WORD_BITMAP_WORDS];

// The overlay loader, when it is linked.
void overlay_loader_note_code_write(void) __attribute__((weak));
void overlay_loader_active_write_check(uint32_t addr, uint32_t width) __attribute__((weak));
void overlay_loader_resync_validation_after_restore(void) __attribute__((weak));

}  // extern "C"

namespace {

// Pages whose dispatch bitmaps may hold a set bit (a store clears them only then).
uint32_t s_dispatch_page_bitmap[DIRTY_RAM_PAGE_WORDS];

// Text guard.
uint8_t* text_ref_image = nullptr;
bool s_translated_game_refused = false;  // the session's EXE is not the one translated
uint32_t text_ref_lo = 0, text_ref_hi = 0;
// The reference's pages as one byte range: a store above the kernel area and outside it has only
// the watch's bits to test (dirty_ram_note_code_store).
uint32_t s_text_pages_lo = 0, s_text_pages_span = 0;

// Kernel blessing.
int kbless_enabled = -1;
uint32_t s_kb_lo = 0, s_kb_span = 0, s_kb_rom_off = 0;
const PsxBiosPatchRange* s_kb_pr = nullptr;
uint32_t s_kb_pr_n = 0;
uint8_t kbless_state[KBLESS_MAX_BODIES];
uint32_t s_kb_known = 0;  // bodies whose state is not unknown: a store into the window with none looks no further
// The bodies by their start (indices into the table) and the longest one's length, made at set-up: a
// store finds the bodies that may hold it without walking them all.
uint16_t s_kb_by_start[KBLESS_MAX_BODIES];
uint32_t s_kb_longest = 0;
uint64_t kbless_native_hits = 0, kbless_verifies = 0, kbless_mismatches = 0, kbless_invalidations = 0,
         kbless_patch_skips = 0;

enum : uint8_t { kBodyUnknown = 0, kBodyBlessed = 1, kBodyMismatched = 2 };

int s_force_interp = -1, s_shellwin_interp = -1;

// Verdicts of the text check that a function's ranges still hold their translated words. A function
// dispatched again and again with no store noted in its pages since its last check (a page's serial
// not above the verdict's) and nothing else changed that the check reads (the code generation, the
// text state's epoch, the window) cannot have changed: its last verdict stands. Only "ok" is kept,
// since a refusal counts itself each time.
uint32_t s_store_serial = 0;
uint32_t s_page_serial[DIRTY_RAM_PAGES];
uint32_t s_text_epoch = 0;
struct TextVerdict {
    const PsxCodeRange* ranges;
    uint32_t count, serial, gen, epoch, floor, image_lo;
};
constexpr uint32_t kTextVerdicts = 1024;
TextVerdict s_text_verdicts[kTextVerdicts];

// The pages of stamped functions' ranges, where a store moves g_dirty_ram_code_state.
uint32_t s_code_pages[DIRTY_RAM_PAGE_WORDS];

inline TextVerdict& verdict_slot(const PsxCodeRange* ranges) {
    return s_text_verdicts[(reinterpret_cast<uintptr_t>(ranges) >> 3) % kTextVerdicts];
}
void text_state_changed() {
    s_text_epoch += 1;
    g_dirty_ram_code_state += 1;
}

inline bool test_bit(const uint32_t* map, uint32_t i) { return (map[i >> 5] >> (i & 31)) & 1u; }
inline void set_bit(uint32_t* map, uint32_t i) { map[i >> 5] |= 1u << (i & 31); }
inline void clear_bit(uint32_t* map, uint32_t i) { map[i >> 5] &= ~(1u << (i & 31)); }

inline uint32_t ram_size() { return g_psx_ram_size ? g_psx_ram_size : uint32_t(PSX_RAM_2MB); }
inline const uint8_t* ram() { return g_psx_ram; }

bool force_interp() {
    if (s_force_interp < 0) s_force_interp = runtime_code::env_on("PSX_FORCE_INTERP");
    return s_force_interp != 0;
}

bool shellwin_interp() {
    if (s_shellwin_interp < 0) s_shellwin_interp = runtime_code::env_on("PSX_SHELLWIN_INTERP") ? 1 : 0;
    return s_shellwin_interp != 0;
}

uint32_t kb_body_count() {
    return psx_bios_kernel_bodies ? static_cast<uint32_t>(std::min<uint64_t>(psx_bios_kernel_body_count, 0xFFFFFFFFu)) : 0;
}

void kbless_setup() {
    if (kbless_enabled >= 0) return;
    const uint32_t n = kb_body_count();
    kbless_enabled = runtime_code::env_not_zero("PSX_KERNEL_BLESS") && n <= KBLESS_MAX_BODIES ? 1 : 0;
    if (kbless_enabled == 1) {
        const PsxBiosKernelBody* bodies = psx_bios_kernel_bodies;
        s_kb_longest = 0;
        for (uint32_t i = 0; i < n; ++i) {
            s_kb_by_start[i] = uint16_t(i);
            if (bodies[i].body_end > bodies[i].body_start)
                s_kb_longest = std::max(s_kb_longest, bodies[i].body_end - bodies[i].body_start);
        }
        std::stable_sort(s_kb_by_start, s_kb_by_start + n,
                         [&](uint16_t a, uint16_t b) { return bodies[a].body_start < bodies[b].body_start; });
    }
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    s_kb_pr = psx_bios_kernel_patch_ranges;
    s_kb_pr_n = psx_bios_kernel_patch_ranges ? static_cast<uint32_t>(psx_bios_kernel_patch_range_count) : 0;
    if (!runtime_code::env_not_zero("PSX_KERNEL_PATCH_RANGES")) s_kb_pr_n = 0;
    if (psx_bios_image.kbless_ram_lo >= psx_bios_image.kbless_ram_hi) {
        kbless_enabled = 0;
        return;
    }
    if (uint64_t(s_kb_span) + s_kb_rom_off > PSX_BIOS_ROM_BYTES) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb_rom_off,
                     s_kb_span, unsigned(PSX_BIOS_ROM_BYTES));
        std::exit(1);
    }
}

inline bool in_kernel_window(uint32_t a) { return a - s_kb_lo < s_kb_span; }

void kbless_drop_all() {
    for (uint32_t i = 0, n = std::min<uint32_t>(kb_body_count(), KBLESS_MAX_BODIES); i < n; ++i)
        if (kbless_state[i] != kBodyUnknown) {
            kbless_state[i] = kBodyUnknown;
            kbless_invalidations += 1;
        }
    s_kb_known = 0;
}

// Drops every blessing when [addr, addr+len) overlaps the kernel window.
void kbless_drop_if_overlaps(uint32_t addr, uint32_t len) {
    kbless_setup();
    if (kbless_enabled != 1 || len == 0) return;
    const uint64_t end = uint64_t(addr) + len;
    if (addr < uint64_t(s_kb_lo) + s_kb_span && end > s_kb_lo) kbless_drop_all();
}

void bump_gen() {
    g_dirty_ram_code_gen += 1;
    g_dirty_ram_code_state += 1;
}

bool page_in_text(uint32_t page) {
    return text_ref_image && text_ref_lo < text_ref_hi && page >= (text_ref_lo >> 12) && page <= ((text_ref_hi - 1) >> 12);
}

// Whether stores into the page can change anything tracked here.
__attribute__((always_inline)) inline void refresh_note_page(uint32_t page) {
    if (page >= DIRTY_RAM_PAGES) return;
    const bool need = page < (DIRTY_RAM_KERNEL_AREA >> 12) || page_in_text(page) ||
                      test_bit(g_dirty_ram_exec_page_bitmap, page) || test_bit(overlay_watch_bitmap, page);
    code_change_note_page(page, need);
}

void refresh_note_pages() {
    for (uint32_t p = 0; p < DIRTY_RAM_PAGES; ++p) refresh_note_page(p);
}

// The page range [first, last] of a clipped RAM range; false when it is empty.
bool page_span(uint32_t addr, uint32_t len, uint32_t* first, uint32_t* last) {
    const uint32_t size = ram_size();
    if (len == 0 || addr >= size) return false;
    const uint64_t end = std::min<uint64_t>(uint64_t(addr) + len, size);
    *first = addr >> 12;
    *last = uint32_t(end - 1) >> 12;
    return true;
}

void watch_range(uint32_t addr, uint32_t len, bool on) {
    uint32_t first, last;
    if (!page_span(addr, len, &first, &last)) return;
    for (uint32_t p = first; p <= last; ++p) {
        if (on) set_bit(overlay_watch_bitmap, p);
        else clear_bit(overlay_watch_bitmap, p);
        refresh_note_page(p);
    }
}

bool text_cmp_equal(uint32_t lo, uint32_t len) {
    return std::memcmp(ram() + lo, text_ref_image + (lo - text_ref_lo), len) == 0;
}

void text_clear_bitmaps() {
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
}

// Marks every page of the reference image whose RAM differs from it as modified.
void text_remark_modified() {
    if (!text_ref_image || !ram()) return;
    const uint32_t hi = std::min(text_ref_hi, ram_size());
    for (uint32_t page = text_ref_lo >> 12; page <= (hi - 1) >> 12 && text_ref_lo < hi; ++page) {
        const uint32_t lo = std::max(page << 12, text_ref_lo);
        const uint32_t end = std::min((page + 1) << 12, hi);
        if (!text_cmp_equal(lo, end - lo)) set_bit(text_modified_bitmap, page);
    }
}

// Clears one page's 32 words of a word bitmap. Written out as eight 16-byte stores: a store into a page
// of running code clears up to five of these, and a string instruction costs more than the stores.
inline void clear_page_words(uint32_t* map, uint32_t page) {
    typedef uint32_t Quad __attribute__((vector_size(16), aligned(4)));
    Quad* q = reinterpret_cast<Quad*>(map + page * (4096 / 4 / 32));
    const Quad z{};
    q[0] = z, q[1] = z, q[2] = z, q[3] = z, q[4] = z, q[5] = z, q[6] = z, q[7] = z;
}

// Forgets the page's dispatched words (their bitmap and the three segment planes).
__attribute__((noinline)) void clear_dispatch_page(uint32_t page) {
    clear_page_words(g_dirty_ram_dispatch_pc_bitmap, page);
    for (auto& plane : g_dirty_ram_dispatch_seg_bitmap) clear_page_words(plane, page);
    clear_bit(s_dispatch_page_bitmap, page);
}

void clear_exec_bitmaps() {
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    g_dirty_ram_exec_clears += 1;
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(s_dispatch_page_bitmap, 0, sizeof s_dispatch_page_bitmap);
}

void clear_page_state() {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    text_clear_bitmaps();
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    clear_exec_bitmaps();
    refresh_note_pages();
}

void kbless_forget() {
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
    s_kb_known = 0;
}

bool page_modified_or_dirty(uint32_t page) {
    return test_bit(text_modified_bitmap, page) || dirty_ram_is_dirty(page << 12);
}

}  // namespace

extern "C" {

int dirty_ram_force_interp(void) { return force_interp() ? 1 : 0; }

int dirty_ram_is_dirty(uint32_t addr) {
    const uint32_t p = dirty_ram_phys(addr);
    if (p >= ram_size()) return 0;
    if (force_interp() && p >= DIRTY_RAM_KERNEL_AREA) return 1;
    if (shellwin_interp() && p >= 0x30000u && p <= 0x5AFFFu) return 1;
    if (p >= g_overlay_region_floor) return 1;
    if (p >= DIRTY_RAM_KERNEL_AREA && p < g_text_image_lo) return 1;
    return test_bit(dirty_ram_bitmap, p >> 12) ? 1 : 0;
}

int dirty_ram_text_native_ok(uint32_t phys) {
    const uint32_t a = dirty_ram_phys(phys);
    if (force_interp() && a >= DIRTY_RAM_KERNEL_AREA) return 0;
    if (!text_ref_image || a < text_ref_lo || a >= text_ref_hi) return dirty_ram_is_dirty(a) ? 0 : 1;
    const uint32_t page = a >> 12;
    if (test_bit(text_diverged_bitmap, page)) {
        g_text_native_blocked += 1;
        return 0;
    }
    if (!page_modified_or_dirty(page)) return 1;
    if (text_cmp_equal(a, std::min<uint32_t>(TEXT_NATIVE_CMP_BYTES, text_ref_hi - a))) return 1;
    set_bit(text_diverged_bitmap, page);
    g_text_diverged_pages += 1;
    g_text_native_blocked += 1;
    return 0;
}

void dirty_ram_refuse_translated_game(int refuse) {
    s_translated_game_refused = refuse != 0;
    text_state_changed();
}

int dirty_ram_translated_game_refused(void) { return s_translated_game_refused ? 1 : 0; }

}  // extern "C"

namespace {

// Whether the function's last ok verdict still stands (see s_text_verdicts). With no store noted
// anywhere in the text since the verdict the pages need no look; a verdict found standing after the
// look is as good as one made now, so it takes the current serial and the next check is the compare.
inline bool verdict_stands(TextVerdict& v, const PsxCodeRange* ranges, uint32_t count) {
    if (v.ranges != ranges || v.count != count || v.gen != g_dirty_ram_code_gen || v.epoch != s_text_epoch ||
        v.floor != g_overlay_region_floor || v.image_lo != g_text_image_lo)
        return false;
    if (v.serial == s_store_serial) return true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = ranges[i].start & 0x1FFFFFFFu;
        for (uint32_t page = start >> 12, last = (start + ranges[i].length - 1) >> 12; page <= last; ++page)
            if (s_page_serial[page] > v.serial) return false;
    }
    v.serial = s_store_serial;
    return true;
}

// The check in full: each range lies in the reference, and where a page of it was modified or is
// dirty its bytes equal the reference's. An ok answer is kept in `v`.
__attribute__((noinline)) int text_ranges_compare(const PsxCodeRange* ranges, uint32_t count, TextVerdict& v) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = ranges[i].start & 0x1FFFFFFFu, len = ranges[i].length;
        if (len == 0 || start < text_ref_lo || start >= text_ref_hi || uint64_t(start) + len > text_ref_hi) {
            g_text_native_blocked += 1;
            return 0;
        }
        bool touched = false;
        for (uint32_t page = start >> 12; page <= (start + len - 1) >> 12; ++page)
            if (page_modified_or_dirty(page)) {
                touched = true;
                break;
            }
        if (!touched || text_cmp_equal(start, len)) continue;
        const uint8_t* live = ram() + start;
        const uint8_t* ref = text_ref_image + (start - text_ref_lo);
        uint32_t k = 0;
        while (k < len && live[k] == ref[k]) ++k;
        g_text_exact_mismatches += 1;
        g_text_exact_last_range_lo = start;
        g_text_exact_last_range_len = len;
        g_text_exact_last_mismatch = start + k;
        g_text_exact_last_live = live[k];
        g_text_exact_last_ref = ref[k];
        g_text_native_blocked += 1;
        return 0;
    }
    v = {ranges, count, s_store_serial, g_dirty_ram_code_gen, s_text_epoch, g_overlay_region_floor, g_text_image_lo};
    return 1;
}

}  // namespace

extern "C" {

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count) {
    if (!ranges || count == 0 || !text_ref_image || force_interp() || s_translated_game_refused) return 0;
    TextVerdict& v = verdict_slot(ranges);
    if (verdict_stands(v, ranges, count)) return 1;
    return text_ranges_compare(ranges, count, v);
}

void dirty_ram_code_stamp_take(DirtyRamCodeStamp* stamp, const PsxCodeRange* ranges, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = ranges[i].start & 0x1FFFFFFFu, len = ranges[i].length;
        if (len == 0) continue;
        for (uint32_t page = start >> 12, last = (start + len - 1) >> 12; page <= last && page < DIRTY_RAM_PAGES; ++page)
            set_bit(s_code_pages, page);
    }
    *stamp = {g_dirty_ram_code_state, g_overlay_region_floor, g_text_image_lo};
}

int dirty_ram_code_stamp_holds(const DirtyRamCodeStamp* stamp) { return dirty_ram_code_stamp_holds_inline(stamp); }

int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count);
}

int dirty_ram_text_image_registered(void) { return text_ref_image ? 1 : 0; }

int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t count, const uint8_t* ram_bytes,
                         const uint8_t* rom, uint32_t window_lo, uint32_t rom_off, uint32_t start, uint32_t end,
                         uint64_t* skips) {
    auto differs = [&](uint32_t lo, uint32_t hi) {
        return hi > lo && std::memcmp(ram_bytes + lo, rom + rom_off + (lo - window_lo), hi - lo) != 0;
    };
    uint32_t cursor = start;
    for (uint32_t i = 0; ranges && i < count; ++i) {
        if (ranges[i].end <= cursor) continue;
        if (ranges[i].start >= end) break;
        if (differs(cursor, ranges[i].start)) return 1;
        if (skips) *skips += 1;
        cursor = std::min(ranges[i].end, end);
    }
    return differs(cursor, end) ? 1 : 0;
}

int psx_kernel_bless_dispatchable(uint32_t phys) {
    kbless_setup();
    const uint32_t a = phys & 0x1FFFFFFFu;
    if (kbless_enabled != 1 || !in_kernel_window(a)) return 0;
    const PsxBiosKernelBody* bodies = psx_bios_kernel_bodies;
    const uint32_t n = kb_body_count();
    const PsxBiosKernelBody* it =
        std::lower_bound(bodies, bodies + n, a, [](const PsxBiosKernelBody& b, uint32_t k) { return b.key < k; });
    if (it == bodies + n || it->key != a) return 0;
    uint8_t& state = kbless_state[it - bodies];
    if (state == kBodyMismatched) return 0;
    if (state == kBodyBlessed) {
        kbless_native_hits += 1;
        return 1;
    }
    kbless_verifies += 1;
    s_kb_known += 1;  // blessed or mismatched from here
    const uint8_t* rom = memory_get_bios_ptr();
    const uint32_t start = std::max(it->body_start, s_kb_lo), end = std::min(it->body_end, s_kb_lo + s_kb_span);
    const bool differ = !rom || !ram() ||
                        psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, ram(), rom, s_kb_lo, s_kb_rom_off, start, end,
                                             &kbless_patch_skips);
    if (differ) {
        state = kBodyMismatched;
        kbless_mismatches += 1;
        return 0;
    }
    state = kBodyBlessed;
    kbless_native_hits += 1;
    return 1;
}

int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, uint32_t count, uint32_t addr) {
    for (uint32_t i = 0; ranges && i < count; ++i)
        if (ranges[i].end == addr) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t phys) {
    kbless_setup();
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, phys & 0x1FFFFFFFu);
}

uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len) {
    uint32_t first, last, sum = 0;
    if (!page_span(addr, len, &first, &last)) return 0;
    for (uint32_t p = first; p <= last; ++p) sum += overlay_page_gen[p];
    return sum;
}

void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len) {
    if (len == 0 || addr >= ram_size()) return;
    kbless_drop_if_overlaps(addr, len);
    uint32_t first, last;
    bool code = false;
    if (page_span(addr, len, &first, &last))
        for (uint32_t p = first; p <= last; ++p) {
            set_bit(dirty_ram_bitmap, p);
            code = code || test_bit(s_code_pages, p);
        }
    // The code stamps read only the stamped functions' pages: a transfer into other pages leaves them.
    g_dirty_ram_code_gen += 1;
    if (code) g_dirty_ram_code_state += 1;
}

uint32_t dirty_ram_register_text_image(uint32_t lo, uint8_t* image, uint32_t size) {
    if (!image || size == 0 || lo >= ram_size()) return text_ref_hi;
    text_state_changed();
    text_ref_image = image;
    text_ref_lo = lo;
    text_ref_hi = lo + std::min(size, ram_size() - lo);
    s_text_pages_lo = text_ref_lo & ~0xFFFu;
    s_text_pages_span = (((text_ref_hi - 1) | 0xFFFu) + 1) - s_text_pages_lo;
    refresh_note_pages();
    text_clear_bitmaps();
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = g_text_exact_last_mismatch = 0;
    g_text_exact_last_live = g_text_exact_last_ref = 0;
    return text_ref_hi;
}

void dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len) {
    if (!text_ref_image || !src || len == 0) return;
    const uint64_t lo = std::max<uint64_t>(addr, text_ref_lo);
    const uint64_t hi = std::min<uint64_t>(uint64_t(addr) + len, text_ref_hi);
    if (lo >= hi) return;
    uint8_t* ref = text_ref_image + (lo - text_ref_lo);
    const uint8_t* from = src + (lo - addr);
    if (std::memcmp(ref, from, hi - lo) == 0) return;
    text_state_changed();
    std::memcpy(ref, from, hi - lo);
    for (uint32_t p = uint32_t(lo) >> 12; p <= uint32_t(hi - 1) >> 12; ++p) clear_bit(text_diverged_bitmap, p);
}

void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= DIRTY_RAM_KERNEL_AREA) return;
    const uint32_t lo = std::max<uint32_t>(g_text_image_lo, DIRTY_RAM_KERNEL_AREA);
    const uint32_t hi = std::min(g_overlay_region_floor, ram_size());
    if (lo >= hi) return;
    for (uint32_t p = lo >> 12; p <= (hi - 1) >> 12; ++p) clear_bit(dirty_ram_bitmap, p);
}

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n) {
    if (!words) return;
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memcpy(dirty_ram_bitmap, words, std::min<uint32_t>(n, DIRTY_RAM_PAGE_WORDS) * 4);
    bump_gen();
}

void overlay_watch_set_range(uint32_t addr, uint32_t len) { watch_range(addr, len, true); }

void overlay_watch_clear_range(uint32_t addr, uint32_t len) { watch_range(addr, len, false); }

void psx_kernel_bless_note_range(uint32_t addr, uint32_t len) { kbless_drop_if_overlaps(addr, len); }

void dirty_ram_reset_for_boot(void) {
    clear_page_state();
    bump_gen();
}

void psx_kernel_bless_reset_for_boot(void) { kbless_forget(); }

void psx_kernel_bless_resync_after_restore(void) {
    std::memset(kbless_state, 0, sizeof kbless_state);
    s_kb_known = 0;
}

void dirty_ram_text_guard_resync_after_restore(void) {
    text_state_changed();
    text_clear_bitmaps();
    text_remark_modified();
}

void overlay_watch_invalidate_after_ram_restore(void) {
    for (uint32_t& g : overlay_page_gen) g += 1;
    if (overlay_loader_note_code_write) overlay_loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    if (overlay_loader_resync_validation_after_restore) overlay_loader_resync_validation_after_restore();
}

}  // extern "C"

namespace {
// The write hooks' work, shared by the hooks and by the bus's one call for all three
// (dirty_ram_note_code_store).
__attribute__((noinline)) void kernel_write(uint32_t addr) {
    const uint32_t page = addr >> 12;
    if (!test_bit(dirty_ram_bitmap, page)) {
        set_bit(dirty_ram_bitmap, page);
        bump_gen();
    }
    kbless_setup();
    if (kbless_enabled != 1 || !in_kernel_window(addr) || s_kb_known == 0) return;
    // The bodies that may hold addr start in (addr - longest, addr].
    const PsxBiosKernelBody* bodies = psx_bios_kernel_bodies;
    const uint16_t* end = s_kb_by_start + kb_body_count();
    const uint32_t lo = addr >= s_kb_longest ? addr - s_kb_longest + 1 : 0;
    const uint16_t* it = std::lower_bound(static_cast<const uint16_t*>(s_kb_by_start), end, lo,
                                          [&](uint16_t i, uint32_t k) { return bodies[i].body_start < k; });
    for (; it != end && bodies[*it].body_start <= addr; ++it)
        if (addr < bodies[*it].body_end && kbless_state[*it] != kBodyUnknown) {
            kbless_state[*it] = kBodyUnknown;
            kbless_invalidations += 1;
            s_kb_known -= 1;
        }
}

__attribute__((noinline)) void text_write(uint32_t addr, uint32_t value, uint32_t width) {
    if (++s_store_serial == 0) {  // wrapped: no old verdict may stand, and the pages start afresh
        std::memset(s_page_serial, 0, sizeof s_page_serial);
        s_store_serial = 1;
        text_state_changed();
    }
    s_page_serial[addr >> 12] = s_store_serial;
    if (test_bit(s_code_pages, addr >> 12)) g_dirty_ram_code_state += 1;
    const uint8_t* ref = text_ref_image + (addr - text_ref_lo);
    for (uint32_t k = 0; k < width; ++k)
        if (ref[k] != uint8_t(value >> (8 * k))) {
            set_bit(text_modified_bitmap, addr >> 12);
            return;
        }
}

__attribute__((always_inline)) inline bool in_text_ref(uint32_t addr, uint32_t width) {
    return text_ref_image && addr >= text_ref_lo && uint64_t(addr) + width <= text_ref_hi;
}

// A store into a watched page: its generation and the overlay loader's checks. Out of line so that
// the hook's common path (a page of interpreted code, no watch) saves no registers.
__attribute__((noinline)) void note_watched_write(uint32_t page, uint32_t addr, uint32_t width) {
    overlay_page_gen[page] += 1;
    if (overlay_loader_note_code_write) overlay_loader_note_code_write();
    if (overlay_loader_active_write_check) overlay_loader_active_write_check(addr, width);
}

// A store into a page of executed code forgets the page's executed and dispatched words. With
// kNoText the caller found the page outside the text reference's.
template <bool kNoText = false>
__attribute__((always_inline)) inline void watch_write(uint32_t addr, uint32_t width) {
    if (addr >= ram_size()) return;
    const uint32_t page = addr >> 12;
    const uint32_t bit = 1u << (page & 31);
    uint32_t& exec = g_dirty_ram_exec_page_bitmap[page >> 5];
    const bool watched = test_bit(overlay_watch_bitmap, page);
    if (exec & bit) {
        clear_page_words(g_dirty_ram_exec_pc_bitmap, page);
        g_dirty_ram_exec_clears += 1;
        if (test_bit(s_dispatch_page_bitmap, page)) clear_dispatch_page(page);
        exec &= ~bit;
        // refresh_note_page, the executed bit now clear.
        code_change_note_page(page, page < (DIRTY_RAM_KERNEL_AREA >> 12) || (!kNoText && page_in_text(page)) || watched);
    }
    if (watched) note_watched_write(page, addr, width);
}

// The three hooks' work in turn.
__attribute__((noinline)) void note_code_store(uint32_t addr, uint32_t value, uint32_t width) {
    if (addr < DIRTY_RAM_KERNEL_AREA) kernel_write(addr);
    if (in_text_ref(addr, width)) text_write(addr, value, width);
    watch_write(addr, width);
}
}  // namespace

extern "C" {

// The write hooks are weak so that a program may observe the bus's stores with its own.
__attribute__((weak)) void dirty_ram_mark_kernel_write(uint32_t addr) {
    if (addr < DIRTY_RAM_KERNEL_AREA) kernel_write(addr);
}

__attribute__((weak)) void text_guard_note_write(uint32_t addr, uint32_t value, uint32_t width) {
    if (in_text_ref(addr, width)) text_write(addr, value, width);
}

__attribute__((weak)) void overlay_watch_note_write(uint32_t addr, uint32_t width) { watch_write(addr, width); }

// The three hooks' own definitions under names no program takes, to tell whether a program replaced
// any of them.
void dirty_ram_own_kernel_write(uint32_t) __attribute__((alias("dirty_ram_mark_kernel_write")));
void dirty_ram_own_text_write(uint32_t, uint32_t, uint32_t) __attribute__((alias("text_guard_note_write")));
void dirty_ram_own_watch_write(uint32_t, uint32_t) __attribute__((alias("overlay_watch_note_write")));

int dirty_ram_code_store_notes_own(void) {
    return &dirty_ram_mark_kernel_write == &dirty_ram_own_kernel_write &&
                   &text_guard_note_write == &dirty_ram_own_text_write &&
                   &overlay_watch_note_write == &dirty_ram_own_watch_write
               ? 1
               : 0;
}

// The common store (above the kernel area, outside the text reference's pages) tests only the
// watch's bits.
void dirty_ram_note_code_store(uint32_t addr, uint32_t value, uint32_t width) {
    if (__builtin_expect(addr < DIRTY_RAM_KERNEL_AREA || addr - s_text_pages_lo < s_text_pages_span, 0))
        return note_code_store(addr, value, width);
    watch_write<true>(addr, width);
}

int dirty_ram_page_store_only_forgets(uint32_t offset) {
    const uint32_t page = offset & ~0xFFFu;
    if (page >= ram_size() || page < DIRTY_RAM_KERNEL_AREA || page - s_text_pages_lo < s_text_pages_span) return 0;
    if (test_bit(overlay_watch_bitmap, page >> 12)) return 0;
    return dirty_ram_code_store_notes_own();
}

__attribute__((weak)) void dirty_ram_tracker_reset(void) {
    clear_page_state();
    bump_gen();
    kbless_forget();
}

void dirty_ram_configure_text_window(uint32_t load_address, uint32_t text_size, uint32_t floor_override) {
    const uint32_t lo = load_address & 0x1FFFFFFFu;
    const uint64_t end = uint64_t(lo) + text_size;
    if (end > DIRTY_RAM_KERNEL_AREA && end <= 0x800000u) g_overlay_region_floor = uint32_t(end);
    if ((floor_override & 0x1FFFFFFFu) >= DIRTY_RAM_KERNEL_AREA) g_overlay_region_floor = floor_override & 0x1FFFFFFFu;
    if (lo > DIRTY_RAM_KERNEL_AREA && lo < g_overlay_region_floor) g_text_image_lo = lo;
}

void dirty_ram_note_exec(uint32_t pc) { dirty_ram_note_exec_inline(pc); }

void dirty_ram_note_dispatch(uint32_t addr) {
    const uint32_t p = dirty_ram_phys(addr);
    if (p >= ram_size()) return;
    const uint32_t w = p >> 2;
    set_bit(g_dirty_ram_dispatch_pc_bitmap, w);
    set_bit(s_dispatch_page_bitmap, p >> 12);
    const uint32_t seg = addr >> 29;
    const int plane = seg == 0 ? 0 : seg == 4 ? 1 : seg == 5 ? 2 : -1;
    if (plane >= 0) set_bit(g_dirty_ram_dispatch_seg_bitmap[plane], w);
    set_bit(g_dirty_ram_exec_page_bitmap, p >> 12);
    code_change_note_page(p >> 12, true);
}

void dirty_ram_clear_exec_evidence(uint32_t first_page, uint32_t last_page) {
    for (uint32_t page = first_page; page <= last_page && page < DIRTY_RAM_PAGES; ++page) {
        clear_page_words(g_dirty_ram_exec_pc_bitmap, page);
        g_dirty_ram_exec_clears += 1;
        clear_dispatch_page(page);
        clear_bit(g_dirty_ram_exec_page_bitmap, page);
        refresh_note_page(page);
    }
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < DIRTY_RAM_PAGE_WORDS ? dirty_ram_bitmap[i] : 0; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) {
    return i < DIRTY_RAM_PAGE_WORDS ? text_modified_bitmap[i] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) {
    return i < DIRTY_RAM_PAGE_WORDS ? text_diverged_bitmap[i] : 0;
}
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((ram_size() >> 12) + 31) >> 5; }
uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }

void dirty_ram_text_exact_mismatch_stats(uint64_t* count_out, uint32_t* detail_out) {
    if (count_out) *count_out = g_text_exact_mismatches;
    if (detail_out) {
        detail_out[0] = g_text_exact_last_range_lo;
        detail_out[1] = g_text_exact_last_range_len;
        detail_out[2] = g_text_exact_last_mismatch;
        detail_out[3] = g_text_exact_last_live;
        detail_out[4] = g_text_exact_last_ref;
    }
}

void psx_kernel_bless_stats(uint64_t* out) {
    if (!out) return;
    kbless_setup();
    const uint32_t n = kb_body_count();
    uint64_t blessed = 0, mismatched = 0;
    for (uint32_t i = 0; i < std::min<uint32_t>(n, KBLESS_MAX_BODIES); ++i) {
        blessed += kbless_state[i] == kBodyBlessed;
        mismatched += kbless_state[i] == kBodyMismatched;
    }
    out[0] = n;
    out[1] = blessed;
    out[2] = mismatched;
    out[3] = kbless_native_hits;
    out[4] = kbless_verifies;
    out[5] = kbless_invalidations;
    out[6] = s_kb_pr_n;
    out[7] = kbless_patch_skips;
}

}  // extern "C"
