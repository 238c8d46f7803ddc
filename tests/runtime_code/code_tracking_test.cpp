// Code-change tracking: mirrors and the floor, the text guard's modified and diverged pages, kernel
// bodies blessed against the ROM with patch ranges, restores, and stores into pages of executed code
// taken on the bus's short path leaving the tracking as its full path does.
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

#include "core/bios/backend.h"
#include "core/bus/plain_store.h"
#include "runtime_code/overlays/loader.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

// A text image to register: the tracker keeps the pointer until the next registration, so one
// buffer for the process serves every test and a whole-binary run leaks nothing.
uint8_t* kept_image(const uint8_t* bytes, size_t n) {
    static std::vector<uint8_t> kept;
    kept.assign(bytes, bytes + n);
    return kept.data();
}

using Tracking = rc_test::Machine;

TEST_F(Tracking, MirrorsFoldAndTheFloorMakesOverlaySpaceDirty) {
    g_overlay_region_floor = 0x98000u;
    g_text_image_lo = 0x10000u;
    EXPECT_EQ(dirty_ram_is_dirty(0x80098000u), 1) << "at the floor";
    EXPECT_EQ(dirty_ram_is_dirty(0x801FFFFCu), 1) << "up to the RAM end";
    EXPECT_EQ(dirty_ram_is_dirty(0x80097FFCu), 0) << "below it, the page bit decides";
    EXPECT_EQ(dirty_ram_is_dirty(0x80298000u), 1) << "a mirror folds onto the RAM address";
    EXPECT_EQ(dirty_ram_is_dirty(0x00900000u), 0) << "above 8 MiB is not RAM";
    dirty_ram_mark_executable_range(0x20010u, 4);
    EXPECT_EQ(dirty_ram_is_dirty(0x00220000u), 1) << "the mirror of a marked page";
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
}

TEST_F(Tracking, TextGuardComparesChangedPagesAndRemembersDivergence) {
    g_overlay_region_floor = 0x98000u;
    const uint32_t lo = 0x10000u, size = 0x3000u;
    for (uint32_t a = lo; a < lo + size; a += 4) put(0x80000000u | a, a * 2654435761u);
    uint8_t* image = kept_image(g_psx_ram + lo, size);
    dirty_ram_register_text_image(lo, image, size);
    const PsxCodeRange fn = {0x80011000u, 0x40};

    // A store of the bytes already there leaves the page unmodified.
    psx_write_word(0x80011004u, word(0x80011004u));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0) & (1u << 0x11), 0u);
    // Other bytes mark it; a later store of the old bytes is accepted by comparison, not diverged.
    const uint32_t old = word(0x80011004u);
    psx_write_word(0x80011004u, 0x12345678u);
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(0) & (1u << 0x11), 0u);
    psx_write_word(0x80011004u, old);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000u), 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);

    // Changed code is refused, stays refused when put back, and runs again once blessed.
    psx_write_word(0x80011004u, 0x12345678u);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 0);
    uint64_t mismatches = 0;
    uint32_t detail[5];
    dirty_ram_text_exact_mismatch_stats(&mismatches, detail);
    EXPECT_EQ(mismatches, 1u);
    EXPECT_EQ(detail[2], 0x11004u);
    EXPECT_EQ(detail[3], 0x78u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000u), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    psx_write_word(0x80011004u, old);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000u), 0) << "a diverged page stays refused";
    const uint32_t now = 0x12345678u;
    dirty_ram_text_bless(0x11004u, reinterpret_cast<const uint8_t*>(&now), 4);
    psx_write_word(0x80011004u, now);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000u), 1) << "blessed";

    // A range whose pages are clean is accepted without comparing, even beside a changed one.
    const PsxCodeRange clean = {0x80012000u, 0x40};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&clean, 1), 1);
    const PsxCodeRange outside = {0x80013000u, 0x40};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&outside, 1), 0) << "beyond the reference";
}

