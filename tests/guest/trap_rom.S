# A ROM whose code traps: a signed overflow and a misaligned word load, both in BIOS code.
    .set noreorder
    .set noat

# A misaligned access: its address is RAM's first word plus the low bits given; it is the third
# instruction.
.macro misaligned_access name, op, low
    .globl \name
\name:
    lui $t0, 0x8000
    ori $t0, $t0, \low
    \op $t1, 0($t0)
    jr $ra
    nop
.endm

# A misaligned store behind a load: the store's step, which retires the pending load, is its call
# on the record, which the store's call runs before it refuses the address.
.macro misaligned_store_behind_load name, op, low
    .globl \name
\name:
    lui $t0, 0x8000
    lw $t2, 0($t0)
    ori $t0, $t0, \low
    \op $t1, 0($t0)
    jr $ra
    nop
.endm

# A misaligned load behind three loads, the sixth instruction (enough loads for the load tail).
.macro misaligned_behind_loads name, op
    .globl \name
\name:
    lui $t0, 0x8000
    lw $t2, 0($t0)
    lw $t3, 4($t0)
    lw $t4, 8($t0)
    ori $t0, $t0, 1
    \op $t1, 0($t0)
    jr $ra
    nop
.endm

# A misaligned load in a loop right behind two loads, the sixth instruction.
.macro misaligned_in_loop name, op
    .globl \name
\name:
    lui $t0, 0x8000
    ori $t0, $t0, 1
    li $t2, 2
1:  lw $t3, 3($t0)
    lw $t4, 7($t0)
    \op $t1, 0($t0)
    addiu $t2, $t2, -1
    bnez $t2, 1b
    lw $t5, 11($t0)
    jr $ra
    nop
.endm

    .section .text.reset, "ax"
    .globl _reset
_reset:
    lui $t0, 0x7FFF
    ori $t0, $t0, 0xFFFF
    li $t1, 1
    li $t2, 0x1234
    add $t2, $t0, $t1          # 0xBFC00010: overflows, t2 keeps 0x1234
    jr $ra
    nop

    .balign 64
    misaligned_access misaligned_load, lw, 1      # traps at 0xBFC00048

    .balign 64
    .globl addi_overflow
addi_overflow:
    lui $t0, 0x7FFF
    ori $t0, $t0, 0xFFF0
    li $t2, 0x1234
    addi $t2, $t0, 0x10        # 0xBFC0008C: overflows, t2 keeps 0x1234
    jr $ra
    nop

    .balign 64
    .globl sub_overflow
sub_overflow:
    lui $t0, 0x8000
    li $t1, 1
    li $t2, 0x1234
    sub $t2, $t0, $t1          # 0xBFC000CC: overflows, t2 keeps 0x1234
    jr $ra
    nop

# Misaligned halfword load and word and halfword stores (past the exception vector's address).
    .org 0x200
    misaligned_access misaligned_half_load, lh, 1  # traps at 0xBFC00208
    .org 0x240
    misaligned_access misaligned_word_store, sw, 2 # 0xBFC00248: stores nothing
    .org 0x280
    misaligned_access misaligned_half_store, sh, 3 # 0xBFC00288: stores nothing

# A routine found after the return above; a program may also jump into it past its first
# instruction (0xBFC00304), where no translated function or block starts. Translated or interpreted,
# a load whose delay slot overwrites its register leaves the slot's value.
    .org 0x300
    li $t2, 0
    lui $t4, 0x8000
    sw $t2, 0($t4)
    lw $t3, 0($t4)
    move $t3, $zero            # the load's delay slot writes its register: that write stands
    addu $t2, $t2, $t3
    li $t0, 5
1:  addiu $t2, $t2, 7
    addiu $t0, $t0, -1
    bnez $t0, 1b
    nop
    sw $t2, 0($t4)
    jr $ra
    addiu $t1, $t1, 1

# A loop longer than the BIOS's tight loops, whose head is a block start behind a pending load (the
# load in the back branch's delay slot) and reads that load's register behind its delay slot; inside it loads back to
# back, a device's register and a store read back across the block end. Translated and interpreted,
# it leaves the same registers and RAM.
    .org 0x400
    .globl long_loop
