# A small synthetic BIOS image for the module build: its reset code calls a function that sums 1 to
# 10 in a loop, then stores the sum and a marker word in RAM and returns.
    .set noreorder
    .section .text.reset, "ax"
    .globl _reset
_reset:
    addiu $sp, $sp, -8
    sw $ra, 4($sp)
    jal sum_to_ten
    nop
    lui $t0, 0x8000
    sw $v0, 0x1000($t0)
    li $t1, 0x4D4F4442          # "BDOM": the module ran
    sw $t1, 0x1004($t0)
    lw $ra, 4($sp)
    addiu $sp, $sp, 8
    jr $ra
    nop

    .globl sum_to_ten
sum_to_ten:
    li $v0, 0
    li $t0, 10
1:  addu $v0, $v0, $t0
    addiu $t0, $t0, -1
    bnez $t0, 1b
    nop
    jr $ra
    nop

# The exception vector while BEV is set: nothing is expected to arrive here.
    .org 0x180
exception_vector:
    b exception_vector
    nop
