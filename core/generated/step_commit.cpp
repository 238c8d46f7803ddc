// One step on the record with a load possibly pending, as one call (psx_gen_step_commit,
// core/generated/rare.h). The call keeps every register but eax. On x86-64 it is written in assembly,
// which saves only the three registers it uses; elsewhere it is the inline step (step.h).
#include "core/generated/rare.h"
#include "core/generated/step.h"

#if defined(__x86_64__) && defined(__ELF__)
#include "core/generated/record_asm.h"

// The C entry of a step's call: the record from rdi, rbx, rsi and rdx kept, and the word of the C
// form put together from what the _rbx entry hands back apart (the credit in eax, the spend slot in
// esi, the charge in edx).
#define QG_ASM_STEP_FROM_RDI(name)                                      \
    ".globl " name "\n"                                                 \
    ".type " name ", @function\n"                                       \
    name ":\n"                                                          \
    "    push %rbx\n"                                                   \
    "    push %rsi\n"                                                   \
    "    push %rdx\n"                                                   \
    "    mov %rdi, %rbx\n"                                              \
    "    call " name "_rbx\n"                                           \
    "    shl $8, %esi\n"                                                \
    "    or %esi, %eax\n"                                               \
    "    shl $16, %edx\n"                                               \
    "    or %edx, %eax\n"                                               \
    "    pop %rdx\n"                                                    \
    "    pop %rsi\n"                                                    \
    "    pop %rbx\n"                                                    \
    "    ret\n"                                                         \
    ".size " name ", . - " name "\n"

// rbx the record, esi the mask. Step for step as psx_gen_step_commit_here: the spend slot's credit
// spent or the charge; the slots of the mask cleared (bit 0 aside); the pending load retired (its
// credits to its register's slot, read_fudge, the spend slot, load_which 32); with bit 0 the next
// step's commit (the spare slot); then the spend slot's credit in eax, its index in esi and the
// charge in edx, three results, which the body takes as they are. The charge rides in bit 8 of edx
// beside the slot's index (a byte) until then, so the call saves only r8.
asm(".pushsection .text\n"
    ".p2align 4\n"
    QG_ASM_STEP_FROM_RDI("psx_gen_step_commit")
    ".p2align 4\n"
    ".globl psx_gen_step_commit_rbx\n"
    ".type psx_gen_step_commit_rbx, @function\n"
    "psx_gen_step_commit_rbx:\n"
    "    push %r8\n"
    "    movzbl 0x271(%rbx), %edx\n"          // edx: the spend slot
    "    cmpb $0, 0x250(%rbx,%rdx)\n"
    "    jne 1f\n"
    "    or $0x100, %edx\n"
    "2:  mov %esi, %eax\n"
    "    and $-2, %eax\n"
    "    jz 4f\n"
    "3:  bsf %eax, %r8d\n"
    "    movb $0, 0x250(%rbx,%r8)\n"
    "    lea -1(%rax), %r8d\n"
    "    and %r8d, %eax\n"
    "    jnz 3b\n"
    "4:\n"
    QG_ASM_RETIRE_PENDING_LOAD("%r8d", "%r8b")
    "    test $1, %sil\n"
    "    jz 5f\n"
    "    mov %r8b, 0x270(%rbx)\n"
    "    movb $32, 0x272(%rbx)\n"
    "5:  movzbl %dl, %esi\n"
    "    movzbl 0x250(%rbx,%rsi), %eax\n"
    "    shr $8, %edx\n"
    "    pop %r8\n"
    "    ret\n"
    "1:  decb 0x250(%rbx,%rdx)\n"
    "    jmp 2b\n"
    ".size psx_gen_step_commit_rbx, . - psx_gen_step_commit_rbx\n"
    ".popsection\n");
