// The block mix stage by stage: each active voice renders the whole block into per-frame sums, then
// the CD audio, the captures, the reverb and the main volume each run over the block. The stages of
// one frame touch disjoint state except through SPU RAM, so this matches the frame-by-frame mix
// whenever no stage reads RAM a later frame's stage writes: the IRQ test (which sees every access in
// order) is off or spent, the reverb's work area lies above the capture buffers (or the reverb is
// silent and its reads reach nothing), and no voice fetches a block from either (a voice that would
// is caught at its fetch, and the block starts again frame by frame from what was saved).
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "spu/spu_internal.h"

namespace spu_detail {

namespace {

constexpr uint32_t kCaptureBytes = 0x1000;

alignas(16) MixAcc s_acc[SPU_BLOCK_FRAMES];
int32_t s_rev[2 * SPU_BLOCK_FRAMES];
int16_t s_cap1[SPU_BLOCK_FRAMES], s_cap3[SPU_BLOCK_FRAMES], s_noise[SPU_BLOCK_FRAMES];

// What the voices' stage changes, kept to start the block again frame by frame.
struct Saved {
  Voice voices[SPU_ALL_VOICES];
  Sweep sweep_voice[SPU_ALL_VOICES][2];
  uint16_t voice_regs[SPU_HW_VOICES * 8];
  uint32_t endx_latch;
};
Saved s_saved;

void save(const BlockVoices& bv) {
  for (uint32_t i = 0; i < bv.visit_count; ++i) s_saved.voices[bv.visit[i]] = s.voices[bv.visit[i]];
  std::memcpy(s_saved.sweep_voice, s.sweep_voice, sizeof s.sweep_voice);
  std::memcpy(s_saved.voice_regs, s.regs, sizeof s_saved.voice_regs);
  s_saved.endx_latch = s.endx_latch;
}

void restore(const BlockVoices& bv) {
  for (uint32_t i = 0; i < bv.visit_count; ++i) s.voices[bv.visit[i]] = s_saved.voices[bv.visit[i]];
  std::memcpy(s.sweep_voice, s_saved.sweep_voice, sizeof s.sweep_voice);
  std::memcpy(s.regs, s_saved.voice_regs, sizeof s_saved.voice_regs);
  s.endx_latch = s_saved.endx_latch;
}

// The voices' stage; false (state restored) when a voice would fetch from RAM the block writes.
bool voices(uint32_t frames, const BlockRegs& br, const BlockVoices& bv) {
  save(bv);
  voice_events_hold();
  VoiceRun run{};
  run.frames = frames;
  run.acc = br.voices_muted ? nullptr : s_acc;
  run.noise = s_noise;
  run.sweep = true;
  run.written_from = (br.ctrl & kCtrlReverbWrite) ? uint32_t(s.regs[kRegRevBase]) * 8 : SPU_RAM_BYTES;
  uint64_t visited = 0;
  for (uint32_t i = 0; i < bv.visit_count; ++i) {
    const uint32_t v = bv.visit[i];
    visited |= uint64_t(1) << v;
    run.reverb = bv.reverb[v];
    run.capture = v == 1 ? s_cap1 : v == 3 ? s_cap3 : nullptr;
    if (!voice_run(v, run)) {
      restore(bv);
      voice_events_release(false);
      return false;
    }
  }
  for (uint32_t i = 0; i < bv.sweep_count; ++i) {
    const uint32_t v = bv.sweep[i] >> 1, side = bv.sweep[i] & 1;
    if (!(visited >> v & 1)) sweep_run(s.sweep_voice[v][side], voice_regs(v)[kVolL + side], frames);
  }
  voice_events_release(true);
  return true;
}

// The block's frames into the four capture buffers from the capture position on, each run up to
// a buffer's end at once: the CD's left and right, and voices 1 and 3 (null: silent, ended or off).
void write_captures(uint32_t frames, const int16_t* cd, const int16_t* cap1, const int16_t* cap3) {
  uint8_t* ram = s.ram;
  uint32_t pos = s.capture_pos;
  if (pos & ~(kCaptureMask & ~1u)) {  // not a halfword in the buffer (a restored snapshot's): frame by frame
    for (uint32_t f = 0; f < frames; ++f) {
      put_le16(&ram[pos], uint16_t(cd[2 * f]));
      put_le16(&ram[pos + 0x400], uint16_t(cd[2 * f + 1]));
      put_le16(&ram[pos + 0x800], uint16_t(cap1 ? cap1[f] : 0));
      put_le16(&ram[pos + 0xC00], uint16_t(cap3 ? cap3[f] : 0));
      pos = (pos + 2) & kCaptureMask;
    }
    s.capture_pos = pos;
    return;
  }
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, (kCaptureMask + 1 - pos) / 2);
    const int16_t* in = cd + 2 * done;
    uint8_t* left = ram + pos;
    uint8_t* right = ram + pos + 0x400;
    uint32_t f = 0;
    for (; f + 4 <= n; f += 4) {  // (L0 R0 L1 R1 L2 R2 L3 R3) to (L0 L1 L2 L3 R0 R1 R2 R3)
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * f));
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
      v = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(left + 2 * f), v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(right + 2 * f), _mm_srli_si128(v, 8));
    }
    for (; f < n; ++f) {
      put_le16(left + 2 * f, uint16_t(in[2 * f]));
      put_le16(right + 2 * f, uint16_t(in[2 * f + 1]));
    }
    for (uint32_t k = 0; k < 2; ++k) {
      const int16_t* voice = k == 0 ? cap1 : cap3;
      uint8_t* out = ram + pos + 0x800 + 0x400 * k;
      if (!voice) {
        std::memset(out, 0, 2 * size_t(n));
      } else {
        for (uint32_t i = 0; i < n; ++i) put_le16(out + 2 * i, uint16_t(voice[done + i]));
      }
    }
    done += n;
    pos = (pos + 2 * n) & kCaptureMask;
  }
  s.capture_pos = pos;
}

}  // namespace

