// CPU cost model that generated code calls: timed loads with load-delay credits, the unaligned
// load/store helpers, multiply/divide and GTE latencies, and the instruction-cache model.
// The RAM fast paths of the word, halfword and byte loads and the cache hit test are inline here,
// one copy per unit, since generated code calls them for nearly every load and code line.
#pragma once
#include <cstdint>

#include "core/timing/clock.h"
#include "core/cpu_state.h"

extern "C" {

// ---- load timing ----
extern int32_t g_psx_load_delay;  // -1 until read, then 1 on / 0 off
int psx_load_delay_enabled(void);

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_byte_slow(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask);
// Generated code's credit write-back on its rare paths: the slots of `cleared` (bit r, register r)
// become 0, then slot `slot` takes `credit`.
void psx_cyc_write_credits(CPUState* cpu, uint32_t cleared, uint32_t slot, uint32_t credit);
uint32_t psx_cyc_load_word_fn(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask);  // = psx_cyc_load_word
uint32_t psx_cyc_load_half_fn(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_byte_fn(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask);
// Guest cycles the load now reading physical `phys` was charged before its access reached the
// device (its step and wait); 0 for any other access.
uint32_t psx_cyc_load_lead(uint32_t phys);
void psx_cyc_load_timing(CPUState* cpu, uint32_t addr, uint32_t size, uint32_t target, uint32_t mask);
void psx_cyc_readmem(CPUState* cpu, uint32_t phys, uint32_t size, uint32_t base, uint32_t target);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr);
uint32_t psx_lwl(CPUState* cpu, uint32_t addr, uint32_t old, uint32_t target, uint32_t mask);
uint32_t psx_lwr(CPUState* cpu, uint32_t addr, uint32_t old, uint32_t target, uint32_t mask);
void psx_swl(CPUState* cpu, uint32_t addr, uint32_t value);
void psx_swr(CPUState* cpu, uint32_t addr, uint32_t value);

// ---- multiply/divide and GTE latencies ----
extern const uint8_t PSX_MULT_TAB24[32];
extern const uint8_t PSX_GTE_LAT_M1[64];
constexpr uint32_t PSX_DIV_LATENCY = 37;
uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
// A GTE result read (MFC2, CFC2, SWC2) or command that must wait for the running command pays, once
// it ends, the pipeline's restart and then its own issue cycle; a read also the result's transfer
// from the GTE to the CPU.
constexpr uint32_t PSX_GTE_INTERLOCK_CYCLES = 4;
constexpr uint32_t PSX_GTE_TRANSFER_CYCLES = 4;
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_read(CPUState* cpu, uint32_t target);  // target 32: none (SWC2)
void psx_gte_stall(CPUState* cpu);

}  // extern "C"

// psx_gte_set with its common case inline: unscaled and no local accumulator. The batch's flush and
// the wait for a running command each reach the count in place when they stay short of the next
// device service and no replay or conservative stepping runs; anything else takes the out-of-line
// helpers, so the cycles are those of psx_gte_set.
__attribute__((always_inline)) inline void psx_gte_set_inline(CPUState* cpu, uint32_t latency) {
    if (__builtin_expect(g_psx_gcs_recip_q16 != 0x10000u || g_psx_cyc_local_acc != nullptr, 0)) {
        psx_gte_set(cpu, latency);
        return;
    }
    psx_cyc_batch_flush_inline();
    if (cpu->gte_ready > psx_cycle_count) {
        const uint32_t n = uint32_t(cpu->gte_ready - psx_cycle_count) + PSX_GTE_INTERLOCK_CYCLES + 1;
        const uint64_t c = psx_cycle_count + n;
        if (!(g_ls_replay_active | g_event_step_conservative) &&
            (psx_in_device_service || (psx_next_service_cycle != 0 && c < psx_next_service_cycle)))
            psx_cycle_count = c;
        else
            psx_advance_cycles(n);
    }
    cpu->gte_ready = psx_cycle_count + latency;
}

extern "C" {

// ---- instruction cache ----
enum { PSX_ICACHE_WORDS = 1024 };
extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
extern int32_t g_psx_icache_active;  // -1 until the switch is read
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc);
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value);
void psx_icache_reset(void);
int psx_icache_enabled(void);
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

// ---- inline fast paths ----
extern uint8_t* g_psx_ram;
extern uint32_t g_psx_ram_mask;
extern int32_t g_ls_mode __attribute__((weak));
extern int32_t g_ds_recording __attribute__((weak));
extern int32_t g_ram_read_watch_active __attribute__((weak));
extern int32_t g_dma_exec_depth __attribute__((weak));
extern int32_t g_psx_poll_proof;  // -1 until read, then the extra cycles of a slow-path RAM load

inline bool psx_cyc_ram_fast_path_ok(uint32_t addr) {
  return (addr & 0x1FFFFFFFu) < 0x800000u && !(&g_ls_mode && g_ls_mode) && !(&g_ds_recording && g_ds_recording);
}

inline uint32_t psx_cyc_ram_read(uint32_t addr, uint32_t size) {
  // Aligned down like the bus does (core/bus/bus.cpp, bus_align): a misaligned word at the end of 8 MiB
  // RAM must not read past the array. Keep this mask in any rewrite of the fast path. The RAM mask
  // lies below 8 MiB, so it folds the segment away too.
  const uint8_t* p = g_psx_ram + (addr & g_psx_ram_mask & ~(size - 1u));
  return size == 4 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                   : uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The first part of every timed load: spend a credit or charge 1, clear the credits of the registers
// the instruction names, then retire the pending load. A pending load to the same register leaves
// its credits in slot 0; any absorption in progress ends.
}  // extern "C"

