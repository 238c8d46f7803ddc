// The block mix stage by stage against the frame-by-frame mix. A live IRQ test (an IRQ address that
// nothing touches) keeps a block on the frame-by-frame road; the same scene rendered without it
// takes the staged road. Output, voice sums, SPU RAM, events and every voice's state must agree.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "spu/spu_internal.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;
using SpuStagedMix = Fixture;

constexpr uint32_t kSamples = 0x2000;    // 64 ADPCM blocks of varied filters and shifts
constexpr uint32_t kQuietIrq = 0x3F000;  // between the samples and the reverb's work area

struct Scene {
  const char* name;
  uint32_t voices;  // voices keyed on
  uint16_t ctrl;    // SPUCNT without the IRQ bit
  uint32_t noise_mask, reverb_mask;
  uint16_t main_l, main_r;       // main volumes (bit 15: sweeps)
  bool voice_sweeps;             // odd voices sweep their volumes
  uint32_t key_off_at;           // frame of a key-off of every voice (0: none)
  uint32_t sample_start;         // where the voices play from
  uint32_t repeat;               // the voices' repeat address at key-on
  uint32_t mute;                 // host mute bits
  std::vector<uint32_t> blocks;  // block lengths in frames
};

struct Result {
  std::vector<int16_t> out;
  std::vector<uint8_t> ram;
  std::vector<SpuEvent> events;
  std::vector<SpuVoiceState> voices;
  uint32_t endx;
  uint64_t voice_sum_nonzero;
  uint16_t noise_lfsr;
  int32_t noise_timer;
  uint32_t capture_pos;
};

void upload_samples(uint32_t at) {
  std::vector<uint8_t> bytes;
  for (uint32_t k = 0; k < 64; ++k) {
    uint8_t b[16];
    b[0] = uint8_t((k % 5) << 4 | (k % 13));
    b[1] = k == 0 ? 0x04 : k == 31 ? 0x01 : k == 63 ? 0x03 : 0x00;  // block 31 ends without repeat
    for (int i = 2; i < 16; ++i) b[i] = uint8_t(k * 29 + i * 13 + (k * i) % 7);
    bytes.insert(bytes.end(), b, b + 16);
  }
  upload(at, bytes);
}

Result render(const Scene& sc, bool frame_by_frame) {
  spu_init();
  spu_catch_up();
  g_spu_host_mute = 0;
  audio_trace_init();
  std::mt19937 rng(7);
  uint8_t* ram = spu_get_ram_ptr();
  for (uint32_t a = 0x40000; a < 0x80000; ++a) ram[a] = uint8_t(rng());
  upload_samples(kSamples);
  if (sc.sample_start >= 0x1000) upload_samples(sc.sample_start);
  for (uint32_t v = 0; v < 24; ++v) {
    const uint32_t o = v * 16;
    const bool sweep = sc.voice_sweeps && (v & 1);
    w(o + 0, sweep ? uint16_t(0x8000 | (v & 2 ? 0x4000 : 0x2000) | (v & 4 ? 0x1000 : 0) | (0x08 + v))
                   : uint16_t(0x1800 + v * 0x100));
    w(o + 2, sweep ? uint16_t(0x8000 | 0x6000 | (0x10 + v)) : uint16_t(0x3800 - v * 0x100));
    w(o + 4, uint16_t(0x0300 + v * 0x1F3));  // up to above 0x3000: several samples a frame
    w(o + 6, uint16_t((sc.sample_start + (v % 4) * 0x100) / 8));
    w(o + 14, uint16_t(sc.repeat / 8));  // where a block ending without repeat jumps
    w(o + 8, uint16_t((v % 2) << 15 | (0x10 + v * 3) << 8 | (v % 16) << 4 | (v * 5) % 16));
    w(o + 10, uint16_t((v % 3 == 0) << 15 | (v % 2) << 14 | (0x20 + v * 2) << 6 | (v % 4 == 1) << 5 |
                       (v % 5 == 0 ? 31 : 6 + v % 20)));
  }
  const uint16_t cfg[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0, 0x0904,
                            0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305,
                            0x0462, 0x02B7, 0x042F, 0x0265, 0x03C2, 0x01BB, 0x0250, 0x0120, 0x8000, 0x8000};
  for (uint32_t i = 0; i < 32; ++i) w(0x1C0 + 2 * i, cfg[i]);
  w(0x1A2, 0x40000 / 8);
  w(0x184, 0x3000);
  w(0x186, 0xD000);
  w(0x180, sc.main_l);
  w(0x182, sc.main_r);
  w(0x1B0, 0x5000);
  w(0x1B2, 0x4000);
  w(0x194, uint16_t(sc.noise_mask));
  w(0x196, uint16_t(sc.noise_mask >> 16));
  w(0x198, uint16_t(sc.reverb_mask));
  w(0x19A, uint16_t(sc.reverb_mask >> 16));
  w(0x1A4, kQuietIrq / 8);
  w(0x1AA, uint16_t(sc.ctrl | (frame_by_frame ? 0x40 : 0)));
  key_on(sc.voices);
  g_spu_host_mute = sc.mute;
  std::vector<int16_t> cd(2 * 4096);
  for (size_t i = 0; i < cd.size(); ++i) cd[i] = int16_t(rng());
  spu_cd_audio_push(cd.data(), 4096);

  Result res;
  uint32_t at = 0;
  for (uint32_t n : sc.blocks) {
    if (sc.key_off_at && at <= sc.key_off_at && sc.key_off_at < at + n) {
      frames(sc.key_off_at - at);
      w(0x18C, 0xFFFF);
      w(0x18E, 0x00FF);
      frames(at + n - sc.key_off_at);
    } else {
      frames(n);
    }
    at += n;
    const std::vector<int16_t> o = pop_all();
    res.out.insert(res.out.end(), o.begin(), o.end());
  }
  res.ram.assign(ram, ram + SPU_RAM_BYTES);
  res.events = events();
  for (uint32_t v = 0; v < 24; ++v) {
    SpuVoiceState st;
    spu_get_voice_state(v, &st);
    res.voices.push_back(st);
  }
  res.endx = r(0x19C) | uint32_t(r(0x19E)) << 16;
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  res.voice_sum_nonzero = stats.nonzero[AUDIO_TAP_VOICE_SUM];
  res.noise_lfsr = spu_detail::s.noise_lfsr;
  res.noise_timer = spu_detail::s.noise_timer;
  res.capture_pos = spu_detail::s.capture_pos;
  EXPECT_EQ(0, spu_detail::s.irq_flag) << "the IRQ address was touched";
  return res;
}

