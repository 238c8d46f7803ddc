/* A raw code blob run from main RAM at 0x80140000, its entry first. */
ENTRY(blob_entry)
SECTIONS
{
  . = 0x80140000;
  .text : { *(.text.entry) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  /DISCARD/ : { *(.bss .bss.* .sbss .sbss.* COMMON) *(.reginfo) *(.MIPS.abiflags) *(.comment) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
