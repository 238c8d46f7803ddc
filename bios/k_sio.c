/* Quenvar BIOS kernel: SIO0, the serial port the pads and memory cards share. One byte goes out as
   one comes back; a device that wants the next byte acknowledges, which raises the port's
   interrupt. Every wait is bounded, so an empty slot reads as "nothing there", never a hang. */
#include "bios.h"

#define JOY_STAT_RX 0x0002u
#define JOY_STAT_IRQ 0x0200u
#define JOY_SPIN 0x800u

u32 k_sio_busy;

void k_sio_select(u32 port) {
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    JOY_CTRL = (u16)(0x1003u | (port << 13));
}

void k_sio_release(void) { JOY_CTRL = 0; }

int k_sio_exchange(u32 out, u8* in, int want_ack) {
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