// A function's range that was checked once is answered again without comparing while nothing
// reached its pages; each way code can change after that is still caught at the next check, and
// ranges of the same page that were not written keep running.
TEST_F(Tracking, ARangeCheckedBeforeIsCaughtByEveryWayItsCodeCanChange) {
    g_overlay_region_floor = 0x98000u;
    const uint32_t lo = 0x10000u, size = 0x3000u;
    struct Writer {
        const char* name;
        std::function<void(uint32_t addr, uint32_t value)> write;
    };
    const Writer writers[] = {
        {"word store", [](uint32_t a, uint32_t v) { psx_write_word(a, v); }},
        {"byte store", [](uint32_t a, uint32_t v) { psx_write_byte(a, v & 0xFFu); }},
        {"DMA", [](uint32_t a, uint32_t v) {
             std::memcpy(g_psx_ram + (a & 0x1FFFFC), &v, 4);
             dirty_ram_mark_executable_range(a & 0x1FFFFFFFu, 4);
         }},
        {"restored RAM", [](uint32_t a, uint32_t v) {
             std::memcpy(g_psx_ram + (a & 0x1FFFFC), &v, 4);
             dirty_ram_text_guard_resync_after_restore();
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        for (uint32_t a = lo; a < lo + size; a += 4) put(0x80000000u | a, a * 2654435761u);
        uint8_t* image = kept_image(g_psx_ram + lo, size);
        dirty_ram_register_text_image(lo, image, size);
        // Data beside the code makes the page modified, so that the checks compare.
        psx_write_word(0x80011800u, 0x0BADF00Du);
        const PsxCodeRange fn = {0x80011000u, 0x40}, other = {0x80011100u, 0x40};
        ASSERT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1);
        ASSERT_EQ(dirty_ram_text_native_ok_ranges_from(&other, 1), 1);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1) << "asked again with nothing changed";
        psx_write_word(0x80012800u, 0x12345678u);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1) << "a store into another page of the text";
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1) << "and asked again";
        const uint32_t old = word(0x80011010u);
        w.write(0x80011010u, old ^ 0x5Au);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 0) << "changed after it ran";
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 0) << "and refused again";
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&other, 1), 1) << "the rest of the page runs on";
        w.write(0x80011010u, old);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1) << "its words back";
    }
    // A blessed reference changes what the words must be: the range that matched the old one is
    // refused although RAM did not change.
    const PsxCodeRange fn = {0x80011000u, 0x40};
    ASSERT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1);
    const uint32_t blessed = word(0x80011020u) ^ 0xFF00u;
    dirty_ram_text_bless(0x11020u, reinterpret_cast<const uint8_t*>(&blessed), 4);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 0);
    psx_write_word(0x80011020u, blessed);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1);
}

struct KernelRom {
    static inline PsxBiosKernelBody bodies[] = {{0x600, 0x600, 0x640}, {0x640, 0x640, 0x680}};
    static inline PsxBiosPatchRange patches[] = {{0x610, 0x618}};
    static inline PsxBiosImage image = {0x500, 0x1000, 0x10000, 0, 0, PSX_BIOS_IMAGE_SIZE, 0, 0, "", "KBLESS", 0};
    static inline PsxBiosBackend backend = {&image, nullptr, nullptr, bodies, 2, patches, 1, 0};
};

TEST_F(Tracking, KernelBodiesAreBlessedAgainstTheRomOutsidePatchRanges) {
    uint8_t* rom = memory_get_bios_ptr();
    for (uint32_t i = 0; i < 0x1000; ++i) rom[0x10000 + i] = uint8_t(i * 7 + 1);
    std::memcpy(g_psx_ram + 0x500, rom + 0x10000, 0x1000);
    g_psx_ram[0x612] ^= 0xFF;  // inside the patch range
    ASSERT_TRUE(psx_bios_activate(&KernelRom::backend));
    psx_kernel_bless_reset_for_boot();

    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1) << "differs only inside the patch range";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x640), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x620), 0) << "not a body entry";
    uint64_t stats[8];
    psx_kernel_bless_stats(stats);
    EXPECT_EQ(stats[0], 2u);
    EXPECT_EQ(stats[1], 2u);
    EXPECT_EQ(stats[7], 1u) << "the skipped patch range is counted";

    // A store re-arms only the body that holds it; it then mismatches.
    psx_write_byte(0x80000650u, 0xEE);
    psx_kernel_bless_stats(stats);
    EXPECT_EQ(stats[1], 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x640), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    // A range mark over the window drops every blessing.
    dirty_ram_mark_executable_range(0x400, 0x200);
    psx_kernel_bless_stats(stats);
    EXPECT_EQ(stats[1] + stats[2], 0u);

    setenv("PSX_KERNEL_BLESS", "0", 1);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0) << "PSX_KERNEL_BLESS=0";
    setenv("PSX_KERNEL_BLESS", "", 1);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1) << "an empty value leaves blessing on";
    unsetenv("PSX_KERNEL_BLESS");
    psx_bios_deactivate();
}

