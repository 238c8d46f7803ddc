// SPU core: status register, catch-up in blocks, the IRQ test, the output FIFO, the mute bits.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/dma/dma.h"
#include "spu/spu_internal.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;
using SpuCore = Fixture;

// A snapshot with its control register, IRQ flag and capture position replaced.
void load_status_state(uint16_t ctrl, uint8_t irq, uint32_t capture_pos) {
  std::vector<uint8_t> snap(spu_snapshot_bytes());
  spu_snapshot_write(snap.data());
  snap[0x1AA] = uint8_t(ctrl);
  snap[0x1AB] = uint8_t(ctrl >> 8);
  snap[3268] = irq;
  for (int i = 0; i < 4; ++i) snap[3296 + i] = uint8_t(capture_pos >> (8 * i));
  ASSERT_EQ(1, spu_snapshot_read(snap.data(), uint32_t(snap.size())));
}

TEST_F(SpuCore, StatusFollowsControlIrqAndCaptureHalf) {
  struct Case {
    uint16_t ctrl;
    uint8_t irq;
    uint32_t capture;
    uint16_t stat;
  } cases[] = {
      {0xC0A5, 1, 0x000, 0x02E5}, {0xC0A5, 1, 0x200, 0x0AE5}, {0xC0A5, 0, 0x000, 0x02A5},
      {0xC0A5, 0, 0x3FE, 0x0AA5}, {0x0000, 0, 0x1FE, 0x0000}, {0x003F, 0, 0, 0x01BF},
      {0x001F, 1, 0, 0x005F},     {0xFFC0, 0, 0, 0x0000},     {0x8010, 0, 0, 0x0010},
  };
  for (const Case& c : cases) {
    load_status_state(c.ctrl, c.irq, c.capture);
    EXPECT_EQ(c.stat, r(0x1AE)) << std::hex << c.ctrl << " irq " << int(c.irq) << " capture " << c.capture;
    EXPECT_EQ(c.ctrl, spu_ctrl_read());
  }
}

// Bit 10 stands while channel 4 has moved an upload's words and not yet completed it; the request
// bit of DMA write mode (9) stands throughout, so a program that waits for it after the DMA ends.
TEST_F(SpuCore, StatusShowsTheTransferBusyWhileChannelFourRuns) {
  dma_init();
  w(0x1AA, 0xC020);
  w(0x1A6, 0x1000 / 8);
  std::memset(memory_get_ram_ptr() + 0x10000, 0x5A, 64);
  dma_write(0x1F8010F0u, 0x00080000u);
  dma_write(0x1F8010C0u, 0x80010000u);
  dma_write(0x1F8010C4u, 0x00040004u);  // 16 words
  dma_write(0x1F8010C8u, 0x01000201u);
  EXPECT_EQ(0x06A0, r(0x1AE) & 0x7FF);
  EXPECT_EQ(0x5A, spu_get_ram()[0x1000]);
  dma_advance(16 * 48 - 1);
  EXPECT_EQ(0x06A0, r(0x1AE) & 0x7FF);
  dma_advance(1);
  EXPECT_EQ(0u, dma_read(0x1F8010C8u) & 0x01000000u);
  EXPECT_EQ(0x02A0, r(0x1AE) & 0x7FF);
  dma_init();
}

TEST_F(SpuCore, StatusShowsAPendingIrqFromTheTransferPort) {
  w(0x1A4, 0x40);    // IRQ address 0x200
  w(0x1AA, 0x8045);  // enabled, IRQ on, transfer address 0 does not match
  EXPECT_EQ(0x05, r(0x1AE));
  w(0x1A6, 0x40);  // transfer address 0x200 hits
  EXPECT_EQ(0x45, r(0x1AE));
  EXPECT_TRUE(i_stat & (1u << 9));
}

TEST_F(SpuCore, RendersOneFramePer768CyclesInBlocksOf2048) {
  spu_shadow_set_enabled(1);  // the tap shows the length of the last block
  static int gate_calls;
  gate_calls = 0;
  spu_set_output_gate([] { return ++gate_calls, 0; });
  w(0x1AA, 0x8000);
  psx_cycle_count = 767;
  spu_catch_up();
  EXPECT_EQ(0u, spu_output_available());
  psx_cycle_count = 768u * 3000u;
  spu_catch_up();
  EXPECT_EQ(3000u, spu_output_available());
  EXPECT_EQ(952, spu_shadow_tap_count());
  EXPECT_EQ(1, gate_calls);  // asked once per catch-up
  psx_cycle_count += 767;
  spu_catch_up();
  EXPECT_EQ(3000u, spu_output_available());  // the remainder waits for the next full sample
  EXPECT_EQ(3000u, audio_trace_tap_total(AUDIO_TAP_SPU_OUT));
}

