/* Quenvar BIOS reset: hardware and RAM set-up, the kernel copied into RAM, the vector stubs and the
   exception vector installed; then the disc's program when the drive has a disc, else (or when the
   disc cannot be started) the shell. Runs from ROM. */
#include "bios.h"

extern u32 __kernel_rom[], __kernel_ram_lo_addr[], __kernel_words[];
extern u32 __shell_rom[], __shell_ram_addr[], __shell_words[];
extern u32 __bss_start[], __bss_end[];
extern void k_vector_a(void), k_vector_b(void), k_vector_c(void), k_exception(void);
extern void sh_main(void);

static void copy_words(volatile u32* dst, const volatile u32* src, u32 n) {
    for (u32 i = 0; i < n; ++i) dst[i] = src[i];
}

/* The two-instruction jump the kernel writes at a vector: lui t0, hi; addiu t0, t0, lo; jr t0; nop. */
static void install_jump(u32 at, void (*target)(void), u32 reg) {
    const u32 t = (u32)target;
    const u32 hi = (t + 0x8000u) >> 16;
    volatile u32* w = (volatile u32*)at;
    w[0] = 0x3C000000u | (reg << 16) | hi;               /* lui reg, hi */
    w[1] = 0x24000000u | (reg << 21) | (reg << 16) | (t & 0xFFFFu);  /* addiu reg, reg, lo */
    w[2] = 0x00000008u | (reg << 21);                    /* jr reg */
    w[3] = 0;                                            /* nop */
}

void rom_shell(u32 why);

/* The memory control as the console's boot leaves it: the expansion bases, the access delays of
   each region, COM_DELAY and the RAM size. The CD delay gets its final value once the kernel is in
   place (rom_main). */
static void rom_memory_control(void) {
    REG32(0x1F801000) = 0x1F000000u; /* expansion 1 base */
    REG32(0x1F801004) = 0x1F802000u; /* expansion 2 base */
    REG32(0x1F801008) = 0x0013243Fu; /* expansion 1 delay */
    REG32(0x1F80100C) = 0x00003022u; /* expansion 3 delay */
    REG32(0x1F801010) = 0x0013243Fu; /* BIOS ROM delay */
    REG32(0x1F801014) = 0x200931E1u; /* SPU delay */
    REG32(0x1F801018) = 0x00020843u; /* CD delay */
    REG32(0x1F80101C) = 0x00070777u; /* expansion 2 delay */
    REG32(0x1F801020) = 0x0000132Cu; /* COM_DELAY */
    REG32(0x1F801060) = 0x00000B88u; /* RAM_SIZE */
}

void rom_main(void) {
    rom_memory_control();
    I_MASK = 0;
    I_STAT = 0;
    GP1 = 0;  /* GPU reset */

    for (u32* p = __bss_start; p < __bss_end; ++p) *p = 0;
    copy_words((volatile u32*)__kernel_ram_lo_addr, __kernel_rom, (u32)__kernel_words);
    install_jump(0x800000A0u, k_vector_a, 8);
    install_jump(0x800000B0u, k_vector_b, 8);
    install_jump(0x800000C0u, k_vector_c, 8);
    install_jump(0x80000080u, k_exception, 26);  /* k0: the exception vector may clobber only k0/k1 */
    copy_words(K_A0_TABLE, k_table_a, K_A0_ENTRIES);

    /* Exceptions now go to the RAM vector. */
    __asm__ volatile("mtc0 %0, $12" : : "r"(0u));

    k_events_init(16, 4);
    bios_c0(0x12, 0, 0, 0); /* InstallDevices: the kernel's devices in the device table */
    bios_a0(0x30, 0x24040001u, 0, 0); /* srand: the console's starting seed */
    bios_a0(0x3F, (u32)"Quenvar BIOS\n", 0, 0);
    REG32(0x1F801018) = 0x00020943u; /* the CD delay the drive is run with from here on */

    k_boot_status = K_BOOT_SHELL;
    if (k_cd_probe()) rom_shell(k_boot_disc());
    rom_shell(K_BOOT_SHELL);
}

/* The shell, after a disc that did not start (`why` says what happened) or a program that ended. */
void rom_shell(u32 why) {
    if (why != K_BOOT_SHELL) {
        k_boot_status = why;
        bios_a0(0x3F, (u32)"quenvar bios: boot: %s\n", (u32)k_boot_message(why), 0);
    }
    copy_words((volatile u32*)__shell_ram_addr, __shell_rom, (u32)__shell_words);
    sh_main();
    for (;;) {
    }
}
