/* Guest program that loads a code blob from the disc into RAM with Setloc, ReadN and DMA channel 3,
   as games load their overlays, then calls it through a pointer twice.

   Parameters at 0x80100000: start LBA, sector count, two arguments. Results at 0x80100040: sectors
   read, error code, the two return values. */

typedef unsigned int u32;
typedef unsigned char u8;

#define REG8(a) (*(volatile u8*)(a))
#define REG32(a) (*(volatile u32*)(a))
#define CD_INDEX REG8(0xBF801800)
#define CD_REG1 REG8(0xBF801801)
#define CD_REG2 REG8(0xBF801802)
#define CD_REG3 REG8(0xBF801803)
#define I_STAT REG32(0xBF801070)
#define DPCR REG32(0xBF8010F0)
#define CD_MADR REG32(0xBF8010B0)
#define CD_BCR REG32(0xBF8010B4)
#define CD_CHCR REG32(0xBF8010B8)

#define IRQ_CDROM 0x04u
#define BLOB 0x80140000u

typedef u32 (*BlobFn)(u32);

static volatile u32* const params = (volatile u32*)0x80100000;
static volatile u32* const results = (volatile u32*)0x80100040;

static u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

static u32 wait_irq(void) {
    while (!(I_STAT & IRQ_CDROM)) {
    }
    CD_INDEX = 1;
    return CD_REG3 & 7;
}

static void ack(void) {
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~IRQ_CDROM;
}

static u32 command(u8 cmd, const u8* p, int n, int wait) {
    int i;
    u32 code = 0;
    CD_INDEX = 0;
    for (i = 0; i < n; ++i) CD_REG2 = p[i];
    CD_INDEX = 0;
    CD_REG1 = cmd;
    if (wait) {
        code = wait_irq();
        ack();
    }
    return code;
}

static void load_blob(void) {
    const u32 start = params[0] + 150, count = params[1];
    u32 dest = BLOB, n = 0, k;
    u8 p[3];
    p[0] = 0x80; /* double speed */
    if (command(0x0E, p, 1, 1) != 3) {
        results[1] = 1;
        return;
    }
    p[0] = bcd(start / 4500);
    p[1] = bcd((start / 75) % 60);
    p[2] = bcd(start % 75);
    if (command(0x02, p, 3, 1) != 3 || command(0x06, 0, 0, 1) != 3) {
        results[1] = 2;
        return;
    }
    DPCR |= 0x8000u;
    while (n < count) {
        if (wait_irq() != 1) {
            ack();
            results[1] = 3;
            return;
        }
        ack();
        CD_INDEX = 0;
        CD_REG3 = 0x80;
        CD_MADR = dest;
        CD_BCR = 512 | (1u << 16);
        CD_CHCR = 0x11000000u;
        while (CD_CHCR & 0x01000000u) {
        }
        CD_INDEX = 0;
        CD_REG3 = 0x00;
        dest += 2048;
        results[0] = ++n;
    }
    command(0x09, 0, 0, 0);
    for (k = 0; k < 16; ++k) {
        const u32 code = wait_irq();
        ack();
        if (code == 2) break;
    }
}

__attribute__((section(".text.start"))) void _start(void) {
    results[0] = results[1] = results[2] = results[3] = 0;
    load_blob();
    if (results[1]) return;
    results[2] = ((BlobFn)BLOB)(params[2]);
    results[3] = ((BlobFn)BLOB)(params[3]);
}
