// Shadow comparison of native overlay functions against the interpreter, the fingerprint ring of
// native and interpreted calls, and hot-entry accounting. Internal to runtime_code/; the exported
// entry points are declared in runtime_code/overlays/loader.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

// Whether the exact candidate at physical P is to be compared instead of run.
bool overlay_shadow_wants(int candidate, uint32_t phys);
// Whether a range candidate is refused while comparisons run.
bool overlay_shadow_refuses_range(int candidate, uint32_t phys);
// Runs the interpreter (whose result stands) and the native function on a copy and compares them;
// 1 when the dispatch was handled, 0 when the caller must interpret.
int overlay_shadow_compare(CPUState* ctx, int candidate, uint32_t address);

struct OverlayFpInput {
    bool on;
    uint32_t regs[34];
};
void overlay_fp_begin(OverlayFpInput* in, const CPUState* ctx);
void overlay_fp_end(const OverlayFpInput* in, uint32_t address, const CPUState* ctx, int native);
void overlay_hot_note(uint32_t entry);
uint64_t overlay_shadow_gate_refusals();

extern "C" {
int psx_overlay_shadow_diff_active(void);
uint32_t overlay_regs_crc(const CPUState* ctx);
int overlay_loader_write_fp_file(const char* path);
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count);
void overlay_loader_dump_shadow_summary(uint64_t* calls, uint64_t* divergences, uint64_t* skipped);

}
