// The host side of the audio: the pump moves the SPU's output FIFO to the sound device each VBlank
// (and mid-frame), with fade-in, host volume and the fast-forward sink; in the normal mode it feeds
// the resampler that the device's pull callback drains, in the legacy mode it queues 44.1 kHz
// frames straight into the device.
#pragma once
#include <stdint.h>

#include "spu/resampler.h"

extern "C" {

extern int g_audio_freq;       // rate asked of the device
extern int g_audio_host_rate;  // rate the device was opened with
extern int sdl_audio_fadein_left;
extern int s_audio_gate;  // 0 flows, 1 muted, 2 fast-forward sink
extern bool g_audio_cycle_resync;
extern int g_audio_unmute_resync;
extern uint64_t g_legacy_underruns;
extern uint64_t g_turbo_audio_sink_frames;

constexpr int PSX_AUDIO_FADEIN_FRAMES = 1764;
constexpr uint32_t PSX_AUDIO_PUMP_FRAMES = 2048;
constexpr uint32_t PSX_AUDIO_LEGACY_SKIP_BYTES = 35281;  // more than 200 ms of 44.1 kHz stereo queued

void sdl_drc_callback(void* userdata, uint8_t* bytes, int length);
void sdl_audio_pump(int turbo);
void sdl_audio_pump_midframe(void);
int spu_output_suppressed(void);
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                        double* correction, int* legacy, int* host_rate);
// QUENVAR_AUDIO_LEGACY, read once.
int audio_legacy_mode(void);
// Hands already-faded frames straight to the open device (queued in the legacy mode, into the
// resampler's ring otherwise); nothing without a device.
void audio_output_deliver(const int16_t* frames, uint32_t count);
// The presenter's per-VBlank audio step.
void audio_pump(void);

}  // extern "C"

namespace QuenvarV4 {

// Filter phases of the session's resampler.
constexpr int kAudioSessionPhases = 512;

// Set, not empty and not beginning with "0".
bool audio_legacy_value(const char* value);

// What the pump needs of the stream; the SDL layer by default, a fake in tests.
struct AudioStreamOps {
    uint32_t (*queued_size)();
    int (*queue)(const void* bytes, uint32_t length);
    void (*clear)();
    void (*lock)();
    void (*unlock)();
};
void audio_output_set_stream_ops(const AudioStreamOps* ops);  // null: the SDL layer

// The resampler set-up of a session: 44.1 kHz to the device rate at `target_ms`, with `phases`
// filter phases and the session's fixed tuning.
rab_config audio_session_resampler_config(double device_rate, double target_ms, int phases);

// Start-up of the audio path. Headless runs open no device. Without a device (or with a resampler
// that did not initialise) the SPU still renders and the pump drains and discards its output.
// Returns whether a device opened; prints one line when none could be opened.
bool audio_output_start(bool headless, double target_ms, int phases);
// Takes over an opened device (start-up calls it; tests give it a fake one).
void audio_output_attach(uint32_t device, int rate, bool legacy, const rab_config* cfg);
// Clears and closes the device and frees the resampler.
void audio_output_close();
bool audio_output_resampler_ready();
rab_state* audio_output_resampler();

}  // namespace QuenvarV4
