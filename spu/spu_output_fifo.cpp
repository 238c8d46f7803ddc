// The SPU's output FIFO: rendered blocks wait here for the host's audio pump; when full, the oldest
// frames are dropped and counted.
#include <cstring>

#include "spu/spu_internal.h"

namespace {

int16_t s_out[SPU_OUT_FIFO_FRAMES * 2];
uint32_t s_out_head = 0;
uint32_t s_out_count = 0;
uint64_t s_out_drops = 0;
SpuOutputGate s_output_suppressed = nullptr;

constexpr uint32_t kMask = SPU_OUT_FIFO_FRAMES - 1;

}  // namespace

namespace spu_detail {

// The ring is a window over the stream of pushed frames: stream frame k sits in slot k mod size, and
// a full ring drops its oldest frames first. Only the newest ring-full of a push can stay.
void fifo_push(const int16_t* frames, uint32_t count) {
  const uint64_t total = uint64_t(s_out_count) + count;
  const uint32_t drop = total > SPU_OUT_FIFO_FRAMES ? uint32_t(total - SPU_OUT_FIFO_FRAMES) : 0;
  const uint32_t skip = count > SPU_OUT_FIFO_FRAMES ? count - SPU_OUT_FIFO_FRAMES : 0;
  uint32_t slot = (s_out_head + s_out_count + skip) & kMask;
  const int16_t* src = frames + 2 * size_t(skip);
  uint32_t left = count - skip;
  while (left > 0) {
    const uint32_t n = left < SPU_OUT_FIFO_FRAMES - slot ? left : SPU_OUT_FIFO_FRAMES - slot;
    std::memcpy(&s_out[2 * size_t(slot)], src, size_t(n) * 4);
    src += 2 * size_t(n);
    left -= n;
    slot = (slot + n) & kMask;
  }
  s_out_head = (s_out_head + drop) & kMask;
  s_out_count = uint32_t(total - drop);
  s_out_drops += drop;
}

bool output_gated() { return s_output_suppressed && s_output_suppressed() != 0; }

}  // namespace spu_detail

extern "C" {

uint32_t spu_output_available(void) { return s_out_count; }

uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames) {
  if (!dst) return 0;
  const uint32_t n = max_frames < s_out_count ? max_frames : s_out_count;
  const uint32_t first = n < SPU_OUT_FIFO_FRAMES - s_out_head ? n : SPU_OUT_FIFO_FRAMES - s_out_head;
  std::memcpy(dst, &s_out[2 * s_out_head], size_t(first) * 4);
  std::memcpy(dst + 2 * size_t(first), s_out, size_t(n - first) * 4);
  s_out_head = (s_out_head + n) & kMask;
  s_out_count -= n;
  return n;
}

uint32_t spu_output_drop(uint32_t frames) {
  const uint32_t n = frames < s_out_count ? frames : s_out_count;
  s_out_head = (s_out_head + n) & kMask;
  s_out_count -= n;
  return s_out_count;
}

void spu_output_flush(void) {
  s_out_head = 0;
  s_out_count = 0;
}

uint64_t spu_output_overflow_drops(void) { return s_out_drops; }

void spu_set_output_gate(SpuOutputGate gate) { s_output_suppressed = gate; }

}  // extern "C"
