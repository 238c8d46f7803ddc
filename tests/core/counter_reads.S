# Guest program that reads root counter 2 the way timing programs do and leaves what it saw in the
# results area (word n at 0x80100000 + 4n; the samples as halfwords from 0x80110000).
    .set noreorder
    .set noat

#define RES(n) (4 * (n))($s7)
#define T2_COUNT 0x1120($s6)
#define T2_MODE 0x1124($s6)
#define T2_TARGET 0x1128($s6)
#define SAMPLES 10000

    .section .text.start
    .globl _start
_start:
    lui $s7, 0x8010
    lui $s6, 0x1F80

    # A read right behind the mode write that resets the count.
    sw $zero, T2_MODE
    lw $t0, T2_COUNT
    nop
    sw $t0, RES(0)

    # The same with ten one-cycle instructions between.
    sw $zero, T2_MODE
    .rept 10
    nop
    .endr
    lw $t0, T2_COUNT
    nop
    sw $t0, RES(1)

    # Two reads back to back: the span between them.
    lw $t0, T2_COUNT
    lw $t1, T2_COUNT
    nop
    subu $t1, $t1, $t0
    sw $t1, RES(2)

    # Count written near the top: 0xFFFF is read, then 0 on the next tick.
    li $t0, 0xFFF0
    sw $t0, T2_COUNT
    .rept 16
    nop
    .endr
    lw $t1, T2_COUNT
    nop
    sw $t1, RES(3)
    li $t0, 0xFFF0
    sw $t0, T2_COUNT
    .rept 17
    nop
    .endr
    lw $t1, T2_COUNT
    nop
    sw $t1, RES(4)

    # GTE: a command, a NOP and MFC2 between two counter reads (counter 2 free running at the CPU
    # clock), against the two reads alone; CFC2, SWC2 and MTC2 in place of MFC2; four NOPs behind
    # MFC2; two commands back to back; and a read that comes just as the command ends, or a cycle
    # before (three NOPs first spend the credits the counter read leaves).
    mfc0 $t0, $12
    lui $t1, 0x4000
    or $t0, $t0, $t1
    mtc0 $t0, $12
    sw $zero, T2_MODE
    lui $s4, 0x1F80
    .macro span body, slot
    lw $t0, T2_COUNT
    nop
    \body
    lw $t1, T2_COUNT
    nop
    subu $t1, $t1, $t0
    sw $t1, RES(\slot)
    .endm
    .macro empty
    .endm
    .macro rtps
    .word 0x4A180001; nop; mfc2 $t3, $14
    .endm
    .macro nclip
    .word 0x4B400006; nop; mfc2 $t3, $24
    .endm
    .macro nct
    .word 0x4AF80020; nop; mfc2 $t3, $22
    .endm
    .macro ncct
    .word 0x4B08043F; nop; mfc2 $t3, $22
    .endm
    .macro rtps_then_nops
    .word 0x4A180001; nop; mfc2 $t3, $14; nop; nop; nop; nop
    .endm
    .macro two_rtps
    .word 0x4A180001; .word 0x4A180001; nop; mfc2 $t3, $14
    .endm
    .macro rtps_cfc2
    .word 0x4A180001; nop; cfc2 $t3, $31
    .endm
    .macro rtps_swc2
    .word 0x4A180001; nop; swc2 $14, 0($s4)
    .endm
    .macro rtps_mtc2
    .word 0x4A180001; nop; mtc2 $zero, $0
    .endm
    .macro rtps_late
    nop; nop; nop; .word 0x4A180001; .rept 13; nop; .endr; mfc2 $t3, $14
    .endm
    .macro rtps_just_early
    nop; nop; nop; .word 0x4A180001; .rept 12; nop; .endr; mfc2 $t3, $14
    .endm
    .macro eighteen_nops
    .rept 18; nop; .endr
    .endm
    span empty, 5
    span rtps, 6
    span nclip, 7
    span nct, 8
    span ncct, 9
    span rtps_then_nops, 10
    span two_rtps, 11
    span rtps_cfc2, 12
    span rtps_swc2, 13
    span rtps_mtc2, 14
    span rtps_late, 15
    span rtps_just_early, 16
    span eighteen_nops, 17

    # System clock / 8, reset at the target 11: sample the count in a loop, each sample a halfword.
    li $t0, 11
    sw $t0, T2_TARGET
    li $t0, 0x0208
    sh $t0, T2_MODE
    lui $s5, 0x8011
    li $t2, SAMPLES
1:  lhu $t0, T2_COUNT
    addiu $t2, $t2, -1
    sh $t0, 0($s5)
    bnez $t2, 1b
    addiu $s5, $s5, 2

    jr $ra
    nop