// Overlapping bodies: continuations sharing their function's range, a function inside another, keys
// whose starts are out of order. A store must re-arm every body that holds it and no other.
struct OverlappingKernelRom {
    static inline PsxBiosKernelBody bodies[] = {{0x600, 0x600, 0x700}, {0x640, 0x600, 0x700}, {0x660, 0x680, 0x6A0},
                                                {0x680, 0x680, 0x6A0}, {0x700, 0x700, 0x720}, {0x780, 0x500, 0x800}};
    static inline PsxBiosImage image = {0x500, 0x1000, 0x10000, 0, 0, PSX_BIOS_IMAGE_SIZE, 0, 0, "", "KBLESS", 0};
    static inline PsxBiosBackend backend = {&image, nullptr, nullptr, bodies, 6, nullptr, 0, 0};
};

TEST_F(Tracking, AStoreReArmsEveryKernelBodyThatHoldsIt) {
    uint8_t* rom = memory_get_bios_ptr();
    for (uint32_t i = 0; i < 0x1000; ++i) rom[0x10000 + i] = uint8_t(i * 5 + 3);
    ASSERT_TRUE(psx_bios_activate(&OverlappingKernelRom::backend));
    for (uint32_t store : {0x4FCu, 0x500u, 0x5FFu, 0x600u, 0x63Fu, 0x67Fu, 0x680u, 0x69Fu, 0x6A0u, 0x6FFu, 0x700u,
                           0x71Fu, 0x720u, 0x7FFu, 0x800u}) {
        std::memcpy(g_psx_ram + 0x500, rom + 0x10000, 0x1000);
        psx_kernel_bless_reset_for_boot();
        for (const PsxBiosKernelBody& b : OverlappingKernelRom::bodies)
            ASSERT_EQ(psx_kernel_bless_dispatchable(b.key), 1) << std::hex << b.key;
        psx_write_byte(0x80000000u | store, g_psx_ram[store] ^ 0xFFu);
        // A re-armed body that holds the store compares again and mismatches; a kept blessing stands.
        for (const PsxBiosKernelBody& b : OverlappingKernelRom::bodies) {
            const bool holds = b.body_start <= store && store < b.body_end;
            EXPECT_EQ(psx_kernel_bless_dispatchable(b.key), holds ? 0 : 1)
                << std::hex << "store at " << store << ", body " << b.key;
        }
    }
    psx_bios_deactivate();
}

TEST_F(Tracking, StoresIntoExecutedPagesAndRestoresInvalidate) {
    dirty_ram_note_exec(0x80100040u);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x100040u >> 7] & (1u << ((0x100040u >> 2) & 31)), 0u);
    psx_write_word(0x80100800u, 1);  // same page
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x100040u >> 7], 0u);
    overlay_watch_set_range(0x100000u, 0x2000);
    const uint32_t gen = overlay_watch_pagegen_sum(0x100000u, 0x2000);
    psx_write_word(0x80101000u, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x100000u, 0x2000), gen + 1);
    const uint32_t before = overlay_page_gen[5];
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_NE(overlay_page_gen[5], before);
}

// Everything a store into RAM can change here, for comparing the bus's two ways of taking it.
struct TrackedState {
    std::vector<uint8_t> ram;
    std::vector<uint32_t> bits;  // every bitmap and page generation, one after the other
    uint32_t code_gen_steps = 0;  // how often the dirty bitmap's generation moved
    uint64_t stores = 0;
    bool operator==(const TrackedState&) const = default;

