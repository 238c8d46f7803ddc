// State shared by the SPU's files (core, voices, reverb, CD ring, FIFO, banks, snapshot, diagnostics).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spu/spu.h"
#include "spu/spu_shadow.h"

namespace spu_detail {

constexpr uint32_t kBlockSamples = 28;
constexpr uint32_t kRamMask = SPU_RAM_BYTES - 1;
// The four capture buffers (CD left and right, voices 1 and 3) are 0x400 bytes each.
constexpr uint32_t kCaptureMask = 0x3FF;

// Register word indexes (byte offset from 0x1F801C00 / 2).
constexpr uint32_t kRegMainVolL = 0x180 / 2, kRegMainVolR = 0x182 / 2;
constexpr uint32_t kRegRevVolL = 0x184 / 2, kRegRevVolR = 0x186 / 2;
constexpr uint32_t kRegKonLo = 0x188 / 2, kRegKonHi = 0x18A / 2;
constexpr uint32_t kRegKoffLo = 0x18C / 2, kRegKoffHi = 0x18E / 2;
constexpr uint32_t kRegPmonLo = 0x190 / 2, kRegNonLo = 0x194 / 2, kRegNonHi = 0x196 / 2;
constexpr uint32_t kRegEonLo = 0x198 / 2, kRegEonHi = 0x19A / 2;
constexpr uint32_t kRegEndxLo = 0x19C / 2, kRegEndxHi = 0x19E / 2;
constexpr uint32_t kRegRevBase = 0x1A2 / 2, kRegIrqAddr = 0x1A4 / 2, kRegTransferAddr = 0x1A6 / 2;
constexpr uint32_t kRegFifo = 0x1A8 / 2, kRegCtrl = 0x1AA / 2, kRegStat = 0x1AE / 2;
constexpr uint32_t kRegCdVolL = 0x1B0 / 2, kRegCdVolR = 0x1B2 / 2;
constexpr uint32_t kRegCurMainL = 0x1B8 / 2, kRegCurMainR = 0x1BA / 2;

// Voice register word offsets inside a voice's eight words.
enum { kVolL, kVolR, kPitch, kStart, kAdsr1, kAdsr2, kEnvLevel, kRepeat };

constexpr uint16_t kCtrlEnable = 1u << 15, kCtrlReverbWrite = 1u << 7, kCtrlIrqEnable = 1u << 6;
constexpr uint16_t kCtrlCdReverb = 1u << 2, kCtrlCdEnable = 1u << 0;

enum : uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

struct Voice {
  static constexpr uint32_t kHist = 3;
  int32_t active;
  uint32_t cur_addr;
  uint32_t repeat_addr;
  uint32_t bank;
  uint32_t next_bank;
  // The last three samples of the previous block (oldest first), then the 28 of this one: the
  // interpolation reads four neighbours without a branch.
  int16_t samples[3 + kBlockSamples];
  uint32_t pos;
  uint32_t pitch_counter;
  int16_t s1, s2;
  uint8_t flags;
  uint16_t env_level;
  int32_t env_counter;
  uint8_t env_phase;
  // The last envelope rate worked out and what it was worked out from (never saved: rebuilt on use).
  uint32_t rate_key;
  int32_t rate_step, rate_inc;
};

struct Sweep {
  int16_t level;
  int32_t counter;
};

struct State {
  uint16_t regs[256];
  uint8_t ram[SPU_RAM_BYTES];
  Voice voices[SPU_ALL_VOICES];
  Sweep sweep_voice[SPU_ALL_VOICES][2];
  Sweep sweep_main[2];
  uint16_t private_regs[SPU_HW_VOICES][8];
  uint8_t private_modes[SPU_HW_VOICES];
  int32_t private_enabled;
  uint32_t endx_latch, kon_latch, koff_latch, key_on_count;
  uint8_t irq_flag;
  uint32_t transfer_addr, capture_pos;
  uint16_t noise_lfsr;
  int32_t noise_timer;
  uint32_t rev_cur;
  uint8_t rev_phase;
  int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
  uint64_t clock;
  bool clock_valid, catching_up;
  uint64_t render_frames, nonzero_frames;
  int32_t last_peak, peak;
};

extern State s;

// Clock and helpers.
uint64_t guest_cycles();
inline int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get_le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
// One halfword of SPU RAM, for the per-frame paths (the byte loops above are not merged into one
// access by the compiler).
inline uint16_t get_le16(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return uint16_t(p[0] | p[1] << 8);
  }
}
inline void put_le16(uint8_t* p, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 2);
  } else {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
}
inline uint16_t ctrl() { return s.regs[kRegCtrl]; }
inline uint32_t voice_count() { return s.private_enabled ? SPU_ALL_VOICES : SPU_HW_VOICES; }
inline uint16_t* voice_regs(uint32_t v) { return v < SPU_HW_VOICES ? &s.regs[v * 8] : s.private_regs[v - SPU_HW_VOICES]; }
// The volume a sweep register gives: the sweep level in sweep mode, else the register x 2.
inline int16_t sweep_volume(uint16_t reg, const Sweep& sw) { return (reg & 0x8000) ? sw.level : int16_t(reg * 2); }

// A volume register written: a fixed volume sets the sweep level to value x 2; either way the sweep
// counter restarts.
inline void volume_written(Sweep& sw, uint16_t value) {
  if (!(value & 0x8000)) sw.level = int16_t(value * 2);
  sw.counter = 0;
}

// IRQ 9 when the IRQ address names the 8-byte unit of this byte address.
void irq_test(uint32_t byte_addr);
void irq_test_range(uint32_t byte_addr, uint32_t bytes);

