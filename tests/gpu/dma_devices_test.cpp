// DMA channels that move words with guest time (MDEC in and out, CD-ROM) against scripted devices,
// the CD-ROM DMA history, and the sector-sized length check.
#include <gtest/gtest.h>

#include <vector>

#include "dma_fixture.h"
#include "private_dir.h"

namespace {

// State is static because the callbacks below are captureless lambdas and can reach nothing else.
// It therefore outlives a test, so SetUp must call reset() each time.
struct FakeDevices {
    static inline std::vector<uint32_t> mdec_in;  // words the MDEC took
    static inline uint32_t mdec_out_left = 0;     // words the MDEC can still hand out
    static inline uint32_t mdec_out_next = 0;
    static inline uint32_t cd_left = 0;           // words in the CD-ROM FIFO
    static inline uint32_t cd_next = 0;
    static inline uint32_t sector_words = 512;
    static inline int in_ends = 0;

    static void reset() {
        mdec_in.clear();
        mdec_out_left = mdec_out_next = cd_left = cd_next = 0;
        sector_words = 512;
        in_ends = 0;
    }
    static const DmaDeviceOps* ops() {
        // Built once and shared by the tests. The lambdas read the counters at call time, so a
        // test can refill a FIFO or change sector_words after the table is installed.
        static DmaDeviceOps o = [] {
            DmaDeviceOps d{};
            d.mdec_write_ready = [] { return 1; };
            d.mdec_read_ready = [] { return mdec_out_left > 0 ? 1 : 0; };
            d.mdec_write_word = [](uint32_t w) { mdec_in.push_back(w); };
            d.mdec_write_words = [](const uint32_t* w, uint32_t n) {
                mdec_in.insert(mdec_in.end(), w, w + n);
                return n;
            };
            // Expects mdec_read_ready to have been checked first: the count is unsigned and would
            // wrap below zero. Each word's value is its own index, so RAM contents show which word
            // landed where.
            d.mdec_read_word = [] {
                --mdec_out_left;
                return mdec_out_next++;
            };
            d.mdec_in_end = [](uint32_t, uint32_t) { ++in_ends; };
            d.cdrom_ready = [] { return cd_left > 0 ? 1 : 0; };
            d.cdrom_read_word = [] {
                --cd_left;
                return cd_next++;
            };
            d.cdrom_sector_words = [] { return sector_words; };
            d.cdrom_setloc_lba = [] { return (int32_t)16; };
            return d;
        }();
        return &o;
    }
};

class DmaDevices : public ::testing::Test {
protected:
    // dmat::reset() runs dma_init(), so the register writes come after it. DPCR gets the enable
    // bit in all seven channel nibbles; DICR gets the master enable (bit 23) and the seven channel
    // enables (bits 16-22).
    void SetUp() override {
        dmat::reset();
        FakeDevices::reset();
        dma_set_device_ops(FakeDevices::ops());
        dma_write(kDpcr, 0x0FFFFFFFu);
        dma_write(kDicr, (1u << 23) | (0x7Fu << 16));
    }
    void TearDown() override { dma_set_device_ops(nullptr); }
    // CHCR goes last because its bit 24 starts the channel, which needs the address and length in
    // place by then.
    static void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
        dma_write(dma_madr(ch), madr);
        dma_write(dma_bcr(ch), bcr);
        dma_write(dma_chcr(ch), chcr);
    }
    static bool busy(int ch) { return dma_read(dma_chcr(ch)) & (1u << 24); }
};

TEST_F(DmaDevices, MdecInMovesOneWordPerCycle) {
    for (uint32_t i = 0; i < 32; ++i) dmat::put(0x1000 + 4 * i, 0xA0000000u + i);
    start(0, 0x1000, 0x00020010u, 0x01000201u);  // slice 16 x 2 words, from RAM
    EXPECT_TRUE(FakeDevices::mdec_in.empty()) << "words move with guest time, not at the start";
    dmat::run(10);
    EXPECT_EQ(FakeDevices::mdec_in.size(), 10u);
    dmat::run(22);
    EXPECT_EQ(FakeDevices::mdec_in.size(), 32u);
    EXPECT_EQ(FakeDevices::mdec_in[31], 0xA000001Fu);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(FakeDevices::in_ends, 1);
    // MADR ends just past the last word: 0x1000 + 32 * 4 = 0x1080.
    EXPECT_EQ(dma_read(dma_madr(0)), 0x1080u);
}

