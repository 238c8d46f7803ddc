# Guest program of CPU edge cases. Every case leaves its results in the results area (s7 = 0x80100000,
# word n at offset 4n); the host test compares them with the values the R3000 produces.
    .set noreorder
    .set noat

#define RES(n) (4 * (n))($s7)

    .section .text.start
    .globl _start
_start:
    move $s6, $ra
    lui $s7, 0x8010
    la $t0, .Lresume_probe_block
    sw $t0, RES(120)
    jal branch_cases
    nop
    jal jump_cases
    nop
    jal chain_a
    nop
    jal unaligned_cases
    nop
    jal alu_cases
    nop
    jal muldiv_cases
    nop
    jal r0_cases
    nop
    jal cop_cases
    nop
    jal gte_transfer_cases
    nop
    jr $s6
    nop

# ---- a software interrupt requested through CAUSE and taken by swi_handler: results 150 to 152 ----
# (the host installs the vector and a dispatcher for the handler)
    .globl swi_cases
swi_cases:
    lui $s7, 0x8010
    sw $zero, RES(150)
    li $t0, 0x101
    mtc0 $t0, $12
    li $t0, 0x100
    mtc0 $t0, $13
    b 1f
    nop
1:  lw $t1, RES(150)
    nop
    sw $t1, RES(151)
    mfc0 $t2, $13
    nop
    sw $t2, RES(152)
    mtc0 $zero, $12
    jr $ra
    nop

    .globl swi_handler
swi_handler:
    mfc0 $k1, $13
    nop
    sw $k1, RES(150)
    mtc0 $zero, $13
    mfc0 $k0, $14
    nop
    jr $k0
    rfe

# ---- a function that stores a new instruction over its own code, then runs on: v0 = 1 or 2 ----
    .globl selfmod
selfmod:
    la $t0, .Lselfmod_insn
    li $t1, 0x24020002      # addiu v0, zero, 2
    sw $t1, 0($t0)
    nop
.Lselfmod_insn:
    addiu $v0, $zero, 1
    jr $ra
    nop

# ---- delay slots: bit 0 = delay slot ran, bit 1 = fall-through ran, bit 2 = target ran ----
.macro BR_CASE slot, a, b, insn
    li $a0, \a
    li $a1, \b
    li $t1, 0
    \insn
    ori $t1, $t1, 1
    ori $t1, $t1, 2
1:  ori $t1, $t1, 4
    sw $t1, RES(\slot)
.endm

    .globl branch_cases
branch_cases:
    BR_CASE 0, 5, 5, "beq $a0, $a1, 1f"
    BR_CASE 1, 5, 6, "beq $a0, $a1, 1f"
    BR_CASE 2, 5, 6, "bne $a0, $a1, 1f"
    BR_CASE 3, 5, 5, "bne $a0, $a1, 1f"
    BR_CASE 4, 0, 0, "blez $a0, 1f"
    BR_CASE 5, 1, 0, "blez $a0, 1f"
    BR_CASE 6, 0x80000000, 0, "blez $a0, 1f"
    BR_CASE 7, 1, 0, "bgtz $a0, 1f"
    BR_CASE 8, 0, 0, "bgtz $a0, 1f"
    BR_CASE 9, -1, 0, "bltz $a0, 1f"
    BR_CASE 10, 0, 0, "bltz $a0, 1f"
    BR_CASE 11, 0, 0, "bgez $a0, 1f"
    BR_CASE 12, -1, 0, "bgez $a0, 1f"
    # the condition is read before the delay slot changes it
    li $a0, 1
    li $a1, 1
    li $t1, 0
    beq $a0, $a1, 1f
    addiu $a0, $a0, 1
    ori $t1, $t1, 2
1:  ori $t1, $t1, 4
    sw $t1, RES(13)
    sw $a0, RES(14)
    # a loop whose counter lives in the delay slot
    li $t0, 10
    li $t1, 0
2:  addiu $t0, $t0, -1
    bnez $t0, 2b
    addiu $t1, $t1, 1
    sw $t1, RES(15)
    jr $ra
    nop

# ---- jumps, calls and the linking branches ----
    .globl jump_cases
