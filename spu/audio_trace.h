// Audio trace: cheap counters over four taps of the audio chain and a ring of audio events, read by
// the diagnostics. Nothing here changes the audio.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  AUDIO_TAP_SPU_OUT = 0,
  AUDIO_TAP_CD_IN = 1,
  AUDIO_TAP_HOST = 2,
  AUDIO_TAP_VOICE_SUM = 3,
  AUDIO_TAP_COUNT = 4,
};

enum {
  AUDIO_EV_REG = 1,
  AUDIO_EV_RENDER = 2,
  AUDIO_EV_SKIP = 3,
  AUDIO_EV_UNDERRUN = 4,
  AUDIO_EV_MUTE = 5,
  AUDIO_EV_UNMUTE = 6,
  AUDIO_EV_CD_PUSH = 7,
  AUDIO_EV_DMA = 8,
  AUDIO_EV_XA_ZERO = 9,
  AUDIO_EV_SINK_DROP = 10,
  AUDIO_EV_DMA_OUT = 11,  // a transfer out of SPU RAM; unnamed in the diagnostics
};

#define AUDIO_TRACE_RING_ENTRIES 524288u

typedef struct AudioTraceEvent {
  uint64_t seq;
  uint64_t smp;    // SPU-output frames traced when the event was recorded
  uint32_t frame;  // the last frame number noted
  uint16_t kind;
  uint16_t zero;
  uint32_t a, b;
} AudioTraceEvent;

typedef struct AudioTraceStats {
  uint64_t total[AUDIO_TAP_COUNT];
  uint64_t nonzero[AUDIO_TAP_COUNT];
  uint64_t audible[AUDIO_TAP_COUNT];
  int32_t peak[AUDIO_TAP_COUNT];
  uint64_t pump_calls, pump_skips, underruns;
  uint32_t queue_hiwater, queue_lowater;  // low water 0 until a pump reported a level
  uint64_t mutes, unmutes, events;
} AudioTraceStats;

uint32_t audio_trace_init(void);
void audio_trace_note_frame(uint32_t frame);
void audio_trace_pcm(int tap, const int16_t* frames, int count);
// The same for a block whose levels the caller measured already (audible: frames above
// AUDIO_TRACE_AUDIBLE_ABOVE).
void audio_trace_pcm_levels(int tap, int count, uint64_t nonzero, uint64_t audible, int32_t peak);
#define AUDIO_TRACE_AUDIBLE_ABOVE 256
void audio_trace_event(uint32_t kind, uint32_t a, uint32_t b);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total(void);
uint32_t audio_trace_events_get(AudioTraceEvent* dst, uint32_t count);
void audio_trace_set_tap_rate(int tap, uint32_t rate);
uint32_t audio_trace_tap_rate(int tap);
int audio_trace_dump_wav(int tap, const char* path, uint32_t frames);

#ifdef __cplusplus
}
#endif
