/*
 * Exercises the table of BIOS backends and the switch that makes one of them current. Both are
 * process-wide state, so the first test counts from whatever is already registered, and the last
 * one deactivates its backend again. The descriptors and the arrays behind them are static because
 * registration and activation are checked to give back the same addresses.
 */
#include "core/bios/backend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The id goes in as a bare pointer, so the caller's string has to stay alive and unmoved while the
// image is in use.
PsxBiosImage make_image(const char* id, uint32_t bundled, uint32_t crc) {
    return PsxBiosImage{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, PSX_BIOS_IMAGE_SIZE, crc, 0, "", id, bundled};
}

void noop_dispatch(CPUState*, uint32_t) {}
void noop_call(CPUState*, uint32_t, uint32_t) {}

TEST(BiosRegistry, RegistersOnceAndRefusesPastEightSlots) {
    // One backend more than there are slots, so at least one registration is refused even when the
    // table starts empty.
    static PsxBiosImage images[PSX_BIOS_REGISTRY_SLOTS + 1];
    static PsxBiosBackend backends[PSX_BIOS_REGISTRY_SLOTS + 1];
    static std::string ids[PSX_BIOS_REGISTRY_SLOTS + 1];
    const int start = psx_bios_registry_seeded_count();
    for (int i = 0; i <= PSX_BIOS_REGISTRY_SLOTS; ++i) {
        ids[i] = "TEST" + std::to_string(i);
        images[i] = make_image(ids[i].c_str(), 0, 0x1000 + i);
        backends[i] = PsxBiosBackend{&images[i], noop_dispatch, noop_call, nullptr, 0, nullptr, 0, 0};
    }
    ASSERT_EQ(psx_bios_register(&backends[0]), 1);
    EXPECT_EQ(psx_bios_register(&backends[0]), 1) << "already registered";
    EXPECT_EQ(psx_bios_registry_seeded_count(), start + 1);

    int accepted = 1;
    // The sum counts acceptances, 1 against 0 for a refusal. Starting from 2 of 8 slots, backends
    // 0 to 5 fit, accepted is 6, and the last three add nothing. Backend 0 is left out of the loop
    // because a repeat also returns 1 without taking a slot.
    for (int i = 1; i <= PSX_BIOS_REGISTRY_SLOTS; ++i) accepted += psx_bios_register(&backends[i]);
    EXPECT_EQ(psx_bios_registry_seeded_count(), PSX_BIOS_REGISTRY_SLOTS);
    EXPECT_EQ(start + accepted, PSX_BIOS_REGISTRY_SLOTS) << "the slot past the eighth is refused";

    EXPECT_EQ(psx_bios_find("TEST0"), &backends[0]);
    EXPECT_EQ(psx_bios_find("NOSUCH"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
}

TEST(BiosRegistry, RefusesDescriptorsWithoutImage) {
    PsxBiosBackend empty{};
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    EXPECT_EQ(psx_bios_register(&empty), 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&empty), 0);
}

TEST(BiosRegistry, ActivationCopiesTheImageAndKernelTables) {
    static PsxBiosImage image = make_image("ACTIVE", 1, 0xABCD1234u);
    static const PsxBiosKernelBody bodies[] = {{0x500, 0x500, 0x540}, {0x540, 0x540, 0x600}};
    static const PsxBiosPatchRange patches[] = {{0x600, 0x610}};
    static PsxBiosBackend backend{&image, noop_dispatch, noop_call, bodies, 2, patches, 1, 0};
    ASSERT_EQ(psx_bios_activate(&backend), 1);
    EXPECT_EQ(psx_bios_active, &backend);
    EXPECT_EQ(psx_bios_image.crc32, 0xABCD1234u);
    EXPECT_STREQ(psx_bios_image.image_id, "ACTIVE");
    // Compared by address: activation publishes the backend's own arrays, with their counts beside
    // them.
    EXPECT_EQ(psx_bios_kernel_bodies, bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges, patches);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
    psx_bios_deactivate();
    EXPECT_EQ(psx_bios_active, nullptr);
}

}  // namespace
