/* Quenvar BIOS kernel: the pad services (B0:12-16). Once started, every VBlank the kernel reads both
   pad ports through SIO0 and fills the buffers the program gave: byte 0 is 0x00 when a pad answered
   (0xFF when none), byte 1 its id, then its data bytes. */
#include "bios.h"

u8* k_pad_buf[2];
u32 k_pad_size[2];
u32 k_pad_running;
u32* k_pad_buttons_dest;
u32 k_pad_buttons;

u32 k_init_pad(u8* buf1, u32 size1, u8* buf2, u32 size2) {
    k_pad_buf[0] = buf1;
    k_pad_size[0] = size1;
    k_pad_buf[1] = buf2;
    k_pad_size[1] = size2;
    for (u32 p = 0; p < 2; ++p)
        if (k_pad_buf[p] && k_pad_size[p]) k_pad_buf[p][0] = 0xFF;
    return 2;
}

u32 k_start_pad(void) {
    k_pad_running = 1;
    I_MASK = I_MASK | IRQ_VBLANK;
    return 1;
}

u32 k_stop_pad(void) {
    k_pad_running = 0;
    return 1;
}

/* The first form of the service: the buttons of both pads written to one word every VBlank, pad 1
   in the low half, as the pads send them (0 = pressed; a half with no pad is 0xFFFF). Programs wait
   for the word to become non-zero after clearing it, and take its complement as what is held. */
#define K_PAD_NONE 0xFFFFFFFFu
u32 k_pad_init_and_start(u32 type, u32* dest, u32 a, u32 b) {
    (void)type;
    (void)a;
    (void)b;
    k_pad_buttons_dest = dest;
    k_pad_buttons = K_PAD_NONE;
    return k_start_pad();
}

u32 k_pad_get_buttons(void) { return k_pad_buttons; }

/* Reads the pad on `port` into `reply` (id, 0x5A, data...); returns the reply's length, 0 for none. */
static u32 k_pad_poll(u32 port, u8* reply, u32 cap) {
    k_sio_select(port);
    u8 b;
    u32 n = 0;
    if (k_sio_exchange(0x01u, &b, 1) != 1) goto done;
    if (k_sio_exchange(0x42u, &reply[0], 1) != 1) goto done;
    if (k_sio_exchange(0x00u, &reply[1], 1) != 1 || reply[1] != 0x5Au) goto done;
    const u32 bytes = 2u * ((reply[0] & 0x0Fu) ? (reply[0] & 0x0Fu) : 16u);
    n = 2;
    for (u32 i = 0; i < bytes && n < cap; ++i) {
        if (k_sio_exchange(0x00u, &reply[n], i + 1 < bytes) < 0) break;
        ++n;
    }
done:
    k_sio_release();
    return n >= 4u ? n : 0;
}

void k_pad_vblank(void) {
    if (!k_pad_running) return;
    if (k_sio_busy) { /* mid card transfer: the buffers and the word keep last frame's */
        if (k_pad_buttons_dest) *k_pad_buttons_dest = k_pad_buttons;
        return;
    }
    u32 buttons = K_PAD_NONE;
    for (u32 p = 0; p < 2; ++p) {
        u8 reply[36];
        const u32 n = k_pad_poll(p, reply, sizeof(reply));
        u8* buf = k_pad_buf[p];
        const u32 size = k_pad_size[p];
        if (n) buttons &= ~(0xFFFFu << (16u * p)) | (u32)(reply[2] | (reply[3] << 8)) << (16u * p);
        if (!buf || !size) continue;
        buf[0] = n ? 0x00 : 0xFF;
        if (n && size > 1u) {
            buf[1] = reply[0];
            for (u32 i = 2; i < n && i < size; ++i) buf[i] = reply[i];
        }
    }
    k_pad_buttons = buttons;
    if (k_pad_buttons_dest) *k_pad_buttons_dest = buttons;
}
