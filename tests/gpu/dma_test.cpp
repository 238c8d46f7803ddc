// DMA controller: DICR/DPCR rules, channel transfers and their completion timing, the GPU
// linked-list walk with its CPU hold, and the DMA snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/bus/io_decode.h"
#include "dma_fixture.h"
#include "private_dir.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/widescreen_hooks.h"
#include "recording_backend.h"

namespace {

class Dma : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install();
        dmat::reset();
    }
    static void enable_all() { dma_write(kDpcr, 0x0FFFFFFFu); }
    static void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
        dma_write(dma_madr(ch), madr);
        dma_write(dma_bcr(ch), bcr);
        dma_write(dma_chcr(ch), chcr);
    }
    static bool busy(int ch) { return dma_read(dma_chcr(ch)) & (1u << 24); }
};

TEST_F(Dma, DicrMasterFlag) {
    dma_write(kDicr, 1u << 15);
    EXPECT_NE(dma_read(kDicr) & 0x80000000u, 0u) << "force bit alone sets the master flag";
    dma_write(kDicr, 0);
    EXPECT_EQ(dma_read(kDicr) & 0x80000000u, 0u);
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
}

TEST_F(Dma, DicrAcknowledgeAndRisingEdgeInterrupt) {
    enable_all();
    dma_write(kDicr, 1u << (16 + 6));  // channel 6 enabled, master off
    start(6, 0x100, 1, 0x11000002u);
    EXPECT_NE(dma_read(kDicr) & (1u << 30), 0u) << "the channel's enable alone sets its flag";
    EXPECT_EQ(dma_read(kDicr) & 0x80000000u, 0u) << "bit 31 waits for the master enable";
    EXPECT_FALSE(dmat::take_dma_irq());
    dma_write(kDicr, (1u << 23) | (1u << 22));  // the master enable finds the flag: bit 31 rises
    EXPECT_NE(dma_read(kDicr) & 0x80000000u, 0u);
    EXPECT_TRUE(dmat::take_dma_irq());
    dma_write(kDicr, 1u << 23);  // a flag whose enable is off does not count for bit 31
    EXPECT_NE(dma_read(kDicr) & (1u << 30), 0u);
    EXPECT_EQ(dma_read(kDicr) & 0x80000000u, 0u);
    dma_write(kDicr, (1u << 23) | (1u << 22) | (1u << 30));  // acknowledged while it rises again
    EXPECT_EQ(dma_read(kDicr) & 0xFF000000u, 0u);
    EXPECT_FALSE(dmat::take_dma_irq());
    start(6, 0x100, 1, 0x11000002u);
    EXPECT_NE(dma_read(kDicr) & (1u << 30), 0u);
    EXPECT_NE(dma_read(kDicr) & 0x80000000u, 0u);
    EXPECT_TRUE(dmat::take_dma_irq());
    start(6, 0x100, 1, 0x11000002u);  // flag already set: master stays set, no new edge
    EXPECT_FALSE(dmat::take_dma_irq());
    dma_write(kDicr, (1u << 23) | (1u << 22));  // writing 0 to the flag leaves it
    EXPECT_NE(dma_read(kDicr) & (1u << 30), 0u);
    EXPECT_FALSE(dmat::take_dma_irq()) << "rewriting the same value raises nothing";
    // Clearing the master enable keeps the flag; setting it again is a 0-to-1 edge of the master flag.
    dma_write(kDicr, 1u << 22);
    EXPECT_EQ(dma_read(kDicr) & 0x80000000u, 0u);
    EXPECT_NE(dma_read(kDicr) & (1u << 30), 0u);
    dma_write(kDicr, (1u << 23) | (1u << 22));
    EXPECT_TRUE(dmat::take_dma_irq());
    dma_write(kDicr, (1u << 23) | (1u << 22) | (1u << 30));  // writing 1 acknowledges
    EXPECT_EQ(dma_read(kDicr) & 0xFF000000u, 0u);
    EXPECT_FALSE(dmat::take_dma_irq());
    dma_write(kDicr, 1u << 15);  // the force bit is an edge too
    EXPECT_TRUE(dmat::take_dma_irq());
}

TEST_F(Dma, CompletionWithChannelEnableClearSetsNoFlag) {
    enable_all();
    dma_write(kDicr, 1u << 23);  // master enable only
    start(6, 0x100, 1, 0x11000002u);
    EXPECT_FALSE(busy(6));
    EXPECT_EQ(dma_read(kDicr) & 0xFF000000u, 0u);
    EXPECT_FALSE(dmat::take_dma_irq());
    dma_write(kDicr, (1u << 23) | (1u << 22));  // enabling afterwards finds no waiting flag
    EXPECT_EQ(dma_read(kDicr) & 0xFF000000u, 0u);
    EXPECT_FALSE(dmat::take_dma_irq());
}

TEST_F(Dma, BadRegisterAddressesCountAsOpenBus) {
    const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    dma_write(dma_madr(1), 0x1234u);
    EXPECT_EQ(dma_read(dma_madr(1) + 0xC), 0u) << "a channel's fourth word reads 0";
    dma_write(dma_madr(1) + 0xC, 0xFFFFFFFFu);
    EXPECT_EQ(g_io_openbus_reads, reads) << "the fourth word is no open-bus access";
    EXPECT_EQ(g_io_openbus_writes, writes);
    EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
    EXPECT_EQ(dma_read(dma_madr(1) + 2), 0u);
    EXPECT_EQ(g_io_openbus_reads, reads + 2);
    dma_write(0x1F8010FCu, 0xFFFFFFFFu);
    EXPECT_EQ(g_io_openbus_writes, writes + 1);
    EXPECT_EQ(dma_read(dma_madr(1)), 0x1234u) << "nothing else changed";
}

