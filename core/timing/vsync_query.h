// The VSync-query shortcut: one configured guest function (a game's query of its VSync counter) can be
// answered by a native body that, while a CD-ROM load is in progress, jumps the guest clock to the next
// device event instead of letting the game poll its way there. Nothing configures a function in this
// build, so every offer is declined and the translated function runs; the switches, the site lists and
// the statistics are served to the diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

constexpr uint32_t PSX_VSYNC_QUERY_MAX_SITES = 48;
constexpr uint32_t PSX_VSYNC_QUERY_GPUSTAT_PORT = 0x1F801814u;
constexpr uint32_t PSX_VSYNC_QUERY_TIMER1_PORT = 0x1F801110u;

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t addr);
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);
int psx_vsync_query_hle_set_enabled(int32_t on);
int psx_vsync_query_hle_set_horizon_enabled(int32_t on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int32_t on);
int psx_vsync_query_hle_set_horizon_any(int32_t on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_addr);
int psx_vsync_query_hle_stats_json(char* buffer, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

}  // extern "C"
