// The SPU: registers at 0x1F801C00-0x1F801FFF, 512 KiB of sound RAM with its transfer port and DMA
// channel 4, 24 voices, reverb, IRQ 9 and the 44,100 Hz stereo mix. Nothing runs on its own clock:
// every entry point that observes or changes SPU state first renders the samples due up to the
// current guest cycle (one per 768 cycles).
#pragma once
#include <stdint.h>

#include "spu/spu_cd_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 524288u
#define SPU_CYCLES_PER_SAMPLE 768u
#define SPU_BLOCK_FRAMES 2048u
#define SPU_HW_VOICES 24u
#define SPU_ALL_VOICES 48u
#define SPU_OUT_FIFO_FRAMES 16384u
#define SPU_SAMPLE_BANKS 32u

// Host mute bits (CD audio, voices, reverb output), read by the mix.
extern uint32_t g_spu_host_mute;
#define SPU_MUTE_CD 1u
#define SPU_MUTE_VOICES 2u
#define SPU_MUTE_REVERB 4u

void spu_init(void);
uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);
uint32_t spu_ctrl_read(void);  // SPUCNT as stored, without catching up
uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
void spu_catch_up(void);

// Output FIFO: every rendered block is queued here for the host's audio pump.
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames);
uint32_t spu_output_drop(uint32_t frames);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);
// A gate that returns nonzero keeps a catch-up's output out of the FIFO (it still renders).
typedef int (*SpuOutputGate)(void);
void spu_set_output_gate(SpuOutputGate gate);

// Mod sample banks (slots 1-31; bank 0 is SPU RAM) and the 24 private voices played from them.
int spu_register_sample_bank(uint32_t slot, const uint8_t* bytes, uint32_t length);
int spu_bind_next_voice_bank(uint32_t voice, uint32_t slot);
int spu_private_voice_play(uint32_t voice, uint32_t slot, const uint16_t* regs, uint32_t mode);
void spu_private_voice_stop(uint32_t mask);
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void);

// Snapshot of the SPU (SPU RAM is saved apart through spu_get_ram_ptr).
#define SPU_SNAP_SHORT_OLD 3312u
#define SPU_SNAP_SHORT 3316u
#define SPU_SNAP_LONG_OLD 6456u
#define SPU_SNAP_LONG 6460u
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(uint32_t length);
void spu_snapshot_write(uint8_t* buffer);
int spu_snapshot_read(const uint8_t* bytes, uint32_t length);
typedef struct SpuPartDigests {
  uint32_t regs, voices, rest;
} SpuPartDigests;
void spu_snapshot_part_digests(SpuPartDigests* out);

// Diagnostics.
enum { SPU_EV_KEYON = 1, SPU_EV_KEYOFF = 2, SPU_EV_END_STOP = 3, SPU_EV_END_LOOP = 4, SPU_EV_IRQ = 5 };
#define SPU_EVENT_RING_ENTRIES 1048576u
typedef struct SpuEvent {
  uint64_t seq;
  uint32_t frame;
  uint8_t kind, voice;
  uint16_t pitch;
  uint32_t addr;
  uint16_t adsr1, adsr2, vol_l, vol_r;
} SpuEvent;
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent* dst, uint32_t count);
void spu_event_reset(void);

typedef struct SpuDebugInfo {
  uint16_t ctrl;
  uint32_t active_mask;
  int32_t main_vol_l, main_vol_r;
  int16_t cd_vol_l, cd_vol_r;
  uint32_t key_on_count;
  uint64_t render_frames, nonzero_frames;
  int32_t last_peak, peak;
  uint32_t cd_queued;
  uint64_t cd_pushed, cd_overflow, cd_underflow;
} SpuDebugInfo;
void spu_debug_info(SpuDebugInfo* out);

typedef struct SpuGlobalState {
  uint16_t ctrl, main_l, main_r;
  uint32_t kon, koff, pmon, non, eon, endx, active_mask;
  uint8_t irq_flag, reverb_on;
  uint32_t irq_addr, reverb_mbase, reverb_cur, capture_pos;
  uint16_t noise_lfsr, zero;
  uint32_t sweep_l_mask, sweep_r_mask;
  uint8_t sweep_main;
} SpuGlobalState;
void spu_get_global_state(SpuGlobalState* out);

typedef struct SpuVoiceState {
  uint8_t active;
  uint16_t vol_l, vol_r, pitch, start, adsr1, adsr2, repeat;
  uint32_t cur_addr, repeat_addr;
  uint8_t flags, pos;
  uint16_t pitch_counter, env_level;
  uint8_t env_phase;
  int16_t cur_vol_l, cur_vol_r;
} SpuVoiceState;
void spu_get_voice_state(uint32_t voice, SpuVoiceState* out);
uint32_t spu_ram_peek(uint32_t addr, uint8_t* dst, uint32_t length);

#ifdef __cplusplus
}
#endif
