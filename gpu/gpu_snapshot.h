// GPU register snapshot (VRAM is saved separately), render-pass checkpoint and state hash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/pst_writer.h"

extern "C" {

enum { GPU_SNAPSHOT_BYTES = 288 };

uint32_t gpu_snapshot_bytes(void);
int gpu_snapshot_write(uint8_t* buffer);
// Refuses (0, nothing changed) a wrong size or values the port state machine cannot take.
int gpu_snapshot_read(const uint8_t* buffer, uint32_t size);
int gpu_snap_emit(PstWriter* w);
int gpu_snap_parse(PstWriter* r);
uint32_t gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(uint8_t* buffer);
void gpu_cosim_dump(char* buf, size_t size);
int gpu_pass_checkpoint_save(void);
int gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

}  // extern "C"
