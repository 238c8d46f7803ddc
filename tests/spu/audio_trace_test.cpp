// The audio trace: tap counting, the event ring's order and wrap, the pump counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "spu/audio_trace.h"

namespace {

// Feeds PCM blocks and events to the audio trace and checks what its statistics and ring report.
// The trace is shared state behind free functions, so SetUp resets it before each test and counts
// start at 0. PCM raises the frame counts and peak of one tap; events enter the ring, move the
// pump counters, and carry the current frame number and output count.
struct AudioTrace : ::testing::Test {
  void SetUp() override { audio_trace_init(); }
};

TEST_F(AudioTrace, CountsNonzeroAudibleAndPeak) {
  // Three stereo frames, since the count passed is in frames. A frame's level is the larger
  // magnitude of its two channels, here 300, 256 and 0: two nonzero, one audible, peak 300.
  const int16_t frames[] = {-300, 10, 256, -256, 0, 0};
  audio_trace_pcm(AUDIO_TAP_SPU_OUT, frames, 3);
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(3u, st.total[0]);
  EXPECT_EQ(2u, st.nonzero[0]);
  EXPECT_EQ(1u, st.audible[0]);  // 256 is not above the audible threshold
  EXPECT_EQ(300, st.peak[0]);
}

// Blocks of every length up to a few steps of four frames, with the extremes (-32768 is the
// loudest), the threshold and its neighbours on either channel, summed over successive calls.
TEST_F(AudioTrace, BlockLevelsMatchFrameByFrameCounts) {
  const int16_t values[] = {0, 1, -1, 256, -256, 257, -257, 32767, -32768, -32767, 1000, -5};
  // The fixed seed repeats the same sequence on each run. The shift takes the generator's upper
  // bits, because the low bits of a power-of-two modulus repeat after short periods.
  uint32_t seed = 4;
  auto pick = [&] { return values[((seed = seed * 1103515245u + 12345u) >> 16) % 12]; };
  uint64_t total = 0, nonzero = 0, audible = 0;
  int32_t peak = 0;
  for (int count = 1; count <= 19; ++count) {
    std::vector<int16_t> frames(2 * size_t(count));
    for (int16_t& v : frames) v = pick();
    // Index 13 is the right channel of frame 6. One step of four takes frames 0 to 3, which leaves
    // 4 to 6 for the tail.
    if (count == 7) frames[13] = -32768;  // in the scalar tail
    for (int i = 0; i < count; ++i) {
      // Widened to int before abs, because the magnitude of -32768 does not fit in int16_t.
      const int l = std::abs(int(frames[2 * size_t(i)])), r = std::abs(int(frames[2 * size_t(i) + 1]));
      const int m = l > r ? l : r;
      nonzero += m != 0;
      audible += m > 256;
      peak = m > peak ? m : peak;
    }
    total += uint64_t(count);
    audio_trace_pcm(AUDIO_TAP_VOICE_SUM, frames.data(), count);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    ASSERT_EQ(total, st.total[AUDIO_TAP_VOICE_SUM]) << count;
    ASSERT_EQ(nonzero, st.nonzero[AUDIO_TAP_VOICE_SUM]) << count;
    ASSERT_EQ(audible, st.audible[AUDIO_TAP_VOICE_SUM]) << count;
    ASSERT_EQ(peak, st.peak[AUDIO_TAP_VOICE_SUM]) << count;
  }
  EXPECT_EQ(32768, peak);
}

TEST_F(AudioTrace, IgnoresBadTapsAndCounts) {
  const int16_t frames[] = {1000, 1000};
  // Valid taps are 0 to 3, so 4 and -1 lie just outside on either side.
  audio_trace_pcm(4, frames, 1);
  audio_trace_pcm(-1, frames, 1);
  audio_trace_pcm(1, frames, 0);
  audio_trace_pcm(1, nullptr, 1);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(0u, audio_trace_tap_total(t));
  EXPECT_EQ(0u, audio_trace_tap_total(9));
}

TEST_F(AudioTrace, RingKeepsTheNewestInOrder) {
  // More events than the ring holds, so the oldest are overwritten. Numbering starts at 0, so the
  // ten newest are 599990 to 599999, returned oldest first.
  for (uint32_t i = 0; i < 600000; ++i) audio_trace_event(AUDIO_EV_REG, i, 0);
  std::vector<AudioTraceEvent> ev(10);
  ASSERT_EQ(10u, audio_trace_events_get(ev.data(), 10));
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(599990u + i, ev[i].seq);
    EXPECT_EQ(599990u + i, ev[i].a);
  }
  std::vector<AudioTraceEvent> all(600000);
  EXPECT_EQ(AUDIO_TRACE_RING_ENTRIES, audio_trace_events_get(all.data(), 600000));
  EXPECT_EQ(600000u - AUDIO_TRACE_RING_ENTRIES, all[0].seq);
  EXPECT_EQ(0u, audio_trace_events_get(nullptr, 10));
  EXPECT_EQ(0u, audio_trace_events_get(all.data(), 0));
}

