// SPU core: the register block, the transfer port and DMA channel 4, the IRQ test, and the lazy
// catch-up that renders one 44,100 Hz frame per 768 guest cycles in blocks of up to 2048 frames.
#include <cstring>

#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "gpu/dma/dma.h"
#include "spu/audio_trace.h"
#include "spu/pcm_levels.h"
#include "spu/spu.h"
#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

uint32_t g_spu_host_mute = 0;

namespace spu_detail {

State s;

uint64_t guest_cycles() { return psx_get_cycle_count(); }

void irq_test(uint32_t byte_addr) {
  if (!(ctrl() & kCtrlIrqEnable) || s.irq_flag) return;
  const uint32_t unit = (byte_addr & kRamMask) >> 3;
  if (s.regs[kRegIrqAddr] != unit) return;
  s.irq_flag = 1;
  psx_irq_raise(PSX_IRQ_SPU, unit * 8);
  record_event(SPU_EV_IRQ, 0xFF, 0, unit * 8, 0, 0, 0, 0);
}

void irq_test_range(uint32_t byte_addr, uint32_t bytes) {
  for (uint32_t unit = byte_addr >> 3; unit <= (byte_addr + bytes - 1) >> 3; ++unit) irq_test(unit * 8);
}

}  // namespace spu_detail

using namespace spu_detail;

