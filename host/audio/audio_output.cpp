// The audio output path: start-up, the device's pull callback, the pumps, the output gate and the
// statistics.
#include "host/audio/audio_output.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/video_timing.h"
#include "host/audio/sdl_audio.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/osd/osd.h"
#include "host/present/paths/state.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

extern "C" {
// Weak declarations: when no module defines them their address is null, which is why
// spu_output_suppressed tests the name before calling it.
int psx_netplay_is_resimulating(void) __attribute__((weak));
int psx_selfcheck_resim_active(void) __attribute__((weak));

int g_audio_freq = 44100;
int g_audio_host_rate = 44100;
// Frames still to be faded in; fade_in counts it down across blocks, and 0 means full level.
int sdl_audio_fadein_left = 0;
// 0 pumps to the device, 1 holds the output silent without pumping, 2 pumps into the sink, where
// frames are counted and dropped.
int s_audio_gate = 0;
bool g_audio_cycle_resync = false;
// Makes the next resampler pump take the current underrun count as its baseline, so those gathered
// while muted or resyncing are not reported.
int g_audio_unmute_resync = 0;
uint64_t g_legacy_underruns = 0;
__attribute__((weak)) uint64_t g_turbo_audio_sink_frames = 0;  // the presenter's, when it keeps one
}

namespace {

constexpr double kSpuRate = 44100.0;
constexpr int kDeviceBufferFrames = 1024;
constexpr int kBytesPerFrame = 4;

// Shared with the device's thread: the callback pulls from it under the device lock, so pushes
// take the same lock.
rab_state s_drc;
bool s_drc_ready = false;
bool s_legacy = false;
int16_t sdl_audio_buf[PSX_AUDIO_PUMP_FRAMES * 2];
bool had_audio = false;
uint64_t prev_underruns = 0;
// -1 until the environment has been read.
int s_legacy_cached = -1;

const QuenvarV4::AudioStreamOps kSdlOps = {psx_sdl_audio_queued_size, psx_sdl_audio_queue, psx_sdl_audio_clear,
                                           psx_sdl_audio_lock, psx_sdl_audio_unlock};
const QuenvarV4::AudioStreamOps* s_ops = &kSdlOps;

int16_t scale_trunc(int16_t s, double g) { return int16_t(double(s) * g); }  // toward zero

// The gain follows the frames left, so each block starts where the last one ended. With half the
// fade left and a block of a quarter of its length, the gain runs from 0.5 to 0.75. Frames past
// the fade's end are untouched.
void fade_in(int16_t* buf, uint32_t count) {
  const int f = sdl_audio_fadein_left;
  if (f <= 0) return;
  const uint32_t m = uint32_t(f) < count ? uint32_t(f) : count;
  const double start = 1.0 - double(f) / PSX_AUDIO_FADEIN_FRAMES;
  const double end = 1.0 - double(f - int(m)) / PSX_AUDIO_FADEIN_FRAMES;
  for (uint32_t i = 0; i < m; ++i) {
    const double g = start + double(i) * (end - start) / m;
    buf[2 * i] = scale_trunc(buf[2 * i], g);
    buf[2 * i + 1] = scale_trunc(buf[2 * i + 1], g);
  }
  sdl_audio_fadein_left -= int(m);
}

void apply_host_volume(int16_t* buf, uint32_t count) {
  const int v = host_volume_get();
  if (v >= 100) return;
  // Integer division drops the fraction toward zero: -1001 at volume 50 becomes -500. Widening to
  // 32 bits first keeps the product from overflowing.
  for (uint32_t i = 0; i < 2 * count; ++i) buf[i] = int16_t(int32_t(buf[i]) * v / 100);
}

}  // namespace

namespace QuenvarV4 {

// Only the first character counts: "1" and "yes" turn it on; null, an empty text, "0" and "01" do
// not.
bool audio_legacy_value(const char* value) { return value && value[0] && value[0] != '0'; }

void audio_output_set_stream_ops(const AudioStreamOps* ops) { s_ops = ops ? ops : &kSdlOps; }

rab_config audio_session_resampler_config(double device_rate, double target_ms, int phases) {
  rab_config c;
  rab_config_defaults(&c);  // 2 channels, 32 taps, 280 ms ceiling and the default controller tuning
  c.input_rate = kSpuRate;
  c.output_rate = device_rate;
  c.phases = phases;
  c.target_ms = target_ms;
  c.fill_low_ms = 12.0;
  c.fill_high_ms = 235.0;
  return c;
}

void audio_output_attach(uint32_t device, int rate, bool legacy, const rab_config* cfg) {
  s_legacy = legacy;
  had_audio = false;
  prev_underruns = 0;
  // Any former resampler is freed before a new one is set up. The ready flag stays false without a
  // device, in legacy mode, without a configuration or when rab_init fails, and the rest of the
  // path tests that flag.
  if (s_drc_ready) rab_free(&s_drc);
  s_drc_ready = false;
  sdl_audio_device = device;
  if (device && !legacy && cfg) s_drc_ready = rab_init(&s_drc, cfg) == RAB_OK;
  if (device) {
    g_audio_host_rate = rate;
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, uint32_t(rate));
  }
}