jump_cases:
    move $s5, $ra
    li $t1, 0
    j 1f
    ori $t1, $t1, 1
    ori $t1, $t1, 2
1:  ori $t1, $t1, 4
    sw $t1, RES(16)
    # JAL: the callee sees the delay slot's effect, the caller continues after it
    li $t1, 0
    li $s4, 17
    jal mark_t1
    ori $t1, $t1, 1
    ori $t1, $t1, 2
    sw $t1, RES(18)
    # JR through a constant; the delay slot changes the register after it was read
    li $t1, 0
    la $t0, 2f
    jr $t0
    addiu $t0, $t0, 8
    ori $t1, $t1, 2
2:  ori $t1, $t1, 4
    sw $t1, RES(19)
    # JALR with the default and another link register
    li $t1, 0
    li $s4, 20
    la $t0, mark_t1
    jalr $t0
    ori $t1, $t1, 1
    sw $t1, RES(21)
    li $t1, 0
    li $s4, 22
    la $t0, mark_t1_t3
    jalr $t3, $t0
    ori $t1, $t1, 1
3:  la $t2, 3b
    sw $t3, RES(23)
    sw $t2, RES(24)
    # BLTZAL and BGEZAL link taken or not
    li $a0, -1
    li $t1, 0
    bltzal $a0, 4f
    ori $t1, $t1, 1
6:  ori $t1, $t1, 2
4:  ori $t1, $t1, 4
    la $t2, 6b
    sw $t1, RES(25)
    sw $ra, RES(26)
    sw $t2, RES(27)
    li $a0, -1
    li $t1, 0
    li $ra, 0
    bgezal $a0, 5f
    ori $t1, $t1, 1
7:  ori $t1, $t1, 2
5:  ori $t1, $t1, 4
    la $t2, 7b
    sw $t1, RES(28)
    sw $ra, RES(29)
    sw $t2, RES(30)
    jr $s5
    nop

# Stores t1 into result slot s4 and returns through ra.
    .globl mark_t1
mark_t1:
    sll $t2, $s4, 2
    addu $t2, $t2, $s7
    jr $ra
    sw $t1, 0($t2)

# The same, returning through t3.
    .globl mark_t1_t3
mark_t1_t3:
    sll $t2, $s4, 2
    addu $t2, $t2, $s7
    jr $t3
    sw $t1, 0($t2)

# ---- a call chain: each step appends its number to the log at result 32 onwards ----
    .globl chain_a
chain_a:
    addiu $sp, $sp, -8
    sw $ra, 0($sp)
    addiu $s3, $s7, 128
    li $t0, 1
    sw $t0, 0($s3)
    jal chain_b
    addiu $s3, $s3, 4
    li $t0, 5
    sw $t0, 0($s3)
    lw $ra, 0($sp)
    addiu $sp, $sp, 8
    jr $ra
    nop

    .globl chain_b
chain_b:
    addiu $sp, $sp, -8
    sw $ra, 0($sp)
    li $t0, 2
    sw $t0, 0($s3)
    addiu $s3, $s3, 4
    la $t9, chain_c
    jalr $t9
    nop
    li $t0, 4
    sw $t0, 0($s3)
    addiu $s3, $s3, 4
    lw $ra, 0($sp)
    nop
    jr $ra
    addiu $sp, $sp, 8

    .globl chain_c
chain_c:
    li $t0, 3
    sw $t0, 0($s3)
    jr $ra
    addiu $s3, $s3, 4

# ---- LWL/LWR/SWL/SWR at every alignment: results 40 to 59 ----
    .globl unaligned_cases
unaligned_cases:
    la $a2, data_words
.macro UL_CASE slot, op, off
    li $t0, 0xAABBCCDD
    \op $t0, \off($a2)
    nop
    sw $t0, RES(\slot)
.endm
    UL_CASE 40, lwl, 0
    UL_CASE 41, lwl, 1
    UL_CASE 42, lwl, 2
    UL_CASE 43, lwl, 3
    UL_CASE 44, lwr, 0
    UL_CASE 45, lwr, 1
    UL_CASE 46, lwr, 2
    UL_CASE 47, lwr, 3
    # the usual unaligned word read at offset 1
    lwr $t0, 1($a2)
    lwl $t0, 4($a2)
    nop
    sw $t0, RES(48)
