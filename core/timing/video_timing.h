// The guest's frame clock: cycles since the last VBlank, the VBlank service that runs once per guest
// frame, the video standard's timing values, the SPU sample events, and the host clock helpers.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PSX_NTSC_VBLANK_CYCLES = 564480,
  PSX_NTSC_HBLANK_CYCLES = 2146,
  PSX_NTSC_LINES_PER_FRAME = 263,
  PSX_PAL_VBLANK_CYCLES = 677376,
  PSX_PAL_HBLANK_CYCLES = 2157,
  PSX_PAL_LINES_PER_FRAME = 314,
  PSX_SPU_SAMPLE_CYCLES = 768,
  PSX_CARD_HOLD_FRAMES = 10,
  PSX_HOST_SLEEP_MS_MAX = 1000000,
};

extern uint32_t g_psx_vblank_cycles;
extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_lines_per_frame;
extern uint64_t g_vblank_raise_count;
extern uint32_t cycles_since_vblank;      // guest cycles since the last VBlank
extern uint64_t last_sio_progress_cycle;  // guest cycle of the serial port's last progress

void interrupts_advance_cycles(uint32_t cycles);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t value);
// Reset at session start and re-read after a restore (called by the interrupt controller).
void interrupts_vblank_init(void);
void interrupts_vblank_resync_after_restore(void);

int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);

void psx_set_midframe_audio_pump(void (*pump)(void));

uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

typedef struct SpuSampleEventDiag {
  uint64_t queries, rejected_mode, rejected_no_pump, rejected_ctrl;
  uint64_t enabled_queries;
  uint32_t last_query_phase, last_query_delta;
  uint64_t service_checks, enabled_services;
  uint32_t last_service_phase;
  uint64_t raw_boundaries, deferred_mismatches, pumps;
} SpuSampleEventDiag;
const SpuSampleEventDiag* psx_spu_sample_event_diag(void);

uint64_t psx_host_mono_ms(void);
void psx_host_sleep_micros(uint32_t micros);
void psx_host_sleep_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif
