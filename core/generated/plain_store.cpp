// Generated code's plain store as calls (core/generated/rare.h). On x86-64 they are written in
// assembly and change nothing but eax, edx, esi, edi and the flags, and they hand back the result
// in both eax and ZF (clear when stored), so that a store costs the body its arguments, one call
// and one jump.
#include <cstddef>

#include "core/bus/plain_store.h"
#include "core/cpu_state.h"
#include "core/generated/code_modes.h"
#include "core/generated/dispatch.h"
#include "core/generated/rare.h"

static_assert(PSX_MODE_STORE == 4u, "the written-out store tests bit 2 of the mode word");

#if defined(__x86_64__) && defined(__ELF__)
#include "core/generated/record_asm.h"

// The store's address to g_debug_last_store_pc, the mode word's test, then psx_gen_plain_ram_store
// (core/bus/plain_store.h) step for step: the segment and window test, the RAM mask and the
// alignment, the watched word (words only), the note page's byte, the count, the store. The runtime is linked into
// programs only, so the globals are reached directly, not through the GOT.
#define QG_PLAIN_STORE_ASM(name, align, watched, store)                 \
    ".globl " #name "\n"                                                \
    ".type " #name ", @function\n"                                      \
    #name ":\n"                                                         \
    "    mov %edx, g_debug_last_store_pc(%rip)\n"                      \
    QG_PLAIN_STORE_BODY(align, watched, store)                          \
    ".size " #name ", . - " #name "\n"

// The mode word's store bit, the segment and window test, the RAM mask and the alignment, the
// watched word: each goes to 9 (not stored) where it refuses; edi is left the RAM offset.
#define QG_PLAIN_STORE_TESTS(align, watched)                            \
    "    test $4, %cl\n"                                                \
    "    jz 9f\n"                                                       \
    "    test $0x5f800000, %edi\n"                                      \
    "    jnz 9f\n"                                                      \
    "    and g_psx_ram_mask(%rip), %edi\n"                             \
    align                                                               \
    watched

// The strict form (BIOS code, where a misaligned store traps) refuses a misaligned address first,
// before anything is written, and goes on as the plain one.
#define QG_PLAIN_STORE_STRICT_ASM(name, misaligned, align, watched, store) \
    ".globl " #name "\n"                                                \
    ".type " #name ", @function\n"                                      \
    #name ":\n"                                                         \
    "    test $" #misaligned ", %edi\n"                                \
    "    jnz 9f\n"                                                      \
    "    mov %edx, g_debug_last_store_pc(%rip)\n"                      \
    QG_PLAIN_STORE_BODY(align, watched, store)                          \
    ".size " #name ", . - " #name "\n"

#define QG_PLAIN_STORE_BODY(align, watched, store)                      \
    QG_PLAIN_STORE_TESTS(align, watched)                                \
    "    mov g_psx_store_note_pages(%rip), %rax\n"                     \
    "    mov %edi, %edx\n"                                              \
    "    shr $12, %edx\n"                                               \
    "    cmpb $0, (%rax,%rdx)\n"                                        \
    "    jne 9f\n"                                                      \
    "    incq g_guest_store_count(%rip)\n"                             \
    "    mov g_psx_ram(%rip), %rax\n"                                  \
    "    " store "\n"                                                   \
    "    or $1, %eax\n"                                                 \
    "    ret\n"                                                         \
    "9:  xor %eax, %eax\n"                                              \
    "    ret\n"

// A store's own step on the record and then the store, as one call: rbx the record, esi the address,
// eax the value, ecx the mode word and edx a code: the step's two registers in bits 0..4 and 5..9
// (0 for none), the store's pc as a word index in bits 10..30 from 0x80000000, or with bit 31 from
// 0xBFC00000. The pc is taken apart and kept aside first; the step is psx_gen_step_commit's with bit
// 0 clear (core/generated/step_commit.cpp), its slots cleared by index, and its result stays in
// eax; the store follows with the address, pc and value taken back, as the plain one but for the
// value in esi and rdx for the pointers. It leaves with the spend slot's credit in eax, its index in
// esi, the step's charge in edx (the step commit's three results, as psx_gen_step_commit_rbx hands
// them back) and ZF clear exactly when it stored; the call changes eax, edx, esi, edi and the flags
// only.
#define QG_STEP_STORE_ASM(name, misaligned, align, watched, store)      \
    ".globl " #name "\n"                                                \
    ".type " #name ", @function\n"                                      \
    #name ":\n"                                                         \
    "    push %rax\n"                                                   \
    "    push %rsi\n"                                                   \
    "    mov %edx, %eax\n"                                              \
    "    shr $8, %eax\n"                                                \
    "    and $0x7ffffc, %eax\n"                                         \
    "    or $0x80000000, %eax\n"                                        \
    "    test %edx, %edx\n"                                             \
    "    jns 6f\n"                                                      \
    "    or $0x3fc00000, %eax\n"                                        \
    "6:  push %rax\n"                                                   \
    "    mov %edx, %esi\n"                                              \
    "    movzbl 0x271(%rbx), %edx\n"                                    \
    "    cmpb $0, 0x250(%rbx,%rdx)\n"                                   \
    "    jne 1f\n"                                                      \
    "    or $0x100, %edx\n"                                             \
    "2:  mov %esi, %eax\n"                                              \
    "    and $31, %eax\n"                                               \
    "    jz 3f\n"                                                       \
    "    movb $0, 0x250(%rbx,%rax)\n"                                   \
    "3:  shr $5, %esi\n"                                                \
    "    and $31, %esi\n"                                               \
    "    jz 4f\n"                                                       \
    "    movb $0, 0x250(%rbx,%rsi)\n"                                   \
    "4:\n"                                                             \
    QG_ASM_RETIRE_PENDING_LOAD("%esi", "%sil")                          \
    "    movzbl %dl, %eax\n"                                            \
    "    movzbl 0x250(%rbx,%rax), %eax\n"                               \
    "    shl $8, %edx\n"                                                \
    "    or %edx, %eax\n"                                               \
    "    pop %rdx\n"                                                    \
    "    pop %rdi\n"                                                    \
    "    pop %rsi\n"                                                    \
    misaligned                                                          \
    "    mov %edx, g_debug_last_store_pc(%rip)\n"                      \
    QG_PLAIN_STORE_TESTS(align, watched)                                \
    "    mov %edi, %edx\n"                                              \
    "    shr $12, %edx\n"                                               \
    "    add g_psx_store_note_pages(%rip), %rdx\n"                      \
    "    cmpb $0, (%rdx)\n"                                             \
    "    jne 9f\n"                                                      \
    "    incq g_guest_store_count(%rip)\n"                             \
    "    mov g_psx_ram(%rip), %rdx\n"                                  \
    "    " store "\n"                                                   \
    "    mov %eax, %edx\n"                                              \
    "    shr $16, %edx\n"                                               \
    "    movzbl %ah, %esi\n"                                            \
    "    movzbl %al, %eax\n"                                            \
    "    or $1, %edi\n"                                                 \
    "    ret\n"                                                         \
    "9:  mov %eax, %edx\n"                                              \
    "    shr $16, %edx\n"                                               \
    "    movzbl %ah, %esi\n"                                            \
    "    movzbl %al, %eax\n"                                            \
    "    xor %edi, %edi\n"                                              \
    "    ret\n"                                                         \
    "1:  decb 0x250(%rbx,%rdx)\n"                                       \
    "    jmp 2b\n"                                                      \
    ".size " #name ", . - " #name "\n"