.macro US_CASE slot, op, off
    li $t0, 0xEEEEEEEE
    sw $t0, RES(\slot)
    li $t0, 0xA1B2C3D4
    \op $t0, \off+4*\slot($s7)
.endm
    US_CASE 50, swl, 0
    US_CASE 51, swl, 1
    US_CASE 52, swl, 2
    US_CASE 53, swl, 3
    US_CASE 54, swr, 0
    US_CASE 55, swr, 1
    US_CASE 56, swr, 2
    US_CASE 57, swr, 3
    jr $ra
    nop

# ---- SLT/SLTU/shifts: results 60 to 79 ----
    .globl alu_cases
alu_cases:
    li $a0, 0x80000000
    li $a1, 1
    slt $t0, $a0, $a1
    sw $t0, RES(60)
    sltu $t0, $a0, $a1
    sw $t0, RES(61)
    slt $t0, $a1, $a0
    sw $t0, RES(62)
    sltu $t0, $a1, $a0
    sw $t0, RES(63)
    li $a2, -5
    slti $t0, $a2, -4
    sw $t0, RES(64)
    li $a3, 5
    sltiu $t0, $a3, -1          # the immediate is sign-extended: 5 < 0xFFFFFFFF
    sw $t0, RES(65)
    li $a3, -1
    sltiu $t0, $a3, -1
    sw $t0, RES(66)
    sra $t0, $a0, 31
    sw $t0, RES(67)
    srl $t0, $a0, 31
    sw $t0, RES(68)
    sll $t0, $a1, 31
    sw $t0, RES(69)
    li $t2, 33
    srav $t0, $a0, $t2          # shift amounts use their low five bits
    sw $t0, RES(70)
    li $t2, 32
    srlv $t0, $a0, $t2
    sw $t0, RES(71)
    li $t2, 0x3F
    sllv $t0, $a1, $t2
    sw $t0, RES(72)
    li $t0, 3
    li $t1, -4
    add $t2, $t0, $t1           # trapping forms without overflow
    sw $t2, RES(73)
    addi $t2, $t0, -10
    sw $t2, RES(74)
    sub $t2, $t0, $t1
    sw $t2, RES(75)
    nor $t2, $t0, $t1
    sw $t2, RES(76)
    jr $ra
    nop

# ---- multiply and divide: HI, LO pairs from result 80 ----
.macro DIV_CASE slot, op, n, d
    li $a0, \n
    li $a1, \d
    \op $zero, $a0, $a1
    mfhi $t0
    mflo $t1
    sw $t0, RES(\slot)
    sw $t1, RES(\slot + 1)
.endm
    .globl muldiv_cases
muldiv_cases:
    DIV_CASE 80, div, 0x80000000, 0xFFFFFFFF
    DIV_CASE 82, div, 7, 0
    DIV_CASE 84, div, -7, 0
    DIV_CASE 86, divu, 7, 0
    DIV_CASE 88, div, -7, 2
    DIV_CASE 90, divu, 0xFFFFFFF9, 2
    li $a0, -1
    li $a1, 1
    mult $a0, $a1
    mfhi $t0
    mflo $t1
    sw $t0, RES(92)
    sw $t1, RES(93)
    li $a0, 0xFFFFFFFF
    multu $a0, $a0
    mfhi $t0
    mflo $t1
    sw $t0, RES(94)
    sw $t1, RES(95)
    li $a0, 0x7FFFFFFF
    mult $a0, $a0
    mfhi $t0
    mflo $t1
    sw $t0, RES(96)
    sw $t1, RES(97)
    jr $ra
    nop

# ---- writes to r0 are dropped: results 100 to 104 ----
    .globl r0_cases
r0_cases:
    move $s5, $ra
    addiu $zero, $zero, 5
    sw $zero, RES(100)
    lui $zero, 0x1234
    ori $zero, $zero, 0x5678
    sw $zero, RES(101)
    la $a2, data_words
    lw $zero, 0($a2)
    nop
    sw $zero, RES(102)
    la $t0, 1f
    jalr $zero, $t0
    nop
