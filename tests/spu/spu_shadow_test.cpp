// The float shadow mix: the enable switch, the verifier's calibration, engagement, replacement of
// the block and the revert with its message.
#include <cmath>
#include <cstdlib>
#include <string>

#include "spu_fixture.h"

namespace {

using namespace spu_test;

constexpr int kWindow = 65536;  // frames per verifier window

TEST(SpuShadowSwitch, EnvironmentOverridesTheSetting) {
  struct Case {
    const char* env;
    int setting, on;
  } cases[] = {{"yes", 0, 1}, {"Yes", 0, 1}, {"1", 0, 1}, {"true", 0, 1}, {"on", 0, 1},
               {"no", 1, 0},  {"0", 1, 0},   {"", 1, 0},  {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    if (c.env)
      setenv("PSX_AUDIO_SHADOW", c.env, 1);
    else
      unsetenv("PSX_AUDIO_SHADOW");
    EXPECT_EQ(c.setting, spu_shadow_set_enabled(c.setting));
    EXPECT_EQ(c.on, spu_shadow_enabled()) << (c.env ? c.env : "(unset)") << " setting " << c.setting;
  }
  unsetenv("PSX_AUDIO_SHADOW");
}

// A slowly breathing level, so that the windows have a shape to correlate.
float level_at(int frame) { return 0.2f + 0.1f * std::sin(float(frame) * 6.2831853f / 20000.0f); }

int run_window(SpuShadowVerifier* v, int start, float shadow_scale, float canon_scale = 1.0f) {
  int result = 0;
  for (int i = 0; i < kWindow; ++i) {
    const float sign = (i & 1) ? 1.0f : -1.0f;
    const float l = level_at(start + i) * sign;
    const int r = shadow_verifier_judge(v, l * canon_scale, l * canon_scale, l * shadow_scale, l * shadow_scale);
    if (r) result = r;
  }
  return result;
}

TEST(SpuShadowVerifier, CalibratesTheGainFromAHalfLevelShadow) {
  SpuShadowVerifier v;
  shadow_verifier_init(&v);
  EXPECT_EQ(1.0f, v.gain);
  for (int w = 0; w < 3; ++w) {
    EXPECT_EQ(0, run_window(&v, w * kWindow, 0.5f)) << w;  // calibration windows are not judged
    EXPECT_NEAR(0.5, v.last_ratio, 0.01);
    EXPECT_GT(v.last_correlation, 0.9);
  }
  EXPECT_TRUE(v.calibrated);
  EXPECT_NEAR(2.0, v.gain, 0.01);
  EXPECT_FALSE(v.engaged);
}

TEST(SpuShadowVerifier, SilenceNeverChangesTheEngagedState) {
  SpuShadowVerifier v;
  shadow_verifier_init(&v);
  EXPECT_EQ(1, run_window(&v, 0, 1.0f));
  ASSERT_TRUE(v.engaged);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(0, run_window(&v, 0, 0.0f, 0.001f));
  EXPECT_TRUE(v.engaged);
  EXPECT_EQ(0u, v.reverts);
}

TEST(SpuShadowVerifier, RevertsOnTheThirdMissAndWantsMorePassesAfter) {
  SpuShadowVerifier v;
  shadow_verifier_init(&v);
  ASSERT_EQ(1, run_window(&v, 0, 1.0f));
  ASSERT_TRUE(v.engaged);
  EXPECT_EQ(2, run_window(&v, 0, 10.0f));
  EXPECT_EQ(2, run_window(&v, 0, 10.0f));
  EXPECT_TRUE(v.engaged);
  EXPECT_EQ(2, run_window(&v, 0, 10.0f));
  EXPECT_FALSE(v.engaged);
  EXPECT_EQ(1u, v.reverts);
  EXPECT_EQ(2, v.needed);
  EXPECT_NE(std::string::npos, std::string(v.reason).find("level ratio 10.00"));
  EXPECT_EQ(1, run_window(&v, 0, 1.0f));
  EXPECT_FALSE(v.engaged);  // one pass is no longer enough
  EXPECT_EQ(1, run_window(&v, 0, 1.0f));
  EXPECT_TRUE(v.engaged);
}

// Blocks through spu_shadow_process: the tap holds one voice playing `value`, the canon block
// `canon`; returns the block after processing. Callers vary the level from block to block, so that
// the windows have a shape to correlate.
std::vector<int16_t> process_block(int16_t value, int16_t canon) {
  SpuShadowFrame* tap = spu_shadow_tap_begin(SPU_BLOCK_FRAMES);
  for (uint32_t f = 0; f < SPU_BLOCK_FRAMES; ++f) {
    SpuShadowVoice& e = tap[f].voices[0];
    e.y[0] = e.y[1] = e.y[2] = e.y[3] = value;
    e.env = 0x7FFF;
    e.vol_l_half = e.vol_r_half = 16384;
    e.valid = 1;
    tap[f].main_l_half = tap[f].main_r_half = 16384;
    tap[f].spu_enable = 1;
  }
  std::vector<int16_t> block(2 * SPU_BLOCK_FRAMES, canon);
  spu_shadow_process(block.data(), int(SPU_BLOCK_FRAMES));
  return block;
}

TEST(SpuShadowProcess, EngagesReplacesAndRevertsWithOneMessage) {
  unsetenv("PSX_AUDIO_SHADOW");
  spu_shadow_set_enabled(1);
  spu_shadow_reset();
  const int blocks = kWindow / int(SPU_BLOCK_FRAMES);
  auto level = [](int b) { return int16_t(6000 + 4000 * std::sin(b * 0.4)); };
  for (int b = 0; b < blocks - 1; ++b) EXPECT_EQ(level(b), process_block(level(b), level(b))[0]) << b;
  // The window ends with this block: the verifier engages, and the block is already the float mix
  // (the level x 0x7FFF / 0x8000, truncated).
  const int16_t l = level(blocks - 1);
  EXPECT_EQ(int16_t(l * 32767.0 / 32768.0), process_block(l, l)[0]);
  SpuShadowInfo info;
  spu_shadow_get_info(&info);
  EXPECT_EQ(1, info.enabled);
  EXPECT_EQ(1, info.engaged);
  EXPECT_EQ(9999, process_block(10000, 10000)[0]);
  testing::internal::CaptureStderr();
  std::vector<int16_t> last;
  for (int b = 0; b < 3 * blocks + 8; ++b) last = process_block(level(b), 1000);
  const std::string err = testing::internal::GetCapturedStderr();
  spu_shadow_get_info(&info);
  EXPECT_EQ(0, info.engaged);
  EXPECT_EQ(1u, info.reverts);
  EXPECT_EQ(1000, last[0]);  // the integer mix again
  EXPECT_NE(std::string::npos, err.find("[spu_shadow] DEGRADED: reverting to canon SPU mix"));
  EXPECT_EQ(err.find("DEGRADED"), err.rfind("DEGRADED"));
  EXPECT_NE(std::string::npos, std::string(info.reason).find("correlation"));
  spu_shadow_set_enabled(0);
}

struct SpuShadowTap : Fixture {};

TEST_F(SpuShadowTap, SpuFillsTheTapWhileEnabled) {
  unsetenv("PSX_AUDIO_SHADOW");
  spu_shadow_set_enabled(1);
  spu_init();
  spu_catch_up();
  upload(0x1000, block(0x00, kLoopSelf, 0x11));
  w(0x180, 0x3FFF);
  w(0x182, 0x2000);
  w(0x1AA, 0x8000);
  voice(2, 0x1000, 0x0800);
  w(0x10, 0x1000);  // voice 1 has a volume but does not play
  key_on(4);
  frames(10);
  ASSERT_EQ(10, spu_shadow_tap_count());
  const SpuShadowFrame& f = spu_shadow_tap_buffer()[9];
  EXPECT_EQ(1u, f.spu_enable);
  EXPECT_EQ(0x3FFF, f.main_l_half);
  EXPECT_EQ(0x2000, f.main_r_half);
  EXPECT_EQ(1, f.voices[2].valid);
  EXPECT_EQ(0, f.voices[1].valid);
  EXPECT_EQ(0x1000, f.voices[1].vol_l_half);  // volumes are written for every voice
  EXPECT_EQ(0x3FFF, f.voices[2].vol_r_half);
  EXPECT_EQ(4096, f.voices[2].y[1]);
  EXPECT_FLOAT_EQ(0.5f, f.voices[2].frac);  // pitch 0x800: half a sample each frame
  EXPECT_EQ(0x7FFF, f.voices[2].env);
  spu_shadow_set_enabled(0);
}

}  // namespace
