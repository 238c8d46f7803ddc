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

// The pending load retired, rdi the record and dl the spend slot: its credits to its register's slot,
// read_fudge, the spend slot (ored into edx as well), load_which 32. Changes eax and the scratch
// register (named as 32 bits, then as its low byte).
#define QG_ASM_RETIRE_PENDING_LOAD(scratch32, scratch8)                \
    "    movzbl 0x273(%rdi), %eax\n"                                    \
    "    movzbl 0x274(%rdi), " scratch32 "\n"                           \
    "    mov " scratch8 ", 0x250(%rdi,%rax)\n"                          \
    "    mov %al, 0x272(%rdi)\n"                                        \
    "    and $31, %eax\n"                                               \
    "    or %eax, %edx\n"                                               \
    "    mov %dl, 0x271(%rdi)\n"                                        \
    "    movb $32, 0x273(%rdi)\n"
