// The audio pump against a fake stream: legacy queue limits, the 2048-frame cap, host volume, the
// fade-in across pumps, the resync after a state load, the resampler hand-over, the fast-forward
// sink, the output gate and the statistics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/timing/clock.h"
#include "host/audio/audio_output.h"
#include "host/present/osd/osd.h"
#include "host/present/paths/state.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_internal.h"

namespace {

using namespace QuenvarV4;

// The state is static because the stream operations are plain function pointers without a context
// argument, so SetUp must reset it. queue() and clear() do not change queued; a test sets the
// depth it wants the pump to see.
struct Fake {
  static inline uint32_t queued = 0;
  static inline std::vector<int16_t> got;
  static inline int clears = 0, locks = 0, unlocks = 0;
  static uint32_t queued_size() { return queued; }
  static int queue(const void* bytes, uint32_t length) {
    const int16_t* s = static_cast<const int16_t*>(bytes);
    // The length is in bytes: 100 stereo frames arrive as 400 bytes and are stored as 200 samples.
    got.insert(got.end(), s, s + length / 2);
    return 0;
  }
  static void clear() { ++clears; }
  static void lock() { ++locks; }
  static void unlock() { ++unlocks; }
};
const AudioStreamOps kFake = {Fake::queued_size, Fake::queue, Fake::clear, Fake::lock, Fake::unlock};

void fifo_frames(const std::vector<int16_t>& frames) { spu_detail::fifo_push(frames.data(), uint32_t(frames.size() / 2)); }

// Both channels of a frame hold its index, so a delivered sample tells which frame it came from.
// Indexes stay exact in int16_t up to 32767.
std::vector<int16_t> numbered(uint32_t n) {
  std::vector<int16_t> v(2 * size_t(n));
  for (uint32_t i = 0; i < n; ++i) v[2 * i] = v[2 * i + 1] = int16_t(i);
  return v;
}

std::vector<AudioTraceEvent> trace_events() {
  std::vector<AudioTraceEvent> ev(static_cast<size_t>(audio_trace_events_total()));
  // The vector is sized for every event counted so far, then cut to the number actually copied.
  ev.resize(audio_trace_events_get(ev.data(), uint32_t(ev.size())));
  return ev;
}

struct AudioPump : ::testing::Test {
  void SetUp() override {
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();
    audio_trace_init();
    audio_output_set_stream_ops(&kFake);
    Fake::queued = 0;
    Fake::got.clear();
    Fake::clears = Fake::locks = Fake::unlocks = 0;
    g_audio_cycle_resync = false;
    g_audio_unmute_resync = 0;
    sdl_audio_fadein_left = 0;
    s_audio_gate = 0;
    host_volume_set(100);
  }
  // Device 0 detaches the output and null drops the fake operations. These are globals, so without
  // this a later test would start with this one's device.
  void TearDown() override {
    audio_output_attach(0, 44100, false, nullptr);
    audio_output_set_stream_ops(nullptr);
    host_volume_set(100);
  }
  static void legacy_device() { audio_output_attach(1, 44100, true, nullptr); }
  static void pull_device() {
    const rab_config cfg = audio_session_resampler_config(48000, 180, kAudioSessionPhases);
    audio_output_attach(1, 48000, false, &cfg);
  }
};

TEST(AudioLegacySwitch, ValuesThatSelectLegacyMode) {
  struct Case {
    const char* value;
    bool legacy;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false}, {"1", true}, {"yes", true}, {"true", true}};
  // Null, an empty string and anything beginning with '0' leave legacy mode off, which is why
  // "0yes" is false; the other values turn it on.
  for (const Case& c : cases) EXPECT_EQ(c.legacy, audio_legacy_value(c.value)) << (c.value ? c.value : "(unset)");
}

TEST_F(AudioPump, LegacyQueueLimitSkipsWholePumps) {
  legacy_device();
  // 35280 bytes are 8820 stereo frames, 200 ms at 44100 Hz. That depth is still accepted, and one
  // byte more skips the pump.
  Fake::queued = 35280;
  fifo_frames(numbered(100));
  sdl_audio_pump(0);
  EXPECT_EQ(200u, Fake::got.size());
  Fake::queued = 35281;
  fifo_frames(numbered(100));
  sdl_audio_pump(0);
  EXPECT_EQ(200u, Fake::got.size());
  EXPECT_EQ(0u, spu_output_available());  // popped and discarded
  const auto ev = trace_events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(AUDIO_EV_RENDER, ev.back().kind);
  // A skipped pump traces the skip before its render event, so the skip is next to last.
  EXPECT_EQ(AUDIO_EV_SKIP, ev[ev.size() - 2].kind);
  EXPECT_EQ(35281u, ev[ev.size() - 2].a);
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(1u, st.pump_skips);
  EXPECT_EQ(100u, st.total[AUDIO_TAP_HOST]);  // the frames of the delivered pump only
}

