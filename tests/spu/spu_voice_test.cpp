// SPU voices: the Gaussian table, ADPCM decoding rules, block ends, envelopes, sweeps, pitch, noise.
#include <cstdlib>

#include "spu/spu_internal.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;
using SpuVoice = Fixture;

TEST(SpuGaussTable, HoldsThePublishedEntries) {
  const int16_t* g = spu_detail::kGaussTable;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(-1, g[i]) << i;
  EXPECT_EQ(0, g[16]);
  EXPECT_EQ(1, g[23]);
  EXPECT_EQ(0x019C, g[127]);
  EXPECT_EQ(0x01A8, g[128]);
  EXPECT_EQ(4807, g[255]);
  EXPECT_EQ(4871, g[256]);
  EXPECT_EQ(0x3DEF, g[383]);
  EXPECT_EQ(0x3E4C, g[384]);
  EXPECT_EQ(22963, g[511]);
  // The four weights of every fraction sum to 0x7F80 within one unit, and the curve only rises.
  for (int i = 0; i < 256; ++i) {
    const int sum = g[i] + g[255 - i] + g[256 + i] + g[511 - i];
    EXPECT_LE(std::abs(sum - 0x7F80), 1) << i;
  }
  for (int i = 0; i < 511; ++i) EXPECT_LE(g[i], g[i + 1]) << i;
}

// Voice 1's first `n` enveloped samples playing one self-looping block with this header.
std::vector<int16_t> play_header(uint8_t header, uint8_t data, uint32_t n = 60) {
  spu_init();
  spu_catch_up();
  upload(0x1000, block(header, kLoopSelf, data));
  w(0x1AA, 0x8000);
  voice(1, 0x1000);
  key_on(2);
  frames(n);
  std::vector<int16_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = voice1_capture(i);
  return out;
}

TEST_F(SpuVoice, ConstantBlockDecodesThroughGaussAndEnvelope) {
  auto s = play_header(0x00, 0x11);  // filter 0, shift 0: every sample 0x1000
  EXPECT_EQ(0, s[0]);                // envelope level 0 in the first frame
  // From the fourth sample the four taps all see 4096: 4096 x 0x7F80 >> 15 = 4080, x 0x7FFF >> 15.
  for (int i = 3; i < 19; ++i) EXPECT_EQ(4079, s[i]) << i;
}

TEST_F(SpuVoice, ShiftsAbove12DecodeAsShift12) {
  const auto ref = play_header(0x0C, 0x77);
  EXPECT_NE(ref, play_header(0x0B, 0x77));
  for (uint8_t h : {0x0D, 0x0E, 0x0F}) EXPECT_EQ(ref, play_header(h, 0x77)) << int(h);
}

TEST_F(SpuVoice, HeadersAbove0x4FUseFilter0) {
  const auto ref = play_header(0x04, 0x35);
  EXPECT_NE(ref, play_header(0x44, 0x35));  // filter 4 itself differs
  EXPECT_NE(ref, play_header(0x14, 0x35));
  for (uint8_t h : {0x54, 0x94, 0xF4}) EXPECT_EQ(ref, play_header(h, 0x35)) << int(h);
}

TEST_F(SpuVoice, EndWithoutRepeatStopsAtTheRepeatAddress) {
  upload(0x1000, block(0x00, kEndStop, 0x11));
  w(0x1AA, 0x8000);
  voice(0, 0x1000);
  w(0x0E, 0x2000 / 8);
  key_on(1);
  frames(1);
  EXPECT_EQ(1, r(0x19C) & 1);  // ENDX as soon as the end block is fetched
  frames(27);
  SpuVoiceState st;
  spu_get_voice_state(0, &st);
  EXPECT_EQ(1, st.active);
  frames(1);  // the 29th frame fetches the next block: the voice stops
  spu_get_voice_state(0, &st);
  EXPECT_EQ(0, st.active);
  auto ev = events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(SPU_EV_KEYON, ev[0].kind);
  EXPECT_EQ(0x1000u, ev[0].addr);
  EXPECT_EQ(SPU_EV_END_STOP, ev[1].kind);
  EXPECT_EQ(0x2000u, ev[1].addr);
  key_on(1);
  EXPECT_EQ(0, r(0x19C) & 1);  // key-on clears the voice's ENDX bit
}