TEST_F(Dma, StartOnDisabledChannelWaitsForTheEnable) {
    dma_write(kDpcr, 0);
    dmat::put(0x200, 0x12345678);
    start(6, 0x200, 1, 0x11000002u);
    EXPECT_TRUE(busy(6));
    EXPECT_EQ(dmat::word(0x200), 0x12345678u) << "nothing moves while the channel is off";
    dma_write(kDpcr, 0x00000008u);  // another channel's enable: channel 6 still waits
    EXPECT_EQ(dmat::word(0x200), 0x12345678u);
    dma_write_masked(kDpcr, 0x08000000u, 0xFFFF0000u);  // upper half alone, as a halfword store
    EXPECT_EQ(dmat::word(0x200), 0xFFFFFFu) << "the enable starts the waiting transfer";
    EXPECT_FALSE(busy(6));

    // A transfer under way when its channel is turned off resumes on the enable; it is not started again.
    dma_write(kDicr, (1u << 23) | (0x7Fu << 16));
    dma_write(kDpcr, 0x00080000u);
    start(4, 0x4000, 0x00010004u, 0x01000201u);
    ASSERT_TRUE(busy(4));
    ASSERT_EQ(dma_read(dma_madr(4)), 0x4010u);
    const uint32_t madr_after = dma_read(dma_madr(4));
    dma_write(kDpcr, 0);
    dma_write(kDpcr, 0x00080000u);
    EXPECT_EQ(dma_read(dma_madr(4)), madr_after) << "no second start";
    dmat::run(4 * 48);
    EXPECT_FALSE(busy(4));
    EXPECT_NE(dma_read(kDicr) & (1u << 28), 0u);
}

TEST_F(Dma, HalfwordChcrWritesStartOnlyThroughBit24) {
    enable_all();
    dma_write(dma_madr(6), 0x300);
    dma_write(dma_bcr(6), 1);
    dma_write_masked(dma_chcr(6), 0x0002u, 0x0000FFFFu);  // low half: nothing starts
    EXPECT_EQ(dmat::word(0x300), 0u);
    dma_write_masked(dma_chcr(6), 0x1100u << 16, 0xFFFF0000u);  // start and trigger
    EXPECT_EQ(dmat::word(0x300), 0xFFFFFFu);
    EXPECT_FALSE(busy(6));
}

// Channel 6 keeps only bits 24, 28 and 30 and reads bit 1 (counting down) set; its start waits for
// the trigger, also when DPCR enables the channel later.
TEST_F(Dma, OrderingTableClearKeepsItsLiveBitsAndWaitsForItsTrigger) {
    EXPECT_EQ(dma_read(dma_chcr(6)), 0x00000002u);
    enable_all();
    dma_write(dma_chcr(6), 0x70770703u);
    EXPECT_EQ(dma_read(dma_chcr(6)), 0x50000002u);
    dma_write(dma_chcr(6), 0xFFFFFFFFu & ~(1u << 24));
    EXPECT_EQ(dma_read(dma_chcr(6)), 0x50000002u);
    dmat::put(0x400, 0xAAAA);
    start(6, 0x400, 1, 0x01000002u);
    EXPECT_EQ(dmat::word(0x400), 0xAAAAu) << "no trigger: nothing moves";
    EXPECT_EQ(dma_read(dma_chcr(6)), 0x01000002u) << "the start waits";
    dma_write(kDpcr, 0x07654321u);
    dma_write(kDpcr, 0x0FFFFFFFu);
    EXPECT_EQ(dmat::word(0x400), 0xAAAAu) << "an enable does not start it either";
    dma_write(dma_chcr(6), 0x11000000u);
    EXPECT_EQ(dmat::word(0x400), 0xFFFFFFu);
    EXPECT_EQ(dma_read(dma_chcr(6)), 0x00000002u);
    // The trigger written first, the channel enabled later: the waiting start goes.
    dma_write(kDpcr, 0x07654321u);
    dmat::put(0x400, 0xAAAA);
    start(6, 0x400, 1, 0x11000002u);
    EXPECT_EQ(dmat::word(0x400), 0xAAAAu);
    dma_write(kDpcr, 0x0FFFFFFFu);
    EXPECT_EQ(dmat::word(0x400), 0xFFFFFFu);
}

// DPCR keeps all 32 bits, the CPU priority field (28-30) and bit 31 among them.
TEST_F(Dma, DpcrReadsBackEveryBitWritten) {
    for (uint32_t v : {0x3B3B3B33u, 0xFFFFFFFFu, 0x70000000u, 0x80000000u, 0u}) {
        dma_write(kDpcr, v);
        EXPECT_EQ(dma_read(kDpcr), v);
    }
    dma_write_masked(kDpcr, 0x3000u << 16, 0xFFFF0000u);
    EXPECT_EQ(dma_read(kDpcr), 0x30000000u);
}