namespace {

constexpr uint32_t kSpuBase = 0x1F801C00u;
constexpr uint32_t kVoiceRegWords = SPU_HW_VOICES * 8;
constexpr uint32_t kVoiceVolumeBlock = 0x200;  // 0x1F801E00: current voice volumes, read only

int16_t s_block[SPU_BLOCK_FRAMES * 2];
int16_t s_voice_sum[SPU_BLOCK_FRAMES * 2];
int16_t s_cd_block[SPU_BLOCK_FRAMES * 2];

bool any_voice_active() {
  for (uint32_t v = 0; v < voice_count(); ++v)
    if (s.voices[v].active) return true;
  return false;
}

bool bit_of(uint32_t lo_reg, uint32_t v) {
  return (uint32_t(s.regs[lo_reg]) | uint32_t(s.regs[lo_reg + 1]) << 16) >> v & 1;
}

// irq_live: the IRQ is enabled and not yet raised (irq_test asks again).
__attribute__((always_inline)) inline void capture_write(uint32_t a, int16_t sample, bool irq_live) {
  if (irq_live) irq_test(a);
  put_le16(&s.ram[a], uint16_t(sample));
}

// The frame's capture samples at the capture position (read once: the stores may alias it).
__attribute__((always_inline)) inline void capture_frame(int16_t cd_l, int16_t cd_r, int16_t v1, int16_t v3,
                                                         bool irq_live) {
  const uint32_t pos = s.capture_pos;
  capture_write(pos, cd_l, irq_live);
  capture_write(pos + 0x400, cd_r, irq_live);
  capture_write(pos + 0x800, v1, irq_live);
  capture_write(pos + 0xC00, v3, irq_live);
  s.capture_pos = (pos + 2) & kCaptureMask;
}

void plan_voices(BlockVoices* b, bool tap) {
  const uint32_t nv = voice_count();
  b->visit_count = b->sweep_count = 0;
  for (uint32_t v = 0; v < nv; ++v) {
    const uint16_t* r = voice_regs(v);
    if (tap || s.voices[v].active) b->visit[b->visit_count++] = uint8_t(v);
    for (uint32_t side = 0; side < 2; ++side)
      if (r[kVolL + side] & 0x8000) b->sweep[b->sweep_count++] = uint8_t(v << 1 | side);
    b->reverb[v] = v < SPU_HW_VOICES ? bit_of(kRegEonLo, v) : (s.private_modes[v - SPU_HW_VOICES] & 2);
  }
}

BlockRegs block_regs() {
  BlockRegs b;
  b.ctrl = ctrl();
  b.main_vol_l = s.regs[kRegMainVolL];
  b.main_vol_r = s.regs[kRegMainVolR];
  b.cd_vol_l = int16_t(s.regs[kRegCdVolL]);
  b.cd_vol_r = int16_t(s.regs[kRegCdVolR]);
  b.cd_heard = (b.ctrl & kCtrlCdEnable) && !(g_spu_host_mute & SPU_MUTE_CD);
  b.voices_muted = g_spu_host_mute & SPU_MUTE_VOICES;
  b.reverb_muted = g_spu_host_mute & SPU_MUTE_REVERB;
  return b;
}

// One output frame with the SPU enabled. `with_voices` false is the block-level fast path taken
// when no voice is active and the shadow tap is off: the voices would all give 0.
template <bool with_voices>
__attribute__((always_inline)) inline void mix_frame(uint32_t f, const BlockRegs& br, bool any_active,
                                                     const BlockVoices* bv, SpuShadowFrame* tap) {
  const int32_t main_l = sweep_volume(br.main_vol_l, s.sweep_main[0]);
  const int32_t main_r = sweep_volume(br.main_vol_r, s.sweep_main[1]);
  if (br.main_vol_l & 0x8000) sweep_env_step(s.sweep_main[0], br.main_vol_l);  // fixed: no call
  if (br.main_vol_r & 0x8000) sweep_env_step(s.sweep_main[1], br.main_vol_r);

  int32_t dry_l = 0, dry_r = 0, rin_l = 0, rin_r = 0;
  int16_t cap1 = 0, cap3 = 0;
  if (with_voices) {
    if (any_active)
      for (uint32_t i = 0; i < bv->sweep_count; ++i) {
        const uint32_t v = bv->sweep[i] >> 1, side = bv->sweep[i] & 1;
        sweep_env_step(s.sweep_voice[v][side], voice_regs(v)[kVolL + side]);
      }
    for (uint32_t i = 0; i < bv->visit_count; ++i) {
      const uint32_t v = bv->visit[i];
      if (!tap && !s.voices[v].active) continue;  // ended in this block: silent, and nothing to report
      const uint16_t* r = voice_regs(v);
      const int32_t vl = sweep_volume(r[kVolL], s.sweep_voice[v][0]);
      const int32_t vr = sweep_volume(r[kVolR], s.sweep_voice[v][1]);
      SpuShadowVoice* entry = nullptr;
      if (tap) {
        entry = &tap->voices[v];
        entry->vol_l_half = int16_t(vl >> 1);
        entry->vol_r_half = int16_t(vr >> 1);
      }
      const int32_t sample = s.voices[v].active ? voice_sample(v, entry) : 0;
      if (v == 1) cap1 = int16_t(sample);
      if (v == 3) cap3 = int16_t(sample);
      if (sample == 0 || br.voices_muted) continue;
      const int32_t l = vl * sample >> 15, rr = vr * sample >> 15;
      dry_l += l;
      dry_r += rr;
      if (bv->reverb[v]) {
        rin_l += l;
        rin_r += rr;
      }
    }
  }
  if (with_voices) {  // without, the block's voice sum is known silent and never read
    s_voice_sum[2 * f] = clamp16(dry_l);
    s_voice_sum[2 * f + 1] = clamp16(dry_r);
  }
  if (tap) {
    tap->main_l_half = int16_t(main_l >> 1);
    tap->main_r_half = int16_t(main_r >> 1);
    tap->spu_enable = 1;
  }

  const uint16_t c = br.ctrl;
  const int16_t cd_l = s_cd_block[2 * f], cd_r = s_cd_block[2 * f + 1];
  if (br.cd_heard) {
    const int32_t l = cd_l * br.cd_vol_l >> 15;
    const int32_t r = cd_r * br.cd_vol_r >> 15;
    dry_l += l;
    dry_r += r;
    if (c & kCtrlCdReverb) {
      rin_l += l;
      rin_r += r;
    }
  }

  const bool irq_live = (c & kCtrlIrqEnable) && !s.irq_flag;
  capture_frame(cd_l, cd_r, cap1, cap3, irq_live);

  noise_step(c);

  int32_t rev_l, rev_r;
  if (s.rev_phase == 0) {
    s.rev_in_hold_l = rin_l;
    s.rev_in_hold_r = rin_r;
    rev_l = s.rev_out_l;
    rev_r = s.rev_out_r;
    s.rev_phase = 1;
  } else {
    const int32_t old_l = s.rev_out_l, old_r = s.rev_out_r;
    reverb_step(clamp16((rin_l + s.rev_in_hold_l) >> 1), clamp16((rin_r + s.rev_in_hold_r) >> 1),
                (c & kCtrlReverbWrite) != 0);
    rev_l = (old_l + s.rev_out_l) >> 1;
    rev_r = (old_r + s.rev_out_r) >> 1;
    s.rev_phase = 0;
  }
  if (br.reverb_muted) rev_l = rev_r = 0;

  const int32_t out_l = main_l * clamp16(dry_l + rev_l) >> 15;
  const int32_t out_r = main_r * clamp16(dry_r + rev_r) >> 15;
  s_block[2 * f] = int16_t(out_l > 32767 ? 32767 : out_l);
  s_block[2 * f + 1] = int16_t(out_r > 32767 ? 32767 : out_r);
}

void render_block(uint32_t frames, bool gated) {
  const bool enabled = ctrl() & kCtrlEnable;
  SpuShadowFrame* tap = spu_shadow_tap_begin(frames);
  bool voices_silent = true;  // no voice was mixed: the voice sum is silent (s_voice_sum not written)
  if (!enabled) {
    std::memset(s_block, 0, size_t(frames) * 4);
  } else {
    const BlockRegs br = block_regs();
    cd_pull_block(s_cd_block, frames, br.ctrl & kCtrlCdEnable);
    const bool any_active = any_voice_active();
    reverb_hold_plan(true);
    // Stage by stage where that gives the same samples; frame by frame with the shadow tap, the IRQ
    // test live or a voice reading what the block writes.
    BlockVoices bv;
    if (!tap && any_active) plan_voices(&bv, false);
    if (!tap && mix_block_staged(frames, br, any_active ? &bv : nullptr, s_cd_block, s_block, s_voice_sum)) {
      voices_silent = !any_active;
    } else if (!any_active && !tap) {
      for (uint32_t f = 0; f < frames; ++f) mix_frame<false>(f, br, false, nullptr, nullptr);
    } else {
      voices_silent = false;
      plan_voices(&bv, tap != nullptr);
      for (uint32_t f = 0; f < frames; ++f) mix_frame<true>(f, br, any_active, &bv, tap ? tap + f : nullptr);
    }
    reverb_hold_plan(false);
  }
  // One measure of the block serves the SPU's counters and, when the shadow mix cannot replace the
  // block (its tap is off), the output tap.
  const PcmLevels lv = pcm_levels(s_block, int(frames), AUDIO_TRACE_AUDIBLE_ABOVE);
  s.render_frames += frames;
  s.nonzero_frames += lv.nonzero;
  s.last_peak = lv.peak;
  if (lv.peak > s.peak) s.peak = lv.peak;
  if (enabled) {
    if (voices_silent)
      audio_trace_pcm_levels(AUDIO_TAP_VOICE_SUM, int(frames), 0, 0, 0);
    else
      audio_trace_pcm(AUDIO_TAP_VOICE_SUM, s_voice_sum, int(frames));
  }
  spu_shadow_process(s_block, int(frames));
  if (tap)
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, s_block, int(frames));
  else
    audio_trace_pcm_levels(AUDIO_TAP_SPU_OUT, int(frames), lv.nonzero, lv.above, lv.peak);
  if (!gated) fifo_push(s_block, frames);
}