    static TrackedState take(uint32_t gen_before) {
        TrackedState t;
        t.ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
        auto add = [&](const uint32_t* p, size_t n) { t.bits.insert(t.bits.end(), p, p + n); };
        add(g_dirty_ram_exec_pc_bitmap, DIRTY_RAM_WORD_BITMAP_WORDS);
        add(g_dirty_ram_dispatch_pc_bitmap, DIRTY_RAM_WORD_BITMAP_WORDS);
        for (const auto& plane : g_dirty_ram_dispatch_seg_bitmap) add(plane, DIRTY_RAM_WORD_BITMAP_WORDS);
        add(g_dirty_ram_exec_page_bitmap, DIRTY_RAM_PAGE_WORDS);
        t.bits.insert(t.bits.end(), g_code_change_note_map, g_code_change_note_map + DIRTY_RAM_PAGES);
        add(overlay_watch_bitmap, DIRTY_RAM_PAGE_WORDS);
        add(overlay_page_gen, DIRTY_RAM_PAGES);
        add(dirty_ram_bitmap, DIRTY_RAM_PAGE_WORDS);
        for (uint32_t i = 0; i < DIRTY_RAM_PAGE_WORDS; ++i) t.bits.push_back(dirty_ram_text_modified_bitmap_word(i));
        t.code_gen_steps = g_dirty_ram_code_gen - gen_before;
        t.stores = g_guest_store_count;
        return t;
    }
};

TEST_F(Tracking, StoresIntoPagesOfCodeEndAsTheFullStorePathLeavesThem) {
    std::vector<uint8_t> ref(0x2000);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = uint8_t(i * 7 + 1);
    uint8_t* image = kept_image(ref.data(), ref.size());
    dirty_ram_register_text_image(0x10000u, image, uint32_t(ref.size()));

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a store into an executed word",
         [] {
             dirty_ram_note_exec(0x80100040u);
             dirty_ram_note_exec(0x80100044u);
             psx_write_word(0x80100040u, 0x12345678u);
         }},
        {"bytes and halves into other words of the page, the second after its bits are gone",
         [] {
             dirty_ram_note_exec(0x80100040u);
             psx_write_byte(0x80100801u, 0xABu);
             psx_write_half(0x80100802u, 0xCDEFu);
             dirty_ram_note_exec(0x80100FFCu);
             psx_write_byte(0x80100000u, 0x11u);
         }},
        {"a dispatched page (its segment planes)",
         [] {
             dirty_ram_note_dispatch(0xA0100040u);
             dirty_ram_note_dispatch(0x00100080u);
             dirty_ram_note_exec(0x80100040u);
             psx_write_half(0x80100802u, 0x5555u);
         }},
        {"a watched page of executed code",
         [] {
             overlay_watch_set_range(0x101000u, 0x1000u);
             dirty_ram_note_exec(0x80101000u);
             psx_write_word(0x80101004u, 7u);
             psx_write_byte(0x80101005u, 9u);
         }},
        {"a mirror of an executed page",
         [] {
             dirty_ram_note_exec(0x80100040u);
             psx_write_word(0x80300044u, 3u);
             psx_write_word(0x00500040u, 4u);
         }},
        {"the kernel area",
         [] {
             psx_write_word(0x80008000u, 1u);
             psx_write_byte(0x8000F003u, 2u);
         }},
        {"the text image: other bytes, then its own",
         [&ref] {
             dirty_ram_note_exec(0x80010100u);
             psx_write_word(0x80010100u, 0xDEADBEEFu);
             uint32_t same;
             std::memcpy(&same, ref.data() + 0x1200, 4);
             psx_write_word(0x80011200u, same);
         }},
        {"generated code's inline store, into executed pages, their mirrors and the kernel area",
         [] {
             // As a body stores: inline while the mode word allows it, else through the bus.
             auto store = [](uint32_t a, uint32_t v, uint32_t size) {
                 if (psx_bus_plain_store_open(size) && psx_gen_plain_ram_store(a, v, size)) return;
                 if (size == 4) psx_write_word(a, v);
                 else if (size == 2) psx_write_half(a, v);
                 else psx_write_byte(a, v);
             };
             dirty_ram_note_exec(0x80100040u);
             dirty_ram_note_exec(0x80102000u);
             store(0x80100040u, 0x12345678u, 4);
             store(0xA0102001u, 0xABu, 1);
             store(0x40100044u, 3u, 4);
             store(0x80104000u, 9u, 4);
             store(0x80008000u, 1u, 2);
         }},
        {"the words the store filters look at, in an executed page",
         [] {
             dirty_ram_note_exec(0x80100040u);
             psx_write_word(0x80100048u, 0x2000u);
             dirty_ram_note_exec(0x80079D40u);
             psx_write_word(0x80079D44u, 5u);
             psx_write_word(0x80000004u, 6u);
         }},
        {"after the page's code is reloaded and restored",
         [] {
             dirty_ram_note_exec(0x80100040u);
             psx_write_word(0x80100100u, 1u);
             dirty_ram_note_exec(0x80100040u);
             dirty_ram_clear_exec_evidence(0x100u, 0x100u);
             psx_write_word(0x80100104u, 2u);
             dirty_ram_note_exec(0x80100040u);
             overlay_watch_invalidate_after_ram_restore();
             psx_write_word(0x80100108u, 3u);
         }},
    };
    auto run = [](const Case& c, bool full_path) {
        dirty_ram_reset_for_boot();
        std::memset(g_psx_ram, 0, g_psx_ram_size);
        g_guest_store_count = 0;
        const uint32_t gen = g_dirty_ram_code_gen;
        g_psx_track_last_store = full_path ? 1 : 0;  // closes every short store path of the bus
        c.run();
        g_psx_track_last_store = 0;
        return TrackedState::take(gen);
    };
    for (const Case& c : cases) {
        const TrackedState full = run(c, true);
        ASSERT_TRUE(psx_bus_plain_store_open(1)) << "the short paths are open";
        const TrackedState quick = run(c, false);
        EXPECT_TRUE(full == quick) << c.name;
        EXPECT_GT(full.stores, 0u) << c.name;
    }

    // What both leave: the stored page's executed and dispatched words forgotten, the next page's kept.
    dirty_ram_reset_for_boot();
    dirty_ram_note_dispatch(0xA0100040u);
    dirty_ram_note_dispatch(0x80100FFCu);
    dirty_ram_note_exec(0x80100040u);
    dirty_ram_note_exec(0x80101000u);
    psx_write_byte(0x80100900u, 1u);
    const uint32_t w = 0x100u * 32;
    for (uint32_t k = 0; k < 32; ++k) {
        EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[w + k], 0u) << k;
        EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[w + k], 0u) << k;
        for (const auto& plane : g_dirty_ram_dispatch_seg_bitmap) EXPECT_EQ(plane[w + k], 0u) << k;
    }
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[w + 32], 1u) << "the next page's first word";
    EXPECT_EQ((g_dirty_ram_exec_page_bitmap[8] >> 0) & 3u, 2u) << "pages 0x100 and 0x101";
    EXPECT_EQ(g_code_change_note_map[0x100], 0u);
    EXPECT_NE(g_code_change_note_map[0x101], 0u);
}

