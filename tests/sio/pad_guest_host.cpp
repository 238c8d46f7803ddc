// A translated guest pad driver talks to the serial port through the bus and reads the pad word
// the host set, with the port's own byte timing and acknowledges.
#include "guest_harness.h"
#include "sio/sio.h"

namespace {

TEST(PadGuest, DirectPortAccessReadsThePadWord) {
    guest_harness::Machine m;
    m.boot(PAD_GUEST_EXE);
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_state_slot(0, 0xFFB7);  // Start and Down held
    m.call(guest_harness::symbol(PAD_GUEST_SYMBOLS, "_start"));
    const uint32_t expect[5] = {0x1FF, 0x141, 0x15A, 0x1B7, 0x0FF};  // the last byte is not acknowledged
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.ram_word(0x80100000u + 4 * i), expect[i]) << "byte " << i;
    EXPECT_EQ(m.ram_word(0x8010003Cu), 0xFFB7u);
    EXPECT_EQ(sio_peek_ctrl(), 0u);
}

}  // namespace
