# Loops whose work crosses instruction-cache line starts in the ways that change the timing record
# around a line fill: ALU work behind a load whose credits are still being spent, credits a load to
# the same register left in slot 0, a store, a byte load right before a line start, a branch whose
# delay slot starts a line, a block that starts a line, and a multiply or divide still running. Each
# pass polls I_STAT for root counter 2's target interrupt and notes the pass it saw it at, then calls
# the function the host names: one that sweeps the whole cache (every line of the loop misses on the
# next pass) or one that returns at once (every line hits).
        .set noreorder
        .set noat

        .equ PARAMS, 0x80100000     # +0 the case, +4 passes, +8 the function called every pass
        .equ RESULTS, 0x80100040    # +0.. the passes the interrupt was seen at, +248 s0, +252 how many
        .equ DATA, 0x80100200       # words the loops load

        .section .text.start, "ax"
        .globl _start
_start:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        lui $t9, %hi(PARAMS)
        lw $s0, %lo(PARAMS)($t9)
        lw $a0, %lo(PARAMS + 4)($t9)
        lw $a1, %lo(PARAMS + 8)($t9)
        lui $a2, %hi(RESULTS)
        addiu $a2, $a2, %lo(RESULTS)
        lui $a3, %hi(DATA)
        addiu $a3, $a3, %lo(DATA)
        lui $fp, 0x1F80
        # Root counter 2 on the system clock: an interrupt at target 0x2C0, reset there, repeated.
        sw $zero, 0x1070($fp)
        ori $t1, $zero, 0x2C0
        sw $t1, 0x1128($fp)
        ori $t1, $zero, 0x58
        sw $t1, 0x1124($fp)
        sw $zero, 0x1120($fp)
        jalr $s0
        move $s6, $zero
        sw $s6, 252($a2)
        sw $s0, 248($a2)
        lw $ra, 4($sp)
        jr $ra
        addiu $sp, $sp, 8

# The top of every case's loop: the interrupt noted (at most 62 times) and acknowledged.
        .macro POLL
        lw $t0, 0x1070($fp)
        andi $t0, $t0, 0x40
        beq $t0, $zero, .Lquiet\@
        sltiu $t1, $s6, 62
        addiu $t0, $zero, -65
        beq $t1, $zero, .Lquiet\@
        sw $t0, 0x1070($fp)
        sll $t1, $s6, 2
        addu $t1, $t1, $a2
        sw $t9, 0($t1)
        addiu $s6, $s6, 1
.Lquiet\@:
        .endm

# The bottom: the function of the pass called through its pointer, then the next pass.
        .macro NEXT top
        jalr $a1
        addu $v1, $s0, $t9
        addu $s1, $s1, $v1
        addiu $t8, $t8, -1
        bne $t8, $zero, \top
        addiu $t9, $t9, 1
        jr $s7
        nop
        .endm

        .macro ENTER
        move $s7, $ra
        move $t8, $a0
        move $t9, $zero
        move $s1, $zero
        .endm

        .balign 64
        .globl case_load_run
# Plain work behind a load, its credits still being spent where the next line starts.
case_load_run:
        ENTER
1:      POLL
        .balign 16
        lw $t2, 0($a3)
        addu $t3, $t9, $s0
        xor $t4, $t3, $t9
        sll $t5, $t3, 3
        or $t6, $t5, $t4            # a line start
        addu $t7, $t6, $t2
        subu $s0, $s0, $t7
        xor $s0, $s0, $t5
        srl $t6, $s0, 7             # a line start
        addu $s0, $s0, $t6
        NEXT 1b

        .balign 64
        .globl case_slot0
# Two loads to one register one behind the other leave credits in slot 0 behind the spend slot
# (where a fill moves the spend), and plain work runs on over the next line start.
case_slot0:
        ENTER
1:      POLL
        .balign 16
        lw $t2, 0($a3)
        addu $t3, $t2, $t9
        lw $t4, 4($a3)
        lw $t4, 8($a3)
        addu $t5, $t3, $s0          # a line start
        xor $t6, $t5, $t9
        sll $t7, $t6, 2
        or $t5, $t7, $t3
        addu $t6, $t5, $t9          # a line start
        subu $s0, $s0, $t6
        xor $s0, $s0, $t7
        addu $s0, $s0, $t4
        addiu $s0, $s0, 3           # a line start
        NEXT 1b

        .balign 64
        .globl case_store_run
# Stores in plain work, one just before a line start.
case_store_run:
        ENTER
1:      POLL
        .balign 16
        lw $t2, 4($a3)
        addu $t3, $t2, $t9
        xor $t4, $t3, $s0
        sll $t5, $t4, 1
        addu $t6, $t5, $t3          # a line start
        xor $t7, $t6, $t4
        addiu $t6, $t6, 9
        sw $t7, 64($a3)
        addu $s0, $s0, $t6          # a line start
        lw $t2, 64($a3)
        addu $s0, $s0, $t2
        NEXT 1b

        .balign 64
        .globl case_byte_load
# A byte load the word before a line start, its register named at the line start.
case_byte_load:
        ENTER
