# Quenvar BIOS: reset and exception vectors, the layout record, the kernel's vector dispatchers and
# its exception entry.
    .set noreorder
    .set noat

# ---- ROM: reset vector at 0xBFC00000 ----
    .section .text.reset, "ax"
    .globl _reset
_reset:
    lui $t0, 0x0040              # BEV: exception vectors in ROM until the kernel is installed
    mtc0 $t0, $12
    mtc0 $zero, $13
    li $sp, 0x801FFF00
    la $t0, rom_main
    jalr $t0
    nop
1:  b 1b
    nop

# ---- ROM: layout of the image, read by the translator and the runtime ----
# "QNVRLAYT", then the kernel's RAM range and ROM offset, the shell's RAM address, ROM offset and size,
# and where the kernel keeps its TTY output: ring address, ring size, address of the running total.
    .section .rom.layout, "a"
    .ascii "QNVRLAYT"
    .word __kernel_ram_lo, __kernel_ram_hi, __kernel_rom_off
    .word __shell_ram, __shell_rom_off, __shell_size
    .word k_tty_ring, 1024, k_tty_head

# ---- ROM: exception vector while BEV is set (0xBFC00180) ----
    .section .text.excvec, "ax"
    .globl rom_exception_vector
rom_exception_vector:
    la $k0, k_exception
    jr $k0
    nop

# ---- ROM: calls through the vectors, for the ROM's own use ----
    .section .text.bios_calls, "ax"
.macro CALLER name, vector
    .globl \name
\name:
    move $t1, $a0
    move $a0, $a1
    move $a1, $a2
    li $t2, \vector
    jr $t2
    move $a2, $a3
.endm
    CALLER bios_a0, 0xA0
    CALLER bios_b0, 0xB0
    CALLER bios_c0, 0xC0
    .globl bios_syscall
bios_syscall:
    move $a0, $a0
    syscall 0
    jr $ra
    nop

# ---- kernel: the A0, B0 and C0 dispatchers: t1 holds the function number, a0..a3 the arguments ----
.macro VECTOR name, table, count
    .section .text.\name, "ax"
    .globl \name
\name:
    sltiu $t3, $t1, \count
    beqz $t3, 2f
    sll $t2, $t1, 2
    la $t0, \table
    addu $t0, $t0, $t2
    lw $t0, 0($t0)
    nop
    beqz $t0, 2f
    nop
    jr $t0
    nop
2:  jr $ra
    move $v0, $zero
.endm
    VECTOR k_vector_a, k_table_a, 0xC0
    VECTOR k_vector_b, k_table_b, 0x60
    VECTOR k_vector_c, k_table_c, 0x20

# ---- kernel: exception entry (installed at 0x80000080) ----
    .section .text.k_exception, "ax"
    .globl k_exception
k_exception:
    la $k0, k_exc_regs
    sw $1, 4($k0)
    sw $2, 8($k0)
    sw $3, 12($k0)
    sw $4, 16($k0)
    sw $5, 20($k0)
    sw $6, 24($k0)
    sw $7, 28($k0)
    sw $8, 32($k0)
    sw $9, 36($k0)
    sw $10, 40($k0)
    sw $11, 44($k0)
    sw $12, 48($k0)
    sw $13, 52($k0)
    sw $14, 56($k0)
    sw $15, 60($k0)
    sw $16, 64($k0)
    sw $17, 68($k0)
    sw $18, 72($k0)
    sw $19, 76($k0)
    sw $20, 80($k0)
    sw $21, 84($k0)
    sw $22, 88($k0)
    sw $23, 92($k0)
    sw $24, 96($k0)
    sw $25, 100($k0)
    sw $28, 112($k0)
    sw $29, 116($k0)
    sw $30, 120($k0)
    sw $31, 124($k0)
    mfhi $t0
    sw $t0, 128($k0)
    mflo $t0
    sw $t0, 132($k0)
    mfc0 $a0, $13
    mfc0 $a1, $14
    la $sp, k_exc_stack + 1016
    la $t0, k_exc_main
    jalr $t0
    nop
    move $k1, $v0                # where the interrupted code resumes
    la $k0, k_exc_regs
    lw $t0, 128($k0)
    nop
    mthi $t0
    lw $t0, 132($k0)
    nop
    mtlo $t0
    lw $1, 4($k0)
    lw $2, 8($k0)
    lw $3, 12($k0)
    lw $4, 16($k0)
    lw $5, 20($k0)
    lw $6, 24($k0)
    lw $7, 28($k0)
    lw $8, 32($k0)
    lw $9, 36($k0)
    lw $10, 40($k0)
    lw $11, 44($k0)
    lw $12, 48($k0)
    lw $13, 52($k0)
    lw $14, 56($k0)
    lw $15, 60($k0)
    lw $16, 64($k0)
    lw $17, 68($k0)
    lw $18, 72($k0)
    lw $19, 76($k0)
    lw $20, 80($k0)
    lw $21, 84($k0)
    lw $22, 88($k0)
    lw $23, 92($k0)
    lw $24, 96($k0)
    lw $25, 100($k0)
    lw $28, 112($k0)
    lw $29, 116($k0)
    lw $30, 120($k0)
    lw $31, 124($k0)
    jr $k1
    rfe
