// Resampler with dynamic rate control: a producer pushes 16-bit frames at the input rate into a
// ring of float frames; the audio device pulls frames at its own rate through a polyphase
// Blackman-windowed sinc interpolator whose step is trimmed so that the ring's fill stays near a
// target latency. No locks: the user serialises rab_push and rab_pull.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rab_config {
  int channels;           // 1 or 2
  double input_rate;      // producer frames per second
  double output_rate;     // device frames per second
  int taps;               // filter length, even, at least 4
  int phases;             // sub-sample phases of the filter table, at least 16
  double target_ms;       // fill the controller aims at
  double ring_ceiling_ms; // the ring holds max(target + 40, this)
  double kp;              // proportional gain
  double ki;              // integral gain
  double max_correction;  // limit of the relative rate trim
  double smoothing_ms;    // time constant of the error filter
  double slew;            // largest change of the trim, percent per second
  double dead_band_ms;    // fill error treated as zero
  double fill_low_ms;     // carried for callers that pass them; the controller does not use them
  double fill_high_ms;
} rab_config;

typedef struct rab_stats {
  uint64_t pushed, pulled, underruns, overflows;
  double fill_ms, correction;
} rab_stats;

typedef struct rab_state {
  rab_config cfg;
  int half;
  float* table;  // taps x phases
  float* ring;   // capacity x channels
  uint64_t capacity;
  uint64_t w;    // frames written, never wrapped
  double r;      // read position in frames
  double step;   // input frames per output frame
  double err_filtered, correction, integral;
  double gain;
  int started;
  float last[2];
  uint64_t pushed, pulled, underruns, overflows;
  double last_fill_ms, last_correction;
} rab_state;

enum {
  RAB_OK = 0,
  RAB_ERR_NULL = 1,
  RAB_ERR_CHANNELS = 2,
  RAB_ERR_TAPS = 3,
  RAB_ERR_PHASES = 4,
  RAB_ERR_RATE = 5,
  RAB_ERR_TABLE_ALLOC = 6,
  RAB_ERR_RING_ALLOC = 7,
};

void rab_config_defaults(rab_config* cfg);
// A state that holds allocations must be freed with rab_free before it is initialised again.
int rab_init(rab_state* st, const rab_config* cfg);
void rab_free(rab_state* st);
int rab_push(rab_state* st, const int16_t* frames, int count);
void rab_pull(rab_state* st, int16_t* out, int count);
double rab_fill_ms(const rab_state* st);
void rab_get_stats(const rab_state* st, rab_stats* out);

#ifdef __cplusplus
}
#endif
