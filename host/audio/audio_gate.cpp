// The audio gate: each VBlank audio is pumped normally, diverted to a sink during a loading boost, or,
// around an FMV skip, faded out once, held silent, and faded back in after a hang-over.
#include "host/audio/audio_output.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/osd/osd.h"
#include "host/present/presenter_accel.h"
#include "host/session/startup/startup_config.h"  // g_turbo_audio_sink_enabled
#include "spu/audio_trace.h"
#include "spu/spu.h"

extern "C" {
int32_t g_turbo_audio_sink_active = 0;
}

namespace {

constexpr int kFadeFrames = PSX_AUDIO_FADEIN_FRAMES;

bool muted = false;
int32_t hangover = 0;
bool sink_was_active = false;
int16_t s_fade_buf[kFadeFrames * 2];

void fade_in_after(uint32_t trace_b) {
    sdl_audio_fadein_left = kFadeFrames;
    audio_trace_event(AUDIO_EV_UNMUTE, kFadeFrames, trace_b);
    g_audio_unmute_resync = 1;
}

// Fades what the SPU has ready down to silence, starting from where a running fade-in stands.
void fade_out_once() {
    const double volume = host_volume_get() / 100.0;
    const int fade_in_left = sdl_audio_fadein_left;
    sdl_audio_fadein_left = 0;
    spu_catch_up();
    const uint32_t frames = spu_output_pop(s_fade_buf, kFadeFrames);
    const double first = volume * (1.0 - double(fade_in_left) / kFadeFrames);
    double gain = first;
    for (uint32_t i = 0; i < frames; ++i) {
        s_fade_buf[2 * i] = int16_t(double(s_fade_buf[2 * i]) * gain);
        s_fade_buf[2 * i + 1] = int16_t(double(s_fade_buf[2 * i + 1]) * gain);
        gain -= first / frames;
    }
    audio_trace_event(AUDIO_EV_MUTE, frames, 0);
    audio_output_deliver(s_fade_buf, frames);
}

}  // namespace

extern "C" {

void audio_gate_vblank(int boost, int fmv_skip) {
    audio_trace_note_frame(uint32_t(s_frame_count));
    const bool sink = g_turbo_audio_sink_enabled && boost;
    if (fmv_skip) {
        if (!muted) fade_out_once();
        muted = true;
        hangover = AUDIO_GATE_HANGOVER;
        s_audio_gate = 1;
        return;
    }
    if (muted) {
        if (hangover > 0) {
            --hangover;
            return;
        }
        muted = false;
        fade_in_after(0);
    }
    int gate = 0;
    if (sink) {
        g_turbo_audio_sink_active = 1;
        if (!sink_was_active) {
            sink_was_active = true;
            audio_trace_event(AUDIO_EV_MUTE, 0, 2);
        }
        gate = 2;
    } else {
        g_turbo_audio_sink_active = 0;
        if (sink_was_active) {
            sink_was_active = false;
            fade_in_after(2);
        }
    }
    s_audio_gate = gate;
    sdl_audio_pump(sink ? 1 : 0);
}

}  // extern "C"

void audio_gate_reset(void) {
    muted = false;
    hangover = 0;
    sink_was_active = false;
    g_turbo_audio_sink_active = 0;
}

void loading_boost_reset(void);
void fmv_skip_reset(void);

extern "C" void presenter_accel_reset(void) {
    loading_boost_reset();
    fmv_skip_reset();
    audio_gate_reset();
}
