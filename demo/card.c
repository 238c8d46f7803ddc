/* Quenvar demo: the best score on the memory card in slot 1, in the file "bu00:BAQNVR-00001BEST"
   through the kernel's card file services. The file is one block: its first frame the save header
   (magic "SC", one block, the title), its second the score (magic "QBST", the score, an XOR check
   byte at the frame's end). Card files move in whole 128-byte frames. */
#include "demo.h"

#define FILE_READ 0x0001u
#define FILE_WRITE 0x0002u
#define FILE_CREATE(blocks) (0x0200u | ((blocks) << 16))
#define FRAME_BYTES 128u

static const char save_name[] = "bu00:BAQNVR-00001BEST";
static u8 save[2 * FRAME_BYTES];

void card_setup(void) {
    bios_init_card(1);
    bios_start_card();
    bios_bu_init();
}

static u8 score_check(const u8* frame) {
    u8 x = 0;
    for (u32 i = 0; i < FRAME_BYTES - 1u; ++i) x ^= frame[i];
    return x;
}

int card_load_best(u32* best) {
    const int fd = bios_file_open(save_name, FILE_READ);
    if (fd < 0) return 0;
    const int n = bios_file_read(fd, save, sizeof save);
    bios_file_close(fd);
    const u8* s = save + FRAME_BYTES;
    if (n != (int)sizeof save || s[0] != 'Q' || s[1] != 'B' || s[2] != 'S' || s[3] != 'T' ||
        score_check(s) != s[FRAME_BYTES - 1u])
        return 0;
    *best = s[4] | (s[5] << 8) | (s[6] << 16) | ((u32)s[7] << 24);
    return 1;
}

int card_save_best(u32 best) {
    int fd = bios_file_open(save_name, FILE_WRITE);
    if (fd < 0) {
        fd = bios_file_open(save_name, FILE_CREATE(1));
        if (fd < 0) return 0;
        bios_file_close(fd);
        fd = bios_file_open(save_name, FILE_WRITE);
        if (fd < 0) return 0;
    }
    for (u32 i = 0; i < sizeof save; ++i) save[i] = 0;
    static const char title[] = "QUENVAR DEMO BEST SCORE";
    save[0] = 'S';
    save[1] = 'C';
    save[2] = 0x11;
    save[3] = 1;
    for (u32 i = 0; title[i]; ++i) save[4 + i] = (u8)title[i];
    u8* s = save + FRAME_BYTES;
    s[0] = 'Q';
    s[1] = 'B';
    s[2] = 'S';
    s[3] = 'T';
    for (u32 i = 0; i < 4u; ++i) s[4 + i] = (u8)(best >> (8u * i));
    s[FRAME_BYTES - 1u] = score_check(s);
    const int n = bios_file_write(fd, save, sizeof save);
    bios_file_close(fd);
    return n == (int)sizeof save;
}