// The tracker's one call for a RAM store (the bus's, where the three hooks are the tracker's own)
// against the three hooks called in turn, from the same state. The stores lie on the edges of what
// decides its short way: the kernel area, the pages of a text reference that starts and ends inside a
// page, executed, dispatched and watched pages, and the end of RAM.
TEST_F(Tracking, TheOneCallForAStoreLeavesWhatTheThreeHooksLeave) {
    std::vector<uint8_t> ref(0x1000);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = uint8_t(i * 5 + 3);
    dirty_ram_register_text_image(0x20800u, kept_image(ref.data(), ref.size()), 0x1000u);  // to 0x21800
    uint32_t same;
    std::memcpy(&same, ref.data() + 0x100, 4);
    struct Store {
        uint32_t offset, value, size;
    };
    const Store stores[] = {
        {0xFFFCu, 1, 4},     {0xFFFFu, 2, 1},     {0x10000u, 3, 4},    {0x10002u, 4, 2},   {0x1FFFCu, 5, 4},
        {0x20000u, 6, 4},    {0x207FEu, 7, 2},    {0x20800u, 8, 4},    {0x20900u, same, 4}, {0x20904u, 9, 4},
        {0x217FEu, 10, 4},   {0x217FFu, 11, 1},   {0x21800u, 12, 4},   {0x21FFFu, 13, 1},  {0x22000u, 14, 4},
        {0x100040u, 15, 4},  {0x100801u, 16, 1},  {0x101004u, 17, 4},  {0x102000u, 18, 2}, {0x1FFFFCu, 19, 4},
        {0x200000u, 20, 4},
    };
    // Words around every store executed again before it, two dispatched, two pages watched.
    auto note_code = [] {
        for (uint32_t a : {0x8000FFF0u, 0x80010000u, 0x8001FFF0u, 0x80020000u, 0x80020700u, 0x80020900u, 0x80021000u,
                           0x80021FF0u, 0x80022000u, 0x80100040u, 0x80101000u, 0x80102000u, 0x801FFFF0u})
            dirty_ram_note_exec(a);
    };
    const PsxCodeRange fn = {0x80020900u, 0x20};
    auto run = [&](bool one_call) {
        dirty_ram_reset_for_boot();
        std::memset(g_psx_ram, 0, g_psx_ram_size);
        std::memcpy(g_psx_ram + 0x20800u, ref.data(), ref.size());
        const uint32_t gen = g_dirty_ram_code_gen, watch_gen = overlay_internal::g_watch_gen;
        dirty_ram_note_dispatch(0xA0100080u);
        dirty_ram_note_dispatch(0x00021004u);
        overlay_watch_set_range(0x101000u, 0x1000u);
        overlay_watch_set_range(0x21000u, 0x1000u);
        std::vector<int> verdicts;
        std::vector<uint64_t> after;  // the tracking after each store, hashed
        for (const Store& st : stores) {
            note_code();
            if (one_call) {
                dirty_ram_note_code_store(st.offset, st.value, st.size);
            } else {
                dirty_ram_mark_kernel_write(st.offset);
                text_guard_note_write(st.offset, st.value, st.size);
                overlay_watch_note_write(st.offset, st.size);
            }
            if (st.offset + st.size <= g_psx_ram_size) std::memcpy(g_psx_ram + st.offset, &st.value, st.size);
            verdicts.push_back(dirty_ram_text_native_ok_ranges_from(&fn, 1));
            const TrackedState t = TrackedState::take(gen);
            uint64_t h = 1469598103934665603ull ^ t.code_gen_steps;
            for (uint32_t w : t.bits) h = (h ^ w) * 1099511628211ull;
            after.push_back(h);
        }
        return std::make_tuple(after, verdicts, overlay_internal::g_watch_gen - watch_gen);
    };
    ASSERT_EQ(dirty_ram_code_store_notes_own(), 1) << "this program keeps the tracker's hooks";
    const auto hooks = run(false);
    const auto one = run(true);
    for (size_t i = 0; i < std::size(stores); ++i)
        EXPECT_EQ(std::get<0>(one)[i], std::get<0>(hooks)[i])
            << std::hex << "bitmaps, page generations, note map, dirty pages after the store at " << stores[i].offset;
    EXPECT_EQ(std::get<1>(one), std::get<1>(hooks)) << "the text verdicts after each store";
    EXPECT_EQ(std::get<2>(one), std::get<2>(hooks)) << "the overlay loader's watch generation";
    // What they both leave: the text changed under the function, watched pages counted.
    EXPECT_EQ(std::get<1>(hooks).back(), 0);
    EXPECT_EQ(std::get<1>(hooks)[8], 1) << "its own bytes stored back";
    EXPECT_GT(std::get<2>(hooks), 0u);
    // A store forgets its page's executed words; the page past the text is then no longer noted, the
    // text's first page (stored below the text's start) stays so.
    note_code();
    dirty_ram_note_code_store(0x22004u, 1, 4);
    dirty_ram_note_code_store(0x20004u, 1, 4);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x22000u >> 7], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x20000u >> 7], 0u);
    EXPECT_EQ(g_code_change_note_map[0x22], 0u);
    EXPECT_NE(g_code_change_note_map[0x20], 0u);
}

