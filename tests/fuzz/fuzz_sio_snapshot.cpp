// Serial port snapshots: the section (any of its four lengths, or any other length, which must be
// refused) over a port in the middle of a memory card read, with the pad connected and both cards
// bound to files in the scratch folder. A refused section leaves the port as it was; an accepted one
// runs on as a game drives it: the transfer under way paced to its end, acknowledges cleared, then
// pad polls and configuration, a card identification and a card read on both slots. What the writer
// then writes must load again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "core/irq/interrupts.h"
#include "fuzz_support.h"
#include "sio/memcard.h"
#include "sio/sio.h"

namespace {

constexpr uint32_t kData = 0x1F801040u, kStat = 0x1F801044u, kCtrl = 0x1F80104Au;
constexpr uint32_t kCtrlOn = 0x1003;  // TX enable, select, acknowledge interrupt enable

[[noreturn]] void fail(const char* what) { fuzz_support::fail("fuzz_sio_snapshot", what); }

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(sio_snapshot_bytes());
    sio_snapshot_write(b.data());
    return b;
}

// One byte as a driver sends it: write, wait out the byte and its acknowledge, read RX and STAT,
// then clear the acknowledge.
uint8_t exchange(uint8_t b) {
    sio_write(kData, b);
    sio_advance(1088);
    const uint8_t rx = uint8_t(sio_read(kData));
    sio_advance(170);
    (void)sio_read(kStat);
    sio_write(kCtrl, sio_peek_ctrl() | 0x10);
    i_stat = 0;
    return rx;
}

void transfer(int slot, std::initializer_list<uint8_t> bytes, size_t repeat_last = 0) {
    sio_write(kCtrl, 0);
    sio_write(kCtrl, kCtrlOn | (slot ? 0x2000u : 0u));
    for (uint8_t b : bytes) exchange(b);
    for (size_t i = 0; i < repeat_last; ++i) exchange(0);
    sio_write(kCtrl, 0);
}

// What the port was doing when the snapshot was written, carried on by the service and the guest.
void run_on() {
    for (int i = 0; i < 40; ++i) {
        (void)sio_cycles_to_irq(0xFFFFFFFFu);
        sio_advance(300);
        (void)sio_tick(64);
        (void)sio_read(kStat);
        (void)sio_read(kData);
        (void)sio_card_protocol_active();
        (void)sio_hold_present_for_card();
        if (i % 8 == 7) sio_write(kData, 0x00);
        sio_write(kCtrl, sio_peek_ctrl() | 0x10);
    }
    uint8_t small_motor, large_motor, command, strength, sticks[4];
    (void)sio_get_pad_rumble(0, &small_motor, &large_motor);
    (void)sio_get_pad_jogcon_motor(0, &command, &strength);
    sio_get_pad_sticks(0, sticks);
}

void play_on() {
    run_on();
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});  // into configuration mode
    transfer(0, {0x01, 0x45, 0x00, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A});
    transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transfer(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00});
    transfer(0, {0x01, 0x42, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00});
    for (int slot = 0; slot < 2; ++slot) {
        transfer(slot, {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        transfer(slot, {0x81, 0x52, 0x00, 0x00, 0x00, 0x3F}, 136);
    }
    run_on();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool cards = (memcard_init(fuzz_support::scratch().string().c_str()), true);
    (void)cards;
    if (size > 2048) return 0;
    i_stat = 0;
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_analog(0, 1, 0x20, 0x40, 0x60, 0x80);
    sio_write(kCtrl, 0);
    sio_write(kCtrl, kCtrlOn);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) exchange(b);
    sio_write(kData, 0x00);  // a byte of the sector data shifting
    sio_advance(500);
    const std::vector<uint8_t> before = snap();
    if (!sio_snapshot_read(data, uint32_t(size))) {
        if (snap() != before) fail("a refused section changed the port");
        return 0;
    }
    play_on();
    const std::vector<uint8_t> after = snap();
    if (!sio_snapshot_read(after.data(), uint32_t(after.size()))) fail("the writer's section was refused");
    return 0;
}
