// The high-level BIOS call tier over a guest event table in RAM: the plan, the anchors, the B0 event
// services, the one-time shell skip and the call ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bus_fixture.h"
#include "core/bios/backend.h"
#include "core/bios/hle.h"
#include "core/cpu_boot.h"
#include "core/generated/dispatch.h"

namespace {

constexpr uint32_t kTable = 0x80008000u;
constexpr uint32_t kRet = 0x80001000u;
constexpr uint32_t kHandler = 0x80020000u;

std::vector<uint32_t> s_calls;  // handler, r31, ret of every call the tier made
void fake_dispatch(CPUState*, uint32_t) {}
void fake_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t ret) {
    s_calls.push_back(addr);
    s_calls.push_back(cpu->gpr[PSX_REG_RA]);
    s_calls.push_back(ret);
}

class BiosHle : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        psx_cpu_state_boot_on_bus(&cpu);
        s_calls.clear();
        image = {0x500, 0x4000, 0x10000, 0x30000, kRet, 524288, 0, 0, "", "HLETEST", 0};
        backend = {&image, fake_dispatch, fake_dispatch_call, nullptr, 0, nullptr, 0, 0};
        ASSERT_TRUE(psx_bios_activate(&backend));
        cpu.write_word(0xA0000120u, kTable);
        cpu.write_word(0xA0000124u, 4 * 28);  // four event blocks
    }
    void TearDown() override {
        psx_bios_hle_configure(0, 0);
        psx_bios_deactivate();
        BusTest::TearDown();
    }
    // Makes a B0 call through the hook; returns v0, or ~0 when the tier did not answer it.
    uint32_t b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[PSX_REG_T1] = fn;
        cpu.gpr[PSX_REG_A0] = a0;
        cpu.gpr[PSX_REG_A1] = a1;
        cpu.gpr[PSX_REG_A2] = a2;
        cpu.gpr[PSX_REG_A3] = a3;
        cpu.gpr[PSX_REG_RA] = 0x80010010u;
        return bios_hle_dispatch(&cpu, 0xB0) ? cpu.gpr[PSX_REG_V0] : ~0u;
    }
    CPUState cpu{};
    PsxBiosImage image{};
    PsxBiosBackend backend{};
};

TEST(BiosHlePlan, FlagsFollowTheRequestsTheAnchorsAndTheGame) {
    struct Case { uint32_t in[6]; PsxBiosHlePlan out; };
    const Case cases[] = {
        // requested, keep intro, boot skip, deliver anchor, shell anchor, game known
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},  // our old image: no deliver anchor, the skip still on
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // keep the intro: no skip
        {{0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},  // skip asked, no shell anchor
        {{0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}},  // no game: nothing to skip to
    };
    for (const Case& c : cases) {
        const PsxBiosHlePlan p = psx_bios_hle_plan(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]);
        EXPECT_EQ(p.call_tier_on, c.out.call_tier_on);
        EXPECT_EQ(p.boot_skip_on, c.out.boot_skip_on);
        EXPECT_EQ(p.call_tier_unavailable, c.out.call_tier_unavailable);
        EXPECT_EQ(p.boot_skip_unavailable, c.out.boot_skip_unavailable);
    }
}

TEST_F(BiosHle, CallTierNeedsTheDeliverAnchorAndBootSkipTheShellEntry) {
    image.deliver_event_ret = 0;
    ASSERT_TRUE(psx_bios_activate(&backend));
    EXPECT_EQ(psx_bios_hle_configure(1, 1), 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    EXPECT_EQ(b0(0x08, 0xF4000001u, 4, 0x2000, 0), ~0u) << "B0 runs in the translated kernel";
    image.deliver_event_ret = kRet;
    ASSERT_TRUE(psx_bios_activate(&backend));
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr) << "activation turns the shortcuts off";
    EXPECT_EQ(psx_bios_hle_configure(1, 0), 1);
    EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
}

