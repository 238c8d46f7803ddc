// Generated code's written-out plain store (psx_gen_plain_store_*, core/generated/plain_store.cpp)
// called as a body calls it (tools/codegen/guest_abi.h), from code that has a red zone: the call
// steps past it.
#pragma once

#include <cstdint>

#include "core/generated/rare.h"

#if defined(__x86_64__) && defined(__ELF__)
// The entry of a size's store, strict for BIOS code (halfwords and words).
inline const void* plain_store_entry(uint32_t size, bool strict) {
    if (size == 4) return reinterpret_cast<const void*>(strict ? &psx_gen_plain_store_word_strict : &psx_gen_plain_store_word);
    if (size == 2) return reinterpret_cast<const void*>(strict ? &psx_gen_plain_store_half_strict : &psx_gen_plain_store_half);
    return reinterpret_cast<const void*>(&psx_gen_plain_store_byte);
}

// Whether the store at `fn` stored; `kept` says whether the call kept every register but eax, edx,
// esi and edi, and answered in eax as in ZF.
inline bool plain_store_call(const void* fn, uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes, bool& kept) {
    constexpr uint64_t kb = 0x0B0B0B0B0B0B0B0Bu, k8 = 0x0808080808080808u, k9 = 0x0909090909090909u,
                       k10 = 0x1010101010101010u, k11 = 0x1111111111111111u;
    register uint64_t r8 asm("r8") = k8;
    register uint64_t r9 asm("r9") = k9;
    register uint64_t r10 asm("r10") = k10;
    register uint64_t r11 asm("r11") = k11;
    register uint64_t r12 asm("r12") = reinterpret_cast<uint64_t>(fn);
    uint64_t b = kb, di = 0xA5A5A5A500000000u | addr, s = 0x5A5A5A5A00000000u | value, dx = 0x3C3C3C3C00000000u | pc,
             cx = 0x7E7E7E7E00000000u | modes, a = 0;
    bool stored;
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall *%%r12\n\tlea 128(%%rsp), %%rsp"
                 : "=@ccnz"(stored), "+a"(a), "+b"(b), "+D"(di), "+S"(s), "+c"(cx), "+d"(dx), "+r"(r8), "+r"(r9),
                   "+r"(r10), "+r"(r11), "+r"(r12)
                 :
                 : "memory");
    kept = b == kb && cx == (0x7E7E7E7E00000000u | modes) && r8 == k8 && r9 == k9 && r10 == k10 && r11 == k11 &&
           r12 == reinterpret_cast<uint64_t>(fn) && (a != 0) == stored;
    return stored;
}
#endif
