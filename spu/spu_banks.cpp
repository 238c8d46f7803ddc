// Mod sample banks (ADPCM data that voices can play instead of SPU RAM) and the 24 private voices
// that mods play from them, mixed after the hardware voices. None of these catches up first.
#include <cstring>
#include <new>

#include "spu/spu_internal.h"

namespace {

// A slot is filled at most once and keeps its bytes until banks_free, so data that a voice is
// playing is not replaced under it.
std::vector<uint8_t> s_banks[SPU_SAMPLE_BANKS];  // slot 0 stays empty: bank 0 is SPU RAM

bool slot_filled(uint32_t slot) { return slot < SPU_SAMPLE_BANKS && !s_banks[slot].empty(); }

}  // namespace

namespace spu_detail {

// Null stands for bank 0, a slot out of range or one never filled. The pointer leads into s_banks
// and its data goes away with banks_free.
const std::vector<uint8_t>* bank(uint32_t slot) { return slot_filled(slot) ? &s_banks[slot] : nullptr; }

void banks_free() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  for (auto& b : s_banks) std::vector<uint8_t>().swap(b);
}

}  // namespace spu_detail

using namespace spu_detail;

extern "C" {

int spu_register_sample_bank(uint32_t slot, const uint8_t* bytes, uint32_t length) {
  if (slot < 1 || slot >= SPU_SAMPLE_BANKS || !bytes || length < 16 || length > SPU_RAM_BYTES || length % 16)
    return 0;
  std::vector<uint8_t>& b = s_banks[slot];
  // Registering the same bytes again succeeds, so a caller may repeat it; different bytes for a
  // filled slot are refused.
  if (!b.empty()) return b.size() == length && std::memcmp(b.data(), bytes, length) == 0;
  try {
    b.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int spu_bind_next_voice_bank(uint32_t voice, uint32_t slot) {
  // Slot 0 is accepted although it is never filled: it points the voice back at SPU RAM.
  if (voice >= SPU_HW_VOICES || slot >= SPU_SAMPLE_BANKS || (slot != 0 && !slot_filled(slot))) return 0;
  s.voices[voice].next_bank = slot;
  return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t slot, const uint16_t* regs, uint32_t mode) {
  if (slot < 1 || !slot_filled(slot) || voice >= SPU_HW_VOICES || mode > 3 || !regs) return 0;
  s.private_enabled = 1;
  s.private_modes[voice] = uint8_t(mode);
  std::memcpy(s.private_regs[voice], regs, sizeof s.private_regs[voice]);
  // Private voices follow the 24 hardware voices in the shared arrays, so private voice 3 is index
  // 27. Its registers and both volumes are set before start_voice.
  const uint32_t v = SPU_HW_VOICES + voice;
  for (int side = 0; side < 2; ++side) volume_written(s.sweep_voice[v][side], regs[side]);
  start_voice(v, slot);
  return 1;
}

void spu_private_voice_stop(uint32_t mask) {
  // Bits 24-31 of the mask are ignored.
  for (uint32_t i = 0; i < SPU_HW_VOICES; ++i)
    if (mask >> i & 1) release_voice(SPU_HW_VOICES + i);
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
  if (voice >= SPU_HW_VOICES) return 0;
  const uint16_t w[2] = {left, right};
  for (int side = 0; side < 2; ++side) {
    s.private_regs[voice][side] = w[side];
    volume_written(s.sweep_voice[SPU_HW_VOICES + voice][side], w[side]);
  }
  return 1;
}

uint32_t spu_private_voice_active(void) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < SPU_HW_VOICES; ++i)
    if (s.voices[SPU_HW_VOICES + i].active) mask |= 1u << i;
  return mask;
}

}  // extern "C"
