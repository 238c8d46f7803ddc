// The whole plain load as one call (core/generated/rare.h). The call keeps every register but eax.
// On x86-64 it is written in assembly, which saves only the few registers it uses; elsewhere it is
// the C below, built for general registers only so that it touches no vector register.
#if defined(__x86_64__) && !defined(__clang__)
#pragma GCC target("general-regs-only")
#endif
#include "core/generated/code_modes.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/rare.h"

#if defined(__x86_64__) && defined(__ELF__)
#include "core/generated/record_asm.h"

static_assert(PSX_MODE_LOAD == 8u && PSX_MODE_LOAD_BYTE == 16u, "the written-out load tests bits 3 and 4 of the mode word");
static_assert(PSX_PLAIN_LOAD_SIZE == 7u && PSX_PLAIN_LOAD_SIGNED == 8u && PSX_PLAIN_LOAD_STEP == 16u &&
                  PSX_PLAIN_LOAD_STRICT == 32u,
              "the written-out load reads its word of how so");
static_assert(PSX_RARE_LOAD_BASE_SHIFT == 25u && PSX_LOAD_NONE == 32u, "the written-out load's constants");
static_assert(offsetof(CPUState, gpr) == 0, "the written-out load reads the registers at the record's start");
// rbx the record, esi the address, edx the word of how, ecx the mode word, r8d the step's mask;
// back the cycles in eax (0 and ZF set where the load takes its rare path) and the step's charge in
// edx (0 there), which the body adds where they go.
// Step for step: the address's test (and the alignment's, strict) and the mode word's; the load's
// timing (psx_cyc_ram_load_timing_by: the spend of the spend slot, the base register's slot cleared,
// the pending load retired, 5 or 7 cycles); the step behind (slot 0 spent, its slots cleared, the
// target the spend slot with 5 credits); the read, extended; the target register. The size is read
// from its bit in the word of how (1, 2 and 4 have one each), r9 holds the target, r11 the cycles
// and ecx the pending load's register, then the step's slots; nothing else is kept aside.
asm(".pushsection .text\n"
    ".p2align 4\n"
    // The C entry: the record from rdi, and the word of the C form (the charge above the cycles).
    ".globl psx_gen_plain_load\n"
    ".type psx_gen_plain_load, @function\n"
    "psx_gen_plain_load:\n"
    "    push %rbx\n"
    "    push %rdx\n"
    "    mov %rdi, %rbx\n"
    "    call psx_gen_plain_load_rbx\n"
    "    shl $8, %edx\n"
    "    or %edx, %eax\n"
    "    pop %rdx\n"
    "    pop %rbx\n"
    "    ret\n"
    ".size psx_gen_plain_load, . - psx_gen_plain_load\n"
    ".p2align 4\n"
    ".globl psx_gen_plain_load_rbx\n"
    ".type psx_gen_plain_load_rbx, @function\n"
    "psx_gen_plain_load_rbx:\n"
    "    test $0x1f800000, %esi\n"
    "    jnz 9f\n"
    "    test $32, %dl\n"                     // strict: a misaligned address takes the rare path
    "    jnz 30f\n"
    "20: test $1, %dl\n"
    "    jnz 21f\n"
    "    test $8, %cl\n"
    "    jz 9f\n"
    "2:  push %rcx\n"
    "    push %r9\n"
    "    push %r11\n"
    "    movzbl 0x271(%rbx), %eax\n"          // the spend slot
    "    mov $5, %r11d\n"
    "    cmpb $0, 0x250(%rbx,%rax)\n"
    "    je 3f\n"
    "    decb 0x250(%rbx,%rax)\n"
    "    jmp 4f\n"
    "3:  inc %r11d\n"
    "4:  mov %edx, %ecx\n"
    "    shr $25, %ecx\n"
    "    and $31, %ecx\n"
    "    jz 5f\n"
    "    movb $0, 0x250(%rbx,%rcx)\n"
    "5:  mov %edx, %r9d\n"
    "    shr $16, %r9d\n"
    "    movzbl %r9b, %r9d\n"                 // r9: the target
    "    movzbl 0x273(%rbx), %ecx\n"          // the pending load's register, or 0 when it is the target
    "    cmp %r9d, %ecx\n"
    "    jne 6f\n"
    "    xor %ecx, %ecx\n"
    "6:  mov 0x274(%rbx), %eax\n"
    "    mov %al, 0x250(%rbx,%rcx)\n"
    "    mov %cl, 0x272(%rbx)\n"
    "    mov %ecx, %eax\n"
    "    and $31, %eax\n"
    "    or 0x271(%rbx), %al\n"
    "    movb $0, 0x250(%rbx,%rax)\n"
    "    movb $0, 0x271(%rbx)\n"
    "    movl $5, 0x274(%rbx)\n"
    "    cmp $32, %ecx\n"
    "    jne 7f\n"
    "    add $2, %r11d\n"
    "7:  test $16, %dl\n"
    "    jnz 10f\n"
    "    mov %r9b, 0x273(%rbx)\n"
    "13: mov %esi, %eax\n"
    "    and $0x1fffffff, %eax\n"
    "    and g_psx_ram_mask(%rip), %eax\n"
    "    mov g_psx_ram(%rip), %rcx\n"
    "    test $4, %dl\n"
    "    jz 14f\n"
    "    and $-4, %eax\n"
    "    mov (%rcx,%rax), %eax\n"
    "18: test %r9d, %r9d\n"
    "    jz 19f\n"
    "    mov %eax, (%rbx,%r9,4)\n"
    "19: mov %r11d, %edx\n"                  // the step's charge alone, the cycles in eax (never 0)
    "    shr $8, %edx\n"
    "    movzbl %r11b, %eax\n"
    "    test %eax, %eax\n"
    "    pop %r11\n"
    "    pop %r9\n"
    "    pop %rcx\n"
    "    ret\n"
    "14: test $2, %dl\n"
    "    jz 15f\n"
    "    and $-2, %eax\n"
    "    movzwl (%rcx,%rax), %eax\n"
    "    test $8, %dl\n"
    "    jz 18b\n"
    "    movswl %ax, %eax\n"
    "    jmp 18b\n"
    "15: movzbl (%rcx,%rax), %eax\n"
    "    test $8, %dl\n"
    "    jz 18b\n"
    "    movsbl %al, %eax\n"
    "    jmp 18b\n"
    "10: cmpb $0, 0x250(%rbx)\n"              // the step behind: slot 0 is the spend slot
    "    je 11f\n"
    "    decb 0x250(%rbx)\n"
    "    jmp 12f\n"
    "11: add $0x100, %r11d\n"
    "12: mov %r8d, %ecx\n"
    "    and $-2, %ecx\n"
    "    jz 17f\n"
    "16: bsf %ecx, %eax\n"
    "    movb $0, 0x250(%rbx,%rax)\n"
    "    lea -1(%rcx), %eax\n"
    "    and %eax, %ecx\n"
    "    jnz 16b\n"
    "17: movb $5, 0x250(%rbx,%r9)\n"
    "    mov %r9b, 0x272(%rbx)\n"
    "    mov %r9b, 0x271(%rbx)\n"
    "    movb $32, 0x273(%rbx)\n"
    "    jmp 13b\n"
    "21: test $16, %cl\n"                     // a byte: its own mode bit, and no address past KSEG1
    "    jz 9f\n"
    "    cmp $0xbfffffff, %esi\n"
    "    jbe 2b\n"
    "9:  xor %edx, %edx\n"
    "    xor %eax, %eax\n"
    "    ret\n"
    "30: test $4, %dl\n"
    "    jz 31f\n"
    "    test $3, %esi\n"
    "    jnz 9b\n"
    "    jmp 20b\n"
    "31: test $2, %dl\n"
    "    jz 20b\n"
    "    test $1, %esi\n"
    "    jnz 9b\n"
    "    jmp 20b\n"
    ".size psx_gen_plain_load_rbx, . - psx_gen_plain_load_rbx\n"
    ".popsection\n");