1:      POLL
        .balign 16
        addu $t3, $s0, $t9
        xor $t4, $t3, $t9
        andi $t5, $t9, 7
        addu $t5, $t5, $a3
        lbu $t2, 0($t5)
        addu $t6, $t2, $t4          # a line start
        xor $s0, $s0, $t6
        sll $t7, $t6, 5
        srl $t3, $s0, 3
        addu $s0, $s0, $t7          # a line start
        subu $s0, $s0, $t3
        NEXT 1b

        .balign 64
        .globl case_branch_end
# A branch at the end of a line, taken on every other pass, its delay slot at the next line start;
# and a block that starts a line behind plain work that falls into it.
case_branch_end:
        ENTER
1:      POLL
        .balign 16
        lw $t2, 12($a3)
        addu $t3, $t2, $t9
        xor $t4, $t3, $s0
        sll $t5, $t4, 2
        addu $t6, $t5, $t3          # a line start
        andi $t7, $t9, 1
        xor $t6, $t6, $t4
        bne $t7, $zero, 2f
        addu $s0, $s0, $t6          # a line start, in the delay slot
        xor $s0, $s0, $t5
        subu $s0, $s0, $t3
        addiu $s0, $s0, 1
        addu $t4, $t4, $t9          # falls into the block below
        xor $t5, $t5, $t4
        srl $t6, $s0, 9
        or $t6, $t6, $t5
2:      addu $s0, $s0, $t6          # a block and a line start
        xor $s0, $s0, $t9
        NEXT 1b

        .balign 64
        .globl case_multiply
# A multiply still running over a line start, its result taken two lines on.
case_multiply:
        ENTER
1:      POLL
        .balign 16
        lw $t2, 16($a3)
        addu $t3, $t2, $t9
        mult $t3, $t2
        xor $t4, $t3, $s0
        sll $t5, $t4, 3             # a line start
        addu $t6, $t5, $t3
        xor $t7, $t6, $t4
        or $t6, $t7, $t5
        mflo $t7                    # a line start
        addu $s0, $s0, $t7
        xor $s0, $s0, $t6
        NEXT 1b

        .balign 64
        .globl case_divide
# A divide still running over a line start.
case_divide:
        ENTER
1:      POLL
        .balign 16
        lw $t2, 20($a3)
        addiu $t3, $t9, 3
        div $zero, $t2, $t3
        xor $t4, $t3, $s0
        sll $t5, $t4, 3             # a line start
        addu $t6, $t5, $t3
        xor $t7, $t6, $t4
        mfhi $t6
        mflo $t7                    # a line start
        addu $s0, $s0, $t7
        xor $s0, $s0, $t6
        NEXT 1b

        .balign 64
        .globl case_gte_slot0
# A read of the GTE while a command runs, between two loads (the second to the read's register),
# and work running on over the next line starts.
case_gte_slot0:
        ENTER
        lui $t0, 0x4000             # the GTE usable
        mtc0 $t0, $12
        nop
1:      POLL
        .balign 16
        .word 0x4A180001            # rtps: the GTE busy for 15 cycles
        lw $t3, 0($a3)
        mfc2 $t2, $14
        lw $t2, 4($a3)
        addu $t4, $t3, $t9          # a line start
        xor $t5, $t4, $t2
        sll $t6, $t5, 2
        or $t7, $t6, $t4
        addu $t6, $t7, $t9          # a line start
        subu $s0, $s0, $t6
        xor $s0, $s0, $t5
        addu $s0, $s0, $t2
        addiu $s0, $s0, 3           # a line start
        NEXT 1b

        .balign 64
        .globl case_device_run
# Work off the loops (a function reached through a pointer): a device load (I_STAT) and a RAM load,
# behind each of which plain work crosses a line start with the load's credits still being spent,
# and a step behind the line start names the loaded register while credits are left.
case_device_run:
        ENTER
1:      POLL
        lui $t0, %hi(device_run_work)
        addiu $t0, $t0, %lo(device_run_work)
        jalr $t0
        nop
        NEXT 1b

        .balign 16
        .globl device_run_work
device_run_work:
        addu $t3, $t9, $s0
        lw $t2, 0x1070($fp)
        xor $t4, $t3, $t9
        sll $t5, $t3, 2             # the run's one step before the line start
        or $t6, $t5, $t4            # a line start
        addu $t7, $t6, $t2          # names the loaded register, its credits still left
        srl $t7, $t7, 3
        lw $t2, 0($a3)
        subu $s0, $s0, $t7          # a line start
        xor $s0, $s0, $t6
        sll $t3, $t4, 1
        addu $s0, $s0, $t3
        xor $s0, $s0, $t2           # a line start, naming the loaded register
        li $t0, 2                   # a short loop of its own, so that the work above stays off the
2:      addiu $t0, $t0, -1          # loops of a function that has some (where the steps spend from
        bnez $t0, 2b                # the credit cache)
        addu $s0, $s0, $t0
        jr $ra
        addu $s0, $s0, $t5

# Every line of the cache taken by its own words, so that every line of the loops misses next.
        .balign 4096
        .globl sweep
sweep:
        .rept 1022
        addiu $v0, $v0, 1
        .endr
        jr $ra
        nop

        .globl no_sweep
no_sweep:
        jr $ra
        addiu $v0, $v0, 1
