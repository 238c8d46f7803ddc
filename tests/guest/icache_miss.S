# A loop whose lines the instruction cache loses on every pass: each pass calls, through a pointer, a
# function that lies exactly 4 KiB behind the loop, so that its lines take the loop's. The loop polls
# I_STAT for root counter 2's target interrupt, acknowledges it and notes the pass it saw it at.
        .set noreorder
        .set noat

        .equ PARAMS, 0x80100000     # +0 the function to call, +4 passes
        .equ RESULTS, 0x80100040    # +0.. the passes the interrupt was seen at, +252 how many

        .section .text.start, "ax"
        .globl _start
_start:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        lui $t9, %hi(PARAMS)
        lw $s0, %lo(PARAMS)($t9)
        lw $s1, %lo(PARAMS + 4)($t9)
        lui $s2, %hi(RESULTS)
        addiu $s2, $s2, %lo(RESULTS)
        move $s3, $zero
        lui $t0, 0x1F80
        # Root counter 2 on the system clock: an interrupt at target 0x2C0, reset there, repeated.
        sw $zero, 0x1070($t0)
        ori $t1, $zero, 0x2C0
        sw $t1, 0x1128($t0)
        ori $t1, $zero, 0x58
        sw $t1, 0x1124($t0)
        sw $zero, 0x1120($t0)
        j loop
        nop

        .balign 4096
        .globl loop
loop:
        lw $t2, 0x1070($t0)
        andi $t2, $t2, 0x40
        beq $t2, $zero, quiet
        sltiu $t3, $s3, 62
        addiu $t4, $zero, -65
        sw $t4, 0x1070($t0)
        beq $t3, $zero, quiet
        sll $t4, $s3, 2
        addu $t4, $t4, $s2
        sw $s1, 0($t4)
        addiu $s3, $s3, 1
quiet:
        lw $t5, 252($s2)
        addu $t6, $s1, $s3
        xor $t6, $t6, $t5
        jalr $s0
        addu $a0, $t6, $s1
        addu $t7, $t7, $v0
        addiu $s1, $s1, -1
        lw $t5, 0($s2)
        bne $s1, $zero, loop
        subu $t7, $t7, $t5
        sw $s3, 252($s2)
        sw $t7, 248($s2)
        lw $ra, 4($sp)
        addiu $sp, $sp, 8
        jr $ra
        nop

# Its lines are the loop's lines in the cache.
        .balign 4096
        .globl far_fn
far_fn:
        addiu $v0, $a0, 3
        sll $v1, $v0, 3
        xor $v0, $v0, $v1
        addiu $v1, $v0, -7
        srl $v1, $v1, 2
        or $v0, $v0, $v1
        addiu $v1, $v1, 11
        xor $v0, $v0, $v1
        andi $v1, $v0, 0xFF
        addu $v0, $v0, $v1
        addiu $v1, $v1, 5
        subu $v0, $v0, $v1
        sll $v1, $v1, 1
        addu $v0, $v0, $v1
        srl $v1, $v0, 5
        jr $ra
        xor $v0, $v0, $v1

# The same work where no line of the loop lives.
        .balign 2048
        .globl near_fn
near_fn:
        addiu $v0, $a0, 3
        sll $v1, $v0, 3
        xor $v0, $v0, $v1
        addiu $v1, $v0, -7
        srl $v1, $v1, 2
        or $v0, $v0, $v1
        addiu $v1, $v1, 11
        xor $v0, $v0, $v1
        andi $v1, $v0, 0xFF
        addu $v0, $v0, $v1
        addiu $v1, $v1, 5
        subu $v0, $v0, $v1
        sll $v1, $v1, 1
        addu $v0, $v0, $v1
        srl $v1, $v0, 5
        jr $ra
        xor $v0, $v0, $v1