TEST_F(AudioPump, LegacyEmptyQueueAfterAudioCountsAnUnderrun) {
  legacy_device();
  const uint64_t before = g_legacy_underruns;
  sdl_audio_pump(0);  // nothing was queued yet: no underrun
  EXPECT_EQ(before, g_legacy_underruns);
  fifo_frames(numbered(10));
  sdl_audio_pump(0);
  // The fake depth stays 0, so this pump finds the queue empty after audio was delivered and
  // counts one underrun. The pump before it also saw an empty queue, but nothing had been
  // delivered until then.
  sdl_audio_pump(0);
  EXPECT_EQ(before + 1, g_legacy_underruns);
  EXPECT_EQ(AUDIO_EV_UNDERRUN, trace_events().back().kind);
}

TEST_F(AudioPump, TakesAtMostTheNewest2048Frames) {
  legacy_device();
  fifo_frames(numbered(5000));
  sdl_audio_pump(0);
  ASSERT_EQ(2u * 2048u, Fake::got.size());
  // Of 5000 frames the oldest 5000 - 2048 = 2952 are dropped, so the first one delivered is number
  // 2952.
  EXPECT_EQ(2952, Fake::got[0]);
  EXPECT_EQ(4999, Fake::got.back());
  EXPECT_EQ(0u, spu_output_available());
}

TEST_F(AudioPump, HostVolumeTruncatesTowardZero) {
  legacy_device();
  host_volume_set(50);
  fifo_frames({-3, 3, 101, -101, 32767, -32768});
  sdl_audio_pump(0);
  // -3 at 50 percent is -1.5 and becomes -1; an arithmetic shift would round down to -2.
  EXPECT_EQ((std::vector<int16_t>{-1, 1, 50, -50, 16383, -16384}), Fake::got);
  Fake::got.clear();
  host_volume_set(100);
  fifo_frames({-3, 3});
  sdl_audio_pump(0);
  EXPECT_EQ((std::vector<int16_t>{-3, 3}), Fake::got);
}

TEST_F(AudioPump, FadeInSpansPumpsWithoutAStep) {
  legacy_device();
  sdl_audio_fadein_left = PSX_AUDIO_FADEIN_FRAMES;
  const std::vector<int16_t> loud(2 * 735, 17640);
  // Three pumps of 735 frames make 2205, so the 1764-frame fade crosses two pump boundaries and
  // ends 294 frames into the third. A ramp restarted at each pump would show as a large step.
  for (int pump = 0; pump < 3; ++pump) {
    fifo_frames(loud);
    sdl_audio_pump(0);
  }
  EXPECT_EQ(0, sdl_audio_fadein_left);
  ASSERT_EQ(2u * 2205u, Fake::got.size());
  EXPECT_EQ(0, Fake::got[0]);
  // Every frame of the fade rises by 17640 / 1764 = 10 (give or take the truncation), also from
  // the last frame of one pump to the first of the next.
  for (size_t i = 1; i < 1764; ++i) {
    const int d = Fake::got[2 * i] - Fake::got[2 * (i - 1)];
    EXPECT_TRUE(d >= 9 && d <= 11) << "frame " << i << " step " << d;
    EXPECT_EQ(Fake::got[2 * i], Fake::got[2 * i + 1]);
  }
  for (size_t i = 1764; i < 2205; ++i) EXPECT_EQ(17640, Fake::got[2 * i]);
}

TEST_F(AudioPump, ResyncAfterALoadFlushesAndDeliversNothing) {
  legacy_device();
  fifo_frames(numbered(500));
  g_audio_cycle_resync = true;
  sdl_audio_pump(0);
  EXPECT_TRUE(Fake::got.empty());
  EXPECT_EQ(0u, spu_output_available());
  EXPECT_FALSE(g_audio_cycle_resync);
  EXPECT_EQ(1, Fake::clears);  // the legacy queue is cleared too
  pull_device();
  fifo_frames(numbered(500));
  g_audio_cycle_resync = true;
  sdl_audio_pump(0);
  // In pull mode a load raises the same flag as an unmute, so the next pump takes the underrun
  // count afresh.
  EXPECT_EQ(1, g_audio_unmute_resync);
  EXPECT_EQ(0u, audio_output_resampler()->pushed);
}

