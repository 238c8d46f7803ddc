// The bus guards of a render pass without a pass running: what each guest store becomes (applied to
// RAM or the scratchpad, let through to a device, or dropped under its class) and which device reads
// are refused.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus/io_decode.h"
#include "render_gl/passes/txn.h"

// Stores go to render_pass_store_to with a target made of plain buffers and a recording callback
// in place of the device write, so a store that is let through shows up as one more call. The
// return value is -1 for a store that was applied or let through, otherwise the class it was
// dropped under, and render_pass_mmio_class must agree for device addresses. Reads need no target:
// their refusals are checked through the counters of render_pass_get_stats.
extern "C" int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);
extern "C" int render_pass_store_to(const RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                                    uint32_t width);

namespace {

struct Written {
    uint32_t address = 0, value = 0, width = 0;
    int count = 0;
};
Written g_written;
// The old count is read before the assignment replaces the struct, so it keeps growing while the
// other fields hold the last write only.
void record_write(uint32_t a, uint32_t v, uint32_t w) { g_written = {a, v, w, g_written.count + 1}; }

struct Guards : ::testing::Test {
    std::vector<uint8_t> ram = std::vector<uint8_t>(2u << 20);
    std::vector<uint8_t> scratch = std::vector<uint8_t>(1024);
    RenderPassStoreTarget target{};
    void SetUp() override {
        // The target points into the two vectors, so they must not be resized after this.
        target = RenderPassStoreTarget{ram.data(), uint32_t(ram.size()), scratch.data(), 1024, 0, record_write};
        g_written = {};
    }
};

TEST_F(Guards, StoresToDevices) {
    enum { PASS = -1, SPU = 0, CD = 1, TIMER = 2, DMA = 3, GPU = 4, OTHER = 5 };
    struct Case {
        const char* what;
        uint32_t address, value, width;
        int result;
    };
    // Width and value decide as well as address: a GP0 word passes but a halfword is dropped, and
    // GP1 goes by its top byte, 0x04 and 0x10 passing, 0x00 and 0x08 not.
    const Case cases[] = {
        {"GP0 word", 0x1F801810, 0xE1000000, 4, PASS},
        {"GP0 halfword", 0x1F801810, 0x1234, 2, GPU},
        {"GP1 DMA direction", 0x1F801814, 0x04000001, 4, PASS},
        {"GP1 GPU info", 0x1F801814, 0x10000007, 4, PASS},
        {"GP1 display mode", 0x1F801814, 0x08000001, 4, GPU},
        {"GP1 reset", 0xBF801814, 0x00000000, 4, GPU},
        {"interrupt mask", 0x1F801074, 0x1, 2, PASS},
        {"DMA control", 0x1F8010F0, 0x0800, 4, PASS},
        {"GPU DMA channel", 0x1F8010A8, 0x01000401, 4, PASS},
        {"ordering-table clear channel", 0x1F8010E0, 0x1000, 4, PASS},
        {"CD-ROM DMA channel", 0x1F8010B0, 0x1000, 4, DMA},
        {"SPU voice volume", 0x1F801C00, 0x3FFF, 2, SPU},
        {"SPU control", 0x1F801DAA, 0xC000, 2, SPU},
        {"CD-ROM index", 0x1F801800, 0x01, 1, CD},
        {"root counter mode", 0x1F801104, 0x0100, 2, TIMER},
        {"SIO data", 0x1F801040, 0x01, 1, OTHER},
        {"expansion region", 0x1F000000, 0x01, 1, OTHER},
        {"cache control", 0xFFFE0130, 0x804, 4, OTHER},
    };
    for (const Case& c : cases) {
        // The count runs on across the cases, so each one is judged by its own increase.
        const int before = g_written.count;
        EXPECT_EQ(render_pass_store_to(&target, c.address, c.value, c.width), c.result) << c.what;
        EXPECT_EQ(g_written.count - before, c.result == PASS ? 1 : 0) << c.what;
        EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.width), c.result)
            << c.what;
    }
}

TEST_F(Guards, StoresToMemoryAreApplied) {
    EXPECT_EQ(render_pass_store_to(&target, 0x80001000, 0x11223344, 4), -1);
    EXPECT_EQ(ram[0x1000], 0x44);
    EXPECT_EQ(ram[0x1003], 0x11);
    // A mirror of RAM lands in RAM.
    EXPECT_EQ(render_pass_store_to(&target, 0xA0601002, 0xBEEF, 2), -1);
    // 0xA0601002 is physical 0x601002, which modulo 2 MiB is 0x1002: the halfword replaces the
    // upper half of the word stored above, and 0x1003 goes from 0x11 to 0xBE.
    EXPECT_EQ(ram[0x1002], 0xEF);
    EXPECT_EQ(ram[0x1003], 0xBE);
    EXPECT_EQ(render_pass_store_to(&target, 0x1F8003FE, 0xAABBCCDD, 4), -1);
    EXPECT_EQ(scratch[0x3FE], 0xDD);
    // From offset 0x3FE only two of the four bytes lie inside the 1024; 0xBB and 0xAA are not
    // stored.
    EXPECT_EQ(scratch[0x3FF], 0xCC) << "the bytes that fit";
    target.isolated = 1;
    EXPECT_EQ(render_pass_store_to(&target, 0x80002000, 0xFF, 1), -1);
    EXPECT_EQ(ram[0x2000], 0) << "the bus sent it to the isolated cache already";
    EXPECT_EQ(g_written.count, 0);
}

TEST(GuardReads, UncheckpointedDevicesAreRefused) {
    struct Case {
        uint32_t address;
        int allowed;
    };
    // The order matters: 0xBF801DAE must stay the last refused entry, and the allowed reads after
    // it show that they leave the record alone.
    const Case cases[] = {
        {0x1F801040, 0}, {0x1F80105E, 0}, {0x1F801060, 1}, {0x1F801800, 0}, {0x1F801803, 0}, {0x1F801804, 1},
        {0x1F801810, 1}, {0x1F801814, 1}, {0x1F801820, 0}, {0x1F801827, 0}, {0x1F801C00, 0}, {0xBF801DAE, 0},
        {0x1F801100, 1}, {0x1F801070, 1},
    };
    RenderPassStats before{};
    render_pass_get_stats(&before);
    int refused = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(render_pass_mmio_read_allowed(c.address, 2), c.allowed) << std::hex << c.address;
        refused += c.allowed ? 0 : 1;
    }
    RenderPassStats after{};
    render_pass_get_stats(&after);
    EXPECT_EQ(after.device_reads - before.device_reads, uint64_t(refused));
    EXPECT_EQ(after.last_device_read, 0x1F801DAEu) << "the physical address of the last refused read";
    EXPECT_EQ(after.last_device_read_width, 2u);
}

}  // namespace