// A word store to the watched RAM word (core/bus/plain_store.h) is not a plain one.
static_assert(PSX_BUS_D44_OFFSET == 0x79D44u, "the written-out word stores' watched word");
#define QG_STORE_WATCHED_WORD "    cmp $0x79d44, %edi\n    je 9f\n"

asm(".pushsection .text\n"
    ".p2align 4\n"
    QG_STEP_STORE_ASM(psx_gen_step_store_word, "", "    and $-4, %edi\n", QG_STORE_WATCHED_WORD,
                      "mov %esi, (%rdx,%rdi)")
    ".p2align 4\n"
    QG_STEP_STORE_ASM(psx_gen_step_store_half, "", "    and $-2, %edi\n", "", "mov %si, (%rdx,%rdi)")
    ".p2align 4\n"
    QG_STEP_STORE_ASM(psx_gen_step_store_byte, "", "", "", "mov %sil, (%rdx,%rdi)")
    ".p2align 4\n"
    QG_STEP_STORE_ASM(psx_gen_step_store_word_strict, "    test $3, %edi\n    jnz 9f\n", "    and $-4, %edi\n",
                      QG_STORE_WATCHED_WORD, "mov %esi, (%rdx,%rdi)")
    ".p2align 4\n"
    QG_STEP_STORE_ASM(psx_gen_step_store_half_strict, "    test $1, %edi\n    jnz 9f\n", "    and $-2, %edi\n", "",
                      "mov %si, (%rdx,%rdi)")
    ".popsection\n");

asm(".pushsection .text\n"
    ".p2align 4\n"
    QG_PLAIN_STORE_ASM(psx_gen_plain_store_word, "    and $-4, %edi\n", QG_STORE_WATCHED_WORD,
                       "mov %esi, (%rax,%rdi)")
    ".p2align 4\n"
    QG_PLAIN_STORE_ASM(psx_gen_plain_store_half, "    and $-2, %edi\n", "", "mov %si, (%rax,%rdi)")
    ".p2align 4\n"
    QG_PLAIN_STORE_ASM(psx_gen_plain_store_byte, "", "", "mov %sil, (%rax,%rdi)")
    ".p2align 4\n"
    QG_PLAIN_STORE_STRICT_ASM(psx_gen_plain_store_word_strict, 3, "    and $-4, %edi\n", QG_STORE_WATCHED_WORD,
                              "mov %esi, (%rax,%rdi)")
    ".p2align 4\n"
    QG_PLAIN_STORE_STRICT_ASM(psx_gen_plain_store_half_strict, 1, "    and $-2, %edi\n", "", "mov %si, (%rax,%rdi)")
    ".popsection\n");
#else
extern "C" {
static uint32_t plain_store(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes, uint32_t size) {
    g_debug_last_store_pc = pc;
    return (modes & PSX_MODE_STORE) && psx_gen_plain_ram_store(addr, value, size);
}
uint32_t psx_gen_plain_store_word(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes) { return plain_store(addr, value, pc, modes, 4); }
uint32_t psx_gen_plain_store_half(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes) { return plain_store(addr, value, pc, modes, 2); }
uint32_t psx_gen_plain_store_byte(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes) { return plain_store(addr, value, pc, modes, 1); }
uint32_t psx_gen_plain_store_word_strict(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes) {
    return (addr & 3u) ? 0u : plain_store(addr, value, pc, modes, 4);
}
uint32_t psx_gen_plain_store_half_strict(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes) {
    return (addr & 1u) ? 0u : plain_store(addr, value, pc, modes, 2);
}
}
#endif