TEST_F(Dma, OrderingTableClear) {
    enable_all();
    start(6, 0x1000, 4, 0x11000002u);
    EXPECT_EQ(dmat::word(0x1000), 0x000FFCu);
    EXPECT_EQ(dmat::word(0x0FFC), 0x000FF8u);
    EXPECT_EQ(dmat::word(0x0FF8), 0x000FF4u);
    EXPECT_EQ(dmat::word(0x0FF4), 0xFFFFFFu);
    EXPECT_EQ(dma_read(dma_madr(6)), 0x1000u) << "MADR unchanged";

    dmat::put(0x2000, 0xAAAA);
    dmat::put(0x1FFC, 0xBBBB);
    start(6, 0x2000, 1, 0x11000002u);
    EXPECT_EQ(dmat::word(0x2000), 0xFFFFFFu) << "size 1: only the end marker";
    EXPECT_EQ(dmat::word(0x1FFC), 0xBBBBu);

    start(6, 0x1FFFFC, 0, 0x11000002u);  // 0 -> 0x10000 entries
    EXPECT_EQ(dmat::word(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(dmat::word(0x1FFFFC - 4 * 0xFFFF), 0xFFFFFFu);
    EXPECT_EQ(dmat::word(0x1FFFFC - 4 * 0xFFFE), 0x1FFFFC - 4u * 0xFFFF);
}

TEST_F(Dma, CompletionDelayPerWordOfEachChannel) {
    enable_all();
    dma_write(kDicr, (1u << 23) | (0x7Fu << 16));
    struct Case {
        int ch;
        uint32_t bcr, chcr;
        uint32_t delay;
    } cases[] = {
        {2, 0x00010010u, 0x01000201u, 16},      // GPU block of 16 words: one cycle a word
        {4, 0x00020008u, 0x01000201u, 16 * 48}, // SPU slice 8 x 2 words: 48 cycles a word
    };
    for (const auto& c : cases) {
        start(c.ch, 0x4000, c.bcr, c.chcr);
        EXPECT_TRUE(busy(c.ch)) << "ch " << c.ch;
        dmat::run(c.delay - 1);
        EXPECT_TRUE(busy(c.ch)) << "ch " << c.ch << " not yet";
        dmat::run(1);
        EXPECT_FALSE(busy(c.ch)) << "ch " << c.ch << " after " << c.delay;
        EXPECT_NE(dma_read(kDicr) & (1u << (24 + c.ch)), 0u);
        dma_write(kDicr, (1u << 23) | (0x7Fu << 16) | (1u << (24 + c.ch)));
    }
    // PIO moves its words at once and completes at once; reads are dropped, writes to RAM are zeros.
    dmat::put(0x6000, 0x1234);
    start(5, 0x6000, 0x00010002u, 0x01000200u);
    EXPECT_FALSE(busy(5));
    EXPECT_EQ(dmat::word(0x6000), 0u);
    EXPECT_EQ(dma_read(dma_madr(5)), 0x6008u);
    // During a render pass both complete at once.
    g_psx_render_pass_active = 1;
    start(2, 0x4000, 0x00010010u, 0x01000201u);
    EXPECT_FALSE(busy(2));
    start(4, 0x4000, 0x10, 0x01000201u);
    EXPECT_FALSE(busy(4));
}

TEST_F(Dma, GpuAndSpuTreatEmptySliceDifferently) {
    enable_all();
    start(2, 0x4000, 0x00010000u, 0x01000201u);
    EXPECT_FALSE(busy(2)) << "GPU slice with block size 0 moves nothing and completes at once";
    start(4, 0x4000, 0x00010000u, 0x01000201u);
    EXPECT_TRUE(busy(4)) << "SPU slice: 0x10000 words, completion deferred";
    EXPECT_EQ(dma_read(dma_madr(4)), 0x4000u + 0x40000u);
}

TEST_F(Dma, GpuBlockTransferFeedsGp0WithSourceAddresses) {
    enable_all();
    dmat::put(0x5000, 0x02000000u | 0x0000FFu);  // fill, red
    dmat::put(0x5004, 0x00000000u);
    dmat::put(0x5008, 0x00100010u);
    start(2, 0x5000, 0x00010003u, 0x01000201u);
    ASSERT_EQ(rec::with_prefix("fill").size(), 1u);
    uint8_t snap[GPU_SNAPSHOT_BYTES];
    ASSERT_TRUE(gpu_snapshot_write(snap));
    uint32_t src;
    std::memcpy(&src, snap + 220, 4);
    EXPECT_EQ(src, 0x5000u) << "the command latches the address of its first word";
    EXPECT_EQ(dma_read(dma_madr(2)), 0x500Cu);
}

TEST_F(Dma, CancelClearsPendingCompletion) {
    enable_all();
    dma_write(kDicr, (1u << 23) | (0x7Fu << 16));
    start(4, 0x4000, 0x00010004u, 0x01000201u);
    dma_write(dma_chcr(4), 0x00000201u);  // bit 24 written 0
    dmat::run(10000);
    EXPECT_EQ(dma_read(kDicr) & (1u << 28), 0u) << "a cancelled transfer never completes";
    EXPECT_FALSE(dmat::take_dma_irq());
}

TEST_F(Dma, NextEventHorizons) {
    enable_all();
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    start(4, 0x4000, 0x00010002u, 0x01000201u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 96u);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 96u);
    EXPECT_EQ(dma_cycles_to_irq(0), 0xFFFFFFFFu) << "DMA interrupt masked";
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 0xFFFFFFFFu) << "DICR enables clear";
    dma_write(kDicr, (1u << 23) | (1u << 20));
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 96u);
}

TEST_F(Dma, TraceRecordsWritesStartsAndCompletions) {
    enable_all();
    dma_write(kDicr, (1u << 23) | (1u << 22));
    start(6, 0x100, 2, 0x11000002u);
    const DmaTraceRecord* ring = nullptr;
    const uint64_t n = dma_debug_get_trace(&ring);
    ASSERT_EQ(n, 3u) << "DICR write, start, completion";
    EXPECT_EQ(ring[0].kind, 0x57u);
    EXPECT_EQ(ring[0].ch, -1);
    EXPECT_EQ(ring[0].addr, kDicr);
    EXPECT_EQ(ring[0].dicr_after, (1u << 23) | (1u << 22));
    EXPECT_EQ(ring[1].kind, 0x53u);
    EXPECT_EQ(ring[1].ch, 6);
    EXPECT_EQ(ring[1].words, 2u);
    EXPECT_EQ(ring[1].chcr, 0x01000002u) << "start record after bit 28 is cleared";
    EXPECT_EQ(ring[2].kind, 0x43u);
    EXPECT_EQ(ring[2].chcr, 0x00000002u);
    EXPECT_EQ(ring[2].dicr_before & 0x80000000u, 0u);
    EXPECT_NE(ring[2].dicr_after & 0x80000000u, 0u);
    EXPECT_NE(ring[2].i_stat_after & (1u << 3), 0u);
    DmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[6].chcr, 0x00000002u);
    EXPECT_EQ(st.dpcr, 0x0FFFFFFFu);
}

using DmaDeath = Dma;

