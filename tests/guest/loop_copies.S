# Tight loops as game code writes them, each in the shape where running a second copy of the loop
# (tools/codegen writes one for every innermost loop) could go wrong: a loop entered with load
# credits still to spend, a loop whose own load leaves credits at its way back, stores that take
# and loads that take the device's road on every pass, a loop entered in its middle and a loop of two blocks with a way
# round its second. The
# host names the case (PARAMS+0, called through the pointer) and the passes (PARAMS+4); root
# counter 2 runs to its target all along, so that block ends stop being counted mid-loop.
        .set noreorder
        .set noat

        .equ PARAMS, 0x80100000     # +0 the case, +4 passes
        .equ RESULTS, 0x80100040    # +0 the checksum, +4 the last address, +8 the last count
        .equ DATA, 0x80100200       # bytes and words the loops store and load

        .section .text.start, "ax"
        .globl _start
_start:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        lui $t9, %hi(PARAMS)
        lw $s0, %lo(PARAMS)($t9)
        lw $a0, %lo(PARAMS + 4)($t9)
        lui $a2, %hi(RESULTS)
        addiu $a2, $a2, %lo(RESULTS)
        lui $a3, %hi(DATA)
        addiu $a3, $a3, %lo(DATA)
        lui $fp, 0x1F80
        # Root counter 2 on the system clock: target 0x2C0, reset there, repeated.
        sw $zero, 0x1070($fp)
        ori $t1, $zero, 0x2C0
        sw $t1, 0x1128($fp)
        ori $t1, $zero, 0x58
        sw $t1, 0x1124($fp)
        sw $zero, 0x1120($fp)
        jalr $s0
        move $s1, $zero
        sw $s1, 0($a2)
        sw $t3, 4($a2)
        sw $t1, 8($a2)
        lw $ra, 4($sp)
        jr $ra
        addiu $sp, $sp, 8

# Byte stores at a stride, as a sieve clears its multiples, over two lines.
        .balign 64
        .globl case_fill
case_fill:
        move $t8, $a0
1:      move $t3, $a3
        move $t1, $zero
        addiu $t4, $t8, 1
        .balign 16
        addiu $t1, $t1, 3
2:      addu $t1, $t1, $t4
        sltiu $t2, $t1, 900
        sb $t8, 0($t3)
        xor $s1, $s1, $t1
        addiu $s1, $s1, 7           # a line start
        bne $t2, $zero, 2b
        addu $t3, $t3, $t4
        addiu $t8, $t8, -1
        bne $t8, $zero, 1b
        addu $s1, $s1, $t3
        jr $ra
        nop

# A slow load (the ROM) right before the jump into the loop: its credits are spent by the loop's
# first passes, which end counted into the loop's head.
        .balign 64
        .globl case_credit_in
case_credit_in:
        move $t8, $a0
        lui $t7, 0xBFC0
1:      lw $t6, 0($t7)
        move $t3, $a3
        b 2f
        ori $t1, $zero, 40
        .balign 16
2:      addiu $t1, $t1, -1
        sb $t1, 0($t3)
        addu $s1, $s1, $t1
        bne $t1, $zero, 2b
        addiu $t3, $t3, 1
        addiu $t8, $t8, -1
        bne $t8, $zero, 1b
        addu $s1, $s1, $t6
        jr $ra
        nop

# A slow load in the loop with few steps behind it: credits are left at the loop's way back.
        .balign 64
        .globl case_credit_back
case_credit_back:
        lui $t7, 0xBFC0
        move $t3, $a3
        sll $t1, $a0, 2
1:      lw $t6, 4($t7)
        addiu $t1, $t1, -1
        sb $t1, 0($t3)
        bne $t1, $zero, 1b
        addu $s1, $s1, $t1
        jr $ra
        nop

# A store to a device and a load from it on every pass beside the RAM stores: their roads are the
# bus's callbacks, which hand the mode word back; the pass goes on behind them.
        .balign 64
        .globl case_device_store
case_device_store:
        sll $t1, $a0, 1
        move $t3, $a3
1:      addiu $t1, $t1, -1
        sw $t1, 0x1118($fp)         # root counter 1's target, a 16-bit register
        sb $t1, 0($t3)
        lhu $t5, 0x1118($fp)        # and read back, through the device's road too
        addu $s1, $s1, $t5
        bne $t1, $zero, 1b
        sh $t1, 2($t3)
        jr $ra
        nop

# Two loads one behind the other, the second's credits still unspent at the loop's way back.
        .balign 64
        .globl case_two_loads
case_two_loads:
        sll $t1, $a0, 2
1:      lw $t2, 0($a3)
        lw $t4, 4($a3)
        addiu $t1, $t1, -1
        bne $t1, $zero, 1b
        addu $s1, $s1, $t2
        addu $s1, $s1, $t4
        jr $ra
        nop

# Entered in the middle of its loop: the first pass begins at the second block.
        .balign 64
        .globl case_middle
case_middle:
        sll $t1, $a0, 2
        move $t3, $a3
        b 2f
        addiu $t2, $zero, 9
1:      sb $t2, 0($t3)
        addiu $t2, $t2, 3
2:      xor $s1, $s1, $t2
        addiu $t1, $t1, -1
        bne $t1, $zero, 1b
        addiu $t3, $t3, 1
        jr $ra
        nop

# Two blocks: a load, then a branch past the second block where the byte is not zero.
        .balign 64
        .globl case_two_blocks
case_two_blocks:
        sll $t1, $a0, 3
        move $t3, $a3
        sb $zero, 0($a3)
        sb $t1, 1($a3)
1:      lbu $t2, 0($t3)
        nop
        bne $t2, $zero, 2f
        addiu $t1, $t1, -1
        addiu $s1, $s1, 3
        sb $t1, 0($t3)
2:      xor $s1, $s1, $t2
        andi $t4, $t1, 1
        bne $t1, $zero, 1b
        addu $t3, $t4, $a3
        jr $ra
        nop