1:  addu $t1, $zero, $zero
    sw $t1, RES(103)
    mfhi $zero
    sw $zero, RES(104)
    jr $s5
    nop

# ---- linking branches on ra, coprocessor transfers, loads merging a pending load: 130 to 149 ----
    .globl cop_cases
cop_cases:
    move $s5, $ra
    # bgezal/bltzal on ra read it before they link (a KSEG0 link is negative)
    li $t1, 0
    move $ra, $zero
    .word 0x07F10000 | (((or_t1_8 - . - 4) >> 2) & 0xFFFF)  # bgezal $ra (the assembler refuses it)
    ori $t1, $t1, 1
    ori $t1, $t1, 2
    sw $t1, RES(130)
    li $t1, 0
    li $ra, 1
    .word 0x07F00000 | (((or_t1_8 - . - 4) >> 2) & 0xFFFF)  # bltzal $ra
    ori $t1, $t1, 1
    ori $t1, $t1, 2
    sw $t1, RES(131)
    # COP0: SR round trip, only the software interrupt bits of CAUSE take a write, RFE pops
    mfc0 $s4, $12
    li $t0, 0x40000400
    mtc0 $t0, $12
    mfc0 $t1, $12
    sw $t1, RES(132)
    mtc0 $zero, $12
    li $t0, -1
    mtc0 $t0, $13
    mfc0 $t1, $13
    sw $t1, RES(133)
    mtc0 $zero, $13
    li $t0, 0x3C
    mtc0 $t0, $12
    rfe
    mfc0 $t1, $12
    sw $t1, RES(134)
    li $t0, 0x40000024
    mtc0 $t0, $12
    rfe
    mfc0 $t1, $12
    sw $t1, RES(135)
    mtc0 $s4, $12
    # COP2 transfers: a register that keeps the word, one that converts it, a control register
    li $t0, 0x12345678
    mtc2 $t0, $0
    mfc2 $t1, $0
    nop
    sw $t1, RES(136)
    li $t0, 0x00018000
    mtc2 $t0, $9
    mfc2 $t1, $9
    nop
    sw $t1, RES(137)
    ctc2 $t0, $0
    cfc2 $t1, $0
    nop
    sw $t1, RES(138)
    la $a2, data_words
    lwc2 $9, 0($a2)
    mfc2 $t1, $9
    nop
    sw $t1, RES(139)
    swc2 $0, RES(140)
    # LWL/LWR right behind a load of the same register merge into the loaded word
    lw $t0, 0($a2)
    lwl $t0, 5($a2)
    nop
    sw $t0, RES(141)
    lw $t0, 4($a2)
    lwr $t0, 2($a2)
    nop
    sw $t0, RES(142)
    # a branch into the delay slot of a jump runs that slot and goes on behind it
    li $t1, 0
    li $a0, 1
    bnez $a0, 1f
    nop
    j 2f
1:  ori $t1, $t1, 1
    ori $t1, $t1, 2
2:  ori $t1, $t1, 4
    sw $t1, RES(143)
    # the same for a conditional branch: the slot runs, the branch itself does not
    li $t1, 0
    bnez $a0, 3f
    nop
    beq $zero, $zero, 4f
3:  ori $t1, $t1, 1
    ori $t1, $t1, 2
4:  ori $t1, $t1, 4
    sw $t1, RES(144)
    jr $s5
    nop

    .globl or_t1_8
or_t1_8:
    jr $ra
    ori $t1, $t1, 8

# ---- GTE transfers: back to back, behind loads, in delay slots, feeding addresses: 160 to 189 ----
    .globl gte_transfer_cases