long_loop:
    lui $t4, 0x8000
    lui $t5, 0x1F80
    li $t6, 0x1357
    sw $t6, 0x104($t4)
    li $t6, 0x2468
    sw $t6, 0x108($t4)
    li $t0, 6
    li $t2, 0
    lw $t3, 0x104($t4)         # pending at the loop's head
1:  sll $zero, $zero, 0        # the pending load's delay slot
    addu $t2, $t2, $t3         # reads its register
    lw $t6, 0x104($t4)
    lw $t7, 0x108($t4)         # back to back
    xor $t2, $t2, $t6
    lhu $t8, 0x1070($t5)       # a device's register
    addu $t2, $t2, $t7
    sll $t9, $t2, 3
    subu $t2, $t9, $t2
    andi $t8, $t8, 0
    addu $t2, $t2, $t8
    addiu $t0, $t0, -1
    sw $t2, 0x10C($t4)
    bnez $t0, 1b
    lw $t3, 0x10C($t4)         # in the delay slot: pending at the head again
    sw $t3, 0($t4)
    jr $ra
    addiu $t1, $t1, 1
# Loads that run once a call, enough of them that their rare roads share the function's load tail:
# a device's register, the scratchpad (signed and unsigned bytes and halfwords, their sign bits set),
# a load to $zero, between loads from RAM. Translated and interpreted, it leaves the same registers
# and RAM.
    .org 0x500
    .globl tail_loads
tail_loads:
    lui $t4, 0x8000
    lui $t5, 0x1F80
    lui $t6, 0x80FF
    ori $t6, $t6, 0x8081
    sw $t6, 0x110($t4)
    sw $t6, 0($t5)
    lhu $t2, 0x1070($t5)       # a device's register
    lw $t3, 0($t5)
    lb $t7, 0x110($t4)
    lh $t8, 0x112($t4)
    lb $t9, 0($t5)
    lh $s0, 2($t5)
    lbu $s1, 1($t5)
    lhu $s2, 2($t5)
    lw $zero, 0($t5)
    addu $t2, $t2, $t3
    sw $t2, 0($t4)
    jr $ra
    addiu $t1, $t1, 1
# The same road's misaligned word and halfword loads, behind loads enough for the load tail.
    .org 0x580
    misaligned_behind_loads tail_misaligned_word_load, lw   # traps at 0xBFC00594
    .org 0x5C0
    misaligned_behind_loads tail_misaligned_half_load, lh   # traps at 0xBFC005D4
# Misaligned word and halfword loads in a loop, right behind loads: timed on the record, where the
# fast road's test refuses the address and the rare call traps.
    .org 0x600
    misaligned_in_loop loop_misaligned_word_load, lw        # traps at 0xBFC00614
    .org 0x640
    misaligned_in_loop loop_misaligned_half_load, lh        # traps at 0xBFC00654

# Straight-line work with no loop: its steps stay on the record, each the step's call. Loads back to
# back with their credits still left where the instructions behind their delay slots name their registers, a device's
# register, stores between them, line starts, and a load in the return's delay slot. Translated and
# interpreted, it leaves the same registers and RAM.
    .org 0x680
    .globl straight_work
straight_work:
    lui $t4, 0x8000
    lui $t5, 0x1F80
    li $t6, 0x0F0F
    sw $t6, 0x110($t4)
    li $t7, 0x3C3C
    sw $t7, 0x114($t4)
    lw $t2, 0x110($t4)
    lw $t3, 0x114($t4)         # back to back
    sll $zero, $zero, 0        # the second load's delay slot
    addu $t6, $t2, $t3         # names both loaded registers, credits left
    sll $t7, $t6, 2
    lhu $t8, 0x1070($t5)       # a device's register
    xor $t6, $t6, $t7          # a line start
    andi $t8, $t8, 0
    sw $t6, 0x118($t4)
    addu $t6, $t6, $t8
    lw $t9, 0x118($t4)
    sll $zero, $zero, 0
    sb $t9, 0x11C($t4)
    subu $t2, $t9, $t6
    lbu $t3, 0x11C($t4)
    ori $t2, $t2, 0x55         # a line start
    addu $t2, $t2, $t3
    sw $t2, 0($t4)
    jr $ra
    lw $t1, 0x110($t4)         # in the return's delay slot

