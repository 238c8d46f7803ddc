// The port's registers, byte pacing, buffered TX byte, acknowledge and IRQ 7, routing by slot.
#include "sio_test_support.h"

#include "core/timing/clock.h"
#include "sio/sio_diag.h"

using namespace sio_test;

namespace {

class SioPort : public ::testing::Test {
protected:
    void SetUp() override {
        sio_init();
        sio_set_pad_connected(0, 1);
        i_stat = 0;
    }
    static bool irq7() { return (i_stat & 0x80u) != 0; }
};

TEST_F(SioPort, ResetValuesAndPlainRegisters) {
    EXPECT_EQ(sio_read(kStat), 5u);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    sio_write(kMode, 0x000D);
    sio_write(kBaud, 0x0088);
    EXPECT_EQ(sio_read(kMode), 0x000Du);
    EXPECT_EQ(sio_read(kBaud), 0x0088u);
    // Offsets without a register read 0, and writes there change nothing.
    for (uint32_t off : {0x2u, 0x6u, 0xCu, 0x10u, 0x14u, 0x1Au, 0x1Eu, 0x1u}) {
        sio_write(0x1F801040u + off, 0xFFFF);
        EXPECT_EQ(sio_read(0x1F801040u + off), 0u) << off;
    }
    EXPECT_EQ(sio_read(kStat), 5u);
}

TEST_F(SioPort, TxWithTransmitterDisabledOnlyCounts) {
    const uint32_t writes = sio_get_tx_writes(), gated = sio_get_tx_gated();
    sio_write(kCtrl, 0x0002);  // selected, TX disabled
    sio_write(kData, 0x01);
    EXPECT_EQ(g_sio_timing_active, 0u);
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(sio_get_tx_writes(), writes + 1);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, SecondByteIsBufferedAndThirdLost) {
    select(0);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_peek_stat() & 0x5u, 0u) << "TX ready and TX finished drop while the byte shifts";
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u);
    sio_write(kData, 0x42);  // buffered
    sio_write(kData, 0x99);  // lost
    sio_advance(1087);
    EXPECT_EQ(sio_get_seq(), 0u);
    sio_advance(1);
    EXPECT_EQ(sio_get_seq(), 1u) << "the address byte reached the pad";
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    // The buffered byte starts at once; the ACK of the first byte is 170 cycles away.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);
    sio_advance(1088);
    EXPECT_EQ(sio_get_seq(), 2u);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u) << "the buffered command byte was answered with the pad id";
    sio_advance(100000);
    EXPECT_EQ(sio_get_seq(), 2u) << "the third byte never went out";
    uint64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_GE(pace[10], 1u) << "dropped while busy";
}

TEST_F(SioPort, AckShowsInTwoStatReadsAndAcknowledgeClearsIt) {
    select(0);
    sio_write(kData, 0x01);
    sio_advance(1088);
    EXPECT_EQ(sio_peek_stat() & 0x80u, 0u) << "the ACK pulse comes after the exchange";
    sio_advance(169);
    EXPECT_FALSE(irq7());
    sio_advance(1);
    EXPECT_TRUE(irq7());
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0x280u);
    EXPECT_NE(sio_read(kStat) & 0x80u, 0u);
    EXPECT_NE(sio_read(kStat) & 0x80u, 0u);
    EXPECT_EQ(sio_read(kStat) & 0x80u, 0u) << "third read";
    EXPECT_NE(sio_peek_stat() & 0x200u, 0u) << "IRQ bit stays until acknowledged";
    sio_write(kCtrl, kCtrlOn | 0x10);
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0u);

    // A fresh ACK is cleared at once by the acknowledge bit too.
    sio_write(kData, 0x42);
    sio_advance(1088 + 170);
    EXPECT_NE(sio_peek_stat() & 0x80u, 0u);
    sio_write(kCtrl, kCtrlOn | 0x10);
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0u);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 0);
}