gte_transfer_cases:
    move $s5, $ra
    la $a2, data_words
    # two LWC2 back to back, each stored by SWC2 right behind
    lwc2 $0, 0($a2)
    lwc2 $1, 4($a2)
    swc2 $0, RES(160)
    swc2 $1, RES(161)
    # MTC2 and MFC2 back to back (IR0, IR1: both sign-extend 16 bits)
    li $t0, 0x00001234
    li $t1, 0x0000F00D
    mtc2 $t0, $8
    mtc2 $t1, $9
    mfc2 $t2, $8
    mfc2 $t3, $9
    nop
    sw $t2, RES(162)
    sw $t3, RES(163)
    # CTC2 and CFC2 back to back (TRX, TRY)
    li $t0, 0x11223344
    li $t1, 0x55667788
    ctc2 $t0, $5
    ctc2 $t1, $6
    cfc2 $t2, $5
    cfc2 $t3, $6
    nop
    sw $t2, RES(164)
    sw $t3, RES(165)
    # MFC2 in the delay slot of JR
    jal gte_mfc2_in_jr_slot
    nop
    sw $v0, RES(166)
    # CFC2 in a taken branch's delay slot
    li $t4, 0
    beq $zero, $zero, 1f
    cfc2 $t4, $5
    li $t4, 0xBAD
1:  sw $t4, RES(167)
    # LWC2 and SWC2 in delay slots
    b 2f
    lwc2 $2, 4($a2)
2:  b 3f
    swc2 $2, RES(168)
3:  nop
    # MTC2 in a not-taken branch's delay slot, CTC2 in JAL's
    li $t0, 0x7777
    bne $zero, $zero, 4f
    mtc2 $t0, $10
4:  mfc2 $t1, $10
    nop
    sw $t1, RES(169)
    li $t0, 0x0ABCDEF0
    jal gte_cfc2_trz
    ctc2 $t0, $7
    sw $v0, RES(170)
    # a word through the GTE that then serves as an address (as a pointer kept in a GTE register)
    la $t0, data_words
    mtc2 $t0, $0
    mfc2 $a3, $0
    nop
    lw $t5, 4($a3)
    nop
    sw $t5, RES(171)
    la $t0, data_words
    ctc2 $t0, $5
    cfc2 $a3, $5
    nop
    lw $t5, 0($a3)
    nop
    sw $t5, RES(172)
    # a load and a GTE read of the same register, each in the other's delay: the later one wins
    li $t0, 0x13572468
    mtc2 $t0, $0
    lw $t6, 0($a2)
    mfc2 $t6, $0
    nop
    sw $t6, RES(173)
    mfc2 $t6, $0
    lw $t6, 0($a2)
    nop
    sw $t6, RES(174)
    # a loaded word moved to the GTE behind its load delay, and back
    lw $t0, 4($a2)
    nop
    mtc2 $t0, $1
    mfc2 $t1, $1
    nop
    sw $t1, RES(175)
    # the screen FIFO: writes to SXYP push, reads of SXY0-2 and SXYP
    li $t0, 0x00010002
    mtc2 $t0, $15
    li $t0, 0x00030004
    mtc2 $t0, $15
    lwc2 $15, 0($a2)
    mfc2 $t1, $12
    mfc2 $t2, $13
    mfc2 $t3, $14
    mfc2 $t4, $15
    nop
    sw $t1, RES(176)
    sw $t2, RES(177)
    sw $t3, RES(178)
    sw $t4, RES(179)
    # converting registers: IRGB expands into IR1-3, LZCS counts into LZCR, OTZ reads 16 bits
    li $t0, 0x7FFF
    mtc2 $t0, $28
    mfc2 $t1, $9
    mfc2 $t2, $11
    mfc2 $t3, $29
    nop
    sw $t1, RES(180)
    sw $t2, RES(181)
    sw $t3, RES(182)
    li $t0, 0x0000FFFF
    mtc2 $t0, $30
    mfc2 $t1, $31
    nop
    sw $t1, RES(183)
    li $t0, 0xFFFF8001
    mtc2 $t0, $7
    mfc2 $t1, $7
    nop
    sw $t1, RES(184)
    # a GTE read in the delay slot of JALR whose callee uses it at once
    li $t0, 0x2468
    mtc2 $t0, $9
    la $t9, gte_use_t7
    jalr $t9
    mfc2 $t7, $9
    sw $v0, RES(185)
    jr $s5
    nop