TEST_F(DmaDeath, InsaneTransferLengthHalts) {
    enable_all();
    EXPECT_EXIT((enter_private_dir(), start(4, 0x4000, 0x00090000u, 0x01000201u)), ::testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x90000 words \\(MADR=0x00004000 BCR=0x00090000 CHCR=0x01000201\\)");
    start(4, 0x4000, 0x00080000u, 0x01000201u);
    EXPECT_TRUE(busy(4)) << "0x80000 words is allowed";
}

// ---- linked list ----

class DmaLinkedList : public Dma {
protected:
    static void start_list(uint32_t addr) { start(2, addr, 0, 0x01000401u); }
    static const GpuLinkedListWalk& walk() { return *dma_gpu_ll_state(); }
};

TEST_F(DmaLinkedList, EmptyHeaderCostsOneCycle) {
    enable_all();
    dmat::put(0x100, 0x00FFFFFFu);
    start_list(0x100);
    EXPECT_FALSE(busy(2)) << "the starting store returns after the walk";
    EXPECT_EQ(psx_cycle_count, 1u);
    EXPECT_EQ(walk().nodes, 1u);
    EXPECT_EQ(walk().words_read, 1u);
    EXPECT_EQ(walk().ot_rank, 0);
    EXPECT_EQ(dma_read(dma_madr(2)), 0xFFFFFFu);
}

// A list whose first node ends it completes as any other: its flag is set by the channel's enable,
// with bit 31 and the interrupt only under the master enable.
TEST_F(DmaLinkedList, FirstNodeEndingTheListSetsTheEnabledFlag) {
    enable_all();
    dmat::put(0x100, 0x00FFFFFFu);
    for (uint32_t dicr : {0x00040000u, 0x00840000u}) {
        dma_write(kDicr, dicr | 0x7F000000u);
        start_list(0x100);
        EXPECT_FALSE(busy(2));
        const bool master = dicr & (1u << 23);
        EXPECT_EQ(dma_read(kDicr), dicr | 0x04000000u | (master ? 0x80000000u : 0u)) << std::hex << dicr;
        EXPECT_EQ(dmat::take_dma_irq(), master) << std::hex << dicr;
    }
}

TEST_F(DmaLinkedList, StartRecordCarriesTheBlockSizeByTheLengthRule) {
    // The list walk moves what its headers say, but the start record gives the length rule's count:
    // the block size field, with 0 counting as 0x10000.
    enable_all();
    dmat::put(0x100, 0x00FFFFFFu);
    struct Case {
        uint32_t bcr, words;
    };
    for (const Case& c : {Case{0, 0x10000u}, Case{0x00030010u, 0x10u}}) {
        dma_debug_clear_trace();
        start(2, 0x100, c.bcr, 0x01000401u);
        const DmaTraceRecord* ring = nullptr;
        ASSERT_GE(dma_debug_get_trace(&ring), 1u);
        EXPECT_EQ(ring[0].kind, 0x53u);
        EXPECT_EQ(ring[0].ch, 2);
        EXPECT_EQ(ring[0].words, c.words) << std::hex << c.bcr;
    }
}

TEST_F(DmaLinkedList, HoldFoldsInTheOpenCycleBatchFirst) {
    enable_all();
    dmat::put(0x100, 0x00FFFFFFu);
    g_psx_cyc_batch = 100;  // cycles charged by the code before the starting store
    g_psx_cyc_batch_limit = 500;
    start_list(0x100);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(psx_cycle_count, 101u) << "the batch, then one cycle for the header";
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
}

TEST_F(DmaLinkedList, ThreeWordNodeCostsFourCyclesAndReachesGp0) {
    enable_all();
    dma_write(kDicr, (1u << 23) | (1u << 18));
    dmat::put(0x200, 0x03FFFFFFu);
    dmat::put(0x204, 0x020000FFu);
    dmat::put(0x208, 0x00000000u);
    dmat::put(0x20C, 0x00100010u);
    start_list(0x200);
    EXPECT_EQ(psx_cycle_count, 4u) << "guest time advanced by one cycle per word";
    EXPECT_EQ(rec::with_prefix("fill").size(), 1u);
    EXPECT_TRUE(dmat::take_dma_irq());
    uint8_t snap[GPU_SNAPSHOT_BYTES];
    gpu_snapshot_write(snap);
    uint32_t src;
    std::memcpy(&src, snap + 220, 4);
    EXPECT_EQ(src, 0x204u);
}

TEST_F(DmaLinkedList, StepsThroughDmaAdvanceWithoutTheHold) {
    enable_all();
    dmat::put(0x200, 0x03000300u);  // 3 words, next 0x300
    dmat::put(0x300, 0x00FFFFFFu);
    GpuLinkedListWalk w;
    GpuLinkedListOps ops{};
    ops.read_word = [](void*, uint32_t a) { return psx_read_word(a); };
    dma_gpu_ll_start(&w, 0x200, DMA_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&w, 1, &ops, nullptr);
    EXPECT_EQ(w.phase, 3) << "header read and the free begin step taken";
    EXPECT_EQ(w.words_read, 1u);
    dma_gpu_ll_advance(&w, 2, &ops, nullptr);
    EXPECT_EQ(w.words_done, 2u);
    dma_gpu_ll_advance(&w, 2, &ops, nullptr);
    EXPECT_FALSE(w.active);
    EXPECT_EQ(w.words_read, 5u);
    EXPECT_EQ(w.nodes, 2u);
}

// The walk reads one word (a header or a payload word) a cycle, whatever the cycles it is given at a
// time: after T cycles in any chunks, the first T words of the list are read and the payload words
// among them sent, in order.
TEST_F(DmaLinkedList, AnySplitOfTheCyclesReadsOneWordACycle) {
    enable_all();
    struct Node {
        uint32_t addr, next;
        std::vector<uint32_t> payload;
    };
    const std::vector<Node> list = {{0x200, 0x300, {0xA1, 0xA2, 0xA3}},
                                    {0x300, 0x400, {}},
                                    {0x400, 0x500, {0xC1}},
                                    {0x500, 0xFFFFFF, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5}}};
    std::vector<uint32_t> read_order;  // 0 for a header, else the payload word read in that cycle
    for (const Node& n : list) {
        dmat::put(n.addr, uint32_t(n.payload.size()) << 24 | n.next);
        read_order.push_back(0);
        for (size_t i = 0; i < n.payload.size(); ++i) {
            dmat::put(n.addr + 4 + 4 * uint32_t(i), n.payload[i]);
            read_order.push_back(n.payload[i]);
        }
    }
    const uint32_t total = uint32_t(read_order.size());
    const std::vector<std::vector<uint32_t>> splits = {
        {1}, {2}, {3}, {4}, {5}, {7}, {total}, {1000}, {1, 4, 2, 9}, {3, 1, 1, 6, 2}};
    for (const auto& split : splits) {
        SCOPED_TRACE(::testing::PrintToString(split));
        std::vector<uint32_t> sent;
        GpuLinkedListOps ops{};
        ops.read_word = [](void*, uint32_t a) { return psx_read_word(a); };
        ops.begin_node = [](void*, uint32_t, uint32_t) { return 1; };
        ops.emit_word = [](void* ctx, uint32_t, uint32_t word) { static_cast<std::vector<uint32_t>*>(ctx)->push_back(word); };
        GpuLinkedListWalk w;
        dma_gpu_ll_start(&w, 0x200, DMA_LL_NODE_LIMIT);
        uint32_t t = 0;
        for (size_t step = 0; t < total + 2; ++step) {
            const uint32_t cycles = split[step % split.size()];
            dma_gpu_ll_advance(&w, cycles, &ops, &sent);
            t += cycles;
            const uint32_t reached = std::min(t, total);
            std::vector<uint32_t> expect;
            for (uint32_t i = 0; i < reached; ++i)
                if (read_order[i]) expect.push_back(read_order[i]);
            SCOPED_TRACE("after " + std::to_string(t) + " cycles");
            EXPECT_EQ(w.words_read, reached);
            EXPECT_EQ(sent, expect);
            EXPECT_EQ(w.active != 0, t < total);
        }
        EXPECT_EQ(w.nodes, uint32_t(list.size()));
    }
}