TEST_F(SioPort, AckInterruptFollowsEnableAtTxOrAtAck) {
    struct Case {
        uint16_t ctrl_at_tx, ctrl_at_ack;
        bool irq;
    } cases[] = {
        {0x1003, 0x1003, true},
        {0x1003, 0x0003, true},   // enabled at the write, cleared before the ACK
        {0x0003, 0x1003, true},   // clear at the write, set at ACK time
        {0x0003, 0x0003, false},
    };
    for (const Case& c : cases) {
        sio_init();
        sio_set_pad_connected(0, 1);
        i_stat = 0;
        sio_write(kCtrl, c.ctrl_at_tx);
        sio_write(kData, 0x01);
        sio_advance(1088);
        sio_write(kCtrl, c.ctrl_at_ack);
        sio_advance(170);
        EXPECT_EQ(irq7(), c.irq) << std::hex << c.ctrl_at_tx << " " << c.ctrl_at_ack;
        EXPECT_NE(sio_peek_stat() & 0x80u, 0u) << "the ACK level shows either way";
        EXPECT_EQ((sio_peek_stat() & 0x200u) != 0, c.irq);
    }
}

TEST_F(SioPort, NoAcknowledgeMeansNoInterrupt) {
    select(1);  // nothing answers on the second port
    sio_write(kData, 0x01);
    sio_advance(1088 + 170 + 1000);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
    EXPECT_EQ(sio_peek_stat() & 0x80u, 0u);
    EXPECT_FALSE(irq7());
    EXPECT_EQ(g_sio_timing_active, 0u);
}

TEST_F(SioPort, ByteAndAckDueInOneStepExchangeTheByteFirst) {
    // With a buffered second byte, the ACK of the first and the end of the second are both due
    // after 170 and 1088 cycles: one big step still fires them in time order.
    select(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    sio_advance(5000);
    EXPECT_EQ(sio_get_seq(), 2u);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u);
    EXPECT_TRUE(irq7());
    EXPECT_NE(sio_peek_stat() & 0x80u, 0u) << "the second byte's ACK arrived too";
}

TEST_F(SioPort, DisablingTxMidByteCancelsIt) {
    select(0);
    sio_write(kData, 0x01);
    sio_write(kCtrl, 0x0002);
    EXPECT_EQ(g_sio_timing_active, 0u);
    EXPECT_EQ(sio_peek_stat() & 5u, 5u);
    sio_advance(5000);
    EXPECT_EQ(sio_get_seq(), 0u);
}

TEST_F(SioPort, ResetBitRestoresThePort) {
    select(0);
    sio_write(kData, 0x01);
    sio_write(kCtrl, 0x0040);
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(sio_peek_ctrl(), 0u);
    EXPECT_EQ(g_sio_timing_active, 0u);
}

TEST_F(SioPort, SchedulerDeadlinesNeedTheSioInterruptMask) {
    select(0);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
    sio_advance(1000);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 88u);
}

TEST_F(SioPort, IdlePortNeedsNoTime) {
    const uint32_t work = sio_get_advance_with_work();
    sio_advance(123456);
    EXPECT_EQ(sio_get_advance_with_work(), work);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, StalledCardTransferHoldsPresentForTenFrames) {
    sio_init();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // A card transfer in progress needs a card; without one the protocol never starts, so this
    // drives the snapshot path instead: a restored mid-transfer state.
    std::vector<uint8_t> snap(sio_snapshot_bytes());
    sio_snapshot_write(snap.data());
    snap[34] = 10;   // live card state: in a read's data phase
    snap[467] = 2;   // owned by the card
    ASSERT_EQ(sio_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    ASSERT_EQ(sio_card_protocol_active(), 1);
    psx_cycles_reset_for_boot();
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // Progress re-arms the hold.
    sio_write(kCtrl, kCtrlOn);
    sio_write(kData, 0x00);
    sio_advance(1088);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
}

}  // namespace
