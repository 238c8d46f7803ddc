// High-level BIOS calls: the kernel-call tier (the B0 event services answered in the host), the boot
// skip (the shell's entry returns at once) and the ring of every A0/B0/C0 call and shell entry.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

constexpr uint32_t PSX_HLE_RING_RECORDS = 16384;
constexpr uint32_t PSX_HLE_RING_MATCH_DEPTH = 8;     // newest records looked at for a repeat
constexpr uint32_t PSX_HLE_EVCB_BYTES = 28;
constexpr uint32_t PSX_HLE_EVCB_TABLE_MAX = 114715;  // 4,096 blocks

struct PsxHleCallRecord {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;  // 0xA0, 0xB0, 0xC0, or the skipped address
    uint32_t fn;
    uint32_t a0, a1, a2, a3, ra, result;
    uint32_t repeat;
    uint32_t tcb;
    uint8_t handled;  // 0 no, 1 yes, 2 boot skip
    uint8_t in_exception;
};
static_assert(sizeof(PsxHleCallRecord) == 72);

struct PsxBiosHlePlan {
    uint32_t call_tier_on;
    uint32_t boot_skip_on;
    uint32_t call_tier_unavailable;
    uint32_t boot_skip_unavailable;
};

int psx_bios_hle_configure(int call_tier_wanted, int boot_skip_wanted);
PsxBiosHlePlan psx_bios_hle_plan(uint32_t call_tier_requested, uint32_t keep_intro, uint32_t boot_skip_requested,
                                 uint32_t has_deliver_event_ret, uint32_t has_shell_entry, uint32_t game_known);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
uint64_t psx_hle_ring_seq(void);
const PsxHleCallRecord* psx_hle_ring_entry(uint64_t seq);
int bios_hle_dispatch(CPUState* cpu, uint32_t phys_addr);

}  // extern "C"