TEST_F(DmaDevices, MdecOutMovesOneWordPerFourteenCycles) {
    FakeDevices::mdec_out_left = 100;
    start(1, 0x2000, 0x00010004u, 0x01000200u);  // 4 words, to RAM
    dmat::run(13);
    EXPECT_EQ(dmat::word(0x2000), 0u);
    EXPECT_TRUE(busy(1));
    dmat::run(1);
    // The first word has the value 0, the same as cleared RAM, so the device's counter is what
    // shows that it moved.
    EXPECT_EQ(FakeDevices::mdec_out_next, 1u);
    dmat::run(14 * 3);
    EXPECT_EQ(FakeDevices::mdec_out_next, 4u);
    EXPECT_EQ(dmat::word(0x200C), 3u);
    EXPECT_FALSE(busy(1));
}

TEST_F(DmaDevices, MdecWrongDirectionCompletesWithoutMoving) {
    start(0, 0x1000, 0x00010004u, 0x01000200u);  // MDEC in, but to RAM
    dmat::run(1);
    EXPECT_FALSE(busy(0));
    EXPECT_TRUE(FakeDevices::mdec_in.empty());
    // Channel 0's completion flag is DICR bit 24; it is raised even though no word moved.
    EXPECT_NE(dma_read(kDicr) & (1u << 24), 0u);
}

TEST_F(DmaDevices, CdromMovesWhileDataIsReadyAndKeepsItsHistory) {
    const CdromDmaHistoryEntry* ring = nullptr;
    // The history may already hold entries from earlier tests, so checks are relative to this
    // count, and the ring is indexed modulo 8192.
    const uint64_t seq0 = dma_debug_get_cdrom_history(&ring);
    FakeDevices::cd_left = 600;
    start(3, 0x3000, 0x000103E8u, 0x01000000u);  // 1,000 words; no trigger: it waits for data
    dmat::run(700);
    EXPECT_EQ(FakeDevices::cd_next, 600u) << "stops when the FIFO runs dry";
    EXPECT_TRUE(busy(3));
    // If these idle cycles were saved up, the 400 words added next would move at once and the
    // channel would be done before cycle 399.
    dmat::run(5000);  // no data: no credit either
    FakeDevices::cd_left = 400;
    dmat::run(399);
    EXPECT_TRUE(busy(3));
    dmat::run(1);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(dmat::word(0x3000 + 4 * 999), 999u);
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), seq0 + 1);
    const CdromDmaHistoryEntry& e = ring[seq0 % 8192];
    EXPECT_EQ(e.moved_words, 1000u);
    EXPECT_EQ(e.completed, 1);
    EXPECT_EQ(e.first_words[15], 15u);
    EXPECT_EQ(e.last_words[15], 999u);
    // The last 16 words are kept oldest first: 1000 - 16 = 984 up to 999.
    EXPECT_EQ(e.last_words[0], 984u);
    EXPECT_EQ(e.final_addr, 0x3000u + 4000u);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    ASSERT_EQ(cd_dma_log_get_entry(cd_dma_log_get_total() - 1, &lba, &dest, &size), 4000u);
    EXPECT_EQ(lba, 16);
    EXPECT_EQ(dest, 0x3000u);

    FakeDevices::cd_left = 10;
    start(3, 0x4000, 0x00010064u, 0x11000000u);
    dmat::run(5);
    // Clearing bit 24 in mid-transfer still closes a history entry, with the 5 words moved so far
    // and completed at 0.
    dma_write(dma_chcr(3), 0);  // cancel
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), seq0 + 2);
    EXPECT_EQ(ring[(seq0 + 1) % 8192].completed, 0);
    EXPECT_EQ(ring[(seq0 + 1) % 8192].moved_words, 5u);
}

TEST_F(DmaDevices, CdromFromRamIsDroppedSilently) {
    start(3, 0x3000, 0x00010010u, 0x11000001u);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(dma_read(kDicr) & (1u << 27), 0u) << "no flag";
    EXPECT_FALSE(dmat::take_dma_irq());
}

TEST_F(DmaDevices, SectorSizedTransferTakesTheSectorWordCount) {
    FakeDevices::sector_words = 585;  // 2340 bytes
    FakeDevices::cd_left = 10000;
    // With BCR zero the length comes from cdrom_sector_words: 585 words take 585 cycles.
    start(3, 0x5000, 0, 0x11000000u);
    dmat::run(584);
    EXPECT_TRUE(busy(3));
    dmat::run(1);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(FakeDevices::cd_next, 585u);
}

using DmaDevicesDeath = DmaDevices;

TEST_F(DmaDevicesDeath, InsaneSectorLengthHalts) {
    // One word more than 2 MB of RAM holds (0x80000 words).
    FakeDevices::sector_words = 0x80001;
    // The statement runs in a child process, so the exit doesn't end the test run. The expected
    // CHCR lacks the trigger bit 28 that was written.
    EXPECT_EXIT((enter_private_dir(), start(3, 0x8000, 0, 0x11000000u)), ::testing::ExitedWithCode(1),
                "DMA ch3 insane transfer length 0x80001 words \\(MADR=0x00008000 BCR=0x00000000 CHCR=0x01000000\\)");
}

}  // namespace
