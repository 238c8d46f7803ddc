# Quenvar demo: the program's entry and its calls into the BIOS. The BIOS has loaded the EXE, cleared
# its bss and set the stack; _start turns the GTE on (COP2 usable) and runs the game.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    mfc0    $t0, $12
    lui     $t1, 0x4000
    or      $t0, $t0, $t1
    mtc0    $t0, $12
    nop
    j       demo_main
    nop

# A BIOS service is a jump to its vector (0xA0, 0xB0 or 0xC0) with the service number in t1.
.macro SERVICE name, vector, number
    .text
    .globl \name
\name:
    li      $t2, \vector
    jr      $t2
    li      $t1, \number
.endm
    SERVICE bios_file_open, 0xA0, 0x00
    SERVICE bios_file_read, 0xA0, 0x02
    SERVICE bios_file_write, 0xA0, 0x03
    SERVICE bios_file_close, 0xA0, 0x04
    SERVICE bios_flush_cache, 0xA0, 0x44
    SERVICE bios_init_pad, 0xB0, 0x12
    SERVICE bios_start_pad, 0xB0, 0x13
    SERVICE bios_open_event, 0xB0, 0x08
    SERVICE bios_wait_event, 0xB0, 0x0A
    SERVICE bios_enable_event, 0xB0, 0x0C
    SERVICE bios_init_card, 0xB0, 0x4A
    SERVICE bios_start_card, 0xB0, 0x4B
    SERVICE bios_bu_init, 0xA0, 0x55

    .text
    .globl bios_enter_critical
bios_enter_critical:
    li      $a0, 1
    syscall 0
    jr      $ra
    nop

    .text
    .globl bios_exit_critical
bios_exit_critical:
    li      $a0, 2
    syscall 0
    jr      $ra
    nop
