// The SPU's device snapshot (SPU RAM is saved apart) and its per-part digests.
#include <cstring>
#include <vector>

#include "common/checksum.h"
#include "gpu/pst_writer.h"
#include "spu/spu_internal.h"

using namespace spu_detail;

namespace {

// Saves the SPU's state as a packed byte section, restores it, and computes checksums over its
// parts. The layout is registers, hardware voices, global fields, then private voices if enabled,
// and last a word of leftover clock cycles. spu_snapshot_write and spu_snapshot_read walk the
// shared state s in the same order, and the offsets below let section_ok inspect raw bytes before
// the read changes anything. A field added, moved or resized must therefore change in the writer,
// the reader and the offsets together.
constexpr uint32_t kRegsBytes = 512;
constexpr uint32_t kVoiceRecordBytes = 114;
constexpr uint32_t kVoicesEnd = kRegsBytes + SPU_HW_VOICES * kVoiceRecordBytes;  // 3248
// Eight 16-bit registers, one mode byte and a voice record make 131 bytes per private voice.
constexpr uint32_t kPrivateBytes = 16 + 1 + kVoiceRecordBytes;
// These follow the order in emit_voice: five 32-bit fields, 62 bytes of samples and 15 bytes from
// pos to env_level put the envelope counter at 20 + 62 + 15 = 97. Its 4 bytes and the phase byte
// then put the sweeps at 102.
constexpr uint32_t kBankOffset = 12, kNextBankOffset = 16, kEnvCounterOffset = 97, kVoiceSweepsOffset = 102;
// Offsets from the end of the voices.
constexpr uint32_t kTransferAddrOffset = 0, kNoiseTimerOffset = 23, kReverbHoldOffset = 32, kReverbOutOffset = 40,
                   kCaptureOffset = 48, kMainSweepsOffset = 52;
// The noise timer counts down from at most its longest period; the reverb input held between
// steps is at most every voice and the CD at full scale, its output one clamped sample times a volume.
constexpr int32_t kNoisePeriodMax = 0x20000;
constexpr int32_t kReverbInputMax = int32_t(SPU_ALL_VOICES + 1) * 0x8000;
constexpr int32_t kReverbOutputMax = 0x8000;

void emit_voice(PstWriter* w, uint32_t v) {
  const Voice& vc = s.voices[v];
  pst_w_u32(w, uint32_t(vc.active));
  pst_w_u32(w, vc.cur_addr);
  pst_w_u32(w, vc.repeat_addr);
  pst_w_u32(w, vc.bank);
  pst_w_u32(w, vc.next_bank);
  // In memory the history precedes the block's samples, but the record stores the block first;
  // load_voice undoes the same swap.
  for (uint32_t k = 0; k < kBlockSamples; ++k) pst_w_i16(w, vc.samples[Voice::kHist + k]);
  for (uint32_t k = 0; k < Voice::kHist; ++k) pst_w_i16(w, vc.samples[k]);
  pst_w_u32(w, vc.pos);
  pst_w_u32(w, vc.pitch_counter);
  pst_w_i16(w, vc.s1);
  pst_w_i16(w, vc.s2);
  pst_w_u8(w, vc.flags);
  pst_w_u16(w, vc.env_level);
  pst_w_i32(w, vc.env_counter);
  pst_w_u8(w, vc.env_phase);
  for (const Sweep& sw : s.sweep_voice[v]) {
    pst_w_i16(w, sw.level);
    pst_w_i32(w, sw.counter);
  }
}

// A little-endian cursor over a section already known to be long enough.
struct Reader {
  // No read checks for an end, and each one advances p, so the order of the calls is the layout.
  const uint8_t* p;
  uint32_t u32() { const uint32_t v = get_le(p, 4); p += 4; return v; }
  int32_t i32() { return int32_t(u32()); }
  uint16_t u16() { const uint16_t v = uint16_t(get_le(p, 2)); p += 2; return v; }
  int16_t i16() { return int16_t(u16()); }
  uint8_t u8() { return *p++; }
};

void load_voice(Reader& r, uint32_t v) {
  Voice& vc = s.voices[v];
  vc.active = r.i32();
  vc.cur_addr = r.u32();
  vc.repeat_addr = r.u32();
  vc.bank = r.u32();
  vc.next_bank = r.u32();
  for (uint32_t k = 0; k < kBlockSamples; ++k) vc.samples[Voice::kHist + k] = r.i16();
  for (uint32_t k = 0; k < Voice::kHist; ++k) vc.samples[k] = r.i16();
  vc.pos = r.u32();
  vc.pitch_counter = r.u32();
  vc.s1 = r.i16();
  vc.s2 = r.i16();
  vc.flags = r.u8();
  vc.env_level = r.u16();
  vc.env_counter = r.i32();
  vc.env_phase = r.u8();
  for (Sweep& sw : s.sweep_voice[v]) {
    sw.level = r.i16();
    sw.counter = r.i32();
  }
}

// An envelope or sweep counter fires and restarts when it reaches 0x8000, so it is stored below that;
// one far above would also overflow as it counts on.
bool counter_ok(const uint8_t* p) { return get_le(p, 4) < 0x8000; }

// Two sweeps of a voice or of the main volume: level (2 bytes) and counter (4 bytes) each.
bool sweeps_ok(const uint8_t* p) { return counter_ok(p + 2) && counter_ok(p + 8); }

bool voice_record_ok(const uint8_t* rec) {
  // Both bank numbers must be below SPU_SAMPLE_BANKS.
  return get_le(rec + kBankOffset, 4) < SPU_SAMPLE_BANKS && get_le(rec + kNextBankOffset, 4) < SPU_SAMPLE_BANKS &&
         counter_ok(rec + kEnvCounterOffset) && sweeps_ok(rec + kVoiceSweepsOffset);
}

bool in_range(const uint8_t* p, int32_t lo, int32_t hi) {
  // The stored bits are compared as signed: 0xFFFFFFFF becomes -1, which the reverb ranges accept
  // and the noise timer's refuses.
  const int32_t v = int32_t(get_le(p, 4));
  return v >= lo && v <= hi;
}

// The fields after the voices that index SPU RAM or feed the mix's sums.
bool globals_ok(const uint8_t* g) {
  return get_le(g + kTransferAddrOffset, 4) < SPU_RAM_BYTES && get_le(g + kCaptureOffset, 4) <= kCaptureMask &&
         in_range(g + kNoiseTimerOffset, 0, kNoisePeriodMax) &&
         in_range(g + kReverbHoldOffset, -kReverbInputMax, kReverbInputMax) &&
         in_range(g + kReverbHoldOffset + 4, -kReverbInputMax, kReverbInputMax) &&
         in_range(g + kReverbOutOffset, -kReverbOutputMax, kReverbOutputMax) &&
         in_range(g + kReverbOutOffset + 4, -kReverbOutputMax, kReverbOutputMax) && sweeps_ok(g + kMainSweepsOffset);
}

// The whole section is checked before any of it is applied, so a refused section changes nothing.
bool section_ok(const uint8_t* bytes, uint32_t length) {
  // The length must match a known layout before any offset is used, as the checks below read at
  // fixed positions.
  if (!bytes || !spu_snapshot_len_ok(length)) return false;
  for (uint32_t v = 0; v < SPU_HW_VOICES; ++v)
    if (!voice_record_ok(bytes + kRegsBytes + v * kVoiceRecordBytes)) return false;
  if (!globals_ok(bytes + kVoicesEnd)) return false;
  if (length >= SPU_SNAP_LONG_OLD)
    for (uint32_t i = 0; i < SPU_HW_VOICES; ++i) {
      // Private voices start where the old short layout ends. The clock word sits at the very end
      // of the newer layouts, so it does not move them.
      const uint8_t* p = bytes + SPU_SNAP_SHORT_OLD + i * kPrivateBytes;
      // The mode byte follows 16 bytes of registers and must be 0 to 3; the voice record begins at
      // byte 17.
      if (p[16] > 3 || !voice_record_ok(p + 17)) return false;
    }
  return true;
}

std::vector<uint8_t> s_digest_buf;

}  // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) { return s.private_enabled ? SPU_SNAP_LONG : SPU_SNAP_SHORT; }