TEST_F(SpuVoice, EndWithRepeatLoopsAndKeepsPlaying) {
  upload(0x1000, block(0x00, 0x03, 0x11));
  upload(0x3000, block(0x00, 0x00, 0x22));
  w(0x1AA, 0x8000);
  voice(0, 0x1000);
  w(0x0E, 0x3000 / 8);
  key_on(1);
  frames(29);
  SpuVoiceState st;
  spu_get_voice_state(0, &st);
  EXPECT_EQ(1, st.active);
  EXPECT_EQ(0x3010u, st.cur_addr);
  auto ev = events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(SPU_EV_END_LOOP, ev[1].kind);
  EXPECT_EQ(0x3000u, ev[1].addr);
}

TEST_F(SpuVoice, LoopStartFlagMovesTheRepeatRegister) {
  upload(0x1000, block(0x00, 0x04, 0x11));
  w(0x1AA, 0x8000);
  voice(0, 0x1000);
  key_on(1);
  frames(1);
  EXPECT_EQ(0x1000 / 8, r(0x0E));
}

TEST_F(SpuVoice, AttackRates) {
  upload(0x1000, block(0x00, kLoopSelf, 0x11));
  w(0x1AA, 0x8000);
  voice(0, 0x1000, 0x1000, 0x7F00);  // rate 0x7F: increment 0, never rises
  voice(2, 0x1000, 0x1000, 0x6800);  // rate 0x68: one step of 7 every 32768 frames
  voice(4, 0x1000, 0x1000, 0x7E00);  // rate 0x7E: increment 1 as well
  key_on(0x15);
  frames(32767);
  EXPECT_EQ(0, env_level(0));
  EXPECT_EQ(0, env_level(2));
  EXPECT_EQ(0, env_level(4));
  frames(1);
  EXPECT_EQ(0, env_level(0));
  EXPECT_EQ(7, env_level(2));
  EXPECT_EQ(5, env_level(4));
  frames(32768 * 3);
  EXPECT_EQ(0, env_level(0));
  EXPECT_EQ(28, env_level(2));
}

TEST_F(SpuVoice, LinearReleaseReachesZeroAtItsFrame) {
  upload(0x1000, block(0x00, kLoopSelf, 0x11));
  w(0x1AA, 0x8000);
  voice(0, 0x1000, 0x1000, kAdsr1Fast, kAdsr2Hold | 8);  // release rate 32: -64 a frame
  key_on(1);
  frames(4);
  ASSERT_EQ(0x7FFF, env_level(0));
  w(0x18C, 1);  // key off: release from 32767
  frames(511);
  SpuVoiceState st;
  spu_get_voice_state(0, &st);
  EXPECT_EQ(1, st.active);
  EXPECT_EQ(63, st.env_level);
  EXPECT_EQ(3, st.env_phase);
  frames(1);
  spu_get_voice_state(0, &st);
  EXPECT_EQ(0, st.active);
  EXPECT_EQ(0, st.env_level);
  EXPECT_EQ(SPU_EV_KEYOFF, events()[1].kind);
}

TEST_F(SpuVoice, ReleaseRate31HoldsTheLevel) {
  upload(0x1000, block(0x00, kLoopSelf, 0x11));
  w(0x1AA, 0x8000);
  voice(0, 0x1000, 0x1000, kAdsr1Fast, kAdsr2Hold | 31);
  key_on(1);
  frames(4);
  w(0x18C, 1);
  frames(5000);
  EXPECT_EQ(0x7FFF, env_level(0));
}

