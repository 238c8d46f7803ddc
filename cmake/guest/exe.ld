/* PS-X EXE layout: a 2 KiB header placed just below the load address, then text and data.
   objcopy -O binary turns the linked program into the EXE file itself. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

LOAD_ADDRESS = DEFINED(QUENVAR_LOAD_ADDRESS) ? QUENVAR_LOAD_ADDRESS : 0x80010000;
STACK_TOP = DEFINED(QUENVAR_STACK_TOP) ? QUENVAR_STACK_TOP : 0x801FFF00;

SECTIONS
{
    . = LOAD_ADDRESS - 0x800;
    .psx_header : {
        BYTE(0x50) BYTE(0x53) BYTE(0x2D) BYTE(0x58) BYTE(0x20) BYTE(0x45) BYTE(0x58) BYTE(0x45)
        LONG(0) LONG(0)
        LONG(_start)              /* entry */
        LONG(0)                   /* gp */
        LONG(LOAD_ADDRESS)        /* load address */
        LONG(__text_end - LOAD_ADDRESS)
        LONG(0) LONG(0)
        LONG(__bss_start) LONG(__bss_end - __bss_start)
        LONG(STACK_TOP) LONG(0) LONG(STACK_TOP)
        . = 0x800;
    }
    .text LOAD_ADDRESS : {
        *(.text.start)
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        *(.sdata .sdata.*)
        . = ALIGN(2048);
        __text_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    /DISCARD/ : { *(.interp) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash) *(.dynamic) *(.MIPS.options) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
