// Resampler speed: 60 s of 44.1 kHz stereo to 48 kHz in 10 ms steps, with the session's 512 phases
// and with 32. Prints the speed as a multiple of real time (target: at least 200x on one core).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "spu/resampler.h"

namespace {

constexpr double kTarget = 200.0;
constexpr int kSeconds = 60;

double realtime_multiple(int phases) {
  rab_config c;
  rab_config_defaults(&c);
  c.input_rate = 44100;
  c.output_rate = 48000;
  c.phases = phases;
  rab_state st{};
  if (rab_init(&st, &c) != RAB_OK) return 0;
  std::vector<int16_t> in(2 * 441), out(2 * 480);
  for (int i = 0; i < 441; ++i) in[2 * i] = in[2 * i + 1] = int16_t(12000 * std::sin(i * 0.142));
  for (int i = 0; i < 18; ++i) rab_push(&st, in.data(), 441);
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int step = 0; step < kSeconds * 100; ++step) {
      rab_push(&st, in.data(), 441);
      rab_pull(&st, out.data(), 480);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  rab_free(&st);
  return kSeconds / best;
}

}  // namespace

int main() {
  for (int phases : {512, 32}) {
    const double x = realtime_multiple(phases);
    std::printf("resampler 44.1 -> 48 kHz stereo, %d phases: %.0fx real time (ratio to the 200x target %.2f)\n",
                phases, x, x / kTarget);
  }
  return 0;
}
