// The CD-audio ring: overflow of a large push, wrap-around, its snapshot section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "spu/audio_trace.h"
#include "spu/spu.h"

namespace {

// Pushes stereo ramps into the one global ring and checks what survives through two views: the
// counters, and a serialized snapshot whose frames run oldest first. Since each ramp sample
// encodes its own frame number, a single value read back from the snapshot tells which frames were
// dropped. The ring outlives each test, so the fixture resets it before every case.
std::vector<int16_t> ramp(uint32_t frames, int16_t base = 0) {
  std::vector<int16_t> v(2 * size_t(frames));
  for (uint32_t i = 0; i < frames; ++i) {
    // Values wrap at 16 bits: with base 0, frame 47200 holds -18336, so expected values need the
    // same cast.
    v[2 * i] = int16_t(base + int16_t(i));
    v[2 * i + 1] = int16_t(-(base + int16_t(i)));
  }
  return v;
}

std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> b(spu_cd_snapshot_bytes());
  spu_cd_snapshot_write(b.data());
  return b;
}

// Skips the 4-byte frame count, then 4 bytes a frame, low byte first; i counts from the oldest
// frame, not from a position in the ring.
int16_t frame_left(const std::vector<uint8_t>& snap, uint32_t i) { return int16_t(snap[4 + 4 * i] | snap[5 + 4 * i] << 8); }

struct CdRing : ::testing::Test {
  void SetUp() override { spu_cd_audio_reset(); }
};

TEST_F(CdRing, LargePushKeepsTheNewestRingFull) {
  auto in = ramp(400000);
  spu_cd_audio_push(in.data(), 400000);
  SpuCdRingStats st;
  spu_cd_ring_stats(&st);
  EXPECT_EQ(352800u, st.queued);
  EXPECT_EQ(47200u, st.overflow);
  EXPECT_EQ(352800u, st.pushed);  // the skipped frames count as overflow only
  auto snap = snapshot();
  EXPECT_EQ(4u + 4u * 352800u, snap.size());
  EXPECT_EQ(int16_t(47200), frame_left(snap, 0));        // the oldest kept frame
  EXPECT_EQ(int16_t(399999 & 0xFFFF), frame_left(snap, 352799));
}

TEST_F(CdRing, FullRingDropsOldestAcrossTheWrap) {
  auto a = ramp(300000);
  spu_cd_audio_push(a.data(), 300000);
  auto b = ramp(100000, 7);
  spu_cd_audio_push(b.data(), 100000);
  SpuCdRingStats st;
  spu_cd_ring_stats(&st);
  EXPECT_EQ(352800u, st.queued);
  EXPECT_EQ(300000u + 100000u - 352800u, st.overflow);
  auto snap = snapshot();
  // 52800 frames of b fill the ring to its end and the other 47200 replace the start of a, so a's
  // frame 47200 is now the oldest.
  EXPECT_EQ(int16_t(47200), frame_left(snap, 0));
  EXPECT_EQ(int16_t(7 + 99999), frame_left(snap, 352799));  // written across the end of the ring
}

TEST_F(CdRing, IgnoresNullAndEmptyPushes) {
  int16_t f[2] = {1, 2};
  spu_cd_audio_push(nullptr, 5);
  spu_cd_audio_push(f, 0);
  SpuCdRingStats st;
  spu_cd_ring_stats(&st);
  EXPECT_EQ(0u, st.queued);
  EXPECT_EQ(0u, st.pushed);
}

TEST_F(CdRing, PushIsTracedOnTheCdTapWithItsFill) {
  // The fixture does not reset the trace totals, so the test measures growth from here.
  const uint64_t before = audio_trace_tap_total(AUDIO_TAP_CD_IN);
  auto in = ramp(10);
  spu_cd_audio_push(in.data(), 10);
  spu_cd_audio_push(in.data(), 10);
  EXPECT_EQ(before + 20, audio_trace_tap_total(AUDIO_TAP_CD_IN));
  AudioTraceEvent ev;
  ASSERT_EQ(1u, audio_trace_events_get(&ev, 1));
  EXPECT_EQ(AUDIO_EV_CD_PUSH, ev.kind);
  // A fill of 20 identifies the second push; after the first it was 10.
  EXPECT_EQ(20u, ev.b);
}

TEST_F(CdRing, SnapshotRoundTripsAndRestoresFromIndexZero) {
  auto in = ramp(1000, 100);
  spu_cd_audio_push(in.data(), 1000);
  auto snap = snapshot();
  spu_cd_audio_reset();
  ASSERT_EQ(1, spu_cd_snapshot_read(snap.data(), uint32_t(snap.size())));
  EXPECT_EQ(snap, snapshot());
  SpuCdRingStats st;
  spu_cd_ring_stats(&st);
  EXPECT_EQ(0u, st.pushed);  // counters are not part of the section
}

TEST_F(CdRing, FullSnapshotRestoresAFullRing) {
  std::vector<uint8_t> snap(4 + 4 * size_t(352800), 0);
  snap[0] = 352800 & 0xFF;
  snap[1] = (352800 >> 8) & 0xFF;
  snap[2] = (352800 >> 16) & 0xFF;
  // Marks the oldest frame, so reading 0 at index 0 later proves that this frame was the one
  // replaced.
  snap[4] = 0x34;
  ASSERT_EQ(1, spu_cd_snapshot_read(snap.data(), uint32_t(snap.size())));
  int16_t f[2] = {5, 6};
  spu_cd_audio_push(f, 1);  // the write position is 0: the oldest frame is replaced
  auto now = snapshot();
  EXPECT_EQ(0, frame_left(now, 0));
  EXPECT_EQ(5, frame_left(now, 352799));
}

TEST_F(CdRing, RefusesBadSections) {
  uint8_t hdr[8] = {1, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(0, spu_cd_snapshot_read(nullptr, 8));
  EXPECT_EQ(0, spu_cd_snapshot_read(hdr, 3));
  EXPECT_EQ(0, spu_cd_snapshot_read(hdr, 7));  // length must be 4 + 4N
  // The length agrees with N, leaving the ring's capacity as the only reason to refuse.
  std::vector<uint8_t> big(4 + 4 * size_t(352801), 0);
  big[0] = 0x21, big[1] = 0x62, big[2] = 0x05;  // N = 352801
  EXPECT_EQ(0, spu_cd_snapshot_read(big.data(), uint32_t(big.size())));
  EXPECT_EQ(1, spu_cd_snapshot_read(hdr, 8));
}

}  // namespace
