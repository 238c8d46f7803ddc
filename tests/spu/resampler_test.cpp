// The resampler: argument errors, ring size, start-up silence, the controller's dead band, slew and
// settling, overflow, and the quality of a resampled tone (frequency, level, sine-fit residual).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "spu/resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

rab_config cfg_44_to_48(int phases = 32) {
  rab_config c;
  rab_config_defaults(&c);
  c.input_rate = 44100;
  c.output_rate = 48000;
  c.phases = phases;
  return c;
}

struct Rab {
  rab_state st{};
  ~Rab() { rab_free(&st); }
};

TEST(Resampler, InitRefusesBadArguments) {
  struct Case {
    const char* what;
    void (*edit)(rab_config&);
    int code;
  } cases[] = {
      {"31 taps", [](rab_config& c) { c.taps = 31; }, RAB_ERR_TAPS},
      {"2 taps", [](rab_config& c) { c.taps = 2; }, RAB_ERR_TAPS},
      {"8 phases", [](rab_config& c) { c.phases = 8; }, RAB_ERR_PHASES},
      {"3 channels", [](rab_config& c) { c.channels = 3; }, RAB_ERR_CHANNELS},
      {"0 channels", [](rab_config& c) { c.channels = 0; }, RAB_ERR_CHANNELS},
      {"output rate 0", [](rab_config& c) { c.output_rate = 0; }, RAB_ERR_RATE},
      {"negative input rate", [](rab_config& c) { c.input_rate = -44100; }, RAB_ERR_RATE},
      {"NaN rate", [](rab_config& c) { c.output_rate = std::nan(""); }, RAB_ERR_RATE},
      {"valid", [](rab_config&) {}, RAB_OK},
  };
  for (const Case& k : cases) {
    rab_config c = cfg_44_to_48();
    k.edit(c);
    Rab r;
    EXPECT_EQ(k.code, rab_init(&r.st, &c)) << k.what;
    if (k.code != RAB_OK) {
      EXPECT_EQ(nullptr, r.st.table) << k.what;
    }
  }
  rab_config c = cfg_44_to_48();
  rab_state st{};
  EXPECT_EQ(RAB_ERR_NULL, rab_init(nullptr, &c));
  EXPECT_EQ(RAB_ERR_NULL, rab_init(&st, nullptr));
  rab_free(nullptr);
}

TEST(Resampler, RingCapacityFollowsTargetAndCeiling) {
  Rab a, b;
  rab_config c = cfg_44_to_48();
  ASSERT_EQ(RAB_OK, rab_init(&a.st, &c));
  EXPECT_EQ(12382u, a.st.capacity);  // floor(280 x 44.1) + 32 + 2
  EXPECT_DOUBLE_EQ(44100.0 / 48000.0, a.st.step);
  EXPECT_EQ(15.0, a.st.r);
  c.target_ms = 300;  // target + 40 beats the ceiling
  ASSERT_EQ(RAB_OK, rab_init(&b.st, &c));
  EXPECT_EQ(uint64_t(std::floor(340 * 44.1)) + 34, b.st.capacity);
}

// A tone resampled in 10 ms steps, the producer keeping pace; the output after a 4096-frame warm-up.
std::vector<int16_t> resample_tone(const rab_config& c, double freq, double amp, int out_frames) {
  Rab r;
  EXPECT_EQ(RAB_OK, rab_init(&r.st, &c));
  const int in_step = int(c.input_rate / 100), out_step = int(c.output_rate / 100);
  int64_t t = 0;
  std::vector<int16_t> in(2 * size_t(c.input_rate));
  auto produce = [&](int n) {
    for (int i = 0; i < n; ++i, ++t)
      in[2 * i] = in[2 * i + 1] = int16_t(std::lround(amp * 32767 * std::sin(2 * kPi * freq * double(t) / c.input_rate)));
    rab_push(&r.st, in.data(), n);
  };
  produce(int(c.target_ms * c.input_rate / 1000) + 16);
  std::vector<int16_t> all;
  std::vector<int16_t> out(2 * size_t(out_step));
  while (int(all.size() / 2) < out_frames + 4096) {
    rab_pull(&r.st, out.data(), out_step);
    all.insert(all.end(), out.begin(), out.end());
    produce(in_step);
  }
  EXPECT_EQ(0u, r.st.underruns);
  return std::vector<int16_t>(all.begin() + 2 * 4096, all.begin() + 2 * (4096 + size_t(out_frames)));
}

// Power of each bin of a Hann-windowed FFT of the left channel (N a power of two).
std::vector<double> spectrum(const std::vector<int16_t>& s, size_t n) {
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = s[2 * i] * (0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n)));
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> wl = std::polar(1.0, -2 * kPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= wl) {
        const auto u = x[i + k], v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> p(n / 2);
  for (size_t i = 0; i < n / 2; ++i) p[i] = std::norm(x[i]);
  return p;
}