void write_voice_reg(uint32_t v, uint32_t k, uint16_t value) {
  if (k == kVolL || k == kVolR) {
    volume_written(s.sweep_voice[v][k], value);
  } else if (k == kRepeat) {
    s.voices[v].repeat_addr = (uint32_t(value) * 8) & 0x7FFF0;
  }
}

uint16_t read_voice_reg(uint32_t v, uint32_t k) {
  const uint16_t r = s.regs[v * 8 + k];
  if (k == kVolL || k == kVolR) return (r & 0x8000) ? uint16_t(s.sweep_voice[v][k].level) : r;
  if (k == kEnvLevel) return s.voices[v].env_level;
  return r;
}

// A write to the low or high register of a latch replaces that half; returns the written bits in
// place (voices 0-15 or 16-23).
uint32_t replace_half(uint32_t& latch, bool high, uint16_t v) {
  const uint32_t bits = high ? uint32_t(v) << 16 : v;
  latch = (latch & (high ? 0xFFFFu : 0xFFFF0000u)) | bits;
  return bits;
}

// SPUSTAT: SPUCNT's mode bits 0-5, the IRQ flag, the transfer's request and busy bits, and the half of
// the capture buffers being written. The transfer mode (SPUCNT bits 4-5) asks the DMA to read RAM
// (bit 9) in DMA write mode and to write RAM (bit 8) in DMA read mode; the busy bit (10) stands while
// channel 4 moves words to or from the SPU.
uint16_t status() {
  const uint16_t c = ctrl();
  const uint32_t mode = (c >> 4) & 3;  // 0 stop, 1 manual write, 2 DMA write, 3 DMA read
  uint16_t st = uint16_t((c & 0x3F) | (s.irq_flag ? 0x40 : 0) | ((c & 0x20) << 2) | ((s.capture_pos & 0x200) << 2));
  if (mode == 2) st |= 0x200;
  if (mode == 3) st |= 0x100;
  if (dma_spu_transfer_active()) st |= 0x400;
  return st;
}

}  // namespace

