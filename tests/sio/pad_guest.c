/* Guest program that polls the pad on port 0 through the serial port's registers, the way a game's
 * own pad driver does: reset the port, select the pad, send 01 42 00 00 00 and collect every answer
 * byte with its acknowledge. Results at 0x80100000: word i = answer i | acknowledged << 8; word 15 =
 * the button word. */
#define SIO_DATA (*(volatile unsigned char*)0x1F801040)
#define SIO_STAT (*(volatile unsigned short*)0x1F801044)
#define SIO_MODE (*(volatile unsigned short*)0x1F801048)
#define SIO_CTRL (*(volatile unsigned short*)0x1F80104A)
#define SIO_BAUD (*(volatile unsigned short*)0x1F80104E)

static unsigned int exchange(unsigned char b) {
    unsigned int n, ack = 0, rx;
    SIO_DATA = b;
    for (n = 0; !(SIO_STAT & 2); ++n)
        if (n > 100000) return 0xDEAD;
    rx = SIO_DATA;
    for (n = 0; n < 2000; ++n) {
        if (SIO_STAT & 0x80) {
            ack = 1;
            break;
        }
    }
    SIO_CTRL = SIO_CTRL | 0x10;
    return rx | ack << 8;
}

__attribute__((section(".text.start"))) void _start(void) {
    static const unsigned char poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    volatile unsigned int* out = (volatile unsigned int*)0x80100000;
    unsigned int i;
    SIO_CTRL = 0x40;
    SIO_MODE = 0x0D;
    SIO_BAUD = 0x88;
    SIO_CTRL = 0x1003;
    for (i = 0; i < 5; ++i) out[i] = exchange(poll[i]);
    SIO_CTRL = 0;
    out[15] = (out[3] & 0xFF) | (out[4] & 0xFF) << 8;
}