// The same with the charges handed to `charge` (psx_cyc_charge_inline, or a body's own count while
// charges only batch).
template <class Charge>
__attribute__((always_inline)) inline void psx_cyc_load_commit_by(CPUState* cpu, uint32_t target, uint32_t mask, Charge charge) {
  uint8_t& credit = cpu->read_absorb[cpu->read_absorb_which];
  if (credit) credit -= 1;
  else charge(1);
  for (uint32_t m = mask & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
  const uint8_t c = cpu->load_which == target ? 0 : cpu->load_which;
  cpu->read_absorb[c] = uint8_t(cpu->load_absorb);
  cpu->read_fudge = c;
  cpu->read_absorb[(c & 31) | cpu->read_absorb_which] = 0;
  cpu->read_absorb_which = 0;
  cpu->load_which = PSX_LOAD_NONE;
}

// The timing of a RAM load on the fast path with the model on: the commit, then 5 credits and 5
// cycles, plus 2 when no load was pending.
template <class Charge>
__attribute__((always_inline)) inline void psx_cyc_ram_load_timing_by(CPUState* cpu, uint32_t target, uint32_t mask, Charge charge) {
  psx_cyc_load_commit_by(cpu, target, mask, charge);
  cpu->load_absorb = 5;
  charge(cpu->read_fudge == 32 ? 7 : 5);
  cpu->load_which = uint8_t(target);
}

extern "C" {

__attribute__((always_inline)) inline void psx_cyc_load_commit(CPUState* cpu, uint32_t target, uint32_t mask) {
  psx_cyc_load_commit_by(cpu, target, mask, psx_cyc_charge_inline);
}

inline bool psx_cyc_model_on() { return g_psx_load_delay > 0 || (g_psx_load_delay < 0 && psx_load_delay_enabled()); }

__attribute__((always_inline)) inline uint32_t psx_cyc_ram_load(CPUState* cpu, uint32_t addr, uint32_t size, uint32_t target, uint32_t mask) {
  if (psx_cyc_model_on()) psx_cyc_ram_load_timing_by(cpu, target, mask, psx_cyc_charge_inline);
  return psx_cyc_ram_read(addr, size);
}

__attribute__((always_inline)) inline uint32_t psx_cyc_load_word(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  if (!psx_cyc_ram_fast_path_ok(addr)) return psx_cyc_load_word_slow(cpu, addr, target, mask);
  return psx_cyc_ram_load(cpu, addr, 4, target, mask);
}

__attribute__((always_inline)) inline uint32_t psx_cyc_load_half(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  if (!psx_cyc_ram_fast_path_ok(addr)) return psx_cyc_load_half_slow(cpu, addr, target, mask);
  return psx_cyc_ram_load(cpu, addr, 2, target, mask);
}

// Byte loads are about an eighth of the loads of typical code, so they get a RAM fast path too. It
// is taken only where the out-of-line path would charge the same and read RAM directly: a RAM
// address below the uncached-segment end, no lockstep, data-shard or read-watch observers, no DMA
// running, and no poll-proof surcharge (which byte loads keep).
inline bool psx_cyc_byte_fast_path_ok(uint32_t addr) {
  return (addr & 0x1FFFFFFFu) < 0x800000u && addr <= 0xBFFFFFFFu && g_psx_poll_proof == 0 && !g_ls_replay_active &&
         !(&g_ls_mode && g_ls_mode) && !(&g_ds_recording && g_ds_recording) &&
         !(&g_ram_read_watch_active && g_ram_read_watch_active) && !(&g_dma_exec_depth && g_dma_exec_depth > 0);
}

// The byte load's fast path itself, once psx_cyc_byte_fast_path_ok holds.
__attribute__((always_inline)) inline uint32_t psx_cyc_ram_load_byte(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  if (psx_cyc_model_on()) psx_cyc_ram_load_timing_by(cpu, target, mask, psx_cyc_charge_inline);
  return g_psx_ram[(addr & 0x1FFFFFFFu) & g_psx_ram_mask];
}

__attribute__((always_inline)) inline uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  if (!psx_cyc_byte_fast_path_ok(addr)) return psx_cyc_load_byte_slow(cpu, addr, target, mask);
  return psx_cyc_ram_load_byte(cpu, addr, target, mask);
}

// A fetch that hits: the model is on and the word's entry holds its address. A hit changes nothing.
inline bool psx_icache_hit(uint32_t pc) { return g_psx_icache_active == 1 && g_psx_icache_tv[(pc & 0xFFCu) >> 2] == pc; }

inline void psx_icache_fetch(CPUState* cpu, uint32_t pc) {
  if (psx_icache_hit(pc)) return;
  psx_icache_fetch_miss(cpu, pc);
}

// A miss: the fetch's cycles (an uncached word's, or the line fill's from pc's word on), and the fill
// on the tags, the words before pc's in its line left invalid (an uncached fetch fills nothing).
enum { PSX_ICACHE_INVALID = 2, PSX_ICACHE_UNCACHED_CYCLES = 4, PSX_ICACHE_FILL_CYCLES = 7 };
inline uint32_t psx_icache_miss_cycles(uint32_t pc) {
  return pc >= 0xA0000000u ? uint32_t(PSX_ICACHE_UNCACHED_CYCLES) : PSX_ICACHE_FILL_CYCLES - ((pc >> 2) & 3u);
}
inline void psx_icache_fill_line(uint32_t pc) {
  if (pc >= 0xA0000000u) return;
  const uint32_t base = pc & ~0xFu, line = (base & 0xFFCu) >> 2, w = (pc >> 2) & 3u;
  for (uint32_t k = 0; k < 4; k++) g_psx_icache_tv[line + k] = base + 4 * k + (k >= w ? 0 : PSX_ICACHE_INVALID);
}

}  // extern "C"