int spu_snapshot_len_ok(uint32_t length) {
  return length == SPU_SNAP_SHORT_OLD || length == SPU_SNAP_SHORT || length == SPU_SNAP_LONG_OLD ||
         length == SPU_SNAP_LONG;
}

// The buffer must hold spu_snapshot_bytes() bytes, a size that depends on whether private voices
// are enabled.
void spu_snapshot_write(uint8_t* buffer) {
  // This comes before any field is read, so the whole section describes the state after catching
  // up.
  spu_catch_up();
  PstWriter w{buffer, buffer + spu_snapshot_bytes(), 0};
  for (uint16_t r : s.regs) pst_w_u16(&w, r);
  for (uint32_t v = 0; v < SPU_HW_VOICES; ++v) emit_voice(&w, v);
  pst_w_u32(&w, s.transfer_addr);
  pst_w_u32(&w, s.key_on_count);
  pst_w_u32(&w, s.endx_latch);
  pst_w_u32(&w, s.kon_latch);
  pst_w_u32(&w, s.koff_latch);
  pst_w_u8(&w, s.irq_flag);
  pst_w_u16(&w, s.noise_lfsr);
  pst_w_i32(&w, s.noise_timer);
  pst_w_u32(&w, s.rev_cur);
  pst_w_u8(&w, s.rev_phase);
  pst_w_i32(&w, s.rev_in_hold_l);
  pst_w_i32(&w, s.rev_in_hold_r);
  pst_w_i32(&w, s.rev_out_l);
  pst_w_i32(&w, s.rev_out_r);
  pst_w_u32(&w, s.capture_pos);
  for (const Sweep& sw : s.sweep_main) {
    pst_w_i16(&w, sw.level);
    pst_w_i32(&w, sw.counter);
  }
  if (s.private_enabled)
    for (uint32_t i = 0; i < SPU_HW_VOICES; ++i) {
      for (uint16_t r : s.private_regs[i]) pst_w_u16(&w, r);
      pst_w_u8(&w, s.private_modes[i]);
      emit_voice(&w, SPU_HW_VOICES + i);
    }
  // Stores how far the guest clock is past the SPU's own clock, so a restore can resume partway
  // through a sample.
  pst_w_u32(&w, uint32_t(guest_cycles() - s.clock));
}