TEST_F(AudioTrace, PumpCountersAndWaterMarks) {
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(0u, st.queue_lowater);  // before any pump
  // The last argument is the queue level: 180, 150, 200 gives a low mark of 150 and a high mark of
  // 200. The first pump must replace the initial 0, or the low mark would stay there.
  audio_trace_event(AUDIO_EV_RENDER, 735, 180);
  audio_trace_event(AUDIO_EV_RENDER, 735, 150);
  audio_trace_event(AUDIO_EV_RENDER, 735, 200);
  audio_trace_event(AUDIO_EV_SKIP, 40000, 0);
  audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
  audio_trace_event(AUDIO_EV_MUTE, 10, 0);
  audio_trace_event(AUDIO_EV_UNMUTE, 1764, 0);
  audio_trace_event(AUDIO_EV_UNMUTE, 1764, 2);
  audio_trace_get_stats(&st);
  EXPECT_EQ(3u, st.pump_calls);
  EXPECT_EQ(1u, st.pump_skips);
  EXPECT_EQ(1u, st.underruns);
  EXPECT_EQ(200u, st.queue_hiwater);
  EXPECT_EQ(150u, st.queue_lowater);
  EXPECT_EQ(1u, st.mutes);
  EXPECT_EQ(2u, st.unmutes);
  // Three renders, a skip, an underrun, a mute and two unmutes make 8.
  EXPECT_EQ(8u, st.events);
}

TEST_F(AudioTrace, EventsCarryNotedFrameAndOutputCount) {
  const int16_t frames[8] = {};
  // Silent frames count too: eight zero samples are four frames, the value expected in smp.
  audio_trace_pcm(AUDIO_TAP_SPU_OUT, frames, 4);
  audio_trace_note_frame(77);
  audio_trace_event(AUDIO_EV_DMA, 16, 0x1000);
  AudioTraceEvent ev;
  ASSERT_EQ(1u, audio_trace_events_get(&ev, 1));
  EXPECT_EQ(77u, ev.frame);
  EXPECT_EQ(4u, ev.smp);
  EXPECT_EQ(77u, audio_trace_init());  // returns the frame it replaced
}

TEST_F(AudioTrace, TapRatesAndWavDump) {
  EXPECT_EQ(44100u, audio_trace_tap_rate(2));
  audio_trace_set_tap_rate(2, 48000);
  audio_trace_set_tap_rate(2, 0);  // ignored
  audio_trace_set_tap_rate(5, 1);  // ignored
  EXPECT_EQ(48000u, audio_trace_tap_rate(2));
  EXPECT_EQ(44100u, audio_trace_tap_rate(7));
  EXPECT_EQ(-1, audio_trace_dump_wav(0, "/tmp/x.wav", 100));
}

}  // namespace