bool audio_output_start(bool headless, double target_ms, int phases) {
  audio_trace_init();
  bool opened = false;
  if (!headless) {
    const bool legacy = audio_legacy_mode() != 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "quenvar: no audio device (%s); the game runs silent\n", SDL_GetError());
    } else {
      // Legacy mode passes no callback, since blocks are queued to the device; otherwise the
      // device pulls through sdl_drc_callback.
      PsxAudioRequest req{g_audio_freq, PSX_AUDIO_S16LSB, 2, kDeviceBufferFrames, legacy ? 0 : 1,
                          legacy ? nullptr : sdl_drc_callback, nullptr};
      PsxAudioRequest got{};
      const uint32_t dev = psx_sdl_audio_open(&req, &got);
      if (dev == 0) {
        std::fprintf(stderr, "quenvar: no audio device (%s); the game runs silent\n", SDL_GetError());
      } else {
        // Built from the rate the device granted, which may differ from the one requested.
        const rab_config cfg = audio_session_resampler_config(got.rate, target_ms, phases);
        audio_output_attach(dev, got.rate, legacy, &cfg);
        // Resumed only after attaching, so that the callback finds the resampler in place.
        psx_sdl_audio_resume();
        opened = true;
      }
    }
  }
  // Installed even when headless or without a device, so the SPU's output is still drained; the
  // return value tells whether sound is heard.
  psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
  spu_set_output_gate(spu_output_suppressed);
  if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
  return opened;
}

void audio_output_close() {
  if (sdl_audio_device) {
    psx_sdl_audio_clear();
    psx_sdl_audio_close(sdl_audio_device);  // no callback runs after this
  }
  sdl_audio_device = 0;
  // Freed after the device is closed, because the callback reads this state.
  if (s_drc_ready) rab_free(&s_drc);
  s_drc_ready = false;
}

bool audio_output_resampler_ready() { return s_drc_ready; }
rab_state* audio_output_resampler() { return s_drc_ready ? &s_drc : nullptr; }

}  // namespace QuenvarV4