TEST_F(SpuCore, GateKeepsOutputOutOfTheFifo) {
  spu_set_output_gate([] { return 1; });
  frames(100);
  EXPECT_EQ(0u, spu_output_available());
  EXPECT_EQ(100u, audio_trace_tap_total(AUDIO_TAP_SPU_OUT));  // still rendered
}

TEST_F(SpuCore, ClockGoingBackRestartsWithoutOutput) {
  frames(10);
  psx_cycle_count = 768 * 5;
  spu_catch_up();
  EXPECT_EQ(10u, spu_output_available());
  psx_cycle_count += 767;
  spu_catch_up();
  EXPECT_EQ(10u, spu_output_available());
  psx_cycle_count += 1;
  spu_catch_up();
  EXPECT_EQ(11u, spu_output_available());
}

TEST_F(SpuCore, FifoKeepsTheNewestFramesAndCountsDrops) {
  frames(20000);
  EXPECT_EQ(16384u, spu_output_available());
  EXPECT_EQ(3616u, spu_output_overflow_drops());
  EXPECT_EQ(16284u, spu_output_drop(100));
  spu_output_flush();
  frames(100);
  std::vector<int16_t> buf(2 * 1764);
  EXPECT_EQ(100u, spu_output_pop(buf.data(), 1764));
  EXPECT_EQ(0u, spu_output_available());
}

TEST_F(SpuCore, IrqFiresOnceAtTheIrqAddressUntilBit6IsCleared) {
  upload(0x1000, block(0x00, kLoopSelf, 0x11));
  w(0x1A4, 0x1000 / 8);
  w(0x1AA, 0x8040);
  voice(0, 0x1000);
  key_on(1);
  frames(1);  // the first block fetch touches the IRQ unit
  EXPECT_TRUE(i_stat & (1u << 9));
  auto ev = events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(SPU_EV_IRQ, ev[1].kind);
  EXPECT_EQ(0xFF, ev[1].voice);
  EXPECT_EQ(0x1000u, ev[1].addr);
  i_stat = 0;
  frames(200);  // the block loops over the same unit many times
  EXPECT_FALSE(i_stat & (1u << 9));
  EXPECT_EQ(0x40, r(0x1AE) & 0x40);
  w(0x1AA, 0x8000);  // acknowledge
  EXPECT_EQ(0, r(0x1AE) & 0x40);
  w(0x1AA, 0x8040);
  frames(28);
  EXPECT_TRUE(i_stat & (1u << 9));
}

TEST_F(SpuCore, TwoTransferHitsRaiseTheIrqOnce) {
  w(0x1A4, 0x123);
  w(0x1AA, 0x0040);
  w(0x1A6, 0x123);
  w(0x1A6, 0x123);
  uint32_t irqs = 0;
  for (const SpuEvent& e : events()) irqs += e.kind == SPU_EV_IRQ;
  EXPECT_EQ(1u, irqs);
  EXPECT_TRUE(i_stat & (1u << 9));
}

TEST_F(SpuCore, TransferPortAndDmaMoveWordsAndWrap) {
  w(0x1A6, 0x1000 / 8);
  w(0x1A8, 0xBEEF);
  spu_dma_write(0x11223344u);
  const uint8_t* ram = spu_get_ram_ptr();
  EXPECT_EQ(0xEF, ram[0x1000]);
  EXPECT_EQ(0xBE, ram[0x1001]);
  EXPECT_EQ(0x44, ram[0x1002]);
  EXPECT_EQ(0x11, ram[0x1005]);
  w(0x1A6, 0x1000 / 8);
  EXPECT_EQ(0x3344BEEFu, spu_dma_read());
  w(0x1A6, 0xFFFF);  // 0x7FFF8: the last word fits, the next one wraps to 0
  spu_dma_write(0xAABBCCDDu);
  spu_dma_write(0x01020304u);
  EXPECT_EQ(0xDD, ram[0x7FFF8]);
  EXPECT_EQ(0x04, ram[0x7FFFC]);
  spu_dma_write(0x55667788u);
  EXPECT_EQ(0x88, ram[0]);
  EXPECT_EQ(1, spu_dma_ready());
}

