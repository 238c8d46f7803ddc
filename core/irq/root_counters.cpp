// Root counters. The device service advances them by whole spans of guest cycles; each span is cut
// at the next target or wrap so that a large count costs a few steps, not one per tick.
#include "core/irq/root_counters.h"
#include "core/hooks/bus_hooks.h"
#include "core/timing/video_timing.h"

extern "C" {
uint64_t g_timer_irq_fired[PSX_TIMER_COUNT];
// The load timing's answer (core/timing/cpu_timing.h), weak so that the counters link without the CPU.
uint32_t psx_cyc_load_lead(uint32_t phys) __attribute__((weak));
}

namespace {

enum : uint32_t {
  kModeResetAtTarget = 1u << 3,
  kModeIrqAtTarget = 1u << 4,
  kModeIrqAtWrap = 1u << 5,
  kModeRepeat = 1u << 6,
  kModeToggle = 1u << 7,
  kModeClock01 = 1u << 8,
  kModeClock2 = 1u << 9,
  kModeIrqLine = 1u << 10,
  kModeReachedTarget = 1u << 11,
  kModeReachedWrap = 1u << 12,
};

constexpr uint32_t kDotClockDivider = 5;
constexpr uint32_t kSysClockDivider = 8;
constexpr int32_t kEventModeWrite = 9;
constexpr int32_t kEventIrq = 10;

struct Counter {
  uint16_t value;
  uint32_t mode;
  uint16_t target;
  uint32_t toggle;
  uint32_t fraction;
  uint32_t since_write;  // CPU cycles since the guest last set the count (saturating)
};

Counter s_t[PSX_TIMER_COUNT];

// The cycles to the counters' nearest interrupt as last reckoned for all three, counted down by the
// steps that fall short of it: between their events every counter's answer drops by exactly the
// cycles stepped. Dropped at the event itself, at any write, restore or per-tick run, and when the
// line clock's rate changes.
constexpr uint32_t kAllCounters = 0x70u;  // the counters' interrupt bits
constexpr uint64_t kNoIrq = ~0ull;
uint64_t s_irq_in = 0;
bool s_irq_known = false;
uint32_t s_irq_hblank = 0;  // the line clock the kept answer was reckoned at

// CPU cycles per tick of counter k's current clock; 1 for the CPU clock.
inline uint32_t divider(uint32_t k) {
  const Counter& c = s_t[k];
  if (k == 0 && (c.mode & kModeClock01)) return kDotClockDivider;
  if (k == 1 && (c.mode & kModeClock01)) return g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;
  if (k == 2 && (c.mode & kModeClock2)) return kSysClockDivider;
  return 1;
}

// A counter that resets at its target holds the target for one tick, then reads 0: its period is
// target + 1 ticks. A target of 0 is reached only by wrapping.
bool holds_target(const Counter& c) {
  return (c.mode & kModeResetAtTarget) && c.target != 0 && c.value == c.target;
}

uint32_t distance_to_target(const Counter& c) {
  if (holds_target(c)) return uint32_t(c.target) + 1;
  return c.value == c.target ? 0x10000u : uint32_t(uint16_t(c.target - c.value));
}

void request_irq(uint32_t k, bool after_target) {
  Counter& c = s_t[k];
  if (c.mode & kModeToggle) {
    c.toggle ^= 1u;
    if (c.toggle) {
      c.mode &= ~kModeIrqLine;
      bus_nb::irq_raise(4 + k, k);
    } else {
      c.mode |= kModeIrqLine | (after_target ? kModeReachedTarget : kModeReachedWrap);
    }
  } else {
    c.mode &= ~kModeIrqLine;
    bus_nb::irq_raise(4 + k, k);
    c.mode |= kModeIrqLine;
  }
  if (!(c.mode & kModeRepeat)) c.mode &= ~(kModeIrqAtTarget | kModeIrqAtWrap | kModeRepeat);
}

void fire(uint32_t k, bool after_target) {
  g_timer_irq_fired[k]++;
  request_irq(k, after_target);
  bus_nb::event_aux(kEventIrq, 0x18 + k, int32_t(s_t[k].value));
}

void count_ticks(uint32_t k, uint64_t ticks) {
  Counter& c = s_t[k];
  while (ticks > 0) {
    if (holds_target(c)) {
      c.value = 0;
      ticks -= 1;
      continue;
    }
    const uint32_t d = distance_to_target(c);
    const uint32_t to_wrap = 0x10000u - c.value;
    uint64_t g = ticks;
    if (d < g) g = d;
    if (to_wrap < g) g = to_wrap;
    const uint32_t sum = uint32_t(c.value) + uint32_t(g);
    c.value = uint16_t(sum);
    if (g == d) {
      c.mode |= kModeReachedTarget;
      if (c.mode & kModeIrqAtTarget) fire(k, true);
    }
    if (sum >= 0x10000u) {
      c.mode |= kModeReachedWrap;
      if (c.mode & kModeIrqAtWrap) fire(k, false);
    }
    ticks -= g;
  }
}

// One tick at a time, for the per-tick variant.
void tick_once(uint32_t k) {
  Counter& c = s_t[k];
  if (holds_target(c)) {
    c.value = 0;
    return;
  }
  const bool wraps = c.value == 0xFFFFu;
  c.value = uint16_t(c.value + 1);
  if (c.value == c.target) {
    c.mode |= kModeReachedTarget;
    if (c.mode & kModeIrqAtTarget) fire(k, true);
  }
  if (wraps) {
    c.mode |= kModeReachedWrap;
    if (c.mode & kModeIrqAtWrap) fire(k, false);
  }
}

// The count `cycles` CPU cycles ago, never before the guest last set it.
uint32_t value_back(uint32_t k, uint32_t cycles) {
  const Counter& c = s_t[k];
  if (cycles > c.since_write) cycles = c.since_write;
  const uint32_t div = divider(k);
  uint32_t ticks = cycles;
  if (div != 1) ticks = cycles <= c.fraction ? 0 : (cycles - c.fraction + div - 1) / div;
  if (ticks <= c.value) return c.value - ticks;
  const bool resets = (c.mode & kModeResetAtTarget) && c.target != 0 && c.value <= c.target;
  const uint32_t period = resets ? uint32_t(c.target) + 1 : 0x10000u;
  const uint32_t r = (ticks - c.value) % period;
  return r == 0 ? 0 : period - r;
}

uint64_t reckon_cycles_to_irq(uint32_t k) {
  const Counter& c = s_t[k];
  const bool at_target = c.mode & kModeIrqAtTarget, at_wrap = c.mode & kModeIrqAtWrap;
  if (!at_target && !at_wrap) return kNoIrq;
  const uint32_t to_wrap = 0x10000u - c.value;
  uint32_t ticks = at_target ? distance_to_target(c) : to_wrap;
  if (at_target && at_wrap && to_wrap < ticks) ticks = to_wrap;
  const uint64_t cyc = uint64_t(ticks) * divider(k);
  return c.fraction > cyc ? 0 : cyc - c.fraction;
}

bool decode(uint32_t addr, uint32_t* k, uint32_t* reg) {
  if (addr < 0x1F801100u || addr > 0x1F80112Fu) return false;
  *k = (addr - 0x1F801100u) / 16;
  *reg = addr & 0xFu;
  return true;
}

}  // namespace

