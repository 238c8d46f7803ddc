// Code-change tracking: mirrors and the floor, the text guard's modified and diverged pages, kernel
// bodies blessed against the ROM with patch ranges, and restores.
#include <cstdlib>

#include "core/bios_backend.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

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
    uint8_t* image = new uint8_t[size];
    std::memcpy(image, g_psx_ram + lo, size);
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

}  // namespace
