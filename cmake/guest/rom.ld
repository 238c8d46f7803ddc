/* A plain 512 KiB ROM at 0xBFC00000 with no RAM-resident parts: code in order, then zero fill. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)
MEMORY { rom (rx) : ORIGIN = 0xBFC00000, LENGTH = 512K }
SECTIONS
{
    .rom : {
        KEEP(*(.text.reset))
        *(.text .text.*)
        *(.rodata .rodata.*)
        BYTE(0)
        . = ALIGN(0x80000);
    } > rom
    /DISCARD/ : { *(.interp) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash) *(.dynamic) *(.MIPS.options)
                  *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*)
                  *(.data .data.* .bss .bss.* .sbss .sdata) }
}
