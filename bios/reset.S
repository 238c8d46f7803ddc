# Quenvar BIOS: reset and exception vectors, the layout record, the kernel's vector dispatchers, its
# exception entry and exit, and the few services that must be written in assembly.
    .set noreorder
    .set noat

# Offsets in a thread control block: register i at 8 + 4i, then resume PC, HI, LO, SR, CAUSE.
#define TCB_R(i) (8 + 4 * (i))
#define TCB_PC 0x88
#define TCB_HI 0x8C
#define TCB_LO 0x90
#define TCB_SR 0x94
#define TCB_CAUSE 0x98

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
# and where the kernel keeps its TTY output: ring address, ring size, address of the running total;
# then "ANCH" and the anchors: the address event handlers return to, the address of the count of
# calls to service numbers the kernel does not implement, the address of the boot status word, and
# the address of the word where the host writes how far it has read the TTY ring; then "TTYI" and the
# TTY input: ring address, ring size, address of the word the host moves on as it writes, address of
# the word the kernel moves on as it reads.
    .section .rom.layout, "a"
    .ascii "QNVRLAYT"
    .word __kernel_ram_lo, __kernel_ram_hi, __kernel_rom_off
    .word __shell_ram, __shell_rom_off, __shell_size
    .word k_tty_ring, 1024, k_tty_head
    .ascii "ANCH"
    .word k_event_return, k_unimplemented_calls, k_boot_status, k_tty_read
    .ascii "TTYI"
    .word k_tty_in_ring, 256, k_tty_in_head, k_tty_in_read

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

# ---- kernel: the A0, B0 and C0 dispatchers: t1 holds the function number, a0..a3 the arguments.
# A number past the table or without an entry goes to k_unimplemented (vector, number). The A0 table
# is the one in RAM at 0x200 (K_A0_TABLE), which programs may change.
.macro VECTOR name, table, count, vector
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
2:  move $a1, $t1
    la $t0, k_unimplemented
    jr $t0
    li $a0, \vector
.endm
    VECTOR k_vector_a, 0x80000200, 0xC0, 0xA0
    VECTOR k_vector_b, k_table_b, 0x60, 0xB0
    VECTOR k_vector_c, k_table_c, 0x20, 0xC0

# ---- kernel: exception entry (installed at 0x80000080). The interrupted context is saved into the
# current thread's control block; the exit restores whichever thread is current then.
    .section .text.k_exception, "ax"
    .globl k_exception
k_exception:
    la $k0, k_pcb
    lw $k0, 0($k0)
    nop
    sw $1, TCB_R(1)($k0)
    sw $2, TCB_R(2)($k0)
    sw $3, TCB_R(3)($k0)
    sw $4, TCB_R(4)($k0)
    sw $5, TCB_R(5)($k0)
    sw $6, TCB_R(6)($k0)
    sw $7, TCB_R(7)($k0)
    sw $8, TCB_R(8)($k0)
    sw $9, TCB_R(9)($k0)
    sw $10, TCB_R(10)($k0)
    sw $11, TCB_R(11)($k0)
    sw $12, TCB_R(12)($k0)
    sw $13, TCB_R(13)($k0)
    sw $14, TCB_R(14)($k0)
    sw $15, TCB_R(15)($k0)
    sw $16, TCB_R(16)($k0)
    sw $17, TCB_R(17)($k0)
    sw $18, TCB_R(18)($k0)
    sw $19, TCB_R(19)($k0)
    sw $20, TCB_R(20)($k0)
    sw $21, TCB_R(21)($k0)
    sw $22, TCB_R(22)($k0)
    sw $23, TCB_R(23)($k0)
    sw $24, TCB_R(24)($k0)
    sw $25, TCB_R(25)($k0)
    sw $27, TCB_R(27)($k0)
    sw $28, TCB_R(28)($k0)
    sw $29, TCB_R(29)($k0)
    sw $30, TCB_R(30)($k0)
    sw $31, TCB_R(31)($k0)
    mfhi $t0
    sw $t0, TCB_HI($k0)
    mflo $t0
    sw $t0, TCB_LO($k0)
    mfc0 $t0, $12
    sw $t0, TCB_SR($k0)
    mfc0 $a0, $13
    sw $a0, TCB_CAUSE($k0)
    mfc0 $a1, $14
    sw $a1, TCB_PC($k0)
    la $sp, k_exc_stack + 2040
    la $t0, k_exc_main
    jalr $t0
    nop
    beqz $v0, k_exc_return
    nop
    # A hooked interrupt exit (B0:19): continue in the hook's context, which ends in ReturnFromException.
    move $a0, $v0
    la $t0, k_longjmp
    jr $t0
    li $a1, 1

# ReturnFromException (B0:17) and the handler's own exit.
    .section .text.k_exc_return, "ax"
    .globl k_exc_return
