// Multiply/divide and GTE latencies: starting an operation records the cycle its result is ready;
// an instruction that needs the result is charged the cycles still missing.
#include "core/timing/cpu_timing.h"
#include "core/timing/clock.h"
#include "core/generated/code_modes.h"

extern "C" {

// Multiply latency by leading zero bits of the prepared operand (bit 10 always set, so 24-31 never
// occur).
const uint8_t PSX_MULT_TAB24[32] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0-11
    10, 10, 10, 10, 10, 10, 10, 10, 10,              // 12-20
    7,  7,  7,                                       // 21-23
    0,  0,  0,  0,  0,  0,  0,  0,                   // 24-31
};

// GTE command latency (published timing minus one) by the command's low six bits.
const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0,  0,  0,  0,  7,  0,  0,  0,  0,  0,  5,  0,  0,  0,   // 0x00-0x0F
    7,  7,  7,  18, 12, 0,  43, 0,  0,  0,  7,  16, 10, 0,  13, 0,   // 0x10-0x1F
    29, 0,  0,  0,  0,  0,  0,  0,  4,  7,  16, 0,  0,  4,  4,  0,   // 0x20-0x2F
    22, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  38,  // 0x30-0x3F
};

}  // extern "C"

namespace {

// Scales a latency by the guest-cycle scale factor, carrying the shared sub-cycle remainder.
uint32_t scaled(uint32_t latency) {
  if (clock_scale_here == 0x10000u) return latency;
  const uint64_t x = uint64_t(latency) * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
  g_psx_gcs_frac = uint32_t(x & 0xFFFFu);
  return uint32_t(x >> 16);
}

// psx_cyc_batch_flush's first road in place, on the clock's own objects, where it is all the flush
// would do: the batch-only road found open at this generation stands and the batch leaves the count
// short of the next service. Sets `now` to the count; false, with nothing done, elsewhere. Each
// helper below takes it first and hands the rest to a copy that calls the flush, so that its common
// road needs no frame.
inline bool flush_in_place(uint64_t& now) {
  if (psx_modes_generation_here != clock_batch_road_generation_here) return false;
  const uint32_t b = clock_batch_here;
  if (b == 0) {
    now = clock_count_here;
    return true;
  }
  const uint64_t c = clock_count_here + b;
  if (c >= clock_next_service_here) return false;
  clock_batch_here = 0;
  clock_batch_limit_here = 0;
  clock_count_here = c;
  now = c;
  return true;
}

inline uint64_t flush_then_count() {
  psx_cyc_batch_flush();
  return clock_count_here;
}

inline void muldiv_set_at(CPUState* cpu, uint32_t latency, uint64_t now) { cpu->muldiv_ready = now + scaled(latency); }

inline void muldiv_stall_at(CPUState* cpu, uint64_t now) {
  if (cpu->muldiv_ready <= now) return;
  if (cpu->muldiv_ready - now == 1) {
    cpu->muldiv_ready = now;
    return;
  }
  const uint32_t d = uint32_t(cpu->muldiv_ready - now);
  uint8_t& credit = cpu->read_absorb[cpu->read_absorb_which];
  credit = d >= credit ? 0 : uint8_t(credit - d);
  psx_advance_cycles(d);
}

// The wait is a stall, not a load's delay, so it leaves no credits for the instructions behind.
// Target 32: a read with no general register to receive it (SWC2).
inline void gte_read_target(CPUState* cpu, uint32_t target) {
  if (target >= 32) return;
  cpu->load_absorb = 0;
  cpu->load_which = uint8_t(target);
}

// Apart, so that a read that finds the command ended calls nothing.
__attribute__((noinline)) void gte_read_waiting(CPUState* cpu, uint32_t target, uint64_t now) {
  psx_advance_cycles(uint32_t(cpu->gte_ready - now) + scaled(PSX_GTE_INTERLOCK_CYCLES + PSX_GTE_TRANSFER_CYCLES + 1));
  gte_read_target(cpu, target);
}

inline void gte_read_at(CPUState* cpu, uint32_t target, uint64_t now) {
  if (cpu->gte_ready > now) return gte_read_waiting(cpu, target, now);
  gte_read_target(cpu, target);
}

inline void gte_stall_at(CPUState* cpu, uint64_t now) {
  if (cpu->gte_ready > now) psx_advance_cycles(uint32_t(cpu->gte_ready - now));
}

__attribute__((noinline)) void muldiv_set_flushing(CPUState* cpu, uint32_t latency) {
  muldiv_set_at(cpu, latency, flush_then_count());
}
__attribute__((noinline)) void muldiv_stall_flushing(CPUState* cpu) { muldiv_stall_at(cpu, flush_then_count()); }
__attribute__((noinline)) void gte_read_flushing(CPUState* cpu, uint32_t target) {
  gte_read_at(cpu, target, flush_then_count());
}
__attribute__((noinline)) void gte_stall_flushing(CPUState* cpu) { gte_stall_at(cpu, flush_then_count()); }

uint32_t mult_latency(uint32_t m) {
  m |= 1u << 10;
  return PSX_MULT_TAB24[__builtin_clz(m)];
}

}  // namespace

extern "C" {

uint32_t psx_mult_latency_s(int32_t operand) {
  return mult_latency(operand >= 0 ? uint32_t(operand) : ~uint32_t(operand));
}

uint32_t psx_mult_latency_u(uint32_t operand) { return mult_latency(operand); }

void psx_muldiv_set(CPUState* cpu, uint32_t latency) {
  uint64_t now;
  if (__builtin_expect(!flush_in_place(now), 0)) return muldiv_set_flushing(cpu, latency);
  muldiv_set_at(cpu, latency, now);
}

void psx_muldiv_stall(CPUState* cpu) {
  uint64_t now;
  if (__builtin_expect(!flush_in_place(now), 0)) return muldiv_stall_flushing(cpu);
  muldiv_stall_at(cpu, now);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 63u]; }

// The held instruction's step cycle went into the wait, so it issues again once the pipeline has
// restarted. A read that comes once the command has ended pays nothing: the command's own time is all
// that code in between hides.
void psx_gte_set(CPUState* cpu, uint32_t latency) {
  // Runs once per GTE command: skip the flush call when there is nothing to apply.
  if (g_psx_cyc_batch || (g_psx_cyc_local_acc && *g_psx_cyc_local_acc)) psx_cyc_batch_flush();
  if (cpu->gte_ready > psx_cycle_count)
    psx_advance_cycles(uint32_t(cpu->gte_ready - psx_cycle_count) + scaled(PSX_GTE_INTERLOCK_CYCLES + 1));
  cpu->gte_ready = psx_cycle_count + scaled(latency);
}

void psx_gte_read(CPUState* cpu, uint32_t target) {
  uint64_t now;
  if (__builtin_expect(!flush_in_place(now), 0)) return gte_read_flushing(cpu, target);
  gte_read_at(cpu, target, now);
}

void psx_gte_stall(CPUState* cpu) {
  uint64_t now;
  if (__builtin_expect(!flush_in_place(now), 0)) return gte_stall_flushing(cpu);
  gte_stall_at(cpu, now);
}

}  // extern "C"
