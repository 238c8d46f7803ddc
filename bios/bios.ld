/* Quenvar BIOS image: 512 KiB of ROM at 0xBFC00000. The kernel (functions and tables named k_) runs
   in RAM from 0x500 and the shell (sh_) from 0x30000; both are stored in the ROM and copied by the
   reset code. Writable data lives in RAM below 0x10000, outside both copies. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

MEMORY
{
    rom (rx)    : ORIGIN = 0xBFC00000, LENGTH = 512K
    kram (rwx)  : ORIGIN = 0x80000500, LENGTH = 0xB500
    kdata (rw)  : ORIGIN = 0x8000BA00, LENGTH = 0x4600
    shram (rwx) : ORIGIN = 0x80030000, LENGTH = 0x50000
}

SECTIONS
{
    .rom : {
        KEEP(*(.text.reset))
        . = 0x100;
        KEEP(*(.rom.layout))
        . = 0x180;
        KEEP(*(.text.excvec))
        *(.text.bios_calls)
        *(.text.rom_* .text.copy_words .text.install_jump)
        *(.rodata.rom_* .rodata.str* .rodata.cst*)
        . = ALIGN(16);
    } > rom
    .kernel : {
        *(.text.k_*)
        . = ALIGN(16);
    } > kram AT> rom
    .kernel_ro : {
        *(.rodata.k_*)
        . = ALIGN(16);
    } > kram AT> rom
    .shell : {
        *(.text.sh_*)
        . = ALIGN(16);
    } > shram AT> rom
    .shell_ro : {
        *(.rodata.sh_*)
        . = ALIGN(16);
    } > shram AT> rom
    /* The kanji font at the place its calls (B0:51, B0:53) give. */
    .kanji 0xBFC64000 : {
        KEEP(*(.kanji_font))
    } > rom
    /* Fill the ROM to its full 512 KiB. */
    .pad : {
        BYTE(0)
        . = ALIGN(0x80000);
    } > rom
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > kdata
    /* Anything not named for a region would land in the wrong place: refuse it. */
    .unplaced : { *(.text .text.* .rodata .rodata.* .data .data.* .sdata .sdata.*) } > rom
    ASSERT(SIZEOF(.unplaced) == 0, "code or data not named rom_/k_/sh_")

    __kernel_size = ADDR(.kernel_ro) + SIZEOF(.kernel_ro) - ADDR(.kernel);
    __shell_size = ADDR(.shell_ro) + SIZEOF(.shell_ro) - ADDR(.shell);
    __kernel_ram_lo = 0x500;
    __kernel_ram_hi = ABSOLUTE(0x500 + __kernel_size);
    __kernel_rom_off = ABSOLUTE(LOADADDR(.kernel) - 0xBFC00000);
    __shell_ram = 0x30000;
    __shell_rom_off = ABSOLUTE(LOADADDR(.shell) - 0xBFC00000);
    __kernel_rom = ABSOLUTE(LOADADDR(.kernel));
    __kernel_ram_lo_addr = ABSOLUTE(ADDR(.kernel));
    __kernel_words = ABSOLUTE(__kernel_size / 4);
    __shell_rom = ABSOLUTE(LOADADDR(.shell));
    __shell_ram_addr = ABSOLUTE(ADDR(.shell));
    __shell_words = ABSOLUTE(__shell_size / 4);

    /DISCARD/ : { *(.interp) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash) *(.dynamic) *(.MIPS.options)
                  *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