# A function large enough that its steps off its loop stay on the record, each the step's call, while
# its loop keeps the credit cache: a load pending at the loop's head and at its exit, a device's
# register behind a load, stores read back, and a load in the return's delay slot. Translated and
# interpreted, it leaves the same registers and RAM.
    .org 0x700
    .globl work_around_a_loop
work_around_a_loop:
    lui $t4, 0x8000
    lui $t5, 0x1F80
    li $t6, 0x1111
    sw $t6, 0x120($t4)
    lw $t2, 0x120($t4)
    lhu $t8, 0x1070($t5)       # a device's register, behind a load
    addu $t3, $t2, $t2         # names the load's register
    andi $t8, $t8, 0
    li $s1, 0x2468
    .rept 6                  # plain work: a shift, mix and add
    sll $s2, $s1, 3
    xor $s1, $s1, $s2
    srl $s2, $s1, 5
    addu $s1, $s1, $s2
    .endr
    li $t0, 3
    lw $t7, 0x120($t4)         # pending at the loop's head
1:  addiu $t0, $t0, -1         # its delay slot
    addu $t3, $t3, $t7
    bnez $t0, 1b
    lw $t7, 0x120($t4)         # in the branch's delay slot: pending at the head and at the exit
    addiu $t6, $t6, 1          # its delay slot behind the exit
    addu $t3, $t3, $t7
    sw $t3, 0x124($t4)
    lw $t9, 0x124($t4)
    sll $zero, $zero, 0
    xor $t2, $t9, $t8
    sb $t2, 0x128($t4)
    lbu $s0, 0x128($t4)
    sll $zero, $zero, 0
    addu $t2, $t2, $s0
    .rept 5                  # plain work: a shift, mix and add
    sll $s2, $s1, 3
    xor $s1, $s1, $s2
    srl $s2, $s1, 5
    addu $s1, $s1, $s2
    .endr
    sw $s1, 0x12C($t4)
    sw $t2, 0($t4)
    jr $ra
    lw $t1, 0x124($t4)         # in the return's delay slot

# Plain work between steps on the record, which the translator runs as one call for the steps of
# the work in a cache line: runs of two to four, one behind a load pending at a line's start whose
# register the run names, one ending in each width of store, a branch and its slot, $zero named and
# written, and the return and its slot. Translated and interpreted, it leaves the same registers and
# RAM.
    .org 0x900
    .globl step_runs
step_runs:
    lui $t4, 0x8000
    li $t6, 0x1234
    addu $t7, $t6, $t6
    sw $t7, 0x130($t4)         # a store behind three steps of work
    addiu $t5, $t4, 0x130
    sll $zero, $t6, 3          # writes $zero
    addu $t3, $zero, $t6       # names it
    lw $t2, 0($t5)             # at the line's end: pending at the next line's start
    addu $t3, $t6, $t6         # its delay slot
    addu $t3, $t2, $t3         # names the load's register
    sll $t8, $t3, 1
    xor $t8, $t8, $t2
    sh $t8, 0x134($t4)
    lhu $t9, 0x134($t4)
    sll $zero, $zero, 0
    srl $s1, $t9, 2
    subu $s2, $t9, $s1
    sb $s2, 0x136($t4)
    beq $s2, $zero, 1f         # not taken
    addiu $t6, $t6, 1          # its slot
    lw $t1, 0x130($t4)
    addu $s3, $zero, $t6       # its delay slot, naming $zero
    or $s3, $s3, $t1           # names the load's register behind its slot
    andi $s3, $s3, 0xFFF
    slt $s4, $s3, $t9
    bne $s4, $zero, 1f         # taken
    xori $s4, $s4, 3           # its slot
    li $s4, 99
1:  lbu $s5, 0x136($t4)
    sll $zero, $zero, 0
    nor $s6, $s5, $s4
    sltu $s7, $s6, $s5
    addu $s6, $s6, $s7
    sw $s6, 0($t4)
    jr $ra
    addu $t1, $s6, $s3         # the return's slot

    .org 0xA00
    misaligned_store_behind_load misaligned_word_store_behind_load, sw, 2  # 0xBFC00A0C: stores nothing
    .org 0xA40
    misaligned_store_behind_load misaligned_half_store_behind_load, sh, 1  # 0xBFC00A4C
