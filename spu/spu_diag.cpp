// SPU diagnostics: the event ring of key-ons, key-offs, block ends and IRQs, and the read-outs that
// the diagnostics server prints.
#include <cstdlib>
#include <cstring>

#include "spu/spu_internal.h"

// Being weak, the symbol has a null address in a program that does not define it, so its address
// is tested before it is read.
extern "C" uint64_t s_frame_count __attribute__((weak));  // the presenter's frame counter

namespace {

// Masking works as a modulo only because the entry count is a power of two.
constexpr uint32_t kEventMask = SPU_EVENT_RING_ENTRIES - 1;

SpuEvent* s_events = nullptr;  // allocated by the first event
// Always equals s_event_seq & kEventMask, which lets spu_event_get find entries from the sequence
// number alone. Both must advance and reset together.
uint32_t s_event_idx = 0;
uint64_t s_event_seq = 0;

uint32_t active_mask_hw() {
  uint32_t m = 0;
  for (uint32_t v = 0; v < SPU_HW_VOICES; ++v)
    if (spu_detail::s.voices[v].active) m |= 1u << v;
  return m;
}

}  // namespace

namespace spu_detail {

// Stores the event over the oldest entry once the ring is full. If the allocation fails the event
// is lost but still counted, and the next event tries to allocate again.
void record_event(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t addr, uint16_t adsr1, uint16_t adsr2,
                  uint16_t vol_l, uint16_t vol_r) {
  if (!s_events) s_events = static_cast<SpuEvent*>(std::calloc(SPU_EVENT_RING_ENTRIES, sizeof(SpuEvent)));
  if (s_events) {
    SpuEvent& e = s_events[s_event_idx];
    e.seq = s_event_seq;
    e.frame = uint32_t(&s_frame_count ? s_frame_count : 0);
    e.kind = kind;
    e.voice = voice;
    e.pitch = pitch;
    e.addr = addr;
    e.adsr1 = adsr1;
    e.adsr2 = adsr2;
    e.vol_l = vol_l;
    e.vol_r = vol_r;
  }
  s_event_idx = (s_event_idx + 1) & kEventMask;
  s_event_seq++;
}

// Entries past the counters are never read, so clearing the counters clears the ring.
void events_clear() {
  s_event_idx = 0;
  s_event_seq = 0;
}

}  // namespace spu_detail

using namespace spu_detail;

