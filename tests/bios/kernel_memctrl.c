/* The memory control as a program started from a disc finds it on the console: the expansion bases,
   the delay words of each region, COM_DELAY and RAM_SIZE as the boot left them. The words keep what
   is stored in them, in every width (a narrow store replaces only its lanes); the boot's values are
   put back at the end. */
#include "kernel_guest.h"

STUB(k_printf, 0xA0, 0x3F);
int k_printf(const char*, ...);

#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

static const u32 boot_words[][2] = {
    {0x1F801000u, 0x1F000000u}, /* expansion 1 base */
    {0x1F801004u, 0x1F802000u}, /* expansion 2 base */
    {0x1F801008u, 0x0013243Fu}, /* expansion 1 delay */
    {0x1F80100Cu, 0x00003022u}, /* expansion 3 delay */
    {0x1F801010u, 0x0013243Fu}, /* BIOS ROM delay */
    {0x1F801014u, 0x200931E1u}, /* SPU delay */
    {0x1F801018u, 0x00020943u}, /* CD delay */
    {0x1F80101Cu, 0x00070777u}, /* expansion 2 delay */
    {0x1F801020u, 0x0000132Cu}, /* COM_DELAY */
    {0x1F801060u, 0x00000B88u}, /* RAM_SIZE */
};
#define WORDS (sizeof(boot_words) / sizeof(boot_words[0]))

void guest_main(void) {
    begin();
    for (u32 i = 0; i < WORDS; ++i) check(1 + i, REG32(boot_words[i][0]), boot_words[i][1]);
    /* through the uncached segment too */
    check(20, REG32(0xBF801018u), 0x00020943u);
    check(21, REG16(0x1F801020u), 0x132Cu);
    check(22, REG8(0x1F801061u), 0x0Bu);

    /* what is stored is read back, narrow stores merged into their lanes */
    for (u32 i = 0; i < WORDS; ++i) {
        const u32 a = boot_words[i][0];
        REG32(a) = 0x12345678u ^ (i << 4);
        check(30 + i, REG32(a), 0x12345678u ^ (i << 4));
        REG16(a + 2u) = 0xABCDu;
        REG8(a + 1u) = 0xEFu;
        check(50 + i, REG32(a), 0xABCDEF78u ^ (i << 4));
        check(70 + i, REG16(a + 2u) | (u32)REG8(a) << 16, 0x00ABCDu | ((0x78u ^ (i << 4)) & 0xFFu) << 16);
        REG32(a) = boot_words[i][1];
    }
    for (u32 i = 0; i < WORDS; ++i) check(90 + i, REG32(boot_words[i][0]), boot_words[i][1]);

    k_printf("memctrl: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