// rbx the record, rsi the run's code: r11d counts its steps, r9 holds the steps' registers still to
// come, ecx the bits a step takes (10 or 15), r10d the charge. Each step as psx_gen_step_commit's
// with bit 0 clear, its slots cleared by index (slot 0 never: a step's clears leave $zero's slot
// alone). The results as psx_gen_step_commit_rbx's: the credit in eax, the spend slot in esi, the
// charge in edx.
asm(".pushsection .text\n"
    ".p2align 4\n"
    QG_ASM_STEP_FROM_RDI("psx_gen_step_run")
    QG_ASM_STEP_FROM_RDI("psx_gen_step_run3")
    ".p2align 4\n"
    ".globl psx_gen_step_run_rbx\n"
    ".type psx_gen_step_run_rbx, @function\n"
    ".globl psx_gen_step_run3_rbx\n"
    ".type psx_gen_step_run3_rbx, @function\n"
    "psx_gen_step_run_rbx:\n"
    "    push %r8\n"
    "    push %r9\n"
    "    push %r10\n"
    "    push %r11\n"
    "    push %rcx\n"
    "    mov $10, %ecx\n"
    "    jmp 7f\n"
    "psx_gen_step_run3_rbx:\n"
    "    push %r8\n"
    "    push %r9\n"
    "    push %r10\n"
    "    push %r11\n"
    "    push %rcx\n"
    "    mov $15, %ecx\n"
    "7:  mov %esi, %r11d\n"
    "    and $3, %r11d\n"
    "    add $2, %r11d\n"
    "    mov %rsi, %r9\n"
    "    shr $2, %r9\n"
    "    xor %r10d, %r10d\n"
    "1:  movzbl 0x271(%rbx), %edx\n"          // the spend slot
    "    cmpb $0, 0x250(%rbx,%rdx)\n"
    "    je 2f\n"
    "    decb 0x250(%rbx,%rdx)\n"
    "    jmp 3f\n"
    "2:  inc %r10d\n"
    "3:  mov %r9d, %eax\n"
    "    and $31, %eax\n"
    "    jz 4f\n"
    "    movb $0, 0x250(%rbx,%rax)\n"
    "4:  mov %r9d, %eax\n"
    "    shr $5, %eax\n"
    "    and $31, %eax\n"
    "    jz 6f\n"
    "    movb $0, 0x250(%rbx,%rax)\n"
    "6:  cmp $15, %ecx\n"                    // a third register
    "    jne 5f\n"
    "    mov %r9d, %eax\n"
    "    shr $10, %eax\n"
    "    and $31, %eax\n"
    "    jz 5f\n"
    "    movb $0, 0x250(%rbx,%rax)\n"
    "5:\n"
    QG_ASM_RETIRE_PENDING_LOAD("%r8d", "%r8b")
    "    shr %cl, %r9\n"
    "    dec %r11d\n"
    "    jnz 1b\n"
    "    movzbl %dl, %esi\n"
    "    movzbl 0x250(%rbx,%rsi), %eax\n"
    "    mov %r10d, %edx\n"
    "    pop %rcx\n"
    "    pop %r11\n"
    "    pop %r10\n"
    "    pop %r9\n"
    "    pop %r8\n"
    "    ret\n"
    ".size psx_gen_step_run_rbx, . - psx_gen_step_run_rbx\n"
    ".size psx_gen_step_run3_rbx, . - psx_gen_step_run3_rbx\n"
    ".popsection\n");
#else
extern "C" PSX_GENERAL_REGISTERS PSX_KEEPS_REGISTERS uint32_t psx_gen_step_commit(CPUState* cpu, uint32_t mask) {
    return psx_gen_step_commit_here(cpu, mask);
}
extern "C" PSX_GENERAL_REGISTERS PSX_KEEPS_REGISTERS uint32_t psx_gen_step_run(CPUState* cpu, uint64_t code) {
    return psx_gen_step_run_here(cpu, code, 2);
}
extern "C" PSX_GENERAL_REGISTERS PSX_KEEPS_REGISTERS uint32_t psx_gen_step_run3(CPUState* cpu, uint64_t code) {
    return psx_gen_step_run_here(cpu, code, 3);
}
#endif
