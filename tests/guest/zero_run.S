# Runs of zero words (the no-op) inside translated functions: padding right behind a load, runs that
# start inside a line and cross many line starts, and a run a function ends in.
        .set noreorder
        .set noat

        .section .text.start, "ax"
        .globl _start
_start:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        jal behind_load
        nop
        jal plain_run
        nop
        lw $ra, 4($sp)
        jr $ra
        addiu $sp, $sp, 8

# A load, then 1,001 zero words: the first takes the load's delay, the run its credits.
        .globl behind_load
behind_load:
        lui $t0, %hi(value)
        lw $t1, %lo(value)($t0)
        .space 4 * 1001
        addu $v0, $t1, $t1
        .space 4 * 40
        jr $ra
        nop

# 4,096 zero words from a line start, then a second run of 9 inside the same block.
        .balign 16
        .globl plain_run
plain_run:
        .space 4 * 4096
        addiu $v1, $zero, 7
        .space 4 * 9
        jr $ra
        addiu $v1, $v1, 1

        .balign 16
value:
        .word 0x1234