TEST_F(SpuCore, DisabledSpuStandsStillAndLetsCdAudioPileUp) {
  std::vector<int16_t> cd(2 * 500, 1000);
  spu_cd_audio_push(cd.data(), 500);
  frames(300);
  SpuCdRingStats st;
  spu_cd_ring_stats(&st);
  EXPECT_EQ(500u, st.queued);
  auto out = pop_all();
  for (int16_t s : out) ASSERT_EQ(0, s);
  w(0x1AA, 0x8000);  // enabled: a frame is taken each output frame even with CD audio off
  frames(300);
  spu_cd_ring_stats(&st);
  EXPECT_EQ(200u, st.queued);
  EXPECT_EQ(0u, st.underflow);
}

TEST_F(SpuCore, CdAudioIsMixedAtItsVolumeAndMutable) {
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x1B0, 0x7FFF);
  w(0x1B2, 0x4000);
  w(0x1AA, 0x8001);
  std::vector<int16_t> cd(2 * 10);
  for (int i = 0; i < 10; ++i) cd[2 * i] = cd[2 * i + 1] = 8000;
  spu_cd_audio_push(cd.data(), 10);
  frames(10);
  auto out = pop_all();
  // 8000 x 0x7FFF >> 15 = 7999, then x main 0x7FFE >> 15 = 7998; right 8000 x 0x4000 >> 15 = 4000 -> 3999
  EXPECT_EQ(7998, out[0]);
  EXPECT_EQ(3999, out[1]);
  frames(5);  // ring empty while enabled: underflow counted
  SpuCdRingStats st;
  spu_cd_ring_stats(&st);
  EXPECT_EQ(5u, st.underflow);
  pop_all();
  g_spu_host_mute = SPU_MUTE_CD;
  spu_cd_audio_push(cd.data(), 10);
  frames(10);
  for (int16_t s : pop_all()) ASSERT_EQ(0, s);
}

// A block takes its CD frames from the ring at once: across the ring's end in order, and the frames
// it lacks are silence counted as underflow.
TEST_F(SpuCore, CdFramesComeInOrderAcrossTheRingEndAndAShortfallIsUnderflow) {
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x1B0, 0x7FFF);
  w(0x1B2, 0x7FFF);
  w(0x1AA, 0x8001);
  const uint32_t lead = SPU_CD_RING_FRAMES - 4;  // the next push wraps after four frames
  std::vector<int16_t> cd(2 * size_t(lead), 0);
  spu_cd_audio_push(cd.data(), int32_t(lead));
  frames(lead);
  pop_all();
  cd.assign(2 * 10, 0);
  for (int i = 0; i < 10; ++i) {
    cd[2 * size_t(i)] = int16_t(1000 * (i + 1));
    cd[2 * size_t(i) + 1] = int16_t(-1000 * (i + 1));
  }
  spu_cd_audio_push(cd.data(), 10);
  const uint32_t capture_pos = spu_detail::s.capture_pos;
  frames(13);  // one block: ten frames, then three short
  const auto out = pop_all();
  ASSERT_EQ(26u, out.size());
  const uint8_t* ram = spu_get_ram_ptr();
  for (int i = 0; i < 13; ++i) {
    const int16_t l = i < 10 ? int16_t(1000 * (i + 1)) : 0;
    const uint32_t at = (capture_pos + 2 * uint32_t(i)) & 0x3FF;
    EXPECT_EQ(l, int16_t(ram[at] | ram[at + 1] << 8)) << "capture " << i;
    // CD volume 0x7FFF, then main volume 0x3FFF (0x7FFE)
    EXPECT_EQ((l * 0x7FFF >> 15) * 0x7FFE >> 15, out[2 * size_t(i)]) << "frame " << i;
    EXPECT_EQ((-l * 0x7FFF >> 15) * 0x7FFE >> 15, out[2 * size_t(i) + 1]) << "frame " << i;
  }
  SpuCdRingStats st;
  spu_cd_ring_stats(&st);
  EXPECT_EQ(3u, st.underflow);
  EXPECT_EQ(0u, st.queued);
}

