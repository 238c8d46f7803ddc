// State shared by the DMA controller's files, and the devices and clock it calls.
#pragma once

#include <cstdint>

#include "gpu/dma/dma.h"

#include "cdrom/cdrom.h"

#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"

// Devices not built yet, referenced weakly: an absent device never has data or room.
extern "C" {
int mdec_dma_write_ready(void) __attribute__((weak));
int mdec_dma_read_ready(void) __attribute__((weak));
void mdec_dma_write_word(uint32_t word) __attribute__((weak));
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) __attribute__((weak));
uint32_t mdec_dma_read_word(void) __attribute__((weak));
uint32_t mdec_dma_write_words_to_execute(void) __attribute__((weak));
uint32_t mdec_dma_read_words_waiting(void) __attribute__((weak));
void mdec_debug_dma_in_start(uint32_t addr) __attribute__((weak));
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words) __attribute__((weak));
void mdec_debug_dma_out_start(uint32_t addr) __attribute__((weak));
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words) __attribute__((weak));
int cdrom_dma_ready(void) __attribute__((weak));
uint32_t cdrom_dma_words_ready(void) __attribute__((weak));
uint32_t cdrom_dma_read(void) __attribute__((weak));
uint32_t cdrom_dma_sector_word_count(void) __attribute__((weak));
int32_t cdrom_get_setloc_lba(void) __attribute__((weak));
void cdrom_debug_snapshot(CdromDebugSnapshot* record) __attribute__((weak));
void spu_dma_write(uint32_t word) __attribute__((weak));
uint32_t spu_dma_read(void) __attribute__((weak));
void audio_trace_event(uint32_t kind, uint32_t a, uint32_t b) __attribute__((weak));
void dirty_ram_mark_executable_range(uint32_t addr, uint32_t bytes) __attribute__((weak));
void overlay_capture_before_dma(uint32_t addr, uint32_t bytes) __attribute__((weak));
void overlay_capture_on_dma(uint32_t addr, uint32_t bytes, const uint8_t* ram) __attribute__((weak));
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) __attribute__((weak));
// What makes a RAM read more than a load: the lockstep replay (2 replays reads), the data-shard
// recorder and the debugger's read watch.
extern int32_t g_ls_mode __attribute__((weak));
extern int32_t g_ds_recording __attribute__((weak));
extern int g_ram_read_watch_active __attribute__((weak));
}

namespace dma_core {

struct DmaChannelRegs {
    uint32_t madr, bcr, chcr;
};

struct DmaAsyncTransfer {
    uint8_t active, started;
    uint32_t total_words, remaining_words, cycles_accum, start_addr;
};

struct DmaDelayedCompletion {
    uint8_t pending;
    uint32_t words, cycles_left;
};

struct DmaState {
    DmaChannelRegs channels[DMA_CHANNELS];
    uint32_t dpcr, dicr;
    DmaAsyncTransfer mdec_async[2];
    DmaAsyncTransfer cdrom_async;
    DmaDelayedCompletion delayed_complete[DMA_CHANNELS];
    GpuLinkedListWalk gpu_linked_list;
};

extern DmaState d;
extern const DmaDeviceOps* dev;
extern uint32_t s_dma_ch_initiator_pc[DMA_CHANNELS];
extern const GpuLinkedListOps gpu_ll_ops;

constexpr uint32_t kChcrBusy = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;

inline uint32_t ram_mask() { return g_psx_ram_mask; }
inline uint32_t ram_size() { return g_psx_ram_size; }
inline uint32_t mask_addr(uint32_t a) { return a & ram_mask() & 0x7FFFFC; }
inline uint32_t ram_read(uint32_t a) { return psx_read_word(a); }
inline void ram_write(uint32_t a, uint32_t v) { psx_write_word(a, v); }
// `words` words of main RAM from the resolved address `a` on, read in place, when reading them is a
// plain load (what psx_read_word would give, with nothing that records, replays or watches reads);
// null otherwise, and for a span that leaves RAM.
inline bool plain_reads_open() {
    return !((&g_ls_mode && g_ls_mode == 2) || (&g_ds_recording && g_ds_recording) ||
             (&g_ram_read_watch_active && g_ram_read_watch_active));
}
// The same span once plain_reads_open() is known to hold.
inline const uint32_t* ram_span(uint32_t a, uint32_t words) {
    if (a >= 0x800000u || (a & 3u) || (uint64_t)a + 4ull * words > g_psx_ram_size) return nullptr;
    return reinterpret_cast<const uint32_t*>(g_psx_ram + a);
}
inline const uint32_t* plain_ram_words(uint32_t a, uint32_t words) {
    return plain_reads_open() ? ram_span(a, words) : nullptr;
}
inline uint32_t last_store_pc() { return g_debug_last_store_pc; }
inline bool render_pass_active() { return g_psx_render_pass_active != 0; }
inline uint64_t cycle_count() { return psx_cycle_count; }
inline uint32_t istat() { return i_stat; }
inline bool channel_enabled(int ch) { return (d.dpcr >> (4 * ch + 3)) & 1; }

uint32_t dicr_read_value();
void complete_transfer(int ch);

// Linked-list walk (dma_gpu_ll.cpp): the start inside try_execute and the cancel.
void gpu_ll_begin(uint32_t madr);
void gpu_ll_cancel_from_chcr();
// Cycles until the walk ends (at most `cap`; 0xFFFFFFFF when idle). Only its completion is visible
// to other devices, so this is the walker's event horizon.
uint32_t walk_cycles_ahead(const GpuLinkedListWalk& w, uint32_t cap);
constexpr uint32_t kWalkHorizonCap = 0x400;
// The same, kept while the CPU is held for the walk for as long as the walk and the cycle stand.
uint32_t walk_cycles_ahead_held(const GpuLinkedListWalk& w, uint32_t cap);

// Diagnostics hooks (dma_diag.cpp).
void diag_reset();
void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before);
void trace_start(int ch, uint32_t words);
void trace_complete(int ch, uint32_t dicr_before, uint32_t istat_before);
void event(int32_t kind, uint32_t value, int32_t aux);
void cdrom_history_open(uint32_t start_addr, uint32_t words);
void cdrom_history_word(uint32_t word);
void cdrom_history_close(bool completed, uint32_t final_addr);
void cd_dma_log_add(int32_t lba, uint32_t dest, uint32_t size);
void ot_stats_start();
void ot_stats_dropped();
void ot_stats_chcr_read();
void ot_stats_end(bool cancel);
void hold_record(uint64_t start_cycle, uint32_t held_cycles, uint32_t words, uint32_t steps, uint64_t host_us,
                 bool in_exc, bool still_active);

}  // namespace dma_core
