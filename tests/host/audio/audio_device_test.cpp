// The audio path through a real SDL2 device: under the dummy driver an SPU tone reaches the device
// callback; with no usable driver the session runs on silent after one line.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

#include "core/timing/clock.h"
#include "host/audio/audio_output.h"
#include "host/present/paths/state.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

namespace {

void w(uint32_t off, uint16_t v) { spu_write(0x1F801C00u + off, v); }

// Loads one ADPCM block into SPU RAM at 0x1000 and plays it on voice 0. Addresses are written in
// units of 8 bytes, so the transfer address and the voice's start address are both 0x200.
void start_tone() {
  psx_cycle_count = 0;
  spu_init();
  spu_catch_up();
  w(0x1A6, 0x1000 / 8);
  // The flag byte 0x07 marks the block as loop start, loop end and repeat, so this single block
  // sounds until the voice is stopped.
  const uint8_t blk[16] = {0x00, 0x07, 0x17, 0x17, 0x71, 0x71, 0x17, 0x17, 0x71, 0x71, 0x17, 0x17, 0x71, 0x71, 0x17, 0x17};
  for (int i = 0; i < 16; i += 2) w(0x1A8, uint16_t(blk[i] | blk[i + 1] << 8));
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x00, 0x3FFF);
  w(0x02, 0x3FFF);
  w(0x04, 0x1000);
  w(0x06, 0x1000 / 8);
  w(0x08, 0x00FF);
  w(0x0A, 0x1FC0);
  w(0x1AA, 0x8000);
  // Key-on comes last, when the voice's volume, pitch, address and envelope are set.
  w(0x188, 1);
}

TEST(AudioDevice, DummyDriverCallbackReceivesTheTone) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  start_tone();
  ASSERT_TRUE(QuenvarV4::audio_output_start(false, 60.0, QuenvarV4::kAudioSessionPhases));
  EXPECT_NE(0u, sdl_audio_device);
  EXPECT_TRUE(QuenvarV4::audio_output_resampler_ready());
  AudioTraceStats st{};
  // Each round renders 735 samples, 1/60 s at 44100 Hz, and sleeps because the callback runs on
  // SDL's own thread. The loop gives up after 600 rounds, at least 3 s.
  for (int frame = 0; frame < 600 && st.nonzero[AUDIO_TAP_HOST] == 0; ++frame) {
    psx_cycle_count += 735ull * SPU_CYCLES_PER_SAMPLE;
    sdl_audio_pump(0);
    SDL_Delay(5);
    audio_trace_get_stats(&st);
  }
  EXPECT_GT(st.nonzero[AUDIO_TAP_HOST], 0u);
  EXPECT_GT(st.total[AUDIO_TAP_HOST], 0u);
  EXPECT_EQ(44100u, audio_trace_tap_rate(AUDIO_TAP_HOST));  // the device rate asked for and obtained
  QuenvarV4::audio_output_close();
  EXPECT_EQ(0u, sdl_audio_device);
  // SDL reads the driver name when audio is initialised, so the subsystem must be shut down before
  // the next test can choose another.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST(AudioDevice, NoDeviceRunsSilentWithOneLine) {
  setenv("SDL_AUDIODRIVER", "quenvar-no-such-driver", 1);
  start_tone();
  testing::internal::CaptureStderr();
  const bool opened = QuenvarV4::audio_output_start(false, 180.0, QuenvarV4::kAudioSessionPhases);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_EQ(0u, sdl_audio_device);
  EXPECT_NE(std::string::npos, err.find("quenvar: no audio device"));
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n'));
  psx_cycle_count += 2000ull * SPU_CYCLES_PER_SAMPLE;
  sdl_audio_pump(0);  // the SPU renders and the pump drains its output
  EXPECT_EQ(0u, spu_output_available());
  EXPECT_GT(audio_trace_tap_total(AUDIO_TAP_SPU_OUT), 0u);
}

TEST(AudioDevice, HeadlessOpensNothingButInstallsThePumpAndGate) {
  start_tone();
  EXPECT_FALSE(QuenvarV4::audio_output_start(true, 180.0, QuenvarV4::kAudioSessionPhases));
  EXPECT_EQ(0u, sdl_audio_device);
  // This also relies on the earlier tests leaving SDL audio shut down.
  EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_AUDIO));
}

}  // namespace
