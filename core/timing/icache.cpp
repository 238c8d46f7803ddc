// Instruction-cache cost model: tags and valid bits of the 4 KiB direct-mapped cache with 16-byte
// lines. A hit costs nothing, a miss charges the line fill; uncached segments pay a fixed fetch.
// Stores while the cache is isolated invalidate lines or, in tag-test mode, write tags and valid bits.
#include "core/generated/code_modes.h"
#include "core/timing/cpu_timing.h"
#include "core/hooks/bus_hooks.h"
#include "core/generated/rare.h"

#include <cstdlib>
#include <cstring>

extern "C" {
uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
int32_t g_psx_icache_active = -1;
}

namespace {

constexpr uint32_t kInvalidBit = PSX_ICACHE_INVALID;
// A valid word with an invalid one behind it in its line (only tag-test stores leave such lines): its
// entry holds the address with PSX_ICACHE_GAP, so that translated code's tag tests, which take the
// rest of a line as hits behind a hit, fail there; the model's own fetch takes it as a hit.
static_assert((PSX_ICACHE_GAP & kInvalidBit) != 0, "a gap entry never equals a word's address");

bool s_tags_written = false;  // an isolated store wrote tags since psx_icache_after_store last looked
int s_icache_switch = -1;  // -1 until "PSX_ICACHE" is read
int s_icache_shadow_state = 0;  // 0 none, 1 recording snapshot, 2 replaying on the snapshot
uint32_t s_icache_shadow_entry[PSX_ICACHE_WORDS];
uint32_t s_icache_shadow_live[PSX_ICACHE_WORDS];

int read_switch() {
  if (s_icache_switch < 0) {
    const char* v = std::getenv("PSX_ICACHE");
    s_icache_switch = (v && v[0] == '0') ? 0 : 1;
  }
  return s_icache_switch;
}

// False when the model must stand aside (a lockstep replay not on a snapshot, or the model off).
bool model_active() {
  if (bus_nb::ls_replay_active() && s_icache_shadow_state != 2) return false;
  if (g_psx_icache_active == -1) {  // never reset: start with every word invalid
    for (uint32_t& e : g_psx_icache_tv) e = 1;
    g_psx_icache_active = read_switch(); psx_modes_changed();
  }
  return g_psx_icache_active == 1;
}

inline uint32_t index_of(uint32_t a) { return (a & 0xFFCu) >> 2; }

}  // namespace

extern "C" {

void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc) {
  if (!model_active()) return;
  uint32_t* tv = g_psx_icache_tv;
  if (psx_icache_entry_holds(tv[index_of(pc)], pc)) return;
  cpu->read_absorb[cpu->read_absorb_which] = 0;
  cpu->read_absorb_which = 0;
  psx_icache_fill_line(pc);
  psx_cpu_charge_inline(psx_icache_miss_cycles(pc));
}

void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc) { psx_icache_fetch(cpu, pc); }

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value) {
  if (!model_active()) return;
  if (!(cache_ctrl & 7u) || !(cache_ctrl & 0x800u)) return;
  const uint32_t v = (cache_ctrl & 4u) ? value << (8 * (addr & 3u)) : 0;
  const uint32_t base = addr & ~0xFu;
  const uint32_t line = (addr & 0xFF0u) >> 2;
  for (uint32_t k = 0; k < 4; k++) {
    const bool valid = (v >> k) & 1u, gap_behind = ((~v & 0xFu) >> (k + 1)) != 0;
    g_psx_icache_tv[line + k] = base + 4 * k + (!valid ? kInvalidBit : gap_behind ? PSX_ICACHE_GAP : 0);
  }
  s_tags_written = true;
}

// Generated code tests tags only at line and block starts: a store that cleared its own line makes
// the next word miss where the interpreter fetches it.
void psx_icache_after_store(CPUState* cpu, uint32_t next) {
  if (!s_tags_written) return;
  s_tags_written = false;
  if (bus_nb::ls_replay_active()) return;
  psx_icache_fetch(cpu, next);
}

int psx_icache_gap(uint32_t pc) {
  return g_psx_icache_active == 1 && g_psx_icache_tv[index_of(pc)] == (pc | PSX_ICACHE_GAP);
}

void psx_icache_reset(void) {
  s_tags_written = false;
  g_psx_icache_active = read_switch(); psx_modes_changed();
  for (uint32_t& e : g_psx_icache_tv) e = 1;
}

int psx_icache_enabled(void) { return read_switch(); }

int psx_icache_shadow_record_begin(void) {
  if (s_icache_shadow_state != 0) return 0;
  std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
  s_icache_shadow_state = 1;
  return 1;
}

int psx_icache_shadow_replay_begin(void) {
  if (s_icache_shadow_state != 1) return 0;
  std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
  std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
  s_icache_shadow_state = 2;
  return 1;
}

void psx_icache_shadow_replay_end(void) {
  if (s_icache_shadow_state != 2) return;
  std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
  s_icache_shadow_state = 0;
}

void psx_icache_shadow_abort(void) {
  if (s_icache_shadow_state == 2) std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
  s_icache_shadow_state = 0;
}

}  // extern "C"
