// The CD-audio input ring.
#include "spu/spu_cd_audio.h"

#include <cstring>

#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_internal.h"

namespace {

// Positions and counts are in stereo frames, so frame p sits at frames[2 * p] and frames[2 * p +
// 1]. The count tells a full ring from an empty one, since read_pos equals write_pos in both.
struct CdRing {
  int16_t frames[SPU_CD_RING_FRAMES * 2];
  uint32_t read_pos, write_pos, count;
  uint64_t pushed, overflow, underflow;
};

CdRing s_cd;

uint32_t wrap(uint64_t pos) { return uint32_t(pos % SPU_CD_RING_FRAMES); }

}  // namespace

namespace spu_detail {

// Always fills `frames` frames: what the ring holds comes first, then silence. With read_pos
// 352700, 1000 frames queued and 2048 wanted, 100 come from the end of the ring, 900 from its
// start and 1048 are zero; read_pos becomes 900.
void cd_pull_block(int16_t* out, uint32_t frames, bool count_underflow) {
  const uint32_t n = s_cd.count < frames ? s_cd.count : frames;
  const uint32_t to_end = SPU_CD_RING_FRAMES - s_cd.read_pos, first = n < to_end ? n : to_end;
  std::memcpy(out, &s_cd.frames[2 * size_t(s_cd.read_pos)], size_t(first) * 4);
  std::memcpy(out + 2 * size_t(first), &s_cd.frames[0], size_t(n - first) * 4);
  std::memset(out + 2 * size_t(n), 0, size_t(frames - n) * 4);
  s_cd.read_pos += n;
  if (s_cd.read_pos >= SPU_CD_RING_FRAMES) s_cd.read_pos -= SPU_CD_RING_FRAMES;
  s_cd.count -= n;
  // Silence before the first push since the reset is not an underflow.
  if (count_underflow && s_cd.pushed != 0) s_cd.underflow += frames - n;
}


}  // namespace spu_detail

extern "C" {

void spu_cd_audio_push(const int16_t* frames, int32_t count) {
  if (!frames || count < 1) return;
  // The samples already due must drain the old contents before the new frames join or push any
  // out.
  spu_catch_up();
  uint32_t n = uint32_t(count);
  audio_trace_pcm(AUDIO_TAP_CD_IN, frames, count);
  if (n > SPU_CD_RING_FRAMES) {  // only the newest ring-full is kept
    const uint32_t skip = n - SPU_CD_RING_FRAMES;
    frames += 2 * size_t(skip);
    s_cd.overflow += skip;
    n = SPU_CD_RING_FRAMES;
  }
  if (s_cd.count + n > SPU_CD_RING_FRAMES) {
    // The oldest frames make room before the copy: with 352000 queued and 2000 new, 1200 are
    // dropped and the ring ends full.
    const uint32_t drop = s_cd.count + n - SPU_CD_RING_FRAMES;
    s_cd.read_pos = wrap(uint64_t(s_cd.read_pos) + drop);
    s_cd.count -= drop;
    s_cd.overflow += drop;
  }
  const uint32_t first = n < SPU_CD_RING_FRAMES - s_cd.write_pos ? n : SPU_CD_RING_FRAMES - s_cd.write_pos;
  std::memcpy(&s_cd.frames[2 * size_t(s_cd.write_pos)], frames, size_t(first) * 4);
  std::memcpy(&s_cd.frames[0], frames + 2 * size_t(first), size_t(n - first) * 4);
  s_cd.write_pos = wrap(uint64_t(s_cd.write_pos) + n);
  s_cd.count += n;
  // Only stored frames count here; those skipped from an oversized push appear in overflow alone.
  s_cd.pushed += n;
  audio_trace_event(AUDIO_EV_CD_PUSH, uint32_t(spu_detail::guest_cycles()), s_cd.count);
}

// The frames need no clearing: only the `count` frames after `read_pos` are ever read, and each was
// pushed after the reset (clearing the whole ring at every drive reset was a visible share of a run).
void spu_cd_audio_reset(void) {
  s_cd.read_pos = s_cd.write_pos = s_cd.count = 0;
  s_cd.pushed = s_cd.overflow = s_cd.underflow = 0;
}

// The size follows the current count, so no push or pull may come between sizing the buffer and
// writing it.
uint32_t spu_cd_snapshot_bytes(void) { return 4 + 4 * s_cd.count; }

void spu_cd_snapshot_write(uint8_t* buffer) {
  if (!buffer) return;
  spu_detail::put_le(buffer, s_cd.count, 4);
  uint8_t* out = buffer + 4;
  for (uint32_t i = 0; i < s_cd.count; ++i) {
    const uint32_t slot = wrap(uint64_t(s_cd.read_pos) + i);
    spu_detail::put_le(out, uint16_t(s_cd.frames[2 * slot]), 2);
    spu_detail::put_le(out + 2, uint16_t(s_cd.frames[2 * slot + 1]), 2);
    out += 4;
  }
}

int spu_cd_snapshot_read(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length < 4) return 0;
  const uint32_t n = uint32_t(spu_detail::get_le(bytes, 4));
  // The bound on n is tested first, which keeps 4 + 4 * n from wrapping. A rejected section leaves
  // the ring as it was.
  if (n > SPU_CD_RING_FRAMES || length != 4 + 4 * n) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    s_cd.frames[2 * i] = int16_t(spu_detail::get_le(bytes + 4 + 4 * i, 2));
    s_cd.frames[2 * i + 1] = int16_t(spu_detail::get_le(bytes + 6 + 4 * i, 2));
  }
  s_cd.read_pos = 0;
  // A full ring wraps to write position 0, and the count still marks it as full. The pushed,
  // overflow and underflow counters are not part of the section and keep their values.
  s_cd.write_pos = wrap(n);
  s_cd.count = n;
  return 1;
}

void spu_cd_ring_stats(SpuCdRingStats* out) {
  if (!out) return;
  out->queued = s_cd.count;
  out->pushed = s_cd.pushed;
  out->overflow = s_cd.overflow;
  out->underflow = s_cd.underflow;
}

}  // extern "C"