extern "C" {

void timers_init(void) {
  for (Counter& c : s_t) c = Counter{};
  s_irq_known = false;
}

uint32_t timers_read(uint32_t addr) {
  uint32_t k, reg;
  if (!decode(addr, &k, &reg)) return 0;
  Counter& c = s_t[k];
  switch (reg) {
    // A load's device access comes after the charge of its step and wait, and the console's read
    // takes the count of the cycle before the load issues.
    case 0: {
      const uint32_t lead = psx_cyc_load_lead ? psx_cyc_load_lead(addr) : 0;
      return lead ? value_back(k, lead + 1) : c.value;
    }
    case 4: {
      const uint32_t m = c.mode;
      c.mode &= ~(kModeReachedTarget | kModeReachedWrap);
      return m;
    }
    case 8: return c.target;
    default: return 0;
  }
}

void timers_write(uint32_t addr, uint32_t value) {
  uint32_t k, reg;
  if (!decode(addr, &k, &reg)) return;
  Counter& c = s_t[k];
  s_irq_known = false;
  switch (reg) {
    case 0:
      c.value = uint16_t(value);
      c.since_write = 0;
      break;
    case 8: c.target = uint16_t(value); break;
    case 4:
      c.mode = (value & 0x3FFu) | kModeIrqLine;
      c.value = 0;
      c.toggle = 0;
      c.fraction = 0;
      c.since_write = 0;
      bus_nb::event_aux(kEventModeWrite, 0x18 + k, int32_t(c.target));
      break;
    default: break;
  }
}

void timers_advance(uint32_t cycles) {
  if (cycles == 0) return;
  for (uint32_t k = 0; k < PSX_TIMER_COUNT; k++) {
    const uint32_t div = divider(k);
    uint64_t ticks = cycles;
    if (div != 1) {
      const uint64_t sum = uint64_t(s_t[k].fraction) + cycles;
      ticks = sum / div;
      s_t[k].fraction = uint32_t(sum % div);
    }
    count_ticks(k, ticks);
    s_t[k].since_write = cycles > ~s_t[k].since_write ? ~0u : s_t[k].since_write + cycles;
  }
  if (s_irq_known && s_irq_in != kNoIrq) {
    if (cycles < s_irq_in) s_irq_in -= cycles;
    else s_irq_known = false;
  }
}

uint32_t timers_cycles_to_irq(uint32_t irq_mask) {
  const bool all = (irq_mask & kAllCounters) == kAllCounters;
  if (all && s_irq_known && s_irq_hblank == g_psx_hblank_cycles) return s_irq_in == kNoIrq ? 0xFFFFFFFFu : uint32_t(s_irq_in);
  uint64_t best = kNoIrq;
  for (uint32_t k = 0; k < PSX_TIMER_COUNT; k++) {
    if (!(irq_mask & (1u << (4 + k)))) continue;
    const uint64_t cyc = reckon_cycles_to_irq(k);
    if (cyc < best) best = cyc;
  }
  if (all) {
    s_irq_in = best;
    s_irq_known = true;
    s_irq_hblank = g_psx_hblank_cycles;
  }
  return best > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(best);
}

void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fractions[3]) {
  for (uint32_t k = 0; k < PSX_TIMER_COUNT; k++) {
    values[k] = s_t[k].value;
    modes[k] = s_t[k].mode;
    targets[k] = s_t[k].target;
    toggles[k] = s_t[k].toggle;
    fractions[k] = s_t[k].fraction;
  }
}

