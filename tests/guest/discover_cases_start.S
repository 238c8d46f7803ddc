# Entry of the discovery cases: the entry point is followed by a long run of zero words (no-ops) and
# straight-line code is split by alignment padding, as hand-written programs often are. Results go to
# 0x80100000, their count to 0x801000FC, the padding check to 0x801000F8 (7 when every piece ran),
# the stub's answer to 0x801000F4 (42 when the stub ran from its own first instruction).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    .space 16384
    lui     $t0, 0x8010
    addiu   $t1, $zero, 1
    .align 12
    addiu   $t1, $t1, 2
    .align 12
    addiu   $t1, $t1, 4
    sw      $t1, 0xF8($t0)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     tail_stub
    li      $a0, 7
    lui     $t0, 0x8010
    sw      $v0, 0xF4($t0)
    lui     $t0, 0x8010
    jal     discover_cases_run
    move    $a0, $t0
    lui     $t0, 0x8010
    sw      $v0, 0xFC($t0)
    lw      $ra, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 24

# Code that only a jump reaches, below the stub that jumps to it: the stub's translation holds both,
# laid out by address, and must still begin with the stub (which sets the argument in the delay slot).
tail_target:
    jr      $ra
    addiu   $v0, $a0, 40
tail_stub:
    j       tail_target
    li      $a0, 2
