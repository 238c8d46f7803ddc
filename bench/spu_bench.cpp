// SPU cost: 24 voices keyed on (looping samples, different pitches, envelopes and sweeps) with
// reverb writing its work area and CD audio streaming in, for 10 guest seconds, pumped every VBlank
// as the host does. Prints host time as a fraction of guest time (target: below 5 % of one core).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/timing/clock.h"
#include "spu/spu.h"

namespace {

constexpr double kTargetFraction = 0.05;
constexpr uint32_t kGuestSeconds = 10;
constexpr uint32_t kCyclesPerSecond = 44100 * SPU_CYCLES_PER_SAMPLE;
constexpr uint32_t kFramesPerVblank = 735;

void w(uint32_t off, uint16_t v) { spu_write(0x1F801C00u + off, v); }

void set_up() {
  psx_cycle_count = 0;
  spu_init();
  spu_catch_up();
  w(0x1A6, 0x1000 / 8);
  for (uint32_t k = 0; k < 64; ++k) {  // 64 blocks of varied ADPCM, the last looping to the first
    uint8_t b[16];
    b[0] = uint8_t((k % 5) << 4 | (4 + k % 8));
    b[1] = k == 0 ? 0x04 : k == 63 ? 0x03 : 0x00;
    for (int i = 2; i < 16; ++i) b[i] = uint8_t(k * 29 + i * 13);
    for (int i = 0; i < 16; i += 2) w(0x1A8, uint16_t(b[i] | b[i + 1] << 8));
  }
  for (uint32_t v = 0; v < 24; ++v) {
    const uint32_t o = v * 16;
    w(o + 0, v & 1 ? uint16_t(0x8000 | 0x4000 | 0x10) : 0x1800);  // some voices sweep
    w(o + 2, 0x1800);
    w(o + 4, uint16_t(0x0400 + v * 0x180));
    w(o + 6, 0x1000 / 8);
    w(o + 8, 0x8F0A);
    w(o + 10, 0x5FC8);
  }
  const uint16_t cfg[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
                            0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E,
                            0x050F, 0x0305, 0x0462, 0x02B7, 0x042F, 0x0265, 0x03C2, 0x01BB, 0x0250, 0x0120,
                            0x8000, 0x8000};
  for (uint32_t i = 0; i < 32; ++i) w(0x1C0 + 2 * i, cfg[i]);
  w(0x1A2, 0xE000);
  w(0x184, 0x3000);
  w(0x186, 0x3000);
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x1B0, 0x4000);
  w(0x1B2, 0x4000);
  w(0x198, 0xFFFF);
  w(0x19A, 0x00FF);
  w(0x1AA, 0xC085);  // on, reverb writes, CD audio into the mix and the reverb
  w(0x188, 0xFFFF);
  w(0x18A, 0x00FF);
}

double run_once() {
  set_up();
  std::vector<int16_t> cd(2 * kFramesPerVblank), out(2 * 2048);
  for (uint32_t i = 0; i < kFramesPerVblank; ++i) cd[2 * i] = cd[2 * i + 1] = int16_t(i * 40);
  const auto t0 = std::chrono::steady_clock::now();
  const uint32_t vblanks = kGuestSeconds * 60;
  for (uint32_t f = 0; f < vblanks; ++f) {
    spu_cd_audio_push(cd.data(), kFramesPerVblank);
    psx_cycle_count += kCyclesPerSecond / 60;
    spu_catch_up();
    while (spu_output_pop(out.data(), 2048) > 0) {
    }
  }
  const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return host / kGuestSeconds;
}

}  // namespace

int main() {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double f = run_once();
    if (f < best) best = f;
  }
  SpuDebugInfo info;
  spu_debug_info(&info);
  std::printf("spu: 24 voices + reverb + CD audio, %u guest s: host/guest time %.4f (%.2f %% of a core)\n",
              kGuestSeconds, best, best * 100.0);
  std::printf("spu: ratio to the 5 %% target %.2f (below 1 meets it); voices active 0x%06X, peak %d\n",
              best / kTargetFraction, info.active_mask, info.peak);
  return 0;
}