#else
extern "C" PSX_KEEPS_REGISTERS uint32_t psx_gen_plain_load(CPUState* cpu, uint32_t addr, uint32_t how, uint32_t modes,
                                                           uint32_t step_mask) {
    const uint32_t size = how & PSX_PLAIN_LOAD_SIZE;
    const bool ram = (addr & 0x1FFFFFFFu) < 0x800000u;
    if ((how & PSX_PLAIN_LOAD_STRICT) && (addr & (size - 1u))) return 0;
    if (size == 1 ? !((modes & PSX_MODE_LOAD_BYTE) && ram && addr <= 0xBFFFFFFFu) : !((modes & PSX_MODE_LOAD) && ram)) return 0;
    const uint32_t rt = psx_rare_load_target(how);
    uint32_t charged = 0;
    psx_cyc_ram_load_timing_by(cpu, rt, psx_rare_load_mask(how), [&](uint32_t c) { charged += c; });
    if (how & PSX_PLAIN_LOAD_STEP) {
        // The step behind: slot 0 is the spend slot, the load is pending, no credit is in the spare slot.
        const uint32_t s = cpu->read_absorb[0];
        cpu->read_absorb[0] = static_cast<uint8_t>(s - (s != 0));
        if (s == 0) charged += 1u << 8;
        for (uint32_t m = step_mask & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
        cpu->read_absorb[rt] = 5;
        cpu->read_fudge = static_cast<uint8_t>(rt);
        cpu->read_absorb_which = static_cast<uint8_t>(rt);
        cpu->load_which = PSX_LOAD_NONE;
    }
    uint32_t v = size == 1 ? g_psx_ram[(addr & 0x1FFFFFFFu) & g_psx_ram_mask] : psx_cyc_ram_read(addr, size);
    if (how & PSX_PLAIN_LOAD_SIGNED) v = size == 1 ? uint32_t(int32_t(int8_t(v))) : size == 2 ? uint32_t(int32_t(int16_t(v))) : v;
    if (rt) cpu->gpr[rt] = v;
    return charged;
}
#endif