bool mix_block_staged(uint32_t frames, const BlockRegs& br, const BlockVoices* bv, const int16_t* cd, int16_t* out,
                      int16_t* voice_sum) {
  const uint16_t c = br.ctrl;
  if ((c & kCtrlIrqEnable) && !s.irq_flag) return false;
  if (uint32_t(s.regs[kRegRevBase]) * 8 < kCaptureBytes && !reverb_silent(c & kCtrlReverbWrite)) return false;
  // Voices 1 and 3 fill their captures when mixed.
  const bool voice1 = bv && s.voices[1].active, voice3 = bv && s.voices[3].active;
  // The noise generator's value at each frame, before the frame steps it, for the voices (without
  // them only where it ends); the sums start at 0, or at the CD terms alone when no voice adds to them.
  const uint16_t lfsr = s.noise_lfsr;
  const int32_t timer = s.noise_timer;
  if (bv) {
    for (uint32_t f = 0; f < frames; ++f) {
      _mm_store_si128(reinterpret_cast<__m128i*>(&s_acc[f]), _mm_setzero_si128());
      s_noise[f] = int16_t(s.noise_lfsr);
      noise_step(c);
    }
  } else {
    noise_run(c, frames);
    if (!br.cd_heard) std::memset(s_acc, 0, sizeof(MixAcc) * frames);
  }
  if (bv) {
    if (!voices(frames, br, *bv)) {
      s.noise_lfsr = lfsr;
      s.noise_timer = timer;
      return false;
    }
    for (uint32_t f = 0; f < frames; ++f) {
      const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(&s_acc[f]));
      const int32_t both = _mm_cvtsi128_si32(_mm_packs_epi32(a, a));  // clamp16 of the dry sums
      std::memcpy(&voice_sum[2 * f], &both, 4);
    }
  }
  if (br.cd_heard) {
    // A frame's (left, right) in every lane times (volume left, 0), (0, volume right), and the same
    // again for the wet sums when the CD audio feeds the reverb: the four sums' terms at once.
    const bool wet = c & kCtrlCdReverb;
    const int16_t vl = int16_t(br.cd_vol_l), vr = int16_t(br.cd_vol_r);
    const __m128i vol = _mm_setr_epi16(vl, 0, 0, vr, wet ? vl : 0, 0, 0, wet ? vr : 0);
    auto terms = [&](uint32_t f) {
      int32_t pair;
      std::memcpy(&pair, &cd[2 * f], 4);
      return _mm_srai_epi32(_mm_madd_epi16(_mm_set1_epi32(pair), vol), 15);
    };
    if (bv) {
      for (uint32_t f = 0; f < frames; ++f) {
        __m128i* a = reinterpret_cast<__m128i*>(&s_acc[f]);
        _mm_store_si128(a, _mm_add_epi32(_mm_load_si128(a), terms(f)));
      }
    } else {
      for (uint32_t f = 0; f < frames; ++f) _mm_store_si128(reinterpret_cast<__m128i*>(&s_acc[f]), terms(f));
    }
  }
  write_captures(frames, cd, voice1 ? s_cap1 : nullptr, voice3 ? s_cap3 : nullptr);
  reverb_run(s_acc, frames, c & kCtrlReverbWrite, s_rev);
  if (!((br.main_vol_l | br.main_vol_r) & 0x8000)) {
    // Fixed main volumes: clamp16 of dry + reverb, times the volume; only the product's top can pass
    // 16 bits (-32768 x -32768), and the saturating pack clamps it as the frame mix does.
    const __m128i main = _mm_setr_epi32(sweep_volume(br.main_vol_l, s.sweep_main[0]) & 0xFFFF,
                                        sweep_volume(br.main_vol_r, s.sweep_main[1]) & 0xFFFF, 0, 0);
    const __m128i keep_rev = br.reverb_muted ? _mm_setzero_si128() : _mm_set1_epi32(-1);
    // Two frames a turn: their dry sums side by side, (left, right, left, right).
    const __m128i main2 = _mm_unpacklo_epi64(main, main);
    uint32_t f = 0;
    for (; f + 2 <= frames; f += 2) {
      const __m128i dry = _mm_unpacklo_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(&s_acc[f])),
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(&s_acc[f + 1])));
      const __m128i rev = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&s_rev[2 * f])), keep_rev);
      const __m128i sum = _mm_packs_epi32(_mm_add_epi32(dry, rev), _mm_setzero_si128());
      const __m128i prod = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(sum, _mm_setzero_si128()), main2), 15);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&out[2 * f]), _mm_packs_epi32(prod, prod));
    }
    for (; f < frames; ++f) {
      const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(&s_acc[f]));
      const __m128i rev = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&s_rev[2 * f])), keep_rev);
      const __m128i sum = _mm_packs_epi32(_mm_add_epi32(a, rev), _mm_setzero_si128());
      const __m128i prod = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(sum, _mm_setzero_si128()), main), 15);
      const int32_t both = _mm_cvtsi128_si32(_mm_packs_epi32(prod, prod));
      std::memcpy(&out[2 * f], &both, 4);
    }
    return true;
  }
  for (uint32_t f = 0; f < frames; ++f) {
    const int32_t main_l = sweep_volume(br.main_vol_l, s.sweep_main[0]);
    const int32_t main_r = sweep_volume(br.main_vol_r, s.sweep_main[1]);
    if (br.main_vol_l & 0x8000) sweep_env_step(s.sweep_main[0], br.main_vol_l);
    if (br.main_vol_r & 0x8000) sweep_env_step(s.sweep_main[1], br.main_vol_r);
    const int32_t rev_l = br.reverb_muted ? 0 : s_rev[2 * f], rev_r = br.reverb_muted ? 0 : s_rev[2 * f + 1];
    const int32_t out_l = main_l * clamp16(s_acc[f].dry_l + rev_l) >> 15;
    const int32_t out_r = main_r * clamp16(s_acc[f].dry_r + rev_r) >> 15;
    out[2 * f] = int16_t(out_l > 32767 ? 32767 : out_l);
    out[2 * f + 1] = int16_t(out_r > 32767 ? 32767 : out_r);
  }
  return true;
}

}  // namespace spu_detail