// The output tap's levels are those of the frames the FIFO receives, with voices playing and after
// they end; the voice-sum tap goes quiet when no voice is left.
TEST_F(SpuCore, OutputTapMeasuresWhatTheFifoReceives) {
  upload(0x1000, block(0x00, kLoopSelf, 0x77));
  upload(0x1010, block(0x00, kEndStop, 0x35));
  w(0x180, 0x3FFF);
  w(0x182, 0x2000);
  w(0x1AA, 0x8000);
  voice(0, 0x1000);
  voice(1, 0x1010);
  key_on(3);
  frames(3000);
  w(0x18C, 1);  // voice 0 released
  frames(5000);
  AudioTraceStats mid;
  audio_trace_get_stats(&mid);
  frames(3000);  // no voice left
  const auto out = pop_all();
  ASSERT_EQ(2u * 11000, out.size());
  uint64_t nonzero = 0, audible = 0;
  int32_t peak = 0;
  for (size_t i = 0; i < out.size(); i += 2) {
    const int l = std::abs(int(out[i])), r = std::abs(int(out[i + 1]));
    const int m = l > r ? l : r;
    nonzero += m != 0;
    audible += m > 256;
    peak = m > peak ? m : peak;
  }
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_GT(audible, 0u);
  EXPECT_EQ(11000u, st.total[AUDIO_TAP_SPU_OUT]);
  EXPECT_EQ(nonzero, st.nonzero[AUDIO_TAP_SPU_OUT]);
  EXPECT_EQ(audible, st.audible[AUDIO_TAP_SPU_OUT]);
  EXPECT_EQ(peak, st.peak[AUDIO_TAP_SPU_OUT]);
  EXPECT_EQ(11000u, st.total[AUDIO_TAP_VOICE_SUM]);
  EXPECT_EQ(mid.nonzero[AUDIO_TAP_VOICE_SUM], st.nonzero[AUDIO_TAP_VOICE_SUM]);
}

TEST_F(SpuCore, RegistersReadBackAsTheMapSays) {
  w(0x180, 0x1234);
  EXPECT_EQ(0x1234, r(0x180));
  EXPECT_EQ(0x2468, r(0x1B8));  // current main volume: register x 2
  w(0x1C0, 0xABCD);             // reverb configuration: mirror
  EXPECT_EQ(0xABCD, r(0x1C0));
  w(0x0E, 0x0123);  // repeat address of voice 0: mirror
  EXPECT_EQ(0x0123, r(0x0E));
  w(0x200, 0x5555);  // the current-volume block is read only
  EXPECT_EQ(0, r(0x200));
  w(0x00, 0x2000);
  EXPECT_EQ(0x4000, r(0x200));
  EXPECT_EQ(0u, spu_read(kBase + 0x300));
}

// The FIFO against a queue that drops its oldest frames when full: pushes of every size (beyond the
// ring's, too) around pops and drops that move the head across the ring's end, frame for frame.
TEST_F(SpuCore, FifoPushesKeepTheNewestFramesInOrder) {
  std::deque<std::pair<int16_t, int16_t>> model;
  uint64_t drops = spu_output_overflow_drops();
  int16_t next = 0;
  const uint32_t pushes[] = {5, 16380, 7, 1, 3000, 20000, 16384, 2, 9000, 16385, 0, 4};
  for (const uint32_t n : pushes) {
    std::vector<int16_t> block(2 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
      block[2 * i] = next;
      block[2 * i + 1] = int16_t(~next);
      model.emplace_back(next, int16_t(~next));
      ++next;
      if (model.size() > SPU_OUT_FIFO_FRAMES) {
        model.pop_front();
        ++drops;
      }
    }
    spu_detail::fifo_push(block.data(), n);
    ASSERT_EQ(model.size(), spu_output_available()) << n;
    ASSERT_EQ(drops, spu_output_overflow_drops()) << n;
    // Take a few frames off the front (the head moves on) and check them.
    std::vector<int16_t> out(2 * 777);
    const uint32_t got = spu_output_pop(out.data(), 777);
    for (uint32_t i = 0; i < got; ++i) {
      ASSERT_EQ(model.front().first, out[2 * i]) << "push " << n << " frame " << i;
      ASSERT_EQ(model.front().second, out[2 * i + 1]);
      model.pop_front();
    }
  }
  std::vector<int16_t> out(2 * size_t(SPU_OUT_FIFO_FRAMES));
  const uint32_t got = spu_output_pop(out.data(), SPU_OUT_FIFO_FRAMES);
  ASSERT_EQ(model.size(), got);
  for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(model[i].first, out[2 * i]) << i;
}

}  // namespace