// Residual of a least-squares fit a sin + b cos + d at the known frequency, in dB below the fit.
double sine_fit_residual_db(const std::vector<int16_t>& s, double w) {
  const size_t n = s.size() / 2;
  double m[3][4] = {};
  for (size_t i = 0; i < n; ++i) {
    const double b[3] = {std::sin(w * double(i)), std::cos(w * double(i)), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
      m[r][3] += b[r] * s[2 * i];
    }
  }
  for (int c = 0; c < 3; ++c)  // Gauss-Jordan on the 3 x 3 normal equations
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], d = m[2][3] / m[2][2];
  double res = 0, sig = 0;
  for (size_t i = 0; i < n; ++i) {
    const double fit = a * std::sin(w * double(i)) + b * std::cos(w * double(i)) + d;
    res += (s[2 * i] - fit) * (s[2 * i] - fit);
    sig += fit * fit;
  }
  return 10 * std::log10(res / sig);
}

rab_config fixed_rate(int phases) {
  rab_config c = cfg_44_to_48(phases);
  c.kp = 0;  // no trim: the step stays exactly 44100 / 48000
  return c;
}

TEST(Resampler, ToneKeepsItsFrequencyAndLevel) {
  const auto out = resample_tone(fixed_rate(512), 1000.0, 0.5, 16384);
  const auto p = spectrum(out, 16384);
  size_t peak = 1;
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i] > p[peak]) peak = i;
  EXPECT_NEAR(1000.0, double(peak) * 48000.0 / 16384.0, 48000.0 / 16384.0);
  double rms = 0;
  for (size_t i = 0; i < out.size(); i += 2) rms += double(out[i]) * out[i];
  rms = std::sqrt(rms / double(out.size() / 2));
  EXPECT_NEAR(0.5 * 32767 / std::sqrt(2.0), rms, 0.5 * 32767 / std::sqrt(2.0) * 0.01);  // within 0.1 dB
}

TEST(Resampler, SineFitResidualStaysBelowMinus60dBUpTo10kHz) {
  for (double f : {100.0, 1000.0, 3000.0, 6000.0, 10000.0}) {
    const double w = 2 * kPi * f / 48000.0;
    const double r512 = sine_fit_residual_db(resample_tone(fixed_rate(512), f, 0.5, 16384), w);
    const double r32 = sine_fit_residual_db(resample_tone(fixed_rate(32), f, 0.5, 16384), w);
    std::printf("resampler 44.1 -> 48 kHz, %5.0f Hz: residual %.1f dB with 512 phases, %.1f dB with 32\n", f, r512, r32);
    EXPECT_LT(r512, -60.0) << f << " Hz";
  }
}

TEST(Resampler, CutoffFollowsTheLowerRate) {
  // 48 to 44.1 kHz: fc = 0.92 x 44100 / 48000, so a 23 kHz tone (above the output's Nyquist) is
  // suppressed while 1 kHz passes.
  rab_config c;
  rab_config_defaults(&c);
  c.input_rate = 48000;
  c.output_rate = 44100;
  c.kp = 0;
  auto level = [&](double f) {
    const auto out = resample_tone(c, f, 0.5, 8192);
    double e = 0;
    for (size_t i = 0; i < out.size(); i += 2) e += double(out[i]) * out[i];
    return 10 * std::log10(e / double(out.size() / 2) + 1e-9);
  };
  EXPECT_GT(level(1000) - level(23000), 20.0);
}

TEST(Resampler, SilentUntilTheTargetFillWithoutUnderruns) {
  Rab r;
  rab_config c = cfg_44_to_48();
  ASSERT_EQ(RAB_OK, rab_init(&r.st, &c));
  std::vector<int16_t> in(2 * 44100, 12000), out(2 * 480);
  rab_push(&r.st, in.data(), 7000);  // 158 ms, below the 180 ms target
  for (int i = 0; i < 10; ++i) {
    rab_pull(&r.st, out.data(), 480);
    for (int16_t s : out) ASSERT_EQ(0, s);
  }
  EXPECT_EQ(0u, r.st.underruns);
  rab_push(&r.st, in.data(), 1000);  // 181 ms
  rab_pull(&r.st, out.data(), 480);
  EXPECT_EQ(1, r.st.started);
  EXPECT_GT(out[2 * 479], 11000);  // faded in over 3 ms (144 frames)
  EXPECT_LT(out[2], 200);
  rab_stats st;
  rab_get_stats(&r.st, &st);
  EXPECT_EQ(8000u, st.pushed);
  EXPECT_EQ(11u * 480u, st.pulled);
  EXPECT_EQ(0u, st.underruns);
}

