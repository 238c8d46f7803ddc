// A native overlay library for the loader tests, built in variants: the interface version it
// declares, whether it exports its pair id, its cycle flush and its functions.
#include <cstdint>

#include "core/cpu_state.h"

#ifndef FIXTURE_ABI
#define FIXTURE_ABI 30
#endif

extern "C" {

static const void* const* s_table = nullptr;
static uint32_t s_pending = 0;

__attribute__((visibility("default"))) uint32_t overlay_abi(void) { return FIXTURE_ABI; }

#ifdef FIXTURE_PAIR
__attribute__((visibility("default"))) uint64_t overlay_pair_id(void) { return FIXTURE_PAIR; }
#endif

__attribute__((visibility("default"))) void overlay_init(const void* const* table) { s_table = table; }

#ifndef FIXTURE_NO_FLUSH
// Cycles go through slot 3 of the table (the immediate charge).
__attribute__((visibility("default"))) void overlay_flush_cycles(void) {
    if (s_pending && s_table && s_table[3]) reinterpret_cast<void (*)(uint32_t)>(const_cast<void*>(s_table[3]))(s_pending);
    s_pending = 0;
}
#endif

// 0x80100000: v0 = a0 + 0x1234, return (the guest code beside it does the same).
__attribute__((visibility("default"))) void func_80100000(CPUState* cpu) {
    cpu->gpr[2] = cpu->gpr[4] + 0x1234u;
    cpu->pc = cpu->gpr[31];
    s_pending += 3;
}

#ifndef FIXTURE_ONE_FUNC
// 0x80101000: v0 = a0 + 1, where the guest code adds 2 (a translation fault the shadow must see).
__attribute__((visibility("default"))) void func_80101000(CPUState* cpu) {
    cpu->gpr[2] = cpu->gpr[4] + 1u;
    cpu->pc = cpu->gpr[31];
}

// 0x80102000: stores zero over its own third word, then v0 = 7.
__attribute__((visibility("default"))) void func_80102000(CPUState* cpu) {
    cpu->write_word(0x80102008u, 0);
    cpu->gpr[2] = 7;
    cpu->pc = cpu->gpr[31];
}
#endif

}  // extern "C"
