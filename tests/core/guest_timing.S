# Guest program that times its own loops with root counter 2 at the CPU clock and leaves the counts
# in the results area (word n at 0x80100000 + 4n).
    .set noreorder
    .set noat

#define RES(n) (4 * (n))($s7)
#define T2_COUNT 0x1120($s6)
#define T2_MODE 0x1124($s6)

    .section .text.start
    .globl _start
_start:
    lui $s7, 0x8010
    lui $s6, 0x1F80
    sw $zero, T2_MODE          # CPU clock, free running; the write resets the count

    # ALU loop: 1000 iterations of five one-cycle instructions (the last in the delay slot).
    li $t2, 1000
    lw $t0, T2_COUNT
    nop
1:  addiu $t3, $t3, 3
    xor $t4, $t4, $t3
    addiu $t2, $t2, -1
    bnez $t2, 1b
    nop
    lw $t1, T2_COUNT
    nop
    subu $t1, $t1, $t0
    andi $t1, $t1, 0xFFFF
    sw $t1, RES(0)

    # Load/multiply loop: RAM loads with a dependent use, a multiply and its result read.
    li $t2, 500
    lw $t0, T2_COUNT
    nop
2:  lw $t5, 0($s7)
    nop
    addu $t6, $t6, $t5
    mult $t6, $t2
    mflo $t7
    addiu $t2, $t2, -1
    bnez $t2, 2b
    nop
    lw $t1, T2_COUNT
    nop
    subu $t1, $t1, $t0
    andi $t1, $t1, 0xFFFF
    sw $t1, RES(1)
    sw $t7, RES(2)

    jr $ra
    nop