gte_mfc2_in_jr_slot:
    li $t0, 0x00CAFE00
    mtc2 $t0, $1
    jr $ra
    mfc2 $v0, $1

gte_cfc2_trz:
    cfc2 $v0, $7
    jr $ra
    nop

gte_use_t7:
    jr $ra
    addiu $v0, $t7, 1

# ---- deep recursion: sum(n) = n + sum(n - 1) ----
    .globl recurse_entry
recurse_entry:
    move $s6, $ra
    lui $s7, 0x8010
    lw $a0, RES(110)
    nop
    jal recurse
    nop
    sw $v0, RES(111)
    jr $s6
    nop

    .globl recurse
recurse:
    bnez $a0, 1f
    nop
    jr $ra
    move $v0, $zero
1:  addiu $sp, $sp, -8
    sw $ra, 0($sp)
    sw $a0, 4($sp)
    jal recurse
    addiu $a0, $a0, -1
    lw $a0, 4($sp)
    lw $ra, 0($sp)
    addu $v0, $v0, $a0
    jr $ra
    addiu $sp, $sp, 8

# ---- resume points: v0 is set only on the fresh entry path ----
    .globl resume_probe
resume_probe:
    li $v0, 1
    li $t0, 3
    beq $t0, $zero, 1f
    nop
.Lresume_probe_block:
    li $v1, 2
1:  jr $ra
    nop

# ---- two entries that share one body ----
    .globl alias_a
alias_a:
    li $v0, 1
    .globl alias_b
alias_b:
    addiu $v0, $v0, 10
    jr $ra
    nop

# ---- blocks whose cycle charges the host checks ----
    .balign 16
    .globl straight_line
straight_line:
    addiu $t0, $zero, 1
    addiu $t1, $zero, 2
    addu $t2, $t0, $t1
    sll $t3, $t2, 2
    xor $t4, $t3, $t0
    or $t5, $t4, $t1
    subu $t6, $t5, $t0
    and $t7, $t6, $t5
    jr $ra
    nop

    .balign 16
    .globl load_credits
load_credits:
    lw $t0, 0($s7)
    addiu $t1, $zero, 1
    addiu $t2, $zero, 2
    addiu $t3, $zero, 3
    addu $t4, $t0, $t0
    addiu $t5, $zero, 5
    addiu $t6, $zero, 6
    jr $ra
    nop

    # Loads whose timing runs on the record: at a block start (a load may be pending), behind a
    # load (to another register, to the same one, a byte load), behind a step that syncs (no load
    # pending), a halfword behind mfhi, a load to $zero, a load right behind a load's next step, and
    # a load in a delay slot.
    .balign 16
    .globl load_shapes
load_shapes:
    lw $t0, 0($s7)
    lw $t1, 4($s7)
    lw $t1, 8($s7)
    mult $t0, $t1
    lw $t2, 12($s7)
    lbu $t3, 16($s7)
    mfhi $t4
    lh $t5, 0($s7)
    addu $t6, $t5, $t0
    lb $zero, 1($s7)
    addiu $t7, $zero, 7
    lw $t8, 20($s7)
    addu $t9, $t8, $t7
    lw $t9, 24($s7)
    addiu $t6, $t6, 1
    addu $t7, $t9, $t9
    # A scratchpad load leaves no credits and the spare slot takes that; the loads after it, with
    # none pending, hand their predecessors' credits to the spare slot, the last one in a delay slot.
    lui $at, 0x1F80
    lw $t4, 0($at)
    addiu $t6, $t6, 1
    multu $t6, $t7
    lw $t2, 28($s7)
    jr $ra
    lw $t3, 32($s7)

    # Loads right behind loads: spending credits of slot 0 (which the first load fills when a load to
    # its register was pending), to the same register, across a line start, one whose address is the
    # register loaded just before, behind a byte load into $zero, behind a scratchpad load and an I/O
    # load (slow, with other credits), and a step spending behind the last one.
    .balign 16
    .globl load_runs