// Voices.
extern const int16_t kGaussTable[512];
void key_on(uint32_t mask);
void key_off(uint32_t mask);
// Key-on of one voice (hardware or private) from its registers, playing `bank`; key-off of one.
void start_voice(uint32_t v, uint32_t bank);
void release_voice(uint32_t v);
void sweep_env_step(Sweep& sw, uint16_t reg);
// One enveloped sample of an active voice, advancing it by one frame; fills the shadow tap entry
// when one is given.
int32_t voice_sample(uint32_t v, SpuShadowVoice* tap);
void record_voice_event(uint8_t kind, uint32_t v, uint32_t addr);

// A block's per-frame sums of the voices: all of them, and those that feed the reverb.
struct MixAcc {
  int32_t dry_l, dry_r, wet_l, wet_r;
};
// What one voice renders into over a block when the voices are rendered one after another.
struct VoiceRun {
  uint32_t frames;
  MixAcc* acc;            // null when the voices are muted
  bool reverb;            // the voice feeds the wet sums
  int16_t* capture;       // voices 1 and 3: the voice's sample of every frame (0 once it has ended)
  const int16_t* noise;   // the noise generator's value at every frame
  bool sweep;             // the voice's volume sweeps step (a voice was active at the block's start)
  uint32_t written_from;  // SPU RAM the block writes: below 0x1000 (captures) and from here (reverb)
};
// All of a block's frames of an active voice at once, as voice_sample frame by frame would give
// them. False, with the voice left part-way, when a block fetch would read SPU RAM the block writes
// (its frames must then be rendered in order with the writes).
bool voice_run(uint32_t v, const VoiceRun& run);
// `frames` steps of a volume sweep at once.
void sweep_run(Sweep& sw, uint16_t reg, uint32_t frames);
// While held, the voices' block-end events are kept back; releasing records them in the order of
// frame then voice (the order of frame-by-frame rendering), or drops them.
void voice_events_hold();
void voice_events_release(bool record);
void record_event(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t addr, uint16_t adsr1, uint16_t adsr2,
                  uint16_t vol_l, uint16_t vol_r);

// The block mix.
// One frame's step of the noise generator (its clock from SPUCNT bits 8-13).
__attribute__((always_inline)) inline void noise_step(uint16_t c) {
  s.noise_timer -= 4 + ((c >> 8) & 3);
  if (s.noise_timer >= 0) return;
  const uint16_t n = s.noise_lfsr;
  const uint16_t fb = 1 ^ (((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10)) & 1);
  s.noise_lfsr = uint16_t(n << 1 | fb);
  const int32_t period = 0x20000 >> ((c >> 10) & 0xF);
  s.noise_timer += period;
  if (s.noise_timer < 0) s.noise_timer += period;
}

// `frames` steps of the noise generator at once: the frames that only count its timer down are
// taken together.
inline void noise_run(uint16_t c, uint32_t frames) {
  const int32_t d = 4 + ((c >> 8) & 3);
  while (frames > 0) {
    if (s.noise_timer >= 0) {
      const uint32_t quiet = uint32_t(s.noise_timer / d);  // frames that leave the timer at 0 or above
      if (quiet >= frames) {
        s.noise_timer -= int32_t(frames) * d;
        return;
      }
      s.noise_timer -= int32_t(quiet) * d;
      frames -= quiet;
    }
    noise_step(c);
    --frames;
  }
}

// What the mix reads of the voice registers, fixed for one block: registers change only by writes,
// and every write catches the SPU up first.
struct BlockVoices {
  uint32_t visit_count, sweep_count;
  uint8_t visit[SPU_ALL_VOICES];               // the voices to mix: the active ones, or all with the tap on
  uint8_t sweep[2 * SPU_ALL_VOICES];           // voice << 1 | side of each volume in sweep mode
  bool reverb[SPU_ALL_VOICES];
};

// The registers a block's frames read, fixed for the block like the voice plan (and the host's mute
// flags with them): read once, not again after every store into SPU RAM.
struct BlockRegs {
  uint16_t ctrl, main_vol_l, main_vol_r;
  int32_t cd_vol_l, cd_vol_r;
  bool cd_heard, voices_muted, reverb_muted;
};

// A block mixed stage by stage: every voice over all frames, then the CD audio, the captures, the
// reverb and the main volume each over all frames (`bv` null: no voice is active). Only when the IRQ
// is not live and the reverb's work area lies above the capture buffers (or the reverb is silent);
// false, with nothing changed, when a voice would read SPU RAM the block writes. Writes `voice_sum`
// only when voices are given.
bool mix_block_staged(uint32_t frames, const BlockRegs& br, const BlockVoices* bv, const int16_t* cd, int16_t* out,
                      int16_t* voice_sum);

// Reverb.
void reverb_step(int32_t left, int32_t right, bool write_enable);
// While held, steps skip checking their configuration registers against the plan made at the hold:
// held around a rendered block, whose registers cannot change.
void reverb_hold_plan(bool hold);
// The reverb over a block's frames: a step every second frame from the wet sums, as the frame mix
// takes them, and each frame's reverb output (left, right) into `out`. The IRQ must not be live.
void reverb_run(const MixAcc* acc, uint32_t frames, bool write_enable, int32_t* out);
// Whether the reverb is silent: no writes and both output volumes 0 (its reads then reach nothing).
bool reverb_silent(bool write_enable);

// CD ring.
// A block's CD frames at once: up to `frames` from the ring into `out` (interleaved), silence for
// the rest, which counts as underflow when `count_underflow` and the ring was ever fed.
void cd_pull_block(int16_t* out, uint32_t frames, bool count_underflow);

// Output FIFO.
void fifo_push(const int16_t* frames, uint32_t count);
bool output_gated();

// Sample banks.
const std::vector<uint8_t>* bank(uint32_t slot);
void banks_free();

// Module resets of the other files.
void events_clear();

}  // namespace spu_detail