TEST_F(BiosHle, EventServicesOverTheGuestTable) {
    ASSERT_EQ(psx_bios_hle_configure(1, 0), 1);
    const uint32_t id = b0(0x08, 0xF4000001u, 4, 0x2000, 0);
    EXPECT_EQ(id, 0xF1000000u);
    EXPECT_EQ(cpu.read_word(kTable + 4), 0x1000u) << "opened disabled";
    EXPECT_EQ(b0(0x0C, id), 1u);
    EXPECT_EQ(b0(0x0B, id), 0u);
    EXPECT_EQ(b0(0x07, 0xF4000001u, 4), 0u);
    EXPECT_EQ(cpu.read_word(kTable + 4), 0x4000u) << "delivered";
    EXPECT_EQ(b0(0x0B, id), 1u);
    EXPECT_EQ(cpu.read_word(kTable + 4), 0x2000u);
    EXPECT_EQ(b0(0x0B, id), 0u);
    // A handler event: delivery calls it through the runtime with r31 at the anchor, then restores r31.
    const uint32_t h = b0(0x08, 0xF4000002u, 8, 0x1000, kHandler);
    EXPECT_EQ(h, 0xF1000001u);
    b0(0x0C, h);
    EXPECT_EQ(b0(0x07, 0xF4000002u, 8), 0u);
    EXPECT_EQ(s_calls, (std::vector<uint32_t>{kHandler, kRet, kRet}));
    EXPECT_EQ(cpu.gpr[PSX_REG_RA], 0x80010010u);
    // Fill the table: the fifth open has no block.
    EXPECT_EQ(b0(0x08, 1, 1, 0x2000, 0), 0xF1000002u);
    EXPECT_EQ(b0(0x08, 1, 1, 0x2000, 0), 0xF1000003u);
    EXPECT_EQ(b0(0x08, 1, 1, 0x2000, 0), 0xFFFFFFFFu);
    EXPECT_EQ(b0(0x09, id), 1u);
    EXPECT_EQ(b0(0x08, 1, 1, 0x2000, 0), 0xF1000000u) << "a closed block is free again";
    EXPECT_EQ(b0(0x0A, id), ~0u) << "WaitEvent stays in the translated kernel";
    // A table the tier cannot trust leaves every call to the kernel.
    cpu.write_word(0xA0000124u, 27);
    EXPECT_EQ(b0(0x0B, id), ~0u);
}

TEST_F(BiosHle, ShellEntrySkippedOnceThenRunsTranslated) {
    ASSERT_EQ(psx_bios_hle_configure(0, 1), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 1);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 0);
    const PsxHleCallRecord* r = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vector, 0x30000u);
    EXPECT_EQ(r->handled, 2);
    EXPECT_EQ(b0(0x08, 1, 1, 0x2000, 0), ~0u) << "the call tier is off";
}

TEST_F(BiosHle, RepeatedCallsFoldIntoOneRecordAndOldRecordsLeaveTheRing) {
    ASSERT_EQ(psx_bios_hle_configure(0, 1), 0);
    const uint64_t start = psx_hle_ring_seq();
    cpu.gpr[PSX_REG_T1] = 0x3F;
    cpu.gpr[PSX_REG_A0] = 0x1234;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    ASSERT_EQ(psx_hle_ring_seq(), start + 1);
    const PsxHleCallRecord* r = psx_hle_ring_entry(start);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->repeat, 10u);
    EXPECT_EQ(r->vector, 0xA0u);
    EXPECT_EQ(r->fn, 0x3Fu);
    EXPECT_EQ(r->a0, 0x1234u);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq()), nullptr);
    for (uint32_t i = 0; i < PSX_HLE_RING_RECORDS + 1; ++i) {
        cpu.gpr[PSX_REG_A0] = i;
        bios_hle_dispatch(&cpu, 0xC0);
    }
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_RECORDS - 1), nullptr);
    EXPECT_NE(psx_hle_ring_entry(seq - PSX_HLE_RING_RECORDS), nullptr);
}

}  // namespace