load_runs:
    lw $t0, 0($s7)
    lw $t1, 4($s7)
    lw $t2, 8($s7)
    lw $t2, 12($s7)
    lw $t3, 16($s7)
    sw $s7, 36($s7)
    lw $t2, 36($s7)
    lw $t3, 4($t2)
    lb $zero, 1($s7)
    lw $t4, 16($s7)
    lui $at, 0x1F80
    lw $t5, 0($at)
    lw $t6, 20($s7)
    lw $t7, 0x1074($at)
    lhu $t8, 24($s7)
    lbu $t9, 28($s7)
    addu $v0, $t9, $t8
    # Loads whose next step names other registers: steps that use up the credits, a store, a step
    # behind a scratchpad load (slow), a branch.
    lw $t0, 40($s7)
    addiu $t1, $zero, 1
    addiu $t2, $zero, 2
    addiu $t3, $zero, 3
    addiu $t4, $zero, 4
    addiu $t5, $zero, 5
    addiu $t6, $zero, 6
    lw $t8, 48($s7)
    sw $zero, 52($s7)
    lw $t9, 8($at)
    addiu $v1, $zero, 3
    lw $t7, 44($s7)
    beq $zero, $zero, 1f
    nop
1:  jr $ra
    nop

    # Loops whose block ends go to warm entries with credits left in the spend slot: the first
    # entry's step names that register (its credits end), the second's does not; the second loop
    # ends behind a delay slot that is a block of its own (reached from below).
    .balign 16
    .globl warm_spare
warm_spare:
    li $t0, 3
    move $t7, $zero
    lw $t1, 4($s7)
1:  addu $t3, $t1, $t1
    lw $t1, 4($s7)
    addiu $t4, $t4, 1
    bnez $t0, 1b
    addiu $t0, $t0, -1
    li $t0, 3
2:  addiu $t0, $t0, -1
    lw $t5, 8($s7)
    bnez $t0, 2b
3:  addiu $t6, $t6, 1
    xori $t7, $t7, 1
    bnez $t7, 3b
    nop
    jr $ra
    nop

    # Loads on the credit cache that run the next step on both roads: the registers named before the
    # load in its block (the first target's slot holds credits behind a coprocessor read) are cleared
    # with that step; then a loop whose block starts with such a load, entered cold and warm.
    .balign 16
    .globl cached_fused
cached_fused:
    addiu $t2, $zero, 2
    addu $t3, $t0, $t1
    lw $t4, 0($s7)
    addiu $t5, $zero, 5
    li $t6, 2
1:  lw $t7, 4($s7)
    addiu $t6, $t6, -1
    bnez $t6, 1b
    nop
    jr $ra
    nop

    # Stores whose callbacks look at the timing record: one at a block start (its step retires the
    # pending load on the record), one behind a plain step that starts a block, one behind a load.
    .balign 16
    .globl store_looks
store_looks:
    sw $zero, 56($s7)
    addiu $t1, $zero, 1
    sw $t1, 60($s7)
    nop
    beq $zero, $zero, 1f
    nop
1:  addiu $t2, $zero, 2
    sw $t2, 56($s7)
    lw $t3, 60($s7)
    sw $t3, 56($s7)
    jr $ra
    nop

    # Stores inside a loop, between plain steps whose spends the body writes as one: a run with
    # credits left in the spend slot (the load's) across line starts, a store into the scratchpad
    # (always off the plain road) and word, halfword and byte stores into RAM, then a step that names
    # the spend slot's register, and a run with no credit left.
    .balign 16
    .globl store_runs
store_runs:
    li $t0, 3
    lui $at, 0x1F80
    nop
    nop
1:  lw $t1, 4($s7)
    addiu $t2, $t2, 1
    addiu $t3, $t3, 1
    sw $t3, 56($s7)
    addiu $t4, $t3, 7
    sw $t4, 0($at)
    sh $t4, 60($s7)
    addiu $t5, $t4, 1
    sb $t5, 64($s7)
    addu $t6, $t5, $t1
    sw $t6, 4($at)
    addiu $t7, $t6, 1
    sw $t7, 56($s7)
    addiu $t8, $t7, 1
    bnez $t0, 1b
    addiu $t0, $t0, -1
    jr $ra
    nop

    # A loop's warm entry whose first step names a register with credits left in its slot, which is
    # not the spend slot (a GTE read that waited was pending to it when the next load retired it),
    # reached by a counted block end that did not name it: the step must empty that slot, though
    # the loop's own way back in already emptied it.
    .balign 16
    .globl warm_clears