TEST_F(SpuVoice, VolumeSweepsReachZeroAtTheirFrame) {
  upload(0x1000, block(0x00, kLoopSelf, 0x11));
  w(0x1AA, 0x8000);
  voice(0, 0x1000);
  key_on(1);  // voice sweeps step only while a voice plays
  w(0x180, 0x3FFF);
  w(0x180, 0x8000 | 0x2000 | 0x20);  // main left: linear decrease, rate 0x20 (-64 a frame)
  w(0x00, 0x3FFF);
  w(0x00, 0x8000 | 0x2000 | 0x20);  // voice 0 left likewise
  w(0x02, 0x4001);                  // level -32766
  w(0x02, 0x8000 | 0x3000 | 0x20);  // voice 0 right: negative phase, the level runs to 0 from below
  frames(511);
  EXPECT_EQ(62, r(0x1B8));
  EXPECT_EQ(62, r(0x200));
  EXPECT_EQ(62, r(0x180));  // in sweep mode the register reads the sweep level
  EXPECT_EQ(uint16_t(-62), r(0x202));
  frames(1);
  EXPECT_EQ(0, r(0x1B8));
  EXPECT_EQ(0, r(0x200));
  EXPECT_EQ(0, r(0x202));
  frames(10);
  EXPECT_EQ(0, r(0x1B8));
}

TEST_F(SpuVoice, SweepModeWriteKeepsTheLevelAndRestartsTheCounter) {
  w(0x1AA, 0x8000);
  w(0x182, 0x2000);
  w(0x182, 0x8000 | 0x7F);  // sweep mode at the slowest rate: the level holds
  frames(100);
  EXPECT_EQ(0x4000, r(0x1BA));
}

TEST_F(SpuVoice, PitchStepsThePositionAndWaitsAtTheBlockEnd) {
  upload(0x1000, block(0x00, 0x00, 0x11));
  upload(0x1010, block(0x00, kLoopSelf, 0x11));
  w(0x1AA, 0x8000);
  voice(0, 0x1000, 0x1000);
  voice(2, 0x1000, 0x3FFF);
  key_on(5);
  frames(1);
  SpuVoiceState a, b;
  spu_get_voice_state(0, &a);
  spu_get_voice_state(2, &b);
  EXPECT_EQ(1, a.pos);
  EXPECT_EQ(0, a.pitch_counter);
  EXPECT_EQ(3, b.pos);
  EXPECT_EQ(0xFFF, b.pitch_counter);
  for (int f = 0; f < 7; ++f) {
    frames(1);
    spu_get_voice_state(2, &b);
    EXPECT_LE(b.pos, 28);
  }
  EXPECT_EQ(28, b.pos);  // 8 x 0x3FFF passes 28 samples: the remainder waits for the next block
  EXPECT_EQ(8 * 0x3FFF - 28 * 0x1000, b.pitch_counter);
  EXPECT_EQ(0x1010u, b.cur_addr);
  frames(1);
  spu_get_voice_state(2, &b);
  EXPECT_EQ(7, b.pos);  // (16376 + 0x3FFF) / 0x1000 samples into the next block
  EXPECT_EQ(0x1020u, b.cur_addr);
}

TEST_F(SpuVoice, NoiseVoicePlaysTheGeneratorButStillEnds) {
  upload(0x1000, block(0x00, kEndStop, 0x00));  // a silent block that ends
  w(0x1AA, 0x8000 | (0xF << 10) | (3 << 8));  // the fastest noise clock
  w(0x194, 2);  // noise on voice 1
  voice(1, 0x1000);
  key_on(2);
  frames(28);
  bool heard = false;
  for (int i = 3; i < 28; ++i) heard |= voice1_capture(i) != 0;
  EXPECT_TRUE(heard);
  frames(1);
  SpuVoiceState st;
  spu_get_voice_state(1, &st);
  EXPECT_EQ(0, st.active);
}

TEST_F(SpuVoice, MutedVoicesAreNotMixed) {
  upload(0x1000, block(0x00, kLoopSelf, 0x33));
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x1AA, 0x8000);
  voice(0, 0x1000);
  key_on(1);
  frames(100);
  bool heard = false;
  for (int16_t s : pop_all()) heard |= s != 0;
  EXPECT_TRUE(heard);
  g_spu_host_mute = SPU_MUTE_VOICES;
  frames(100);
  for (int16_t s : pop_all()) ASSERT_EQ(0, s);
}

}  // namespace