// The kernel area's pages stay note pages whatever clears the evidence of executed code: generated
// code's inline store leaves the lowest words, which the store filters look at, to that page test.
TEST_F(Tracking, TheKernelAreaStaysNotedForTheInlineStore) {
    auto kernel_pages_noted = [] {
        for (uint32_t p = 0; p < (DIRTY_RAM_KERNEL_AREA >> 12); ++p)
            if (!g_code_change_note_map[p]) return false;
        return true;
    };
    dirty_ram_reset_for_boot();
    EXPECT_TRUE(kernel_pages_noted()) << "after the boot reset";
    dirty_ram_note_exec(0x80000080u);
    dirty_ram_clear_exec_evidence(0u, 0x1Fu);
    EXPECT_TRUE(kernel_pages_noted()) << "after the executed evidence is cleared";
    overlay_watch_set_range(0x0u, 0x2000u);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_TRUE(kernel_pages_noted()) << "after a watch and a restore";
    for (uint32_t a : {0x80000000u, 0x80000004u, 0x8000000Cu}) EXPECT_FALSE(psx_gen_plain_ram_store(a, 1u, 4)) << std::hex << a;
}

}  // namespace

namespace {

// The note map names exactly the pages whose stores the tracking must see (the kernel area, the
// registered text, executed or dispatched pages, watched pages), whichever step set or cleared them,
// and generated code's inline store refuses exactly those pages, through any segment and mirror.
TEST_F(Tracking, TheNoteMapNamesExactlyThePagesWhoseStoresMatter) {
    // The tracker keeps the last text image registered, so every step starts from one of its own.
    std::vector<uint8_t> text(0x2000, 0x11);
    uint32_t text_lo = 0;
    const uint32_t text_size = uint32_t(text.size());
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"boot reset", [] {}},
        {"executed word", [] { dirty_ram_note_exec(0x80030104u); }},
        {"dispatched word through kseg1", [] { dirty_ram_note_dispatch(0xA0041000u); }},
        {"executed evidence cleared", [] {
             dirty_ram_note_exec(0x80050000u);
             dirty_ram_clear_exec_evidence(0x50u, 0x50u);
         }},
        {"watched range", [] { overlay_watch_set_range(0x60800u, 0x1000u); }},
        {"watch cleared", [] {
             overlay_watch_set_range(0x70000u, 0x3000u);
             overlay_watch_clear_range(0x71000u, 0x1000u);
         }},
        {"text image moved", [&] {
             text_lo = 0x123000u;
             dirty_ram_register_text_image(text_lo, kept_image(text.data(), text.size()), text_size);
         }},
    };
    auto bit = [](const uint32_t* map, uint32_t p) { return ((map[p >> 5] >> (p & 31)) & 1u) != 0; };
    for (const Step& s : steps) {
        dirty_ram_reset_for_boot();
        text_lo = 0x90000u;
        dirty_ram_register_text_image(text_lo, kept_image(text.data(), text.size()), text_size);
        s.run();
        const uint32_t pages = g_psx_ram_size >> 12;
        for (uint32_t p = 0; p < DIRTY_RAM_PAGES; ++p) {
            const bool in_text = p >= (text_lo >> 12) && p <= ((text_lo + text_size - 1) >> 12);
            const bool want = p < (DIRTY_RAM_KERNEL_AREA >> 12) || in_text || bit(g_dirty_ram_exec_page_bitmap, p) ||
                              bit(overlay_watch_bitmap, p);
            ASSERT_EQ(g_code_change_note_map[p] != 0, want) << s.name << " page " << std::hex << p;
            if (p >= pages) continue;
            for (const uint32_t seg : {0x80000000u, 0xA0000000u, 0x00000000u}) {
                const uint32_t a = seg | p << 12 | 0x7F8u;
                EXPECT_EQ(psx_gen_plain_ram_store(a, g_psx_ram[a & g_psx_ram_mask], 1), !want) << s.name << " " << std::hex << a;
                EXPECT_EQ(psx_gen_plain_ram_store(a | 0x200000u, g_psx_ram[a & g_psx_ram_mask], 1), !want)
                    << s.name << " mirror of " << std::hex << a;
            }
        }
    }
    // The steps above did mark pages outside the kernel area.
    dirty_ram_reset_for_boot();
    dirty_ram_note_exec(0x80030104u);
    EXPECT_NE(g_code_change_note_map[0x30], 0u);
    EXPECT_EQ(g_code_change_note_map[0x31], 0u);
}

}  // namespace
