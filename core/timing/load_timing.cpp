// Load timing: every load charges its region's access time up front and leaves absorb credits that
// the following independent instructions spend instead of being charged.
#include "core/timing/cpu_timing.h"
#include "core/generated/code_modes.h"
#include "core/hooks/bus_hooks.h"
#include "core/bus/memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

extern "C" {
int32_t g_psx_load_delay = -1;
int32_t g_psx_poll_proof = -1;
}

namespace {

int s_mmio_wait = -1;  // -1 until read

// The load in flight on the slow road: the cycle it began and its physical word address (~0: none).
// A device read inside it can answer as of that cycle, not as of the end of the charge.
uint64_t s_lead_from = 0;
uint32_t s_lead_word = ~0u;

struct LeadScope {
  explicit LeadScope(uint32_t addr) {
    s_lead_from = psx_get_cycle_count_inline();
    s_lead_word = addr & 0x1FFFFFFCu;
  }
  ~LeadScope() { s_lead_word = ~0u; }
};

bool mmio_wait_on() {
  if (s_mmio_wait < 0) {
    const char* v = std::getenv("PSX_MMIO_WAIT");
    s_mmio_wait = (v && v[0] == '0') ? 0 : 1;
  }
  return s_mmio_wait == 1;
}

int poll_proof_cycles() {
  if (g_psx_poll_proof < 0) {
    const char* v = std::getenv("PSX_POLL_PROOF");
    const int n = (v && *v) ? std::atoi(v) : 0;
    g_psx_poll_proof = n > 0 ? n : 0; psx_modes_changed();
  }
  return g_psx_poll_proof;
}

inline bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

uint32_t region_wait(uint32_t p, uint32_t size) {
  if (p <= 0x007FFFFFu) return 3;
  if (!in(p, 0x1F801000u, 0x1F802FFFu) || !mmio_wait_on()) return 0;
  if (in(p, 0x1F801C00u, 0x1F801FFFu)) return size == 4 ? 36 : 16;
  if (in(p, 0x1F801800u, 0x1F80180Fu)) return 6 * size;
  if (in(p, 0x1F801000u, 0x1F801023u) || in(p, 0x1F801040u, 0x1F80105Fu) || in(p, 0x1F801070u, 0x1F801077u) ||
      in(p, 0x1F801080u, 0x1F8010FFu) || in(p, 0x1F801100u, 0x1F80113Fu) || in(p, 0x1F801810u, 0x1F801817u) ||
      in(p, 0x1F801820u, 0x1F801827u))
    return 1;
  return 0;
}

// The poll-proof surcharge on RAM loads: extra unscaled cycles so that tight polling loops advance
// guest time faster.
void poll_proof_charge(uint32_t n) {
  if (g_psx_gcs_recip_q16 != 0x10000u) {
    psx_cpu_charge(n);
    return;
  }
  if (!g_event_step_conservative && psx_cycle_count + n <= g_psx_cycle_fast_limit) {
    psx_cycle_count += n;
    return;
  }
  psx_advance_cycles(n);
}

// Spend a credit or charge 1, and clear the credits of the registers the instruction names.
inline void spend_and_clear(CPUState* cpu, uint32_t mask) {
  uint8_t& credit = cpu->read_absorb[cpu->read_absorb_which];
  if (credit) credit -= 1;
  else psx_cyc_charge_inline(1);
  for (uint32_t m = mask & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
}

// For each byte of a cleared mask, the eight credit slots it names as 0x00 and the others as 0xFF
// (slot i in byte i: the host is little-endian).
static_assert(std::endian::native == std::endian::little);
constexpr std::array<uint64_t, 256> kKeepSlots = [] {
  std::array<uint64_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t i = 0; i < 8; ++i)
      if (!((v >> i) & 1u)) t[v] |= uint64_t(0xFF) << (8 * i);
  return t;
}();

// True when a byte or LWC2 read may bypass the bus and read RAM directly.
// The address first: device reads (polling loops) need none of the other questions.
bool direct_ram_read_ok(uint32_t addr) {
  return addr <= 0xBFFFFFFFu && (addr & 0x1FFFFFFFu) <= 0x7FFFFFu && !bus_nb::ls_record() && !bus_nb::ls_replay() &&
         !bus_nb::ls_replay_active() && !bus_nb::ds_recording() && !bus_nb::ram_read_watch() &&
         !bus_nb::dma_executing();
}

}  // namespace

