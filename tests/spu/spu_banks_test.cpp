// Mod sample banks and private voices.
#include "spu/spu_internal.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;
using SpuBanks = Fixture;

// Registers small ADPCM banks in numbered slots and plays them through ordinary voices, by a
// one-time binding, and through private voices that name their slot directly. Bank samples are
// loud and SPU RAM is silent where it matters, so any nonzero output shows which source was read.
// A bank must be registered before it is bound or played, and a reset empties the slots.
const uint16_t kPrivateRegs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, kAdsr1Fast, kAdsr2Hold, 0, 0};

TEST_F(SpuBanks, RegistrationRules) {
  const std::vector<uint8_t> a = block(0x00, kLoopSelf, 0x11);
  std::vector<uint8_t> b = a;
  b[5] ^= 1;
  EXPECT_EQ(1, spu_register_sample_bank(5, a.data(), 16));
  EXPECT_EQ(1, spu_register_sample_bank(5, a.data(), 16));  // identical again: accepted
  EXPECT_EQ(0, spu_register_sample_bank(5, b.data(), 16));  // changed: refused, the first stays
  // Succeeds only if the refused call left the first bytes in place, since changed contents are
  // refused.
  EXPECT_EQ(1, spu_register_sample_bank(5, a.data(), 16));
  // Sixteen bytes over the limit keeps the length a multiple of 16, so the last case is refused
  // for its size alone; 15 and 24 fail on the multiple.
  const std::vector<uint8_t> big(SPU_RAM_BYTES + 16, 0);
  struct Case {
    uint32_t slot;
    const uint8_t* bytes;
    uint32_t len;
  } refused[] = {{0, a.data(), 16}, {32, a.data(), 16}, {6, nullptr, 16}, {6, a.data(), 0},
                 {6, a.data(), 15}, {6, big.data(), 24}, {6, big.data(), SPU_RAM_BYTES + 16}};
  for (const Case& c : refused) EXPECT_EQ(0, spu_register_sample_bank(c.slot, c.bytes, c.len)) << c.slot << " " << c.len;
  EXPECT_EQ(1, spu_register_sample_bank(6, big.data(), SPU_RAM_BYTES));
}

TEST_F(SpuBanks, BindingIsConsumedByTheNextKeyOn) {
  const auto loud = block(0x00, kLoopSelf, 0x33);
  ASSERT_EQ(1, spu_register_sample_bank(5, loud.data(), 16));
  upload(0x0000, block(0x00, kLoopSelf, 0x00));  // SPU RAM holds silence at the start address
  w(0x1AA, 0x8000);
  voice(1, 0x0000);
  EXPECT_EQ(0, spu_bind_next_voice_bank(24, 5));
  EXPECT_EQ(0, spu_bind_next_voice_bank(1, 32));
  EXPECT_EQ(0, spu_bind_next_voice_bank(1, 7));  // empty slot
  ASSERT_EQ(1, spu_bind_next_voice_bank(1, 5));
  // The argument is a voice mask: 2 is bit 1, voice 1.
  key_on(2);
  frames(20);
  EXPECT_NE(0, voice1_capture(10));  // the bank plays
  key_on(2);
  frames(20);
  // Sample 30 falls in the second run of 20 frames, after the key-on that had no binding.
  EXPECT_EQ(0, voice1_capture(30));  // SPU RAM again
}

TEST_F(SpuBanks, BankVoicePastTheBankEndPlaysSilenceAndStops) {
  const auto blk = block(0x00, 0x00, 0x33);  // no end flag: the voice runs off the bank
  ASSERT_EQ(1, spu_register_sample_bank(2, blk.data(), 16));
  w(0x1AA, 0x8000);
  voice(0, 0x0000);
  ASSERT_EQ(1, spu_bind_next_voice_bank(0, 2));
  key_on(1);
  // An ADPCM block decodes to 28 samples, so three blocks' worth of frames goes past the bank's
  // single block.
  frames(28 * 3);
  SpuVoiceState st;
  spu_get_voice_state(0, &st);
  EXPECT_EQ(0, st.active);
  bool stopped = false;
  for (const SpuEvent& e : events()) stopped |= e.kind == SPU_EV_END_STOP;
  EXPECT_TRUE(stopped);
}

TEST_F(SpuBanks, PrivateVoicesPlayStopAndAreMixed) {
  const auto loud = block(0x00, kLoopSelf, 0x33);
  ASSERT_EQ(1, spu_register_sample_bank(4, loud.data(), 16));
  EXPECT_EQ(0, spu_private_voice_play(0, 9, kPrivateRegs, 0));   // empty slot
  EXPECT_EQ(0, spu_private_voice_play(0, 0, kPrivateRegs, 0));   // slot 0 is SPU RAM
  EXPECT_EQ(0, spu_private_voice_play(24, 4, kPrivateRegs, 0));  // voice out of range
  EXPECT_EQ(0, spu_private_voice_play(0, 4, kPrivateRegs, 4));   // mode out of range
  EXPECT_EQ(0, spu_private_voice_play(0, 4, nullptr, 0));
  // The refused plays must leave no private voice state behind, so the snapshot keeps its short
  // size.
  EXPECT_EQ(SPU_SNAP_SHORT, spu_snapshot_bytes());
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x1AA, 0x8000);
  ASSERT_EQ(1, spu_private_voice_play(3, 4, kPrivateRegs, 0));
  EXPECT_EQ(1u << 3, spu_private_voice_active());
  const auto ev = events();
  ASSERT_EQ(1u, ev.size());
  // Events number private voices after the 24 ordinary ones: 24 + 3 = 27.
  EXPECT_EQ(27, ev[0].voice);
  frames(50);
  bool heard = false;
  for (int16_t s : pop_all()) heard |= s != 0;
  EXPECT_TRUE(heard);
  EXPECT_EQ(0, spu_private_voice_volume(24, 0, 0));
  EXPECT_EQ(1, spu_private_voice_volume(3, 0, 0));
  frames(50);
  // The earlier pop_all emptied the queue, so these samples all follow the volume change.
  for (int16_t s : pop_all()) ASSERT_EQ(0, s);
  spu_private_voice_stop(1u << 3);
  // Leaves time for the voice to end, as the stop need not take effect at once.
  frames(4000);
  EXPECT_EQ(0u, spu_private_voice_active());
}

TEST_F(SpuBanks, ResetFreesBanks) {
  const auto blk = block(0x00, kLoopSelf, 0x33);
  ASSERT_EQ(1, spu_register_sample_bank(4, blk.data(), 16));
  spu_init();
  EXPECT_EQ(0, spu_bind_next_voice_bank(0, 4));
}

}  // namespace