void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fractions[3]) {
  for (uint32_t k = 0; k < PSX_TIMER_COUNT; k++) {
    s_t[k].value = values[k];
    s_t[k].mode = modes[k];
    s_t[k].target = targets[k];
    s_t[k].toggle = toggles[k];
    s_t[k].fraction = fractions[k];
    s_t[k].since_write = ~0u;
  }
  s_irq_known = false;
}

void timers_get_debug(uint32_t counter, uint32_t* value, uint32_t* target, uint32_t* mode, uint64_t* fired) {
  if (counter >= PSX_TIMER_COUNT) return;
  if (value) *value = s_t[counter].value;
  if (target) *target = s_t[counter].target;
  if (mode) *mode = s_t[counter].mode;
  if (fired) *fired = g_timer_irq_fired[counter];
}

void timers_tick(uint32_t cycles) {
  s_irq_known = false;
  if (s_t[1].mode & kModeClock01)
    for (uint32_t i = 0; i < g_psx_lines_per_frame; i++) tick_once(1);
  for (uint32_t k = 0; k < PSX_TIMER_COUNT; k++) {
    if (k < 2 && (s_t[k].mode & kModeClock01)) continue;
    const uint32_t n = (k == 2 && (s_t[k].mode & kModeClock2)) ? cycles / kSysClockDivider : cycles;
    for (uint32_t i = 0; i < n; i++) tick_once(k);
  }
}

}  // extern "C"