// Out-of-line copies of the inline fast paths, for code that calls them through a pointer (run-time
// loaded code, the interpreter).
extern "C" {
extern void* const psx_cpu_timing_inline_entries[];
void* const psx_cpu_timing_inline_entries[] = {
    reinterpret_cast<void*>(&psx_cyc_load_word),
    reinterpret_cast<void*>(&psx_cyc_load_half),
    reinterpret_cast<void*>(&psx_cyc_load_byte),
    reinterpret_cast<void*>(&psx_icache_fetch),
};

int psx_load_delay_enabled(void) {
  if (g_psx_load_delay < 0) {
    const char* v = std::getenv("PSX_LOAD_DELAY");
    g_psx_load_delay = (v && v[0] == '0') ? 0 : 1; psx_modes_changed();
  }
  return g_psx_load_delay;
}

void psx_cyc_readmem(CPUState* cpu, uint32_t phys, uint32_t size, uint32_t base, uint32_t target) {
  cpu->read_absorb[cpu->read_absorb_which] = 0;
  cpu->read_absorb_which = 0;
  if ((phys & 0x1FFFFC00u) == 0x1F800000u) {
    cpu->load_absorb = 0;
    cpu->load_which = uint8_t(target);
    return;
  }
  const uint32_t cost = region_wait(phys, size) + base;
  cpu->load_absorb = cost;
  psx_cpu_charge_inline(cpu->read_fudge == 32 ? cost + 2 : cost);
  cpu->load_which = uint8_t(target);
  if (phys <= 0x7FFFFFu && !bus_nb::ls_replay_active()) {
    const int extra = poll_proof_cycles();
    if (extra > 0) poll_proof_charge(uint32_t(extra));
  }
}

void psx_cyc_load_timing(CPUState* cpu, uint32_t addr, uint32_t size, uint32_t target, uint32_t mask) {
  if (!psx_cyc_model_on()) return;
  spend_and_clear(cpu, mask);
  const uint8_t c = cpu->load_which == target ? 0 : cpu->load_which;
  cpu->read_absorb[c] = uint8_t(cpu->load_absorb);
  cpu->read_fudge = c;
  cpu->read_absorb_which |= c & 31;
  cpu->load_which = PSX_LOAD_NONE;
  psx_cyc_readmem(cpu, addr & 0x1FFFFFFFu, size, 2, target);
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  const LeadScope lead(addr);
  psx_cyc_load_timing(cpu, addr, 4, target, mask);
  return psx_read_word(addr);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  const LeadScope lead(addr);
  psx_cyc_load_timing(cpu, addr, 2, target, mask);
  return psx_read_half(addr);
}

uint32_t psx_cyc_load_lead(uint32_t phys) {
  if ((phys & 0x1FFFFFFCu) != s_lead_word) return 0;
  const uint64_t now = psx_get_cycle_count_inline();
  return now > s_lead_from ? uint32_t(std::min<uint64_t>(now - s_lead_from, 255)) : 0;
}

void psx_cyc_write_credits(CPUState* cpu, uint32_t cleared, uint32_t slot, uint32_t credit) {
  // Eight slots at a time: a body's write-back clears several registers at once.
  cleared &= ~1u;
#pragma GCC unroll 4
  for (uint32_t group = 0; group < 4; ++group) {
    uint64_t slots;
    std::memcpy(&slots, &cpu->read_absorb[8 * group], sizeof slots);
    slots &= kKeepSlots[(cleared >> (8 * group)) & 0xFFu];
    std::memcpy(&cpu->read_absorb[8 * group], &slots, sizeof slots);
  }
  cpu->read_absorb[slot] = uint8_t(credit);
}

// The timed loads as functions, for the rare paths of generated code (their inline forms are in
// core/timing/cpu_timing.h).
uint32_t psx_cyc_load_word_fn(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  return psx_cyc_load_word(cpu, addr, target, mask);
}
uint32_t psx_cyc_load_half_fn(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  return psx_cyc_load_half(cpu, addr, target, mask);
}
uint32_t psx_cyc_load_byte_fn(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  return psx_cyc_load_byte(cpu, addr, target, mask);
}

void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  psx_cyc_load_timing(cpu, addr, 4, target, mask);
}

uint32_t psx_cyc_load_byte_slow(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  const LeadScope lead(addr);
  psx_cyc_load_timing(cpu, addr, 1, target, mask);
  if (direct_ram_read_ok(addr)) return g_psx_ram[(addr & 0x1FFFFFFFu) & g_psx_ram_mask];
  return psx_read_byte(addr);
}

uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr) {
  if (psx_cyc_model_on()) psx_cyc_readmem(cpu, addr & 0x1FFFFFFFu, 4, 1, 32);
  const uint32_t masked = (addr & 0x1FFFFFFFu) & g_psx_ram_mask;
  if (direct_ram_read_ok(addr) && masked <= g_psx_ram_mask - 3) return psx_cyc_ram_read(addr, 4);
  return psx_read_word(addr);
}

uint32_t psx_lwl(CPUState* cpu, uint32_t addr, uint32_t old, uint32_t target, uint32_t mask) {
  const uint32_t w = psx_cyc_load_word(cpu, addr & ~3u, target, mask);
  switch (addr & 3u) {
    case 0: return (old & 0x00FFFFFFu) | (w << 24);
    case 1: return (old & 0x0000FFFFu) | (w << 16);
    case 2: return (old & 0x000000FFu) | (w << 8);
    default: return w;
  }
}

uint32_t psx_lwr(CPUState* cpu, uint32_t addr, uint32_t old, uint32_t target, uint32_t mask) {
  const uint32_t w = psx_cyc_load_word(cpu, addr & ~3u, target, mask);
  switch (addr & 3u) {
    case 0: return w;
    case 1: return (old & 0xFF000000u) | (w >> 8);
    case 2: return (old & 0xFFFF0000u) | (w >> 16);
    default: return (old & 0xFFFFFF00u) | (w >> 24);
  }
}

void psx_swl(CPUState* cpu, uint32_t addr, uint32_t r) {
  const uint32_t aligned = addr & ~3u;
  const uint32_t m = cpu->read_word(aligned);
  uint32_t v;
  switch (addr & 3u) {
    case 0: v = (m & 0xFFFFFF00u) | (r >> 24); break;
    case 1: v = (m & 0xFFFF0000u) | (r >> 16); break;
    case 2: v = (m & 0xFF000000u) | (r >> 8); break;
    default: v = r; break;
  }
  cpu->write_word(aligned, v);
}

void psx_swr(CPUState* cpu, uint32_t addr, uint32_t r) {
  const uint32_t aligned = addr & ~3u;
  const uint32_t m = cpu->read_word(aligned);
  uint32_t v;
  switch (addr & 3u) {
    case 0: v = r; break;
    case 1: v = (m & 0x000000FFu) | (r << 8); break;
    case 2: v = (m & 0x0000FFFFu) | (r << 16); break;
    default: v = (m & 0x00FFFFFFu) | (r << 24); break;
  }
  cpu->write_word(aligned, v);
}

}  // extern "C"
