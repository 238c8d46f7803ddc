/* Quenvar demo: the best score on the memory card in slot 1 ("bu00:"). Our BIOS has no card file
   services yet, so the game talks to the card through SIO0 itself, with interrupts off so that the
   kernel's pad reading cannot cut into a transfer. The save is block 1, as a card file would be:
   its directory entry in frame 1, the save header in frame 64 and the score in frame 65. */
#include "demo.h"

#define JOY_DATA REG8(0x1F801040u)
#define JOY_STAT REG32(0x1F801044u)
#define JOY_MODE REG16(0x1F801048u)
#define JOY_CTRL REG16(0x1F80104Au)
#define JOY_BAUD REG16(0x1F80104Eu)
#define JOY_STAT_RX 0x0002u
#define JOY_STAT_ACK 0x0200u
#define JOY_SPIN 0x2000u

#define FRAME_DIRECTORY 1u
#define FRAME_HEADER 64u
#define FRAME_SCORE 65u

static const char save_name[] = "BAQNVR-00001BEST";
static u8 frame[128];

/* One byte each way; the reply, or -1 when the card sent nothing or did not acknowledge. */
static int exchange(u32 out, int want_ack) {
    JOY_DATA = (u8)out;
    u32 spin = 0;
    while (!(JOY_STAT & JOY_STAT_RX))
        if (++spin > JOY_SPIN) return -1;
    const int in = JOY_DATA;
    if (!want_ack) return in;
    for (spin = 0; !(JOY_STAT & JOY_STAT_ACK);)
        if (++spin > JOY_SPIN) return -1;
    JOY_CTRL = JOY_CTRL | 0x0010u;
    I_STAT = ~0x080u;
    return in;
}

static void select_card(void) {
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    JOY_CTRL = 0x1003u; /* port 1 */
}

/* Reads or writes one 128-byte frame; 1 when the card answered "good". */
static int transfer(u32 number, int write) {
    const u32 msb = number >> 8, lsb = number & 255u;
    int ok = exchange(0x81, 1) >= 0 && exchange(write ? 'W' : 'R', 1) >= 0 && exchange(0, 1) == 0x5A &&
             exchange(0, 1) == 0x5D && exchange(msb, 1) >= 0 && exchange(lsb, 1) >= 0;
    u32 sum = msb ^ lsb;
    if (ok && write) {
        for (u32 i = 0; i < 128u && ok; ++i) {
            sum ^= frame[i];
            ok = exchange(frame[i], 1) >= 0;
        }
        ok = ok && exchange(sum, 1) >= 0 && exchange(0, 1) == 0x5C && exchange(0, 1) == 0x5D &&
             exchange(0, 0) == 'G';
    } else if (ok) {
        ok = exchange(0, 1) == 0x5C && exchange(0, 1) == 0x5D && exchange(0, 1) == (int)msb && exchange(0, 1) == (int)lsb;
        for (u32 i = 0; i < 128u && ok; ++i) {
            const int b = exchange(0, 1);
            frame[i] = (u8)b;
            sum ^= (u32)b;
            ok = b >= 0;
        }
        ok = ok && exchange(0, 1) == (int)(sum & 255u) && exchange(0, 0) == 'G';
    }
    JOY_CTRL = 0;
    return ok;
}

static int frame_io(u32 number, int write) {
    bios_enter_critical();
    select_card();
    const int ok = transfer(number, write);
    bios_exit_critical();
    return ok;
}

static void frame_clear(void) {
    for (u32 i = 0; i < 128u; ++i) frame[i] = 0;
}

static void frame_checksum(void) {
    u8 x = 0;
    for (u32 i = 0; i < 127u; ++i) x ^= frame[i];
    frame[127] = x;
}

int card_load_best(u32* best) {
    if (!frame_io(FRAME_SCORE, 0)) return 0;
    if (frame[0] != 'Q' || frame[1] != 'B' || frame[2] != 'S' || frame[3] != 'T') return 0;
    u8 x = 0;
    for (u32 i = 0; i < 127u; ++i) x ^= frame[i];
    if (x != frame[127]) return 0;
    *best = frame[4] | (frame[5] << 8) | (frame[6] << 16) | ((u32)frame[7] << 24);
    return 1;
}

int card_save_best(u32 best) {
    /* The directory entry: in use, the file's first block, its size, its name. */
    frame_clear();
    frame[0] = 0x51;
    frame[5] = 0x20; /* 8192 bytes */
    frame[8] = 0xFF;
    frame[9] = 0xFF;
    for (u32 i = 0; save_name[i]; ++i) frame[10 + i] = (u8)save_name[i];
    frame_checksum();
    if (!frame_io(FRAME_DIRECTORY, 1)) return 0;
    /* The save header: its magic, one block, the title. */
    frame_clear();
    frame[0] = 'S';
    frame[1] = 'C';
    frame[2] = 0x11;
    frame[3] = 1;
    static const char title[] = "QUENVAR DEMO BEST SCORE";
    for (u32 i = 0; title[i]; ++i) frame[4 + i] = (u8)title[i];
    if (!frame_io(FRAME_HEADER, 1)) return 0;
    frame_clear();
    frame[0] = 'Q';
    frame[1] = 'B';
    frame[2] = 'S';
    frame[3] = 'T';
    for (u32 i = 0; i < 4u; ++i) frame[4 + i] = (u8)(best >> (8u * i));
    frame_checksum();
    return frame_io(FRAME_SCORE, 1);
}
