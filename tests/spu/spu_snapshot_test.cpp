// SPU snapshot: sizes, the clock it carries, refused sections, and a round trip that plays on alike.
#include <cstring>

#include "spu/spu_internal.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;
using SpuSnapshot = Fixture;

// The buffer is sized just before the write because the length depends on state: a playing private
// voice switches the snapshot from the short to the long form. Taking one also renders the samples
// already due, so it can add to the output FIFO.
std::vector<uint8_t> snap() {
  std::vector<uint8_t> b(spu_snapshot_bytes());
  spu_snapshot_write(b.data());
  return b;
}

// The top byte is widened before its shift: a byte promotes to signed int, where 0x80 << 24 would
// not fit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// Four bytes change whatever the width of the field at `at`, so a narrower field's neighbours
// change with it: 0x7FFF is stored as FF 7F 00 00. The caller keeps at + 4 within the buffer.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Both blocks loop onto themselves, so the voices keep sounding for as long as a test runs. Key-on
// comes last, once samples, volumes and addresses are in place; its mask 3 starts voices 0 and 1.
void play_something() {
  upload(0x1000, block(0x02, kLoopSelf, 0x7A));
  upload(0x1010, block(0x21, kLoopSelf, 0x3C));
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x1AA, 0x8000);
  voice(0, 0x1000, 0x0800);
  voice(1, 0x1010, 0x1234, 0x8A0F, 0x5F45, 0x2000);
  w(0x02, 0xC010);  // voice 0 right in sweep mode
  key_on(3);
}

TEST_F(SpuSnapshot, LengthsOfEachForm) {
  EXPECT_EQ(SPU_SNAP_SHORT, spu_snapshot_bytes());
  // The lengths add up from the parts: 512 register bytes + 24 voices x 114 + 64 of other state =
  // 3312. Private voices add 24 x 131 = 3144, giving 6456. Each form may carry 4 more bytes for
  // the partial sample, giving 3316 and 6460.
  for (uint32_t len : {3312u, 3316u, 6456u, 6460u}) EXPECT_EQ(1, spu_snapshot_len_ok(len)) << len;
  for (uint32_t len : {0u, 3311u, 3313u, 3315u, 6455u, 6459u, 6461u}) EXPECT_EQ(0, spu_snapshot_len_ok(len)) << len;
  const std::vector<uint8_t> bank(32, 0);
  ASSERT_EQ(1, spu_register_sample_bank(3, bank.data(), 32));
  const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, kAdsr1Fast, kAdsr2Hold, 0, 0};
  ASSERT_EQ(1, spu_private_voice_play(0, 3, regs, 0));
  EXPECT_EQ(SPU_SNAP_LONG, spu_snapshot_bytes());
  EXPECT_EQ(SPU_SNAP_LONG, snap().size());
}

TEST_F(SpuSnapshot, StoresThePartialSampleAndShiftsTheClockOnLoad) {
  psx_cycle_count = 1000;  // the SPU has rendered up to cycle 768
  auto b = snap();
  EXPECT_EQ(1u, spu_output_available());
  // 1000 - 768 = 232 cycles into the next sample. In the short form this word follows the 3312
  // bytes of state.
  EXPECT_EQ(232u, le32(b, 3312));
  psx_cycle_count = 5000;
  ASSERT_EQ(1, spu_snapshot_read(b.data(), uint32_t(b.size())));  // the SPU clock is now 4768
  EXPECT_EQ(0u, spu_output_available());                          // the FIFO is emptied
  psx_cycle_count = 4768 + 767;
  spu_catch_up();
  EXPECT_EQ(0u, spu_output_available());
  psx_cycle_count = 4768 + 768;
  spu_catch_up();
  EXPECT_EQ(1u, spu_output_available());
}

