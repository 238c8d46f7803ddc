// Mod sample banks (ADPCM data that voices can play instead of SPU RAM) and the 24 private voices
// that mods play from them, mixed after the hardware voices. None of these catches up first.
#include <cstring>
#include <new>

#include "spu/spu_internal.h"

namespace {

std::vector<uint8_t> s_banks[SPU_SAMPLE_BANKS];  // slot 0 stays empty: bank 0 is SPU RAM

bool slot_filled(uint32_t slot) { return slot < SPU_SAMPLE_BANKS && !s_banks[slot].empty(); }

}  // namespace

namespace spu_detail {

const std::vector<uint8_t>* bank(uint32_t slot) { return slot_filled(slot) ? &s_banks[slot] : nullptr; }

void banks_free() {
  for (auto& b : s_banks) std::vector<uint8_t>().swap(b);
}

}  // namespace spu_detail

using namespace spu_detail;

extern "C" {

int spu_register_sample_bank(uint32_t slot, const uint8_t* bytes, uint32_t length) {
  if (slot < 1 || slot >= SPU_SAMPLE_BANKS || !bytes || length < 16 || length > SPU_RAM_BYTES || length % 16)
    return 0;
  std::vector<uint8_t>& b = s_banks[slot];
  if (!b.empty()) return b.size() == length && std::memcmp(b.data(), bytes, length) == 0;
  try {
    b.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int spu_bind_next_voice_bank(uint32_t voice, uint32_t slot) {
  if (voice >= SPU_HW_VOICES || slot >= SPU_SAMPLE_BANKS || (slot != 0 && !slot_filled(slot))) return 0;
  s.voices[voice].next_bank = slot;
  return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t slot, const uint16_t* regs, uint32_t mode) {
  if (slot < 1 || !slot_filled(slot) || voice >= SPU_HW_VOICES || mode > 3 || !regs) return 0;
  s.private_enabled = 1;
  s.private_modes[voice] = uint8_t(mode);
  std::memcpy(s.private_regs[voice], regs, sizeof s.private_regs[voice]);
  const uint32_t v = SPU_HW_VOICES + voice;
  Voice& vc = s.voices[v];
  std::memset(&vc, 0, sizeof vc);
  vc.bank = slot;
  vc.active = 1;
  vc.cur_addr = (regs[kStart] & 0xFFFEu) * 8;
  vc.repeat_addr = (regs[kRepeat] & 0xFFFEu) * 8;
  vc.pos = kBlockSamples;
  for (int side = 0; side < 2; ++side) {
    if (!(regs[side] & 0x8000)) s.sweep_voice[v][side].level = int16_t(regs[side] * 2);
    s.sweep_voice[v][side].counter = 0;
  }
  s.key_on_count++;
  record_voice_event(SPU_EV_KEYON, v, vc.cur_addr);
  return 1;
}

void spu_private_voice_stop(uint32_t mask) {
  for (uint32_t i = 0; i < SPU_HW_VOICES; ++i) {
    Voice& vc = s.voices[SPU_HW_VOICES + i];
    if (!(mask >> i & 1) || !vc.active) continue;
    record_voice_event(SPU_EV_KEYOFF, SPU_HW_VOICES + i, vc.cur_addr);
    vc.env_phase = kRelease;
    vc.env_counter = 0;
  }
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
  if (voice >= SPU_HW_VOICES) return 0;
  const uint16_t w[2] = {left, right};
  for (int side = 0; side < 2; ++side) {
    s.private_regs[voice][side] = w[side];
    Sweep& sw = s.sweep_voice[SPU_HW_VOICES + voice][side];
    if (!(w[side] & 0x8000)) sw.level = int16_t(w[side] * 2);
    sw.counter = 0;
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
