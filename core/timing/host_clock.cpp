// Host clock helpers for pacing and netplay: a monotonic millisecond clock and sleeps that survive
// signals.
#include "core/timing/video_timing.h"

#include <cerrno>
#include <ctime>

extern "C" {

uint64_t psx_host_mono_ms(void) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return uint64_t(time(nullptr)) * 1000u;
}

void psx_host_sleep_micros(uint32_t micros) {
  if (micros == 0) return;
  timespec req{time_t(micros / 1000000u), long(micros % 1000000u) * 1000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0) {
    if (errno != EINTR) return;
    req = rem;
  }
}

void psx_host_sleep_ms(uint32_t ms) {
  if (ms == 0) return;
  if (ms > PSX_HOST_SLEEP_MS_MAX) ms = PSX_HOST_SLEEP_MS_MAX;
  timespec req{time_t(ms / 1000u), long(ms % 1000u) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0) {
    if (errno != EINTR) return;
    req = rem;
  }
}

}  // extern "C"