// A list as games build it, walked through the GPU: environment words, whole packets in a node,
// a quad split across two nodes with an empty slot between, an upload with its pixels, a polyline,
// packets back to back in one node. In any split of the cycles, the GPU after each chunk (its
// registers and snapshot, the backend calls, the GP0 count) is what feeding the words read so far
// one at a time, each with its address, leaves.
TEST_F(DmaLinkedList, GpuGetsTheWordsOfAnySplitAsOneAtATime) {
    enable_all();
    struct Node {
        uint32_t addr, next;
        std::vector<uint32_t> payload;
    };
    const std::vector<Node> list = {
        {0x1000, 0x1100, {0xE1000205u, 0xE3000000u, 0xE4077D3Fu, 0xE5000000u}},
        {0x1100, 0x1200, {0x20FF8040u, 0x00100010u, 0x00100080u, 0x00800040u}},
        {0x1200, 0x1300, {0x38102030u, 0x00200020u, 0x00405060u, 0x00200090u}},  // four of nine words
        {0x1300, 0x1400, {}},
        {0x1400, 0x1500, {0x00708090u, 0x00900020u, 0x00A0B0C0u, 0x00900090u}},  // the rest of the quad
        {0x1500, 0x1600, {0xA0000000u, 0x00400100u, 0x00020003u, 0x7C1F03E0u, 0x001F7FFFu, 0x12345678u}},
        {0x1600, 0x1700, {0x48FFFFFFu, 0x00050005u, 0x00500010u, 0x00300070u, 0x55555555u}},
        {0x1700, 0xFFFFFF,
         {0x2C808080u, 0x00100010u, 0x7FC00000u, 0x00100030u, 0x00950010u, 0x00300010u, 0x00001000u, 0x00300030u,
          0x00001010u, 0x02203040u, 0x00080010u, 0x00100020u, 0x1F000000u}},
    };
    struct Word {
        uint32_t addr, value;
        bool header;
    };
    std::vector<Word> order;
    for (const Node& n : list) {
        dmat::put(n.addr, uint32_t(n.payload.size()) << 24 | n.next);
        order.push_back({n.addr, 0, true});
        for (size_t i = 0; i < n.payload.size(); ++i) {
            const uint32_t a = n.addr + 4 + 4 * uint32_t(i);
            dmat::put(a, n.payload[i]);
            order.push_back({a, n.payload[i], false});
        }
    }
    const uint32_t total = uint32_t(order.size());
    struct Seen {
        std::vector<std::string> calls;
        std::vector<uint8_t> snap;
        uint64_t gp0;
        uint32_t gpustat;
    };
    uint64_t gp0_base = 0;  // the GP0 count runs on across GPU resets
    const auto seen = [&] {
        Seen s{rec::calls(), std::vector<uint8_t>(GPU_SNAPSHOT_BYTES), gpu_get_gp0_count() - gp0_base,
               gpu_read_gpustat()};
        gpu_snapshot_write(s.snap.data());
        return s;
    };
    // The GPU after the first k words of the list, fed one at a time.
    std::vector<Seen> expect;
    rec::install();
    gp0_base = gpu_get_gp0_count();
    expect.push_back(seen());
    for (const Word& w : order) {
        if (!w.header) {
            gpu_set_gp0_source(w.addr);
            gpu_write_gp0(w.value);
        }
        expect.push_back(seen());
    }
    const std::vector<std::vector<uint32_t>> splits = {{1}, {2}, {3}, {5}, {total}, {1000}, {4, 1, 9, 2}, {7, 3, 1}};
    for (const auto& split : splits) {
        SCOPED_TRACE(::testing::PrintToString(split));
        rec::install();
        gp0_base = gpu_get_gp0_count();
        psx_in_device_service = 1;  // no hold: the walk moves with the cycles given
        start_list(0x1000);
        psx_in_device_service = 0;
        uint32_t t = 0;
        for (size_t step = 0; t < total; ++step) {
            const uint32_t cycles = split[step % split.size()];
            dmat::run(cycles);
            t += cycles;
            const uint32_t reached = std::min(t, total);
            SCOPED_TRACE("after " + std::to_string(t) + " cycles");
            ASSERT_EQ(walk().words_read, reached);
            const Seen now = seen();
            const Seen& want = expect[reached];
            EXPECT_EQ(now.calls, want.calls);
            EXPECT_EQ(now.snap, want.snap);
            EXPECT_EQ(now.gp0, want.gp0);
            EXPECT_EQ(now.gpustat, want.gpustat);
        }
        EXPECT_FALSE(walk().active);
        EXPECT_FALSE(busy(2));
        EXPECT_EQ(walk().nodes, uint32_t(list.size()));
    }
}

// The walk reads a word when its cycle comes: a word the CPU stores into a packet ahead of the walk
// (between device services, the CPU not held) is the word the GPU gets.
TEST_F(DmaLinkedList, WordStoredAheadOfTheWalkIsTheOneSent) {
    enable_all();
    dmat::put(0x2000, 0x02002100u);  // the drawing area
    dmat::put(0x2004, 0xE3000000u);
    dmat::put(0x2008, 0xE4077D3Fu);
    dmat::put(0x2100, 0x04FFFFFFu);
    dmat::put(0x2104, 0x20000010u);  // flat triangle, its vertices to come
    dmat::put(0x2108, 0x00000000u);
    dmat::put(0x210C, 0x00000000u);
    dmat::put(0x2110, 0x00000000u);
    rec::install();
    psx_in_device_service = 1;
    start_list(0x2000);
    psx_in_device_service = 0;
    dmat::run(5);  // up to the triangle's command word
    dmat::put(0x210C, 0x00000040u);
    dmat::put(0x2110, 0x00400000u);
    dmat::run(10);
    EXPECT_FALSE(walk().active);
    const auto tris = rec::with_prefix("flat_tri");
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].rfind("flat_tri 0,0 64,0 0,64 ", 0), 0u) << tris[0];
}

TEST_F(DmaLinkedList, NodeLimitAbortsAtTheNextNode) {
    enable_all();
    const uint32_t base = 0x10000;
    const uint32_t nodes = DMA_LL_NODE_LIMIT + 1;
    for (uint32_t i = 0; i < nodes; ++i) dmat::put(base + 4 * i, base + 4 * (i + 1));
    dmat::put(base + 4 * nodes, 0x00FFFFFFu);
    start_list(base);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(walk().aborted);
    EXPECT_EQ(walk().nodes, (uint32_t)DMA_LL_NODE_LIMIT);
    EXPECT_EQ(dma_read(dma_madr(2)), base + 4u * DMA_LL_NODE_LIMIT);
}

