// Levels of a block of interleaved stereo frames: how many are not silent, how many are above a
// threshold, and the loudest, where a frame's level is the larger magnitude of its two samples
// (|-32768| = 32768). Four frames a step with SSE2: the audio paths measure every block they pass.
#pragma once
#include <emmintrin.h>

#include <cstdint>

struct PcmLevels {
  uint64_t nonzero = 0, above = 0;
  int32_t peak = 0;
};

inline PcmLevels pcm_levels(const int16_t* frames, int count, int32_t threshold) {
  PcmLevels out;
  int i = 0;
  if (count >= 4) {
    const __m128i low = _mm_set1_epi32(0xFFFF), zero = _mm_setzero_si128(), limit = _mm_set1_epi32(threshold);
    __m128i nonzero = zero, above = zero, peak = zero;
    for (; i + 4 <= count; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
      const __m128i sign = _mm_srai_epi16(v, 15);
      const __m128i mag = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);  // as unsigned 16-bit
      const __m128i l = _mm_and_si128(mag, low), r = _mm_srli_epi32(mag, 16);
      const __m128i m = _mm_add_epi16(_mm_subs_epu16(l, r), r);  // unsigned max; high halves stay 0
      nonzero = _mm_sub_epi32(nonzero, _mm_cmpgt_epi32(m, zero));
      above = _mm_sub_epi32(above, _mm_cmpgt_epi32(m, limit));
      peak = _mm_add_epi16(_mm_subs_epu16(peak, m), m);
    }
    alignas(16) int32_t n[4], a[4], p[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(n), nonzero);
    _mm_store_si128(reinterpret_cast<__m128i*>(a), above);
    _mm_store_si128(reinterpret_cast<__m128i*>(p), peak);
    for (int k = 0; k < 4; ++k) {
      out.nonzero += uint32_t(n[k]);
      out.above += uint32_t(a[k]);
      if (p[k] > out.peak) out.peak = p[k];
    }
  }
  for (; i < count; ++i) {
    const int32_t l = frames[2 * i], r = frames[2 * i + 1];
    const int32_t al = l < 0 ? -l : l, ar = r < 0 ? -r : r;
    const int32_t m = al > ar ? al : ar;
    out.nonzero += m != 0;
    out.above += m > threshold;
    if (m > out.peak) out.peak = m;
  }
  return out;
}