TEST_F(SpuSnapshot, ShortFormsSetOrClearPrivateVoices) {
  const std::vector<uint8_t> bank(32, 0);
  ASSERT_EQ(1, spu_register_sample_bank(3, bank.data(), 32));
  const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, kAdsr1Fast, kAdsr2Hold, 0, 0};
  ASSERT_EQ(1, spu_private_voice_play(5, 3, regs, 0));
  auto long_form = snap();
  ASSERT_EQ(SPU_SNAP_LONG, long_form.size());

  // The load falls 500 cycles into a sample on purpose. Had the old phase survived, a sample would
  // be due after 268 cycles, and the 767 below would produce one.
  psx_cycle_count = 10 * 768 + 500;
  std::vector<uint8_t> old_short(long_form.begin(), long_form.begin() + 3312);
  ASSERT_EQ(1, spu_snapshot_read(old_short.data(), 3312));
  EXPECT_EQ(0u, spu_private_voice_active());
  EXPECT_EQ(SPU_SNAP_SHORT, spu_snapshot_bytes());
  psx_cycle_count += 767;  // no partial sample: the clock restarts at the load
  spu_catch_up();
  EXPECT_EQ(0u, spu_output_available());

  // Cutting at 6456 drops only the partial-sample word; the private voices remain, so voice 5
  // comes back.
  std::vector<uint8_t> old_long(long_form.begin(), long_form.begin() + 6456);
  ASSERT_EQ(1, spu_snapshot_read(old_long.data(), 6456));
  EXPECT_EQ(1u << 5, spu_private_voice_active());
  EXPECT_EQ(SPU_SNAP_LONG, spu_snapshot_bytes());
}

// A load must check the whole snapshot before it stores any of it. Voice fields sit at 512 + voice
// x 114 + offset, and the shared state starts at 512 + 24 x 114 = 3248.
TEST_F(SpuSnapshot, RefusedSectionChangesNothing) {
  play_something();
  frames(300);
  const auto before = snap();
  struct Bad {
    const char* what;
    size_t offset;
    uint32_t value;
  } bad[] = {
      {"sample bank 32 of voice 20", 512 + 20 * 114 + 12, 32},
      {"next sample bank 40 of voice 0", 512 + 16, 40},
      // Each of these indexed past SPU RAM or overflowed the mix's arithmetic once loaded.
      {"envelope counter of voice 3 at its top", 512 + 3 * 114 + 97, 0x7FFFFFF0},
      {"right volume sweep counter of voice 5", 512 + 5 * 114 + 110, 0x8000},
      {"transfer address past SPU RAM", 3248, 0xFFFFFFFF},
      {"transfer address at the end of SPU RAM", 3248, SPU_RAM_BYTES},
      {"noise timer below zero", 3248 + 23, 0x80000000},
      {"noise timer above its longest period", 3248 + 23, 0x20001},
      {"held left reverb input beyond every voice at full scale", 3248 + 32, 49 * 0x8000 + 1},
      {"held right reverb input", 3248 + 36, 0x80000000},
      {"right reverb output beyond one sample", 3248 + 44, 0x7FFFFFFF},
      {"capture position past its buffer", 3248 + 48, 0x400},
      {"main right volume sweep counter", 3248 + 60, 0xFFFFFFFF},
  };
  for (const Bad& c : bad) {
    std::vector<uint8_t> b = before;
    b[0x180] ^= 0x55;  // other fields differ too, so a partial load would show
    b[3248] ^= 0x10;
    put32(b, c.offset, c.value);
    EXPECT_EQ(0, spu_snapshot_read(b.data(), uint32_t(b.size()))) << c.what;
    // The cycle count has not moved since `before`, so even the partial-sample word must match.
    EXPECT_EQ(before, snap()) << c.what;
  }
  // 3000 is none of the accepted lengths; the null pointer comes with a good length, so the
  // pointer alone must cause the refusal.
  EXPECT_EQ(0, spu_snapshot_read(before.data(), 3000));
  EXPECT_EQ(0, spu_snapshot_read(nullptr, SPU_SNAP_SHORT));
}

TEST_F(SpuSnapshot, AcceptsTheEdgesOfWhatTheSpuHolds) {
  play_something();
  frames(300);
  const auto good = snap();
  struct Edge {
    const char* what;
    size_t offset;
    uint32_t value;
  } edges[] = {
      {"envelope counter just below firing", 512 + 114 + 97, 0x7FFF},
      {"last transfer address", 3248, SPU_RAM_BYTES - 2},
      {"longest noise period", 3248 + 23, 0x20000},
      {"held reverb input of every voice and the CD at full scale", 3248 + 32, uint32_t(-49 * 0x8000)},
      {"reverb output of a full negative sample at full negative volume", 3248 + 40, 0x8000},
      {"last capture position", 3248 + 48, 0x3FF},
  };
  // Each case starts again from `good`. The cycle count keeps growing between cases, which does no
  // harm because a load sets the SPU clock relative to the current count.
  for (const Edge& c : edges) {
    std::vector<uint8_t> b = good;
    put32(b, c.offset, c.value);
    ASSERT_EQ(1, spu_snapshot_read(b.data(), uint32_t(b.size()))) << c.what;
    EXPECT_EQ(b, snap()) << c.what;
    frames(2100);  // and it plays on from there
  }
}