warm_clears:
    lw $t1, 4($s7)
    addiu $t5, $zero, 0
    .word 0x4B400006           # nclip: the read right behind it waits, and its wait is its credit
    mfc2 $t0, $24
    lw $t3, 8($s7)
    addiu $t4, $zero, 2
    beq $zero, $zero, 1f
    nop
1:  addiu $t5, $t5, 1
    beq $zero, $zero, 2f
    nop
2:  addiu $t0, $t0, 1
    addiu $t4, $t4, -1
    bnez $t4, 2b
    nop
    jr $ra
    nop

    # A loop of two cache lines whose block start and line start pass their cache checks, with a
    # store in each line whose callback may empty the other line: behind that call out the line
    # start, or the next iteration's block start, must fetch again.
    .balign 16
    .globl evicted_loop
evicted_loop:
    li $t0, 3
    nop
    nop
    nop
1:  addiu $t1, $t1, 1
    sw $t1, 760($s7)
    addiu $t2, $t2, 2
    addiu $t3, $t3, 3
    addiu $t4, $t4, 4
    sw $t4, 764($s7)
    bnez $t0, 1b
    addiu $t0, $t0, -1
    jr $ra
    nop

    # A leaf that a loop calls: its loads and stores, off its own loops, of every width and sign,
    # right behind one another, in a delay slot, and the scratchpad's (off the RAM road). The
    # calling loop's block starts with a load, whose cold entry runs again behind every call, and
    # the function has blocks enough for a table of resume points, behind which the call's way back
    # is tested first.
    .balign 16
    .globl hot_calls
hot_calls:
    move $t9, $ra
    li $t8, 3
1:  lw $t0, 4($s7)
    jal hot_leaf
    addiu $t8, $t8, -1
    beqz $t0, 2f
    addu $v1, $v1, $t0
    addiu $v1, $v1, 1
2:  bltz $t8, 3f
    nop
    addiu $v1, $v1, 2
3:  andi $t1, $t8, 1
    bnez $t1, 4f
    nop
    addiu $v1, $v1, 3
4:  bnez $t8, 1b
    addu $v1, $v1, $t0
    jr $t9
    nop

hot_leaf:
    lw $t1, 8($s7)
    lh $t2, 12($s7)
    lhu $t3, 14($s7)
    lb $t4, 16($s7)
    lbu $t5, 17($s7)
    addu $t6, $t1, $t2
    lui $at, 0x1F80
    lw $t7, 0($at)
    sw $t6, 56($s7)
    sh $t3, 60($s7)
    sb $t4, 64($s7)
    sw $t5, 8($at)
    lw $v0, 56($s7)
    addu $v1, $v1, $t7
    jr $ra
    lb $a0, 18($s7)

# ---- registers the body may hold in host locals, seen and changed by call outs: results 200 to 204 ----
# Every store of the loop goes through the host's store callback, which reads t0..t2 from the
# register file, changes t2 now and then, and once requests a software interrupt, taken at a block
# end inside the loop, whose handler reads t0 and t1 there. The loop runs long enough for its block
# ends to use up their room more than once.
    .globl held_regs
held_regs:
    lui $s7, 0x8010
    li $t0, 0
    li $t1, 0
    li $t2, 7
    li $t4, 2000
1:  addu $t0, $t0, $t1
    xor $t0, $t0, $t2
    sw $t0, 800($s7)
    addiu $t1, $t1, 1
    bne $t1, $t4, 1b
    addiu $t0, $t0, 3
    sw $t0, 804($s7)
    sw $t2, 808($s7)
    jr $ra
    nop

    .globl held_handler
held_handler:
    sw $t0, 812($s7)
    sw $t1, 816($s7)
    mtc0 $zero, $13
    mfc0 $k0, $14
    nop
    jr $k0
    rfe

    .section .rodata
    .balign 4
data_words:
    .word 0x44332211, 0x88776655
