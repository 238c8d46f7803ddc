// The synchronous pad path (PSX_SIO_PAD_SYNC_RX=1): pad bytes are exchanged at the TX write and
// only their acknowledge waits, 1258 cycles; card bytes keep the paced path. Its own program, because
// the switch is read once, at the first TX write of the process.
#include <cstdlib>

#include "sio_test_support.h"

#include "sio/sio_diag.h"

using namespace sio_test;

namespace {

TEST(SioPadSync, PadBytesExchangeAtOnceAndAcknowledgeLater) {
    ::setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0x1234);
    i_stat = 0;
    select(0);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_get_seq(), 1u) << "exchanged at the write";
    EXPECT_EQ(sio_peek_stat() & 0x85u, 0u) << "ACK pending, transmitter busy until it comes";
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1258u);
    sio_advance(1257);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    sio_advance(1);
    EXPECT_NE(i_stat & 0x80u, 0u);
    EXPECT_NE(sio_peek_stat() & 0x80u, 0u);
    sio_write(kCtrl, kCtrlOn | 0x10);

    const uint8_t want[4] = {0x41, 0x5A, 0x34, 0x12};
    const uint8_t send[4] = {0x42, 0x00, 0x00, 0x00};
    for (int i = 0; i < 4; ++i) {
        sio_write(kData, send[i]);
        EXPECT_EQ(sio_read(kData), want[i]) << i;
        sio_advance(1258);
        sio_write(kCtrl, kCtrlOn | 0x10);
    }
    SioAckAudit audit[3];
    sio_get_card_arm_audit(audit);
    EXPECT_EQ(audit[1].exchanges, 5u) << "pad bytes";
    EXPECT_EQ(audit[1].scheduled, 4u) << "the last byte is not acknowledged";
    EXPECT_EQ(audit[1].no_ack, 1u);
    deselect();

    // Card bytes still take the byte time.
    sio_write(kCtrl, kCtrlOn);
    sio_write(kData, 0x81);
    EXPECT_EQ(sio_get_seq(), 5u);
    sio_advance(1088);
    EXPECT_EQ(sio_get_seq(), 6u);
}

}  // namespace