TEST_F(DmaLinkedList, RenderPassWalksWholeListInZeroTime) {
    enable_all();
    psx_in_device_service = 0;
    dmat::put(0x100, 0x02000200u);  // stored before the pass: its stores do not reach RAM
    dmat::put(0x104, 0xE1000006u);
    dmat::put(0x108, 0);
    dmat::put(0x200, 0x00FFFFFFu);
    g_psx_render_pass_active = 1;
    // The render pass walks the whole list inside the start; the hold then finds nothing to wait for.
    start_list(0x100);
    EXPECT_FALSE(busy(2));
    EXPECT_FALSE(walk().active);
    EXPECT_EQ(walk().words_read, 4u);
    EXPECT_FALSE(walk().aborted);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 6u) << "the payload reached GP0";
    EXPECT_EQ(psx_cycle_count, 0u);
}

TEST_F(DmaLinkedList, DpcrDisablePausesTheWalk) {
    enable_all();
    dmat::put(0x100, 0x03FFFFFFu);
    psx_in_device_service = 1;  // as if started from inside the device service: no hold
    start_list(0x100);
    psx_in_device_service = 0;
    EXPECT_TRUE(walk().active);
    dma_write(kDpcr, 0x0FFFF0FFu);  // channel 2 off
    dmat::run(100);
    EXPECT_TRUE(walk().active);
    EXPECT_EQ(walk().words_read, 0u);
    dma_write(kDpcr, 0x0FFFFFFFu);
    dmat::run(100);
    EXPECT_FALSE(walk().active);
    EXPECT_EQ(walk().words_read, 4u);
}

// The hold walks a list in many service steps, each reckoned from the walk's answer for the words
// left: whatever the list's shape, guest time moves by exactly one cycle per word read. The lists
// start at the same address and at the same cycle (as after a restore), so that an answer kept from
// the list before could only mislead.
TEST_F(DmaLinkedList, HeldWalkTakesOneCyclePerWordAcrossManyServiceSteps) {
    struct Case {
        const char* what;
        uint32_t nodes;
        uint32_t words_every;  // a packet's words at every node index divisible by 3 (0: none)
    } cases[] = {
        {"an empty ordering table", 3000, 0},
        {"packets between empty entries", 1500, 3},
        {"a short list", 5, 2},
        {"packets at every entry", 800, 4},
    };
    for (const Case& c : cases) {
        dmat::reset();
        enable_all();
        uint32_t total = 0;
        for (uint32_t i = 0; i < c.nodes; ++i) {
            const uint32_t at = 0x1000 + 0x40 * i;
            const uint32_t words = i % 3 == 0 ? c.words_every : 0;
            const uint32_t next = i + 1 < c.nodes ? at + 0x40 : 0xFFFFFF;
            dmat::put(at, words << 24 | (i % 5 == 2 && next != 0xFFFFFF ? next | 0x200000 : next));
            for (uint32_t k = 0; k < words; ++k) dmat::put(at + 4 + 4 * k, 0);  // GP0 no-ops
            total += 1 + words;
        }
        start_list(0x1000);
        EXPECT_FALSE(walk().active) << c.what;
        EXPECT_EQ(walk().words_read, total) << c.what;
        EXPECT_EQ(psx_cycle_count, uint64_t(total)) << c.what;
        EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu) << c.what;
    }
}

// A walk started without the hold runs beside the CPU, which may rewrite the nodes ahead of it: the
// next query, even at the same cycle, reads the list as it now stands.
TEST_F(DmaLinkedList, NextEventFollowsAStoreIntoTheListAhead) {
    enable_all();
    dmat::put(0x100, 0x00000200u);  // empty, next 0x200
    dmat::put(0x200, 0x00FFFFFFu);  // empty, the end
    psx_in_device_service = 1;  // no hold
    start_list(0x100);
    psx_in_device_service = 0;
    EXPECT_EQ(dma_cycles_to_internal_event(), 2u);
    dmat::put(0x200, 0x03FFFFFFu);  // the last node now carries three words
    EXPECT_EQ(dma_cycles_to_internal_event(), 5u);
    dmat::put(0x200, 0x02000300u);  // two words, and links on to a node of one
    dmat::put(0x300, 0x01FFFFFFu);
    EXPECT_EQ(dma_cycles_to_internal_event(), 6u);
    dmat::run(6);
    EXPECT_FALSE(walk().active);
    EXPECT_EQ(walk().words_read, 6u);
}

// While a walk is in flight the DMA's next event is the walk's end: one cycle per word still to be
// read (headers and payload alike), capped at 0x400, whatever the list's shape. The list here is longer
// than the cap, mixes empty nodes with packets, links some nodes through RAM mirror addresses and ends
// with a node in the last words of RAM.
TEST_F(DmaLinkedList, NextEventIsTheWordsLeftOfTheWalk) {
    enable_all();
    constexpr uint32_t kCap = 0x400;
    constexpr uint32_t kLast = 0x1FFFF8;  // header and one payload word: the top of 2 MB RAM
    std::vector<uint32_t> nodes;
    for (uint32_t i = 0; i < 400; ++i) nodes.push_back(0x1000 + 0x20 * i);
    nodes.push_back(kLast);
    uint32_t total = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const uint32_t words = nodes[i] == kLast ? 1 : (i % 2 ? 0 : 4);
        uint32_t next = i + 1 < nodes.size() ? nodes[i + 1] : 0xFFFFFF;
        if (i % 3 == 1 && next != 0xFFFFFF) next |= 0x200000;  // the same RAM through its mirror
        dmat::put(nodes[i], words << 24 | next);
        for (uint32_t k = 0; k < words; ++k) dmat::put(nodes[i] + 4 + 4 * k, 0);  // GP0 no-ops
        total += 1 + words;
    }
    ASSERT_EQ(dmat::word(0x200000 | nodes[1]), dmat::word(nodes[1])) << "RAM mirrors above 2 MB";
    ASSERT_GT(total, kCap);
    const std::vector<uint32_t> steps = {1, 2, 3, 5, 7, 64, 300, 1};
    psx_in_device_service = 1;  // no hold: the walk moves only as guest time is run
    start_list(nodes[0]);
    psx_in_device_service = 0;
    uint32_t t = 0;
    for (size_t step = 0; walk().active; ++step) {
        SCOPED_TRACE("after " + std::to_string(t) + " cycles");
        ASSERT_EQ(walk().words_read, t);
        EXPECT_EQ(dma_cycles_to_internal_event(), std::min(total - t, kCap));
        const uint32_t cycles = steps[step % steps.size()];
        dmat::run(cycles);
        t = std::min(t + cycles, total);
    }
    EXPECT_EQ(walk().words_read, total);
    EXPECT_EQ(walk().nodes, uint32_t(nodes.size()));
    EXPECT_FALSE(walk().aborted);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaLinkedList, SecondStartDoesNotRestartTheWalk) {
    enable_all();
    dmat::put(0x100, 0x02FFFFFFu);
    dmat::put(0x500, 0x00FFFFFFu);
    GpuOtStats before, after;
    dma_debug_get_gpu_ot_stats(&before);
    psx_in_device_service = 1;
    start_list(0x100);
    start_list(0x500);
    psx_in_device_service = 0;
    EXPECT_EQ(walk().start_addr, 0x100u);
    dma_debug_get_gpu_ot_stats(&after);
    EXPECT_EQ(after.starts - before.starts, 1u);
    EXPECT_EQ(after.starts_dropped - before.starts_dropped, 1u);
    EXPECT_TRUE(after.active);
}