extern "C" {

uint64_t spu_event_total(void) { return s_event_seq; }

// Copies the newest events, oldest first, and returns how many. After 1048580 events a request for
// 10 reads slots 1048570 to 1048575 and then 0 to 3. The count is clamped to the events recorded
// since the last clear and to the ring size, so stale entries are not returned.
uint32_t spu_event_get(SpuEvent* dst, uint32_t count) {
  if (!dst || count == 0 || !s_events) return 0;
  uint64_t n = count;
  if (n > s_event_seq) n = s_event_seq;
  if (n > SPU_EVENT_RING_ENTRIES) n = SPU_EVENT_RING_ENTRIES;
  for (uint64_t i = 0; i < n; ++i) dst[i] = s_events[(s_event_seq - n + i) & kEventMask];
  return uint32_t(n);
}

void spu_event_reset(void) { events_clear(); }

// Like the other read-outs below, this does not catch the SPU up: the values are those left by the
// last rendered block or register write.
void spu_debug_info(SpuDebugInfo* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->ctrl = ctrl();
  out->active_mask = active_mask_hw();
  out->main_vol_l = sweep_volume(s.regs[kRegMainVolL], s.sweep_main[0]) >> 1;
  out->main_vol_r = sweep_volume(s.regs[kRegMainVolR], s.sweep_main[1]) >> 1;
  out->cd_vol_l = int16_t(s.regs[kRegCdVolL]);
  out->cd_vol_r = int16_t(s.regs[kRegCdVolR]);
  out->key_on_count = s.key_on_count;
  out->render_frames = s.render_frames;
  out->nonzero_frames = s.nonzero_frames;
  out->last_peak = s.last_peak;
  out->peak = s.peak;
  SpuCdRingStats cd;
  spu_cd_ring_stats(&cd);
  out->cd_queued = cd.queued;
  out->cd_pushed = cd.pushed;
  out->cd_overflow = cd.overflow;
  out->cd_underflow = cd.underflow;
}

void spu_get_global_state(SpuGlobalState* out) {
  if (!out) return;
  // The sweep masks below are built with |=, so they rely on starting at zero.
  std::memset(out, 0, sizeof *out);
  // Joins a pair of 16-bit registers into one bit per voice: voices 0-15 from the low one and
  // 16-23 from the high one, with the unused top byte cut off.
  auto pair = [](uint32_t lo) { return (uint32_t(s.regs[lo]) | uint32_t(s.regs[lo + 1]) << 16) & 0xFFFFFF; };
  out->ctrl = ctrl();
  out->main_l = s.regs[kRegMainVolL];
  out->main_r = s.regs[kRegMainVolR];
  out->kon = s.kon_latch & 0xFFFFFF;
  out->koff = s.koff_latch & 0xFFFFFF;
  out->pmon = pair(kRegPmonLo);
  out->non = pair(kRegNonLo);
  out->eon = pair(kRegEonLo);
  out->endx = s.endx_latch & 0xFFFFFF;
  out->active_mask = active_mask_hw();
  out->irq_flag = s.irq_flag;
  // This reflects SPUCNT's reverb write bit, not the host's reverb mute.
  out->reverb_on = (ctrl() & kCtrlReverbWrite) ? 1 : 0;
  out->irq_addr = uint32_t(s.regs[kRegIrqAddr]) * 8;
  out->reverb_mbase = uint32_t(s.regs[kRegRevBase]) * 8;
  out->reverb_cur = s.rev_cur;
  out->capture_pos = s.capture_pos;
  out->noise_lfsr = s.noise_lfsr;
  for (uint32_t v = 0; v < SPU_HW_VOICES; ++v) {
    if (s.regs[v * 8 + kVolL] & 0x8000) out->sweep_l_mask |= 1u << v;
    if (s.regs[v * 8 + kVolR] & 0x8000) out->sweep_r_mask |= 1u << v;
  }
  // Bit 0 is the left side and bit 1 the right; shifting the right register by 14 drops its bit 15
  // straight into bit 1, so both sides sweeping gives 3.
  out->sweep_main = uint8_t(((s.regs[kRegMainVolL] >> 15) & 1) | ((s.regs[kRegMainVolR] >> 14) & 2));
}

void spu_get_voice_state(uint32_t voice, SpuVoiceState* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  // A voice number out of range, private voices included, leaves an all-zero result.
  if (voice >= SPU_HW_VOICES) return;
  const Voice& vc = s.voices[voice];
  const uint16_t* r = voice_regs(voice);
  out->active = vc.active ? 1 : 0;
  out->vol_l = r[kVolL];
  out->vol_r = r[kVolR];
  out->pitch = r[kPitch];
  out->start = r[kStart];
  out->adsr1 = r[kAdsr1];
  out->adsr2 = r[kAdsr2];
  out->repeat = r[kRepeat];
  out->cur_addr = vc.cur_addr;
  out->repeat_addr = vc.repeat_addr;
  out->flags = vc.flags;
  out->pos = uint8_t(vc.pos);
  out->pitch_counter = uint16_t(vc.pitch_counter);
  out->env_level = vc.env_level;
  out->env_phase = vc.env_phase;
  // The vol fields above hold the raw registers, which in sweep mode carry settings and not a
  // level; these two hold the volume in effect.
  out->cur_vol_l = sweep_volume(r[kVolL], s.sweep_voice[voice][0]);
  out->cur_vol_r = sweep_volume(r[kVolR], s.sweep_voice[voice][1]);
}

uint32_t spu_ram_peek(uint32_t addr, uint8_t* dst, uint32_t length) {
  if (!dst || addr >= SPU_RAM_BYTES) return 0;
  // The copy stops at the end of RAM and does not wrap: address 524280 with length 64 returns 8
  // bytes. Unlike the transfer port, peeking neither moves the transfer address nor tests the IRQ
  // address.
  const uint32_t n = length < SPU_RAM_BYTES - addr ? length : SPU_RAM_BYTES - addr;
  std::memcpy(dst, &s.ram[addr], n);
  return n;
}

}  // extern "C"