TEST(Resampler, UnderrunHoldsAndFadesThenRecovers) {
  Rab r;
  rab_config c = cfg_44_to_48();
  ASSERT_EQ(RAB_OK, rab_init(&r.st, &c));
  std::vector<int16_t> in(2 * 9000, 9000), out(2 * 48000);
  rab_push(&r.st, in.data(), 9000);
  rab_pull(&r.st, out.data(), 12000);  // more than was pushed: runs dry
  EXPECT_GT(r.st.underruns, 0u);
  EXPECT_EQ(0, out[2 * 11999]);  // faded out
  rab_push(&r.st, in.data(), 2000);  // no need to reach the target again
  rab_pull(&r.st, out.data(), 480);
  EXPECT_GT(out[2 * 479], 8000);
}

TEST(Resampler, DeadBandAndErrorFilter) {
  rab_config c;
  rab_config_defaults(&c);
  c.input_rate = c.output_rate = 2000;  // two frames a millisecond: fills land on half milliseconds
  std::vector<int16_t> in(2 * 1000), out(2 * 20);
  Rab a, b;
  ASSERT_EQ(RAB_OK, rab_init(&a.st, &c));
  rab_push(&a.st, in.data(), 15 + 361);  // fill 180.5 ms: inside the 1 ms dead band
  rab_pull(&a.st, out.data(), 20);
  EXPECT_DOUBLE_EQ(180.5, a.st.last_fill_ms);
  EXPECT_EQ(0.0, a.st.err_filtered);
  ASSERT_EQ(RAB_OK, rab_init(&b.st, &c));
  rab_push(&b.st, in.data(), 15 + 364);  // 182 ms: err = 2 / 180, filtered over dt = 10 ms
  rab_pull(&b.st, out.data(), 20);
  EXPECT_NEAR((2.0 / 180.0) * 10.0 / (75.0 + 10.0), b.st.err_filtered, 1e-12);
}

// Pulls in 1 ms steps while the producer holds the fill at 250 ms against a 100 ms target.
TEST(Resampler, CorrectionSlewsAtItsRateAndNeverExceedsTheLimit) {
  Rab r;
  rab_config c = cfg_44_to_48();
  c.target_ms = 100;
  c.ring_ceiling_ms = 400;
  ASSERT_EQ(RAB_OK, rab_init(&r.st, &c));
  std::vector<int16_t> in(2 * 20000, 1000), out(2 * 48);
  rab_push(&r.st, in.data(), int(15 + 0.250 * 44100));  // 250 ms: far above the target
  double at_600 = 0, at_700 = 0, most = 0;
  for (int ms = 1; ms <= 1000; ++ms) {
    rab_pull(&r.st, out.data(), 48);
    const int refill = int(std::lround((250.0 - rab_fill_ms(&r.st)) * 44.1));
    if (refill > 0) rab_push(&r.st, in.data(), refill);
    if (ms == 600) at_600 = r.st.correction;
    if (ms == 700) at_700 = r.st.correction;
    most = std::fmax(most, r.st.correction);
  }
  EXPECT_NEAR(0.0075 * 0.6, at_600, 1e-9);  // 0.75 % a second
  EXPECT_DOUBLE_EQ(0.005, at_700);
  EXPECT_LE(most, 0.005);
  EXPECT_EQ(0.0, r.st.integral);  // ki = 0
}

TEST(Resampler, ControllerSettlesOnTheTargetFill) {
  Rab r;
  rab_config c = cfg_44_to_48();
  ASSERT_EQ(RAB_OK, rab_init(&r.st, &c));
  std::vector<int16_t> in(2 * 20000, 500), out(2 * 480);
  rab_push(&r.st, in.data(), int(15 + 0.260 * 44100));  // starts 80 ms too full
  double owed = 0;
  for (int step = 0; step < 6000; ++step) {  // 60 s of 10 ms pulls against an exact 44.1 kHz producer
    rab_pull(&r.st, out.data(), 480);
    owed += 441;
    const int n = int(owed);
    owed -= n;
    rab_push(&r.st, in.data(), n);
  }
  EXPECT_NEAR(180.0, rab_fill_ms(&r.st), 3.0);
  EXPECT_LT(std::fabs(r.st.correction), 0.0005);
  EXPECT_EQ(0u, r.st.underruns);
  EXPECT_EQ(0u, r.st.overflows);
}

TEST(Resampler, PushIntoAFullRingGivesUpTheOldest) {
  Rab r;
  rab_config c = cfg_44_to_48();
  ASSERT_EQ(RAB_OK, rab_init(&r.st, &c));
  std::vector<int16_t> in(2 * 13000, 7);
  const int cap = int(r.st.capacity);
  rab_push(&r.st, in.data(), cap + 14);  // W - R reaches capacity - 1: full
  EXPECT_EQ(0u, r.st.overflows);
  EXPECT_EQ(15.0, r.st.r);
  rab_push(&r.st, in.data(), 5);
  EXPECT_EQ(5u, r.st.overflows);
  EXPECT_EQ(20.0, r.st.r);
}

}  // namespace