int spu_snapshot_read(const uint8_t* bytes, uint32_t length) {
  // Refusal happens before the first assignment, so a return of 0 leaves the current state as it
  // was.
  if (!section_ok(bytes, length)) return 0;
  s.private_enabled = length >= SPU_SNAP_LONG_OLD;
  // A short section says nothing about private voices, so they are zeroed; otherwise their earlier
  // state would survive the restore.
  if (!s.private_enabled) {
    for (uint32_t v = SPU_HW_VOICES; v < SPU_ALL_VOICES; ++v) {
      std::memset(&s.voices[v], 0, sizeof s.voices[v]);
      std::memset(s.sweep_voice[v], 0, sizeof s.sweep_voice[v]);
    }
    std::memset(s.private_regs, 0, sizeof s.private_regs);
    std::memset(s.private_modes, 0, sizeof s.private_modes);
  }
  Reader r{bytes};
  for (uint16_t& reg : s.regs) reg = r.u16();
  for (uint32_t v = 0; v < SPU_HW_VOICES; ++v) load_voice(r, v);
  s.transfer_addr = r.u32();
  s.key_on_count = r.u32();
  s.endx_latch = r.u32();
  s.kon_latch = r.u32();
  s.koff_latch = r.u32();
  s.irq_flag = r.u8();
  s.noise_lfsr = r.u16();
  s.noise_timer = r.i32();
  s.rev_cur = r.u32();
  s.rev_phase = r.u8();
  s.rev_in_hold_l = r.i32();
  s.rev_in_hold_r = r.i32();
  s.rev_out_l = r.i32();
  s.rev_out_r = r.i32();
  s.capture_pos = r.u32();
  for (Sweep& sw : s.sweep_main) {
    sw.level = r.i16();
    sw.counter = r.i32();
  }
  if (s.private_enabled)
    for (uint32_t i = 0; i < SPU_HW_VOICES; ++i) {
      for (uint16_t& reg : s.private_regs[i]) reg = r.u16();
      s.private_modes[i] = r.u8();
      load_voice(r, SPU_HW_VOICES + i);
    }
  const bool has_clock = length == SPU_SNAP_SHORT || length == SPU_SNAP_LONG;
  // The older layouts have no clock word and restart on a sample boundary. The remainder keeps any
  // stored value below one sample's cycles.
  const uint64_t partial = has_clock ? r.u32() % SPU_CYCLES_PER_SAMPLE : 0;
  const uint64_t now = guest_cycles();
  // With the guest clock at 10,000 and 300 leftover cycles, the SPU clock becomes 9,700. If the
  // guest clock is smaller than the leftover, the unsigned subtraction would wrap, so the leftover
  // is dropped.
  s.clock = now >= partial ? now - partial : now;
  s.clock_valid = true;
  spu_output_flush();
  return 1;
}

void spu_snapshot_part_digests(SpuPartDigests* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const uint32_t n = spu_snapshot_bytes();
  try {
    // The buffer is kept between calls and only grows, so it may be longer than the section; the
    // sizes below use n.
    if (s_digest_buf.size() < n) s_digest_buf.resize(n);
  } catch (const std::bad_alloc&) {
    // The digests stay zero when memory runs out, and the exception does not leave this C
    // interface.
    return;
  }
  spu_snapshot_write(s_digest_buf.data());
  out->regs = crc32_compute(s_digest_buf.data(), kRegsBytes);
  out->voices = crc32_compute(s_digest_buf.data() + kRegsBytes, kVoicesEnd - kRegsBytes);
  // Covers the global fields, the private voices when enabled and the clock word, so a change in
  // timing alone alters this digest.
  out->rest = crc32_compute(s_digest_buf.data() + kVoicesEnd, n - kVoicesEnd);
}

}  // extern "C"
