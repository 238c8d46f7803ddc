// Multiply/divide and GTE latencies: starting an operation records the cycle its result is ready;
// an instruction that needs the result is charged the cycles still missing.
#include "core/timing/cpu_timing.h"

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
  if (g_psx_gcs_recip_q16 == 0x10000u) return latency;
  const uint64_t x = uint64_t(latency) * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
  g_psx_gcs_frac = uint32_t(x & 0xFFFFu);
  return uint32_t(x >> 16);
}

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
  psx_cyc_batch_flush();
  cpu->muldiv_ready = psx_cycle_count + scaled(latency);
}

void psx_muldiv_stall(CPUState* cpu) {
  psx_cyc_batch_flush();
  const uint64_t now = psx_cycle_count;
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

// The wait is a stall, not a load's delay, so it leaves no credits for the instructions behind.
// Target 32: a read with no general register to receive it (SWC2).
void psx_gte_read(CPUState* cpu, uint32_t target) {
  psx_cyc_batch_flush();
  if (cpu->gte_ready > psx_cycle_count)
    psx_advance_cycles(uint32_t(cpu->gte_ready - psx_cycle_count) +
                       scaled(PSX_GTE_INTERLOCK_CYCLES + PSX_GTE_TRANSFER_CYCLES + 1));
  if (target >= 32) return;
  cpu->load_absorb = 0;
  cpu->load_which = uint8_t(target);
}

void psx_gte_stall(CPUState* cpu) {
  psx_cyc_batch_flush();
  if (cpu->gte_ready > psx_cycle_count) psx_advance_cycles(uint32_t(cpu->gte_ready - psx_cycle_count));
}

}  // extern "C"