extern "C" {

int audio_legacy_mode(void) {
  if (s_legacy_cached < 0) s_legacy_cached = QuenvarV4::audio_legacy_value(std::getenv("QUENVAR_AUDIO_LEGACY")) ? 1 : 0;
  return s_legacy_cached;
}

// On the device's thread, under the device lock.
void sdl_drc_callback(void*, uint8_t* bytes, int length) {
  // Whole frames only: a request of 4098 bytes gives 1024 frames, and the 2 bytes left over are
  // zeroed at the end.
  const int frames = length / kBytesPerFrame;
  if (!s_drc_ready) {
    std::memset(bytes, 0, size_t(length));
    return;
  }
  int16_t* out = reinterpret_cast<int16_t*>(bytes);
  rab_pull(&s_drc, out, frames);
  audio_trace_pcm(AUDIO_TAP_HOST, out, frames);
  std::memset(bytes + frames * kBytesPerFrame, 0, size_t(length - frames * kBytesPerFrame));
}

// First decides whether this block may reach the device, then brings the SPU up to date and takes
// its frames in any case, so that undelivered sound does not pile up there.
void sdl_audio_pump(int turbo) {
  const bool device = sdl_audio_device != 0;
  bool deliver = false;
  uint32_t q = 0;
  if (!turbo) {
    if (s_legacy && device) {
      q = s_ops->queued_size();
      // An empty queue is an underrun only once something has been queued; before that it is
      // simply the start.
      if (q == 0 && had_audio) {
        g_legacy_underruns++;
        audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
        deliver = true;
      } else if (q >= PSX_AUDIO_LEGACY_SKIP_BYTES) {
        // The queue is long enough already: this block is taken from the SPU and dropped, which
        // bounds the delay.
        audio_trace_event(AUDIO_EV_SKIP, q, 0);
      } else {
        deliver = true;
      }
    } else if (!s_legacy && device && s_drc_ready) {
      const uint64_t underruns = s_drc.underruns;
      if (g_audio_unmute_resync) {
        prev_underruns = underruns;
        g_audio_unmute_resync = 0;
      } else if (underruns > prev_underruns) {
        // Reports the increase since the last pump: a count of 7 after 5 is traced as 2.
        audio_trace_event(AUDIO_EV_UNDERRUN, uint32_t(underruns - prev_underruns), 1);
        prev_underruns = underruns;
      }
      // Milliseconds here, but bytes in the legacy branch; the value is only passed on to the
      // trace.
      q = uint32_t(rab_fill_ms(&s_drc));
      deliver = true;
    }
  }
  spu_catch_up();
  // Handled after the catch-up, so the flush also discards the frames just produced. Nothing is
  // delivered in this pump.
  if (g_audio_cycle_resync) {
    spu_output_flush();
    g_audio_cycle_resync = false;
    if (s_legacy && device)
      s_ops->clear();
    else
      g_audio_unmute_resync = 1;
    return;
  }
  uint32_t n = spu_output_available();
  if (n == 0) return;
  // The buffer holds PSX_AUDIO_PUMP_FRAMES frames, so any excess is dropped before the pop. In
  // sink mode it is still counted, which keeps the sink's total complete.
  if (n > PSX_AUDIO_PUMP_FRAMES) {
    const uint32_t drop = n - PSX_AUDIO_PUMP_FRAMES;
    spu_output_drop(drop);
    if (turbo) g_turbo_audio_sink_frames += drop;
    n = PSX_AUDIO_PUMP_FRAMES;
  }
  audio_trace_event(AUDIO_EV_RENDER, n, q);
  const uint32_t count = spu_output_pop(sdl_audio_buf, n);
  if (turbo) {
    g_turbo_audio_sink_frames += count;
    audio_trace_event(AUDIO_EV_SINK_DROP, count, 0);
    return;
  }
  if (!deliver || !device) return;
  fade_in(sdl_audio_buf, count);
  apply_host_volume(sdl_audio_buf, count);
  if (s_legacy) {
    audio_trace_pcm(AUDIO_TAP_HOST, sdl_audio_buf, int(count));
    s_ops->queue(sdl_audio_buf, count * kBytesPerFrame);
    had_audio = true;
  } else {
    // The lock covers just the push; fading and scaling are done beforehand so the device's thread
    // waits as little as possible.
    s_ops->lock();
    rab_push(&s_drc, sdl_audio_buf, int(count));
    s_ops->unlock();
  }
}

void sdl_audio_pump_midframe(void) {
  if (s_audio_gate == 1) return;
  sdl_audio_pump(s_audio_gate == 2);
}

// Sound produced while frames are simulated again is held back as well, not only that of the
// silent gate.
int spu_output_suppressed(void) {
  if (psx_netplay_is_resimulating && psx_netplay_is_resimulating()) return 1;
  if (psx_selfcheck_resim_active && psx_selfcheck_resim_active()) return 1;
  return s_audio_gate == 1;
}

// Any output pointer may be null. Without a resampler the legacy figures are given, and the result
// then tells whether a device is open.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                        double* correction, int* legacy, int* host_rate) {
  if (legacy) *legacy = s_legacy ? 1 : 0;
  if (host_rate) *host_rate = g_audio_host_rate;
  if (!s_legacy && s_drc_ready) {
    rab_stats st;
    rab_get_stats(&s_drc, &st);
    if (fill_ms) *fill_ms = st.fill_ms;
    if (target_ms) *target_ms = s_drc.cfg.target_ms;
    if (underruns) *underruns = st.underruns;
    if (overflows) *overflows = st.overflows;
    if (correction) *correction = st.correction;
    return 1;
  }
  // 176400 is 44100 frames of 4 bytes a second, so 17640 queued bytes read as 100 ms.
  if (fill_ms) *fill_ms = sdl_audio_device ? s_ops->queued_size() / 176400.0 * 1000.0 : 0.0;
  if (target_ms) *target_ms = 0;
  if (underruns) *underruns = g_legacy_underruns;
  if (overflows) *overflows = 0;
  if (correction) *correction = 0;
  return sdl_audio_device != 0;
}

// Sends frames as they are, without fade_in or the host volume: the audio gate's fade-out has
// already applied both the volume and its own ramp.
void audio_output_deliver(const int16_t* frames, uint32_t count) {
  if (!sdl_audio_device || !frames || count == 0) return;
  if (s_legacy) {
    audio_trace_pcm(AUDIO_TAP_HOST, frames, int(count));
    s_ops->queue(frames, count * kBytesPerFrame);
  } else if (s_drc_ready) {
    s_ops->lock();
    rab_push(&s_drc, frames, int(count));
    s_ops->unlock();
  }
}

// Mute hang-over, fades and the fast-forward sink are the presenter's; here the gate it leaves.
void audio_pump(void) {
  // The frame is noted even when the gate is silent, so the trace keeps its frame count through a
  // mute.
  audio_trace_note_frame(uint32_t(s_frame_count));
  if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
}

}  // extern "C"
