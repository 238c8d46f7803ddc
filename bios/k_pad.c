/* Quenvar BIOS kernel: the pad services (B0:12-16). Once started, every VBlank the kernel reads both
   pad ports through SIO0 and fills the buffers the program gave: byte 0 is 0x00 when a pad answered
   (0xFF when none), byte 1 its id, then its data bytes. */
#include "bios.h"

#define JOY_DATA REG8(0x1F801040u)
#define JOY_STAT REG32(0x1F801044u)
#define JOY_MODE REG16(0x1F801048u)
#define JOY_CTRL REG16(0x1F80104Au)
#define JOY_BAUD REG16(0x1F80104Eu)
#define JOY_STAT_RX 0x0002u
#define JOY_STAT_IRQ 0x0200u
#define JOY_SPIN 0x800u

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

/* The first form of the service: buttons of both pads (1 = pressed) written to one word. */
u32 k_pad_init_and_start(u32 type, u32* dest, u32 a, u32 b) {
    (void)type;
    (void)a;
    (void)b;
    k_pad_buttons_dest = dest;
    k_pad_buttons = 0;
    return k_start_pad();
}

u32 k_pad_get_buttons(void) { return k_pad_buttons; }

/* One byte each way; 1 when a byte came back and (if wanted) the pad acknowledged it, 0 when it came
   back without the acknowledge, -1 when nothing came back. */
static int k_sio_exchange(u32 out, u8* in, int want_ack) {
    JOY_DATA = (u8)out;
    u32 spin = 0;
    while (!(JOY_STAT & JOY_STAT_RX))
        if (++spin > JOY_SPIN) return -1;
    *in = JOY_DATA;
    if (!want_ack) return 1;
    for (spin = 0; !(JOY_STAT & JOY_STAT_IRQ); )
        if (++spin > JOY_SPIN) return 0;
    JOY_CTRL = JOY_CTRL | 0x0010u; /* acknowledge the port's interrupt */
    I_STAT = ~IRQ_SIO0;
    return 1;
}

/* Reads the pad on `port` into `reply` (id, 0x5A, data...); returns the reply's length, 0 for none. */
static u32 k_pad_poll(u32 port, u8* reply, u32 cap) {
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    JOY_CTRL = (u16)(0x1003u | (port << 13));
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
    JOY_CTRL = 0;
    return n >= 4u ? n : 0;
}

void k_pad_vblank(void) {
    if (!k_pad_running) return;
    u32 buttons = 0;
    for (u32 p = 0; p < 2; ++p) {
        u8 reply[36];
        const u32 n = k_pad_poll(p, reply, sizeof(reply));
        u8* buf = k_pad_buf[p];
        const u32 size = k_pad_size[p];
        if (n) buttons |= (u32)(u16)~(reply[2] | (reply[3] << 8)) << (16u * p);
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