k_exc_return:
    la $k0, k_pcb
    lw $k0, 0($k0)
    nop
    lw $t0, TCB_HI($k0)
    nop
    mthi $t0
    lw $t0, TCB_LO($k0)
    nop
    mtlo $t0
    lw $t0, TCB_SR($k0)
    nop
    mtc0 $t0, $12
    lw $1, TCB_R(1)($k0)
    lw $2, TCB_R(2)($k0)
    lw $3, TCB_R(3)($k0)
    lw $4, TCB_R(4)($k0)
    lw $5, TCB_R(5)($k0)
    lw $6, TCB_R(6)($k0)
    lw $7, TCB_R(7)($k0)
    lw $8, TCB_R(8)($k0)
    lw $9, TCB_R(9)($k0)
    lw $10, TCB_R(10)($k0)
    lw $11, TCB_R(11)($k0)
    lw $12, TCB_R(12)($k0)
    lw $13, TCB_R(13)($k0)
    lw $14, TCB_R(14)($k0)
    lw $15, TCB_R(15)($k0)
    lw $16, TCB_R(16)($k0)
    lw $17, TCB_R(17)($k0)
    lw $18, TCB_R(18)($k0)
    lw $19, TCB_R(19)($k0)
    lw $20, TCB_R(20)($k0)
    lw $21, TCB_R(21)($k0)
    lw $22, TCB_R(22)($k0)
    lw $23, TCB_R(23)($k0)
    lw $24, TCB_R(24)($k0)
    lw $25, TCB_R(25)($k0)
    lw $28, TCB_R(28)($k0)
    lw $29, TCB_R(29)($k0)
    lw $30, TCB_R(30)($k0)
    lw $31, TCB_R(31)($k0)
    lw $k1, TCB_PC($k0)
    nop
    jr $k1
    rfe

# The return address of event handlers the kernel calls (the runtime's native event delivery uses it
# too): reaching it means the handler has returned.
    .section .text.k_event_return, "ax"
    .globl k_event_return
k_event_return:
    jr $ra
    nop

# ChangeThread (B0:10): the switch itself is system call 3 with the target's control block in a1;
# the thread left resumes here as if the call had returned 1.
    .section .text.k_change_thread_to, "ax"
    .globl k_change_thread_to
k_change_thread_to:
    move $a1, $a0
    li $a0, 3
    li $v0, 1
    syscall 0
    jr $ra
    li $v0, 1

# setjmp (A0:13) and longjmp (A0:14): ra, sp, fp, s0..s7, gp.
    .section .text.k_setjmp, "ax"
    .globl k_setjmp
k_setjmp:
    sw $ra, 0($a0)
    sw $sp, 4($a0)
    sw $fp, 8($a0)
    sw $s0, 12($a0)
    sw $s1, 16($a0)
    sw $s2, 20($a0)
    sw $s3, 24($a0)
    sw $s4, 28($a0)
    sw $s5, 32($a0)
    sw $s6, 36($a0)
    sw $s7, 40($a0)
    sw $gp, 44($a0)
    jr $ra
    move $v0, $zero

    .section .text.k_longjmp, "ax"
    .globl k_longjmp
k_longjmp:
    lw $ra, 0($a0)
    lw $sp, 4($a0)
    lw $fp, 8($a0)
    lw $s0, 12($a0)
    lw $s1, 16($a0)
    lw $s2, 20($a0)
    lw $s3, 24($a0)
    lw $s4, 28($a0)
    lw $s5, 32($a0)
    lw $s6, 36($a0)
    lw $s7, 40($a0)
    lw $gp, 44($a0)
    jr $ra
    move $v0, $a1

# Enters a loaded program: k_exec_enter(pc, gp, sp, argc, argv). The caller's registers are kept in
# k_exec_saved so that a program that returns comes back here (v0 = 1).
    .section .text.k_exec_enter, "ax"
    .globl k_exec_enter
k_exec_enter:
    la $t0, k_exec_saved
    sw $ra, 0($t0)
    sw $sp, 4($t0)
    sw $fp, 8($t0)
    sw $s0, 12($t0)
    sw $s1, 16($t0)
    sw $s2, 20($t0)
    sw $s3, 24($t0)
    sw $s4, 28($t0)
    sw $s5, 32($t0)
    sw $s6, 36($t0)
    sw $s7, 40($t0)
    sw $gp, 44($t0)
    lw $t2, 16($sp)              # argv: the fifth argument, on the caller's stack
    move $t1, $a0
    move $gp, $a1
    move $sp, $a2
    move $fp, $a2
    move $a0, $a3
    jalr $t1
    move $a1, $t2
    la $a0, k_exec_saved
    la $t0, k_longjmp
    jr $t0
    li $a1, 1
