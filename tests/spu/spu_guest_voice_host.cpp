// A translated guest program uploads a sample by DMA channel 4 and keys two voices on. The upload
// must land in SPU RAM, the DMA is traced, and the mixed output from the key-on on (the taps count
// it; a CRC-32 over it) is the same every run. QUENVAR_GOLDEN_PRINT=1 prints the checksum.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/checksum.h"
#include "gpu/dma/dma.h"
#include "guest_harness.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

namespace {

constexpr uint32_t kGoldenCrc = 0x22E689CFu;
constexpr uint32_t kFrames = 8192;

TEST(SpuGuestVoice, DmaUploadAndKeyOnPlayTheSameMixEveryRun) {
  guest_harness::Machine m;
  m.boot(SPU_DMA_VOICE_EXE);
  dma_init();
  spu_init();
  audio_trace_init();
  m.call(guest_harness::symbol(SPU_DMA_VOICE_SYMBOLS, "_start"));

  const uint32_t sample = guest_harness::symbol(SPU_DMA_VOICE_SYMBOLS, "g_sample");
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t spu_word;
    std::memcpy(&spu_word, spu_get_ram_ptr() + 0x1000 + 4 * i, 4);
    ASSERT_EQ(m.ram_word(sample + 4 * i), spu_word) << "word " << i;
  }
  AudioTraceEvent ev[64];
  const uint32_t n = audio_trace_events_get(ev, 64);
  bool dma_seen = false;
  for (uint32_t i = 0; i < n; ++i)
    dma_seen |= ev[i].kind == AUDIO_EV_DMA && ev[i].a == 64 && ev[i].b == (sample & 0x1FFFFF);
  EXPECT_TRUE(dma_seen);

  psx_cycle_count += uint64_t(kFrames + 64) * SPU_CYCLES_PER_SAMPLE;
  std::vector<int16_t> out;
  while (spu_output_available() || out.empty()) {
    std::vector<int16_t> part(2 * size_t(SPU_OUT_FIFO_FRAMES));
    spu_catch_up();
    part.resize(2 * size_t(spu_output_pop(part.data(), SPU_OUT_FIFO_FRAMES)));
    out.insert(out.end(), part.begin(), part.end());
    if (part.empty()) break;
  }
  size_t first = 0;  // frames before the key-on (and its silent first frame) depend on guest timing
  while (first < out.size() / 2 && out[2 * first] == 0 && out[2 * first + 1] == 0) ++first;
  ASSERT_GE(out.size() / 2, first + kFrames);
  const uint32_t crc = crc32_compute(&out[2 * first], size_t(kFrames) * 4);
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(out.size() / 2, st.total[AUDIO_TAP_SPU_OUT]);
  EXPECT_GT(st.audible[AUDIO_TAP_SPU_OUT], kFrames / 2);
  EXPECT_GT(st.nonzero[AUDIO_TAP_VOICE_SUM], kFrames / 2);
  if (std::getenv("QUENVAR_GOLDEN_PRINT")) {
    std::printf("SPU guest voice CRC 0x%08X (peak %d)\n", crc, st.peak[AUDIO_TAP_SPU_OUT]);
    return;
  }
  EXPECT_EQ(kGoldenCrc, crc) << std::hex << crc;
}

}  // namespace