extern "C" {

void spu_init(void) {
  banks_free();
  std::memset(&s, 0, sizeof s);
  events_clear();
  spu_cd_audio_reset();
  spu_shadow_reset();
  spu_output_flush();
}

void spu_catch_up(void) {
  const uint64_t now = guest_cycles();
  if (!s.clock_valid) {
    s.clock = now;
    s.clock_valid = true;
  }
  if (now < s.clock) {  // the clock went back (a state load): restart from here, render nothing
    s.clock = now;
    return;
  }
  if (now - s.clock < SPU_CYCLES_PER_SAMPLE || s.catching_up) return;
  uint64_t due = (now - s.clock) / SPU_CYCLES_PER_SAMPLE;
  s.clock += due * SPU_CYCLES_PER_SAMPLE;
  s.catching_up = true;
  const bool gated = output_gated();
  while (due > 0) {
    const uint32_t n = due < SPU_BLOCK_FRAMES ? uint32_t(due) : SPU_BLOCK_FRAMES;
    render_block(n, gated);
    due -= n;
  }
  s.catching_up = false;
}

uint32_t spu_read(uint32_t addr) {
  spu_catch_up();
  const uint32_t off = (addr & 0x1FFFFFFFu) - kSpuBase;
  if (off >= 0x400) return 0;
  if (off >= kVoiceVolumeBlock) {
    const uint32_t v = (off - kVoiceVolumeBlock) / 4;
    if (v >= SPU_HW_VOICES) return 0;
    const uint32_t side = (off >> 1) & 1;
    return uint16_t(sweep_volume(s.regs[v * 8 + side], s.sweep_voice[v][side]));
  }
  const uint32_t i = off / 2;
  if (i < kVoiceRegWords) return read_voice_reg(i / 8, i % 8);
  switch (i) {
    case kRegMainVolL:
    case kRegMainVolR: {
      const uint16_t r = s.regs[i];
      return (r & 0x8000) ? uint16_t(s.sweep_main[i - kRegMainVolL].level) : r;
    }
    case kRegEndxLo: return s.endx_latch & 0xFFFF;
    case kRegEndxHi: return (s.endx_latch >> 16) & 0xFF;
    case kRegStat: return status();
    case kRegCurMainL:
    case kRegCurMainR: {
      const uint32_t side = i - kRegCurMainL;
      return uint16_t(sweep_volume(s.regs[kRegMainVolL + side], s.sweep_main[side]));
    }
    default: return s.regs[i];
  }
}

void spu_write(uint32_t addr, uint32_t value) {
  spu_catch_up();
  const uint16_t v = uint16_t(value);
  audio_trace_event(AUDIO_EV_REG, addr, v);
  const uint32_t off = (addr & 0x1FFFFFFFu) - kSpuBase;
  if (off >= kVoiceVolumeBlock) return;
  const uint32_t i = off / 2;
  s.regs[i] = v;
  if (i < kVoiceRegWords) {
    write_voice_reg(i / 8, i % 8, v);
    return;
  }
  switch (i) {
    case kRegMainVolL:
    case kRegMainVolR: volume_written(s.sweep_main[i - kRegMainVolL], v); break;
    case kRegKonLo:
    case kRegKonHi: {
      const uint32_t bits = replace_half(s.kon_latch, i == kRegKonHi, v);
      key_on(bits);
      break;
    }
    case kRegKoffLo:
    case kRegKoffHi: {
      const uint32_t bits = replace_half(s.koff_latch, i == kRegKoffHi, v);
      key_off(bits);
      break;
    }
    case kRegRevBase: s.rev_cur = uint32_t(v) * 8; break;
    case kRegIrqAddr: irq_test(s.transfer_addr); break;
    case kRegTransferAddr:
      s.transfer_addr = uint32_t(v) * 8;
      irq_test(s.transfer_addr);
      break;
    case kRegFifo:
      irq_test(s.transfer_addr);
      if (s.transfer_addr + 1 < SPU_RAM_BYTES) put_le(&s.ram[s.transfer_addr], v, 2);
      s.transfer_addr = (s.transfer_addr + 2) & kRamMask;
      break;
    case kRegCtrl:
      if (!(v & kCtrlIrqEnable))
        s.irq_flag = 0;
      else
        irq_test(s.transfer_addr);
      break;
    default: break;
  }
}

void spu_dma_write(uint32_t word) {
  spu_catch_up();
  irq_test_range(s.transfer_addr, 4);
  if (s.transfer_addr + 3 < SPU_RAM_BYTES) put_le(&s.ram[s.transfer_addr], word, 4);
  s.transfer_addr = (s.transfer_addr + 4) & kRamMask;
}

uint32_t spu_dma_read(void) {
  spu_catch_up();
  irq_test_range(s.transfer_addr, 4);
  const uint32_t w = s.transfer_addr + 3 < SPU_RAM_BYTES ? get_le(&s.ram[s.transfer_addr], 4) : 0;
  s.transfer_addr = (s.transfer_addr + 4) & kRamMask;
  return w;
}

int spu_dma_ready(void) { return 1; }
uint32_t spu_ctrl_read(void) { return s.regs[kRegCtrl]; }
uint8_t* spu_get_ram(void) { return s.ram; }
uint8_t* spu_get_ram_ptr(void) { return s.ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

}  // extern "C"
