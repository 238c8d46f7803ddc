# Lines whose tag a kernel-style routine writes itself: the cache control word in tag-test mode, SR's
# isolate bit set, a store over the tag of a line of code with the valid bits the host names (first
# words only, or with holes), then that code run cached. The fetch of a word whose valid bit is clear
# misses although its line's first word hits; the fill then repairs the line from that word on. The
# stores are word stores and SWL/SWR, over a later line or over the store's own line. The host calls
# one case several times and compares with the interpreter.
        .set noreorder
        .set noat

        .equ PARAMS, 0x80100000     # +0 the case, +4 passes, +8 the word stored over the tag
        .equ RESULTS, 0x80100040    # +0 the sum the cases leave, +4 passes run

        .section .text.start, "ax"
        .globl _start
_start:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        lui $t9, %hi(PARAMS)
        lw $s0, %lo(PARAMS)($t9)
        lw $s2, %lo(PARAMS + 4)($t9)
        lw $s4, %lo(PARAMS + 8)($t9)
        lui $fp, 0xFFFE             # the cache control word at 0xFFFE0130
        move $s1, $zero
        move $s3, $zero
1:      jalr $s0
        move $t4, $s3
        addu $s1, $s1, $t4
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

# SR back, the cache control word back to its normal value.
        .macro UNISOLATE
        mtc0 $t2, $12
        nop
        nop
        lui $t1, 1
        ori $t1, $t1, 0xE988
        sw $t1, 0x130($fp)
        .endm

        .macro ADDRESS reg, label
        lui \reg, %hi(\label)
        addiu \reg, \reg, %lo(\label)
        .endm

# Four words of work, one line.
        .macro WORK
        addiu $t4, $t4, 3
        xor $t5, $t4, $s4
        addu $t4, $t4, $t5
        sll $t5, $t5, 2
        .endm

        .balign 64
        .globl case_word_start
# A word store over a later line's tag; the code falls into that line at its start.
case_word_start:
        ISOLATE
        ADDRESS $t6, .Lws_line
        sw $s4, 0($t6)
        UNISOLATE
        .balign 16
.Lws_line:
        WORK
        addu $t4, $t4, $t5
        jr $ra
        nop

        .balign 64
        .globl case_word_middle
# The same line entered by a branch at its second word.
case_word_middle:
        ISOLATE
        ADDRESS $t6, .Lwm_line
        sw $s4, 0($t6)
        UNISOLATE
        b .Lwm_in
        addiu $t5, $t5, 1
        .balign 16
.Lwm_line:
        addiu $t4, $t4, 3
.Lwm_in:
        xor $t5, $t4, $s4
        addu $t4, $t4, $t5
        sll $t5, $t5, 2
        addu $t4, $t4, $t5
        jr $ra
        nop

        .balign 64
        .globl case_word_loop
# The line is a loop's whole body, run four times: the first pass misses at the first word whose
# valid bit is clear, the second at the line's start, the others hit.
case_word_loop:
        ISOLATE
        ADDRESS $t6, .Lwl_line
        sw $s4, 0($t6)
        UNISOLATE
        ori $t7, $zero, 4
        .balign 16
.Lwl_line:
        addiu $t7, $t7, -1
        addu $t4, $t4, $t7
        bne $t7, $zero, .Lwl_line
        xor $t5, $t5, $t4
        jr $ra
        nop

        .balign 64
        .globl case_word_own
# The store at its line's start writes that line's own tag.
case_word_own:
        ISOLATE
        ADDRESS $t6, .Lwo_line
        .balign 16
.Lwo_line:
        sw $s4, 0($t6)
        addiu $t4, $t4, 5
        xor $t5, $t4, $s4
        addu $t4, $t4, $t5
        UNISOLATE
        jr $ra
        nop

        .balign 64
        .globl case_word_own_loop
# The same inside a loop: each pass writes the tag again.
case_word_own_loop:
        ISOLATE
        ADDRESS $t6, .Lwq_line
        ori $t7, $zero, 3
        .balign 16
.Lwq_line:
        sw $s4, 0($t6)
        addiu $t7, $t7, -1
        bne $t7, $zero, .Lwq_line
        addu $t4, $t4, $t7
        UNISOLATE
        jr $ra
        nop

        .balign 64
        .globl case_swr_later
# SWR at an aligned address stores the whole register: over a later line's tag.
case_swr_later:
        ISOLATE
        ADDRESS $t6, .Lrl_line
        swr $s4, 0($t6)
        UNISOLATE
        .balign 16
.Lrl_line:
        WORK
        addu $t4, $t4, $t5
        jr $ra
        nop

        .balign 64
        .globl case_swl_later
# SWL at the word's last byte stores the whole register too.
case_swl_later:
        ISOLATE
        ADDRESS $t6, .Lll_line
        swl $s4, 3($t6)
        UNISOLATE
        .balign 16
.Lll_line:
        WORK
        addu $t4, $t4, $t5
        jr $ra
        nop

        .balign 64
        .globl case_swr_own
# SWR over its own line's tag, from its line's start.
case_swr_own:
        ISOLATE
        ADDRESS $t6, .Lro_line
        .balign 16
.Lro_line:
        swr $s4, 0($t6)
        addiu $t4, $t4, 5
        xor $t5, $t4, $s4
        addu $t4, $t4, $t5
        UNISOLATE
        jr $ra
        nop

        .balign 64
        .globl case_swl_own
# SWL over its own line's tag, from the line's second word.
case_swl_own:
        ISOLATE
        ADDRESS $t6, .Llo_line
        .balign 16
.Llo_line:
        addiu $t4, $t4, 7
        swl $s4, 3($t6)
        xor $t5, $t4, $s4
        addu $t4, $t4, $t5
        UNISOLATE
        jr $ra
        nop

        .balign 64
        .globl case_load_gap
# A load at the end of the line before, its credits still pending where the words of the line run,
# which are a run of plain steps.
case_load_gap:
        ISOLATE
        ADDRESS $t6, .Llg_line
        sw $s4, 0($t6)
        UNISOLATE
        lui $t7, %hi(PARAMS)
        .balign 16
        addiu $t5, $t5, 1
        xor $t4, $t4, $t5
        addu $t5, $t5, $t4
        lw $t3, %lo(PARAMS + 8)($t7)
.Llg_line:
        addiu $t4, $t4, 1
        addu $t4, $t4, $t3
        sll $t5, $t4, 1
        xor $t4, $t4, $t5
        lw $t3, %lo(PARAMS + 4)($t7)
        addu $t4, $t4, $t3
        jr $ra
        nop

        .balign 64
        .globl case_store_falls
# The store's function ends behind it: the word it fetched starts the next function, which the code
# runs into.
case_store_falls:
        ISOLATE
        ADDRESS $t6, .Lsf_line
        .balign 16
.Lsf_line:
        addiu $t4, $t4, 5
        sw $s4, 0($t6)
        .globl case_falls_into
case_falls_into:
        xor $t5, $t4, $s4
        addu $t4, $t4, $t5
        UNISOLATE
        jr $ra
        nop