// ---- snapshots ----

TEST_F(DmaLinkedList, SnapshotMidWalkResumesAtTheSameWord) {
    enable_all();
    dmat::put(0x100, 0x04FFFFFFu);
    for (uint32_t i = 0; i < 4; ++i) dmat::put(0x104 + 4 * i, 0xE1000000u | (i + 1));  // draw-mode words
    psx_in_device_service = 1;
    start_list(0x100);
    psx_in_device_service = 0;
    dmat::run(3);  // header + 2 payload words
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 2u);
    uint8_t snap[DMA_SNAPSHOT_BYTES + 1];
    std::memset(snap, 0xCC, sizeof(snap));
    dma_snapshot_write(snap);
    EXPECT_EQ(snap[DMA_SNAPSHOT_BYTES], 0xCC) << "exactly 253 bytes written";
    EXPECT_EQ(dma_snapshot_bytes(), 253u);
    dmat::run(10);  // finish the walk
    EXPECT_FALSE(walk().active);
    ASSERT_EQ(dma_snapshot_read(snap, DMA_SNAPSHOT_BYTES), 1);
    EXPECT_TRUE(walk().active);
    dmat::run(1);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 3u) << "resumed at the third payload word";
    dmat::run(1);
    EXPECT_FALSE(walk().active);
}

// Every record sits at its fixed offset: registers, the asynchronous records, the walker and the
// delayed completions.
TEST_F(DmaLinkedList, SnapshotRestoresTheOrderingTableRank) {
    enable_all();
    dmat::put(0x100, 0x00000110u);  // two empty slots, then a node of two draw-mode words
    dmat::put(0x110, 0x00000120u);
    dmat::put(0x120, 0x02FFFFFFu);
    dmat::put(0x124, 0xE1000001u);
    dmat::put(0x128, 0xE1000002u);
    psx_in_device_service = 1;
    start_list(0x100);
    psx_in_device_service = 0;
    dmat::run(4);  // three headers and the first payload word
    EXPECT_EQ(walk().ot_rank, 1);
    EXPECT_EQ(gpu_ws_linked_list_rank(), 1);
    uint8_t snap[DMA_SNAPSHOT_BYTES];
    dma_snapshot_write(snap);
    dmat::run(10);
    EXPECT_FALSE(walk().active);
    EXPECT_EQ(gpu_ws_linked_list_rank(), -1) << "the end of the list resets the rank";
    ASSERT_EQ(dma_snapshot_read(snap, DMA_SNAPSHOT_BYTES), 1);
    EXPECT_EQ(gpu_ws_linked_list_rank(), 1) << "the widescreen engine sees the rank again";
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 2u);
    gpu_write_gp0(0xE1000000u);
    dmat::run(1);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 2u) << "resumed at the second payload word";
    EXPECT_FALSE(walk().active);
}

TEST_F(Dma, SnapshotFieldsSitAtTheirFixedOffsets) {
    enable_all();
    for (int ch = 0; ch < 7; ++ch) {
        dma_write(dma_madr(ch), 0x1000u * (uint32_t)(ch + 1));
        dma_write(dma_bcr(ch), 0x00010000u * (uint32_t)ch + 4);
        dma_write(dma_chcr(ch), 0x00000200u | (uint32_t)ch << 4);  // no start bit
    }
    dma_write(kDicr, (1u << 23) | (1u << 20) | 0x15u);
    start(0, 0x3000, 0x00000010u, 0x01000201u);  // MDEC in: the device is never ready, the record stays
    start(4, 0x7000, 0x00010002u, 0x01000201u);  // SPU: completion deferred by 2 x 48 cycles
    dmat::put(0x100, 0x02FFFFFFu);
    psx_in_device_service = 1;
    start(2, 0x100, 0, 0x01000401u);  // walk started, not held
    psx_in_device_service = 0;
    uint8_t b[DMA_SNAPSHOT_BYTES];
    dma_snapshot_write(b);
    auto u32 = [&](size_t off) {
        uint32_t v;
        std::memcpy(&v, b + off, 4);
        return v;
    };
    EXPECT_EQ(u32(12 * 1 + 0), 0x2000u) << "channel 1 MADR";
    EXPECT_EQ(u32(12 * 3 + 4), 0x00030004u) << "channel 3 BCR";
    EXPECT_EQ(u32(12 * 5 + 8), 0x00000250u) << "channel 5 CHCR";
    EXPECT_EQ(u32(12 * 6 + 0), 0x7000u);
    EXPECT_EQ(u32(84), 0x0FFFFFFFu);
    EXPECT_EQ(u32(88), (1u << 23) | (1u << 20) | 0x15u) << "DICR as stored";
    EXPECT_EQ(b[92], 1) << "MDEC in active";
    EXPECT_EQ(b[93], 1) << "started";
    EXPECT_EQ(u32(94), 16u);
    EXPECT_EQ(u32(98), 16u);
    EXPECT_EQ(u32(102), 0u);
    EXPECT_EQ(b[110], 0) << "MDEC out idle";
    EXPECT_EQ(b[128], 0) << "CD-ROM idle";
    EXPECT_EQ(b[146], 1) << "walker active";
    EXPECT_EQ(b[147], 1) << "phase: read the next header";
    EXPECT_EQ(u32(150), 0x100u);
    EXPECT_EQ(u32(154), 0x100u);
    EXPECT_EQ(u32(170), 1u) << "the first header costs one cycle";
    EXPECT_EQ(u32(178), 0x40000u);
    EXPECT_EQ(u32(186), 0xFFFFFFFFu) << "rank -1";
    EXPECT_EQ(b[190 + 9 * 4], 1) << "SPU completion pending";
    EXPECT_EQ(u32(190 + 9 * 4 + 1), 2u);
    EXPECT_EQ(u32(190 + 9 * 4 + 5), 96u);
    EXPECT_EQ(b[190 + 9 * 6], 0);
}

