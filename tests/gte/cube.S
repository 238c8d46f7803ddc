# Guest program: a cube of 12 triangles, transformed three vertices at a time with RTPT, culled with
# NCLIP, depth-averaged with AVSZ3 and drawn as flat triangles through the GPU's GP0 port, the
# screen coordinates going straight from the GTE to the port with SWC2.
# Results (s7 = 0x80100000, word n at offset 4n): 0 triangles drawn, 1..12 NCLIP of each
# triangle, 13 OTZ of the last one drawn, 14 SXY2 of the last one drawn, 15 SXYP after a move
# into SXY2, 16..18 the screen positions of the last one drawn, stored to RAM with SWC2.
    .set noreorder
    .set noat

#define RES(n) (4 * (n))($s7)
#define GP0 0x1810($t9)

    .section .text.start
    .globl _start
_start:
    move $s6, $ra
    lui $s7, 0x8010
    lui $t9, 0x1F80

    # Drawing environment: 320x240 area at the origin, no offset, then a grey background.
    li $t0, 0xE1000400
    sw $t0, GP0
    li $t0, 0xE3000000
    sw $t0, GP0
    li $t0, 0xE403BD3F          # bottom-right (319, 239)
    sw $t0, GP0
    li $t0, 0xE5000000
    sw $t0, GP0
    li $t0, 0x02202020
    sw $t0, GP0
    sw $zero, GP0
    li $t0, 0x00F00140          # 320 x 240
    sw $t0, GP0

    # Camera: rotation of 30 degrees about X then Y, the cube 400 units ahead, H = 300.
    li $t0, 0x04000DDB          # RT11 0.866, RT12 0.25
    ctc2 $t0, $0
    li $t0, 0x000006EE          # RT13 0.433, RT21 0
    ctc2 $t0, $1
    li $t0, 0xF8000DDB          # RT22 0.866, RT23 -0.5
    ctc2 $t0, $2
    li $t0, 0x06EEF800          # RT31 -0.5, RT32 0.433
    ctc2 $t0, $3
    li $t0, 0x0C00              # RT33 0.75
    ctc2 $t0, $4
    ctc2 $zero, $5
    ctc2 $zero, $6
    li $t0, 400
    ctc2 $t0, $7
    li $t0, 0x00A00000          # OFX 160.0
    ctc2 $t0, $24
    li $t0, 0x00780000          # OFY 120.0
    ctc2 $t0, $25
    li $t0, 300
    ctc2 $t0, $26
    li $t0, 0x155               # ZSF3 = 1/3
    ctc2 $t0, $29

    la $s0, tris
    la $s2, verts
    li $s1, 12
    move $s3, $zero
    addiu $s4, $s7, 4
triangle:
    lbu $t0, 0($s0)
    lbu $t1, 1($s0)
    lbu $t2, 2($s0)
    sll $t0, $t0, 3
    sll $t1, $t1, 3
    sll $t2, $t2, 3
    addu $t0, $t0, $s2
    addu $t1, $t1, $s2
    addu $t2, $t2, $s2
    lwc2 $0, 0($t0)
    lwc2 $1, 4($t0)
    lwc2 $2, 0($t1)
    lwc2 $3, 4($t1)
    lwc2 $4, 0($t2)
    lwc2 $5, 4($t2)
    nop
    c2 0x0280030                # RTPT, sf
    nop
    c2 0x1400006                # NCLIP
    nop
    mfc2 $t3, $24
    nop
    sw $t3, 0($s4)
    blez $t3, next              # facing away
    addiu $s4, $s4, 4
    c2 0x158002D                # AVSZ3, sf
    lw $t4, 4($s0)
    nop
    sw $t4, GP0                 # flat triangle: colour, then the three screen positions
    swc2 $12, GP0
    swc2 $13, GP0
    swc2 $14, GP0
    swc2 $12, RES(16)
    swc2 $13, RES(17)
    swc2 $14, RES(18)
    addiu $s3, $s3, 1
    mfc2 $t5, $7
    mfc2 $t6, $14
    sw $t5, RES(13)
    sw $t6, RES(14)
next:
    addiu $s1, $s1, -1
    bnez $s1, triangle
    addiu $s0, $s0, 8
    sw $s3, RES(0)

    # A move into SXY2 shows through SXYP: SWC2 of register 15 stores it.
    li $t0, 0x00120034
    mtc2 $t0, $14
    nop
    swc2 $15, RES(15)
    jr $s6
    nop

    .section .rodata
    .balign 4
verts:                          # X/Y word, Z word; corner n has x, y, z > 0 for bits 0, 1, 2
    .word 0xFF9CFF9C, 0xFFFFFF9C
    .word 0xFF9C0064, 0xFFFFFF9C
    .word 0x0064FF9C, 0xFFFFFF9C
    .word 0x00640064, 0xFFFFFF9C
    .word 0xFF9CFF9C, 0x00000064
    .word 0xFF9C0064, 0x00000064
    .word 0x0064FF9C, 0x00000064
    .word 0x00640064, 0x00000064
tris:                           # three corners, pad, GP0 flat-triangle word (0x20BBGGRR)
    .byte 0, 1, 3, 0
    .word 0x200000FF      # -Z
    .byte 0, 3, 2, 0
    .word 0x200000FF      # -Z
    .byte 4, 6, 7, 0
    .word 0x2000FFFF      # +Z
    .byte 4, 7, 5, 0
    .word 0x2000FFFF      # +Z
    .byte 1, 5, 7, 0
    .word 0x2000FF00      # +X
    .byte 1, 7, 3, 0
    .word 0x2000FF00      # +X
    .byte 0, 2, 6, 0
    .word 0x20FF00FF      # -X
    .byte 0, 6, 4, 0
    .word 0x20FF00FF      # -X
    .byte 2, 3, 7, 0
    .word 0x20FFFF00      # +Y
    .byte 2, 7, 6, 0
    .word 0x20FFFF00      # +Y
    .byte 0, 4, 5, 0
    .word 0x20FF0000      # -Y
    .byte 0, 5, 1, 0
    .word 0x20FF0000      # -Y
