# Cache-flush loops as a kernel writes them, but running cached from KSEG0: the cache control word in
# tag-test mode, SR's isolate bit set, a zero stored over the tag of every line of the cache, its own
# lines among them. Once a store clears the tag of the line it runs in, the next word of that line
# misses and is filled again; a store that clears the line of the loop's delay slot makes that slot
# miss. The host calls one case several times and compares with the interpreter.
        .set noreorder
        .set noat

        .equ PARAMS, 0x80100000     # +0 the case, +4 passes
        .equ RESULTS, 0x80100040    # +0 the sum the loops leave, +4 passes run
        .equ DATA, 0x80100200       # a word the loops load

        .section .text.start, "ax"
        .globl _start
_start:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        lui $t9, %hi(PARAMS)
        lw $s0, %lo(PARAMS)($t9)
        lw $s2, %lo(PARAMS + 4)($t9)
        lui $a3, %hi(DATA)
        addiu $a3, $a3, %lo(DATA)
        lui $fp, 0xFFFE             # the cache control word at 0xFFFE0130
        move $s1, $zero
        move $s3, $zero
1:      move $a0, $zero
        jalr $s0
        ori $a1, $zero, 0x1000
        addu $s1, $s1, $a0
        addiu $s3, $s3, 1
        bne $s3, $s2, 1b
        nop
        lui $t9, %hi(RESULTS)
        sw $s1, %lo(RESULTS)($t9)
        sw $s3, %lo(RESULTS + 4)($t9)
        lw $ra, 4($sp)
        jr $ra
        addiu $sp, $sp, 8

# Tag-test mode and the cache isolated, the old SR kept in t2.
        .macro ISOLATE
        ori $t1, $zero, 0x804
        sw $t1, 0x130($fp)
        mfc0 $t2, $12
        lui $t3, 1
        or $t3, $t2, $t3
        mtc0 $t3, $12
        nop
        nop
        .endm

# SR back, the cache control word back to its normal value, return.
        .macro RESTORE
        mtc0 $t2, $12
        nop
        nop
        lui $t1, 1
        ori $t1, $t1, 0xE988
        sw $t1, 0x130($fp)
        jr $ra
        nop
        .endm

        .balign 64
        .globl case_store_first
# The store at a line's start, the loop's other words behind it in the same line.
case_store_first:
        ISOLATE
        .balign 16
1:      sw $zero, 0($a0)
        addiu $a0, $a0, 16
        bne $a0, $a1, 1b
        addu $t4, $t4, $a0
        RESTORE

        .balign 64
        .globl case_store_middle
# Work before and after the store in its line, the loop running over two lines.
case_store_middle:
        ISOLATE
        .balign 16
        nop
1:      addiu $a0, $a0, 16
        sw $zero, -16($a0)          # the line's third word
        xor $t4, $t4, $a0           # its last word
        addu $t5, $t4, $a0          # the next line's start
        bne $a0, $a1, 1b
        sll $t5, $t5, 1
        RESTORE

        .balign 64
        .globl case_load_credit
# A load right before the store: its credits still pending where the next word misses.
case_load_credit:
        ISOLATE
        .balign 16
1:      lw $t3, 0($a3)
        sw $zero, 0($a0)
        addu $t4, $t4, $t3
        addiu $a0, $a0, 16
        bne $a0, $a1, 1b
        xor $t5, $t5, $t4
        RESTORE

        .balign 64
        .globl case_slot_line
# The branch at a line's end, its delay slot the next line's start; the store before it clears the
# slot's line on one pass and its own line on another.
case_slot_line:
        ISOLATE
        .balign 16
        nop
1:      addiu $a0, $a0, 16
        sw $zero, -16($a0)
        bne $a0, $a1, 1b
        addu $t4, $t4, $a0          # the delay slot, at a line start
        RESTORE

        .balign 64
        .globl case_store_in_slot
# The store in the delay slot, the word behind it (where the loop falls out) in the same line.
case_store_in_slot:
        ISOLATE
        .balign 16
1:      addiu $a0, $a0, 16
        bne $a0, $a1, 1b
        sw $zero, -16($a0)
        addu $t4, $t4, $a0
        RESTORE

        .balign 64
        .globl case_swl_first
# SWL at a word's last byte stores the whole register over the tag: at the line's start.
case_swl_first:
        ISOLATE
        .balign 16
1:      swl $zero, 3($a0)
        addiu $a0, $a0, 16
        bne $a0, $a1, 1b
        addu $t4, $t4, $a0
        RESTORE

        .balign 64
        .globl case_swr_middle
# SWR at an aligned address, in the middle of its line, the loop over two lines.
case_swr_middle:
        ISOLATE
        .balign 16
        nop
1:      addiu $a0, $a0, 16
        swr $zero, -16($a0)         # the line's third word
        xor $t4, $t4, $a0           # its last word
        addu $t5, $t4, $a0          # the next line's start
        bne $a0, $a1, 1b
        sll $t5, $t5, 1
        RESTORE

        .balign 64
        .globl case_swl_slot
# SWL in the delay slot: the word behind it is fetched only where the loop falls out.
case_swl_slot:
        ISOLATE
        .balign 16
1:      addiu $a0, $a0, 16
        bne $a0, $a1, 1b
        swl $zero, -13($a0)
        addu $t4, $t4, $a0
        RESTORE

        .balign 64
        .globl case_swc2_first
# A GTE store (its data register 0 holds zero) at the line's start.
case_swc2_first:
        ISOLATE
        .balign 16
1:      swc2 $0, 0($a0)
        addiu $a0, $a0, 16
        bne $a0, $a1, 1b
        addu $t4, $t4, $a0
        RESTORE