TEST_F(Dma, RefusedSnapshotChangesNothing) {
    enable_all();
    uint8_t snap[DMA_SNAPSHOT_BYTES];
    dma_snapshot_write(snap);
    EXPECT_EQ(dma_snapshot_read(snap, DMA_SNAPSHOT_BYTES - 1), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, DMA_SNAPSHOT_BYTES), 0);
    uint8_t bad[DMA_SNAPSHOT_BYTES];
    std::memcpy(bad, snap, sizeof(bad));
    bad[0] = 0x44;     // channel 0 MADR
    bad[84] = 0x00;    // DPCR
    bad[147] = 7;      // walker phase out of range: the whole snapshot is refused
    EXPECT_EQ(dma_snapshot_read(bad, DMA_SNAPSHOT_BYTES), 0);
    EXPECT_EQ(dma_read(dma_madr(0)), 0u);
    EXPECT_EQ(dma_read(kDpcr), 0x0FFFFFFFu);
    std::memcpy(bad, snap, sizeof(bad));
    bad[162] = 1;  // node words 1, words done 2
    bad[166] = 2;
    EXPECT_EQ(dma_snapshot_read(bad, DMA_SNAPSHOT_BYTES), 0);
    std::memcpy(bad, snap, sizeof(bad));
    bad[146] = 1;  // an active walk without the node limit could hold the CPU for ever
    bad[147] = 1;
    std::memset(bad + 178, 0xFF, 4);
    EXPECT_EQ(dma_snapshot_read(bad, DMA_SNAPSHOT_BYTES), 0);
    EXPECT_FALSE(dma_gpu_ll_state()->active);
    std::memcpy(bad, snap, sizeof(bad));
    const uint32_t far_away = 0x00F00000u;  // CD-ROM start address beyond RAM
    std::memcpy(bad + 128 + 14, &far_away, 4);
    EXPECT_EQ(dma_snapshot_read(bad, DMA_SNAPSHOT_BYTES), 0);
    EXPECT_EQ(dma_snapshot_read(snap, DMA_SNAPSHOT_BYTES), 1) << "the untouched snapshot still loads";
}

// Damaged walker and transfer values that would start a walk of billions of garbage words: the
// fuzz inputs that found them, then single-field damage to a good snapshot.
TEST_F(Dma, SnapshotThatWouldWalkGarbageIsRefused) {
    enable_all();
    uint8_t snap[DMA_SNAPSHOT_BYTES];
    dma_snapshot_write(snap);
    for (const char* name : {"dma_snapshot_endless_node.bin", "dma_snapshot_endless_transfer.bin"}) {
        std::ifstream in(std::string(QUENVAR_SOURCE_DIR "/tests/gpu/fuzz/") + name, std::ios::binary);
        std::vector<uint8_t> found((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(found.size(), size_t(DMA_SNAPSHOT_BYTES)) << name;
        EXPECT_EQ(dma_snapshot_read(found.data(), DMA_SNAPSHOT_BYTES), 0) << name;
    }
    struct Case {
        size_t off;
        uint32_t value;
        const char* what;
    } cases[] = {
        {162, 0x100u, "a node of more than 255 words"},
        {170, 0x10000u, "a long wait between walker steps"},
        {174, 0x40001u, "more nodes counted than the limit"},
        {94, DMA_MAX_TRANSFER_WORDS + 1, "an MDEC transfer longer than any transfer"},
        {98, 17u, "more MDEC words left than the transfer had"},
        {128 + 2, 0xFFFFFFFFu, "a CD-ROM transfer of four billion words"},
        {190 + 1, 0xFFFFFFFFu, "a delayed completion of four billion words"},
    };
    for (const Case& c : cases) {
        uint8_t bad[DMA_SNAPSHOT_BYTES];
        std::memcpy(bad, snap, sizeof(bad));
        bad[146] = 1;  // an active walk, reading its next header
        bad[147] = 1;
        const uint32_t limit = DMA_LL_NODE_LIMIT, sixteen = 16;
        std::memcpy(bad + 178, &limit, 4);
        std::memcpy(bad + 94, &sixteen, 4);  // MDEC in: 16 words, 16 left
        std::memcpy(bad + 98, &sixteen, 4);
        EXPECT_EQ(dma_snapshot_read(bad, DMA_SNAPSHOT_BYTES), 1) << "the base is good: " << c.what;
        std::memcpy(bad + c.off, &c.value, 4);
        EXPECT_EQ(dma_snapshot_read(bad, DMA_SNAPSHOT_BYTES), 0) << c.what;
    }
}

TEST_F(Dma, CdDmaLogIndexing) {
    uint32_t dummy = 0;
    for (uint32_t i = 0; i < 70000; ++i) {
        // host writes with a tag land in the log (outside the 0x1C0000 window)
        ASSERT_EQ(dma_host_cdrom_write(0x1000, &dummy, 4, (int32_t)i), 1);
    }
    EXPECT_EQ(cd_dma_log_get_total(), 70000u);
    int32_t lba = 0;
    EXPECT_EQ(cd_dma_log_get_entry(0, &lba, nullptr, nullptr), 4464u);
    EXPECT_EQ(lba, -1);
    EXPECT_EQ(cd_dma_log_get_entry(70000, &lba, nullptr, nullptr), 4464u);
    EXPECT_EQ(lba, -1);
    uint32_t dest = 0, size = 0;
    EXPECT_EQ(cd_dma_log_get_entry(69999, &lba, &dest, &size), 4u);
    EXPECT_EQ(lba, 69999);
    EXPECT_EQ(dest, 0x1000u);
    EXPECT_EQ(dma_host_cdrom_write(0x1002, &dummy, 4, 0), 0) << "unaligned refused";
    EXPECT_EQ(dma_host_cdrom_write(0x1FFFFC, &dummy, 8, 0), 0) << "past the end of RAM refused";
}

}  // namespace