TEST_F(SpuSnapshot, RefusesAPrivateModeAbove3) {
  const std::vector<uint8_t> bank(32, 0);
  ASSERT_EQ(1, spu_register_sample_bank(3, bank.data(), 32));
  const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, kAdsr1Fast, kAdsr2Hold, 0, 0};
  ASSERT_EQ(1, spu_private_voice_play(2, 3, regs, 1));
  auto before = snap();
  auto b = before;
  // Byte 16 of private voice 2's 131-byte record. Nothing else differs from `before`, so the
  // refusal can only come from this value.
  b[3312 + 2 * 131 + 16] = 4;
  EXPECT_EQ(0, spu_snapshot_read(b.data(), uint32_t(b.size())));
  EXPECT_EQ(before, snap());
}

TEST_F(SpuSnapshot, RoundTripPlaysOnExactlyAlike) {
  play_something();
  frames(777);
  psx_cycle_count += 300;  // a partial sample in progress
  // Empties the FIFO so that `first` holds only samples made after the snapshot; the load empties
  // it too, so both runs start level.
  pop_all();
  const auto state = snap();
  // The snapshot does not contain SPU RAM, so the test carries it across separately.
  const std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
  const uint64_t at = psx_cycle_count;
  frames(5000);
  const auto first = pop_all();

  spu_init();
  // The clock goes back before the load, since the load subtracts the partial sample from the
  // current count. Both runs then cross sample boundaries at the same cycles.
  psx_cycle_count = at;
  std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
  ASSERT_EQ(1, spu_snapshot_read(state.data(), uint32_t(state.size())));
  frames(5000);
  EXPECT_EQ(first, pop_all());
  // Two silent runs would also compare equal, so at least one sample must be nonzero.
  bool heard = false;
  for (int16_t s : first) heard |= s != 0;
  EXPECT_TRUE(heard);
}

TEST_F(SpuSnapshot, PartDigestsFollowTheirParts) {
  SpuPartDigests a, b;
  spu_snapshot_part_digests(&a);
  w(0x1C0, 0x1234);
  spu_snapshot_part_digests(&b);
  EXPECT_NE(a.regs, b.regs);
  EXPECT_EQ(a.voices, b.voices);
  EXPECT_EQ(a.rest, b.rest);
  w(0x1A6, 0x100);
  // `a` now holds the newer digests and `b` the older. The transfer address belongs to the shared
  // state after the voices, so `rest` moves and `voices` does not.
  spu_snapshot_part_digests(&a);
  EXPECT_EQ(a.voices, b.voices);
  EXPECT_NE(a.rest, b.rest);
}

TEST_F(SpuSnapshot, EventRingReturnsTheNewestOldestFirst) {
  upload(0x1000, block(0x00, kLoopSelf, 0x11));
  // A different pitch for each voice shows that an event carries its own voice's values.
  for (uint32_t v = 0; v < 3; ++v) voice(v, 0x1000, uint16_t(0x100 + v));
  key_on(7);
  std::vector<SpuEvent> ev(10);
  ASSERT_EQ(3u, spu_event_get(ev.data(), 10));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(uint64_t(i), ev[i].seq);
    EXPECT_EQ(SPU_EV_KEYON, ev[i].kind);
    EXPECT_EQ(i, ev[i].voice);
    EXPECT_EQ(0x100 + i, ev[i].pitch);
  }
  // A capacity of zero returns nothing even though three events are still held.
  EXPECT_EQ(0u, spu_event_get(ev.data(), 0));
  spu_event_reset();
  EXPECT_EQ(0u, spu_event_total());
  EXPECT_EQ(0u, spu_event_get(ev.data(), 10));
}

}  // namespace