TEST_F(AudioPump, PullModeFeedsTheResamplerUnderTheLock) {
  pull_device();
  ASSERT_TRUE(audio_output_resampler_ready());
  // 735 frames are below the 2048-frame cap, so the resampler must receive them all, within one
  // lock and unlock pair.
  fifo_frames(numbered(735));
  sdl_audio_pump(0);
  EXPECT_EQ(735u, audio_output_resampler()->pushed);
  EXPECT_EQ(1, Fake::locks);
  EXPECT_EQ(1, Fake::unlocks);
  EXPECT_TRUE(Fake::got.empty());
  EXPECT_EQ(512, audio_output_resampler()->cfg.phases);
  // New underruns of the resampler are traced once, unless an unmute asked to start counting afresh.
  audio_output_resampler()->underruns += 3;
  sdl_audio_pump(0);
  const auto ev = trace_events();
  bool seen = false;
  for (const auto& e : ev) seen |= e.kind == AUDIO_EV_UNDERRUN && e.a == 3 && e.b == 1;
  EXPECT_TRUE(seen);
  audio_output_resampler()->underruns += 2;
  // With the flag set, the pump accepts the 2 new underruns as its new baseline without tracing
  // them, then clears the flag. The FIFO is empty, so nothing else adds an event.
  g_audio_unmute_resync = 1;
  const uint64_t n = audio_trace_events_total();
  sdl_audio_pump(0);
  EXPECT_EQ(n, audio_trace_events_total());
  EXPECT_EQ(0, g_audio_unmute_resync);
}

TEST_F(AudioPump, TurboSinksEverything) {
  pull_device();
  const uint64_t before = g_turbo_audio_sink_frames;
  fifo_frames(numbered(3000));
  sdl_audio_pump(1);
  // The counter includes all 3000 frames, although the last drop event reports only the 2048 that
  // the cap allows.
  EXPECT_EQ(before + 3000, g_turbo_audio_sink_frames);
  EXPECT_EQ(0u, audio_output_resampler()->pushed);
  const auto ev = trace_events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(AUDIO_EV_SINK_DROP, ev.back().kind);
  EXPECT_EQ(2048u, ev.back().a);
}

TEST_F(AudioPump, WithoutADeviceTheFifoIsDrained) {
  fifo_frames(numbered(1000));
  sdl_audio_pump(0);
  EXPECT_EQ(0u, spu_output_available());
  EXPECT_TRUE(Fake::got.empty());
}

TEST_F(AudioPump, GateAndMidframePump) {
  legacy_device();
  fifo_frames(numbered(100));
  // While the gate is up, the mid-frame pump must leave the FIFO alone; the 100 frames are
  // delivered once it is lowered.
  s_audio_gate = 1;
  EXPECT_EQ(1, spu_output_suppressed());
  sdl_audio_pump_midframe();
  EXPECT_EQ(100u, spu_output_available());
  s_audio_gate = 0;
  EXPECT_EQ(0, spu_output_suppressed());
  sdl_audio_pump_midframe();
  EXPECT_EQ(0u, spu_output_available());
  EXPECT_EQ(200u, Fake::got.size());
}

TEST_F(AudioPump, Statistics) {
  // The start values are ones the function should not return, so the checks show that it writes
  // its outputs, the fill even when it returns 0 for no device.
  double fill = -1, target = -1, corr = -1;
  uint64_t under = 99, over = 99;
  int legacy = -1, rate = 0;
  EXPECT_EQ(0, psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate));
  EXPECT_EQ(0.0, fill);
  legacy_device();
  // 17640 bytes are 4410 stereo frames, 100 ms at 44100 Hz.
  Fake::queued = 17640;
  EXPECT_EQ(1, psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate));
  EXPECT_DOUBLE_EQ(100.0, fill);
  EXPECT_EQ(1, legacy);
  pull_device();
  EXPECT_EQ(1, psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate));
  // The target is the 180 that pull_device() passes to the resampler configuration.
  EXPECT_EQ(180.0, target);
  EXPECT_EQ(0, legacy);
  EXPECT_EQ(48000, rate);
}

}  // namespace
