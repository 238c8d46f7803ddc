// Data shards: what one call of a guest function read and wrote, recorded at its entry and return
// and replayed when the same function is entered again with the same arguments over the same input
// bytes. Written to "PDS1" files in the game's cache. Off until switched on; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    DS_BUCKETS = 64,
    DS_SPACE = 0x800400u,       // main RAM, then the scratchpad at 0x800000
    DS_BUDGET = 0x400000u,      // bytes one recording may touch
    DS_SEEN_KEYS = 256,
    DS_CYCLE_CHUNK = 2048,
    DS_HEADER_BYTES = 124,
};

extern int32_t g_ds_recording;

void ds_set_enabled(int on);
void ds_init(const char* cache_dir, const char* game_id);
int psx_datashard_enter(CPUState* ctx, uint32_t key);
void psx_datashard_ret(CPUState* ctx);
void ds_note_read(uint32_t address, uint32_t length);
void ds_note_write(uint32_t address, uint32_t length);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);
int ds_stats_json(char* buffer, size_t size);
// Diagnostics for tests and the debug server: shards kept for a key.
uint32_t ds_shard_count(uint32_t key);

}  // extern "C"
