// What the written-out x86-64 calls of generated code (the step commits, the plain load and store)
// share: the record's offsets they read, checked against CPUState, and the pending load's retirement
// as they all write it. Included only inside `#if defined(__x86_64__) && defined(__ELF__)`.
#pragma once

#include <cstddef>

#include "core/cpu_state.h"
#include "core/generated/rare.h"

static_assert(offsetof(CPUState, read_absorb) == 0x250 && offsetof(CPUState, read_absorb_which) == 0x271 &&
                  offsetof(CPUState, read_fudge) == 0x272 && offsetof(CPUState, load_which) == 0x273 &&
                  offsetof(CPUState, load_absorb) == 0x274 && PSX_LOAD_NONE == 32u,
              "the written-out calls' offsets into the record");

// The pending load retired, rbx the record and dl the spend slot: its credits to its register's slot,
// read_fudge, the spend slot (ored into edx as well), load_which 32. Changes eax and the scratch
// register (named as 32 bits, then as its low byte).
#define QG_ASM_RETIRE_PENDING_LOAD(scratch32, scratch8)                \
    "    movzbl 0x273(%rbx), %eax\n"                                    \
    "    movzbl 0x274(%rbx), " scratch32 "\n"                           \
    "    mov " scratch8 ", 0x250(%rbx,%rax)\n"                          \
    "    mov %al, 0x272(%rbx)\n"                                        \
    "    and $31, %eax\n"                                               \
    "    or %eax, %edx\n"                                               \
    "    mov %dl, 0x271(%rbx)\n"                                        \
    "    movb $32, 0x273(%rbx)\n"

// The C entry of a written-out call that takes the record in rbx (`name` with the suffix _rbx):
// the record from rdi, as any caller passes it, and rbx kept.
#define QG_ASM_RECORD_FROM_RDI(name)                                    \
    ".globl " name "\n"                                                 \
    ".type " name ", @function\n"                                       \
    name ":\n"                                                          \
    "    push %rbx\n"                                                   \
    "    mov %rdi, %rbx\n"                                              \
    "    call " name "_rbx\n"                                           \
    "    pop %rbx\n"                                                    \
    "    ret\n"                                                         \
    ".size " name ", . - " name "\n"
