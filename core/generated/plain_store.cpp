// Generated code's plain store as calls (core/generated/rare.h). On x86-64 they are written in
// assembly and change nothing but eax, edx, esi, edi and the flags, and they hand back the result
// in both eax and ZF (clear when stored), so that a store costs the body its arguments, one call
// and one jump.
#include "core/bus/plain_store.h"
#include "core/generated/code_modes.h"
#include "core/generated/dispatch.h"
#include "core/generated/rare.h"

static_assert(PSX_MODE_STORE == 4u, "the written-out store tests bit 2 of the mode word");

#if defined(__x86_64__) && defined(__ELF__)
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
    "    test $4, %cl\n"                                                \
    "    jz 9f\n"                                                       \
    "    test $0x5f800000, %edi\n"                                      \
    "    jnz 9f\n"                                                      \
    "    and g_psx_ram_mask(%rip), %edi\n"                             \
    align                                                               \
    watched                                                             \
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

asm(".pushsection .text\n"
    ".p2align 4\n"
    QG_PLAIN_STORE_ASM(psx_gen_plain_store_word, "    and $-4, %edi\n", "    cmp $0x79d44, %edi\n    je 9f\n",
                       "mov %esi, (%rax,%rdi)")
    ".p2align 4\n"
    QG_PLAIN_STORE_ASM(psx_gen_plain_store_half, "    and $-2, %edi\n", "", "mov %si, (%rax,%rdi)")
    ".p2align 4\n"
    QG_PLAIN_STORE_ASM(psx_gen_plain_store_byte, "", "", "mov %sil, (%rax,%rdi)")
    ".p2align 4\n"
    QG_PLAIN_STORE_STRICT_ASM(psx_gen_plain_store_word_strict, 3, "    and $-4, %edi\n", "    cmp $0x79d44, %edi\n    je 9f\n",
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