TEST_F(SpuStagedMix, BlocksMatchTheFrameByFrameMix) {
  const std::vector<uint32_t> big = {2048, 2048, 700, 1, 3, 1500};
  const std::vector<uint32_t> small = {1, 2, 7, 28, 29, 100, 333, 1000, 1, 2048};
  const Scene scenes[] = {
      {"all voices, reverb and CD", 0xFFFFFF, 0xC085, 0, 0xFFFFFF, 0x3FFF, 0x3FFF, false, 0, kSamples, kSamples, 0,
       big},
      {"volume sweeps, main sweeps", 0xFFFFFF, 0xC085, 0, 0x00FF0F, 0xC010, 0xD020, true, 0, kSamples, kSamples, 0,
       small},
      {"noise voices, CD dry only", 0x0F0F0F, 0xC381, 0x000F03, 0x0F000F, 0x3FFF, 0x2000, true, 0, kSamples, kSamples,
       0, big},
      {"key-off mid-block: releases end inside blocks", 0xFFFFFF, 0xC085, 0, 0xFFFFFF, 0x3FFF, 0x3FFF, true, 2500,
       kSamples, 0, 0, big},  // ends jump to 0, into the captures: the blocks start again frame by frame
      {"reverb reads only", 0x00FFFF, 0xC005, 0, 0xFFFFFF, 0x3FFF, 0x3FFF, false, 0, kSamples, kSamples, 0, small},
      {"muted voices and reverb", 0xFFFFFF, 0xC085, 0, 0xFFFFFF, 0x3FFF, 0x3FFF, true, 0, kSamples, kSamples,
       SPU_MUTE_VOICES | SPU_MUTE_REVERB, big},
      {"voices playing the capture buffers", 0x000FFF, 0xC085, 0, 0xFFFFFF, 0x3FFF, 0x3FFF, false, 0, 0x0800, 0, 0,
       big},
      // the all-pass 2 right write tap starts at 0x40900 and moves through the samples
      {"voices playing where the reverb writes", 0x000FFF, 0xC085, 0, 0xFFFFFF, 0x3FFF, 0x3FFF, false, 0, 0x40A00,
       0x40A00, 0, big},
      {"no voice: reverb and CD alone", 0, 0xC085, 0, 0, 0x3FFF, 0x3FFF, false, 0, kSamples, kSamples, 0, big},
      {"no voice, no CD: reverb alone at the fastest noise clock", 0, 0xFF80, 0, 0, 0x3FFF, 0x3FFF, false, 0, kSamples,
       kSamples, 0, small},
      {"no voice: CD into the mix alone, a slow noise clock", 0, 0xC501, 0, 0, 0x3FFF, 0x3FFF, false, 0, kSamples,
       kSamples, 0, small},
  };
  for (const Scene& sc : scenes) {
    SCOPED_TRACE(sc.name);
    const Result ref = render(sc, true);
    const Result got = render(sc, false);
    ASSERT_EQ(ref.out.size(), got.out.size());
    size_t diff = 0;
    while (diff < ref.out.size() && ref.out[diff] == got.out[diff]) ++diff;
    EXPECT_EQ(diff, ref.out.size()) << "first different sample at frame " << diff / 2;
    EXPECT_TRUE(ref.ram == got.ram) << "SPU RAM";
    ASSERT_EQ(ref.events.size(), got.events.size());
    for (size_t i = 0; i < ref.events.size(); ++i) {
      EXPECT_EQ(ref.events[i].kind, got.events[i].kind) << "event " << i;
      EXPECT_EQ(ref.events[i].voice, got.events[i].voice) << "event " << i;
      EXPECT_EQ(ref.events[i].addr, got.events[i].addr) << "event " << i;
    }
    for (uint32_t v = 0; v < 24; ++v)
      EXPECT_EQ(0, std::memcmp(&ref.voices[v], &got.voices[v], sizeof ref.voices[v])) << "voice " << v;
    EXPECT_EQ(ref.endx, got.endx);
    EXPECT_EQ(ref.voice_sum_nonzero, got.voice_sum_nonzero);
    EXPECT_EQ(ref.noise_lfsr, got.noise_lfsr);
    EXPECT_EQ(ref.noise_timer, got.noise_timer);
    EXPECT_EQ(ref.capture_pos, got.capture_pos);
    if (sc.voices) {
      EXPECT_GT(ref.events.size(), 1u) << "the voices reach their block ends";
    }
  }
}

}  // namespace
