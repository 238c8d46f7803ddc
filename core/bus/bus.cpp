// The guest memory map: address folding, region routing, the six memory callbacks and the side
// effects of guest stores (cache isolation, code-change notes, store filters).
#include "core/bus/memory.h"
#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"
#include "core/bus/internal.h"
#include "core/hooks/bus_hooks.h"
#include "core/bus/plain_store.h"
#include "core/bus/io_decode.h"

#include <cstdlib>
#include <cstring>

extern "C" {
alignas(64) static uint8_t s_ram[PSX_RAM_RESERVED_BYTES];
alignas(64) static uint8_t s_scratchpad[PSX_SCRATCHPAD_BYTES];
alignas(64) static uint8_t s_bios[PSX_BIOS_ROM_BYTES];
alignas(64) static uint8_t s_mod_memory[PSX_MOD_MEMORY_BYTES];
alignas(64) static uint8_t s_mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_BYTES];

uint8_t* g_psx_ram = s_ram;
uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;

uint64_t g_guest_store_count = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
int32_t g_host_store_depth = 0;
int32_t g_psx_track_last_store = 0;
uint32_t g_guest_last_store_addr = 0xFFFFFFFFu;
uint32_t g_guest_last_store_val = 0;

uint8_t* g_mod_memory = s_mod_memory;
uint32_t mod_memory_used = 0;
uint8_t* g_mod_gpu_dma_memory = s_mod_gpu_dma_memory;
uint32_t mod_gpu_dma_memory_used = 0;

D44Record g_d44_ring[PSX_D44_RING_RECORDS];
uint64_t g_d44_seq = 0;

uint32_t* g_psx_bus_sr_ptr = nullptr;
int8_t g_psx_ram_store_observed_always = -1;

// Precise geometry's switch (enabled and not suppressed), weak: its store note does nothing while
// this is clear.
extern int g_pgxp_active __attribute__((weak));
}

namespace {

// Whether a DMA or host store has a precise shadow to forget: only while precise geometry is live,
// so a session that links it but leaves it off keeps those stores on the plain path.
inline bool pgxp_forgets_store() {
  return pgxp_invalidate_word && (!&g_pgxp_active || g_pgxp_active) && (bus_nb::dma_executing() || g_host_store_depth > 0);
}

uint32_t*& s_sr_ptr = g_psx_bus_sr_ptr;
uint32_t s_cache_ctrl = 0;
int s_ls_op_active = 0;

constexpr uint32_t kCacheCtrlAddr = 0xFFFE0130u;
constexpr uint32_t kD44Offset = PSX_BUS_D44_OFFSET;

inline uint32_t load_le(const uint8_t* p, uint32_t size) {
  switch (size) {
    case 4: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    default: return p[0];
  }
}

inline void store_le(uint8_t* p, uint32_t value, uint32_t size) {
  p[0] = uint8_t(value);
  if (size >= 2) p[1] = uint8_t(value >> 8);
  if (size == 4) {
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
  }
}

using bus_nb::dma_executing;

inline uint32_t all_ones(uint32_t size) { return size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu; }

// Physical address after folding; RAM-window addresses are also masked to the active RAM size.
inline uint32_t fold(uint32_t addr) {
  uint32_t p = addr & 0x1FFFFFFFu;
  if (p < 0x800000u) p &= g_psx_ram_mask;
  return p;
}

// A word or halfword goes to its naturally aligned address in memory (RAM, scratchpad, ROM, the mod
// arenas). The console's CPU never puts a misaligned access on the bus (it raises an address error;
// BIOS code traps on it before it gets here), so game code that makes one gets the aligned access:
// every region ends at a multiple of four, so it then holds the whole access and nothing reads or
// writes past a host array. The I/O ports keep the address as given: their decode answers misaligned
// accesses itself.
inline uint32_t mem_align(uint32_t p, uint32_t size) { return p & ~(size - 1u); }
inline bool is_io(uint32_t p) { return p >= 0x1F801000u && p <= 0x1F803FFFu; }

inline bool in_gpu_dma_arena(uint32_t p, uint32_t size) {
  return p >= 0x00800000u && p <= 0x00FFFFFFu &&
         uint64_t(p - 0x00800000u) + size <= mod_gpu_dma_memory_used &&
         mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES;
}

inline bool in_mod_arena(uint32_t p, uint32_t size) {
  return p >= 0x1F000000u && uint64_t(p - 0x1F000000u) + size <= mod_memory_used &&
         mod_memory_used <= PSX_MOD_MEMORY_BYTES;
}

uint32_t raw_read(uint32_t addr, uint32_t size) {
  if (addr == kCacheCtrlAddr && size == 4) return s_cache_ctrl;
  if (addr >= 0xC0000000u) {
    g_kseg2_ignored_reads++;
    return 0;
  }
  uint32_t p = fold(addr);
  if (!is_io(p)) p = mem_align(p, size);
  if (p < 0x800000u) {
    const uint32_t v = load_le(s_ram + p, size);
    if (size == 4 && bus_nb::ram_read_watch()) bus_nb::ram_read_watch_note(p, v);
    return v;
  }
  if (in_gpu_dma_arena(p, size)) return load_le(g_mod_gpu_dma_memory + (p - 0x00800000u), size);
  if (in_mod_arena(p, size)) return load_le(g_mod_memory + (p - 0x1F000000u), size);
  if (p >= 0x1F000000u && p <= 0x1F7FFFFFu) return all_ones(size);
  if (p >= 0x1F800000u && p <= 0x1F8003FFu) return load_le(s_scratchpad + (p & 0x3FFu), size);
  if (p >= 0x1F801000u && p <= 0x1F803FFFu) {
    return size == 4 ? mmio_read32(p) : size == 2 ? mmio_read16(p) : mmio_read8(p);
  }
  if (p >= 0x1FC00000u && p <= 0x1FC7FFFFu) return load_le(s_bios + (p & 0x7FFFFu), size);
  return 0;
}

uint32_t store_filter_pc() {
  const uint32_t dma_pc = bus_nb::dma_initiator_pc();
  return (dma_executing() && dma_pc != 0) ? dma_pc : bus_nb::last_store_pc();
}

bool card_evcb_protect_enabled() {
  static int enabled = -1;
  if (enabled < 0) {
    const char* v = std::getenv("PSX_VARN_CARD_EVCB_PROTECT");
    enabled = (v && v[0] == '1') ? 1 : 0;
  }
  return enabled == 1;
}

void d44_note(uint32_t old_word, uint32_t value) {
  D44Record& r = g_d44_ring[g_d44_seq % PSX_D44_RING_RECORDS];
  r.seq = g_d44_seq;
  r.new_value = value;
  r.old_value = old_word;
  r.store_pc = bus_nb::last_store_pc();
  r.dma_depth = bus_nb::dma_depth();
  r.dma_channel = bus_nb::dma_channel();
  r.dma_madr = bus_nb::dma_madr();
  r.dma_bcr = bus_nb::dma_bcr();
  r.frame = uint32_t(bus_frame_count());
  g_d44_seq++;
}

// Word stores to main RAM that are dropped (true) before any side effect.
bool word_store_filtered(uint32_t o, uint32_t value) {
  if (!bus_nb::game_started()) {
    if (o == kD44Offset) d44_note(load_le(s_ram + o, 4), value);
    return false;
  }
  if (o < 16 && scph1001_relocated_store(0x00000F00u, 0x10A00u)) return true;
  if (o == 0) {
    switch (bus_nb::last_store_pc()) {
      case 0x80012434u: case 0x800125ACu: case 0xBFC04E90u:
      case 0xBFC04EF0u: case 0xBFC05164u: case 0xBFC0D634u:
        return true;
      default: break;
    }
    if (scph1001_relocated_store(0x80056EB4u, 0xBFC3EEB4u) || scph1001_relocated_store(0x800585E4u, 0xBFC405E4u) ||
        scph1001_relocated_store(0x80058788u, 0xBFC40788u) || scph1001_relocated_store(0x80059C50u, 0xBFC41C50u))
      return true;
  }
  if (o > 0x7FFFF7u) return false;  // too close to the end for the event-block view and the watch
  if (value == 0x2000u && o >= 4 && scph1001_relocated_store(0x00001CE4u, 0xBFC117E4u) &&
      card_evcb_protect_enabled()) {
    const uint32_t status = load_le(s_ram + o, 4);
    const uint32_t cls = load_le(s_ram + o - 4, 4);
    const uint32_t ev_kind = load_le(s_ram + o + 4, 4);
    const uint32_t mode = load_le(s_ram + o + 8, 4);
    const bool kind_ok = ev_kind == 4 || ev_kind == 0x100 || ev_kind == 0x200 || ev_kind == 0x2000 || ev_kind == 0x8000;
    if (status == 0x4000u && cls == 0xF0000011u && kind_ok && mode == 0x2000u) return true;
  }
  if (o == kD44Offset) d44_note(load_le(s_ram + o, 4), value);
  return false;
}

// Whether any RAM store observer is linked in (-1 until looked up). Linking fixes it, so a plain
// store tests one flag instead of asking after each observer in turn.
int8_t s_ram_store_observed = -1;
// The same for observers that see every store (g_psx_ram_store_observed_always); the code-change
// notes only need the stores into the pages they name, the memory-card watch only the stores
// made while it is armed, and precise geometry only DMA and host stores (plain_ram_store).

bool ram_store_observed() {
  if (s_ram_store_observed < 0)
    s_ram_store_observed = (parity_trace_note_write || card_data_writes_check || dirty_ram_mark_kernel_write ||
                            text_guard_note_write || overlay_watch_note_write || pgxp_invalidate_word)
                               ? 1
                               : 0;
  return s_ram_store_observed != 0;
}

bool ram_store_observed_always() {
  if (g_psx_ram_store_observed_always >= 0) return g_psx_ram_store_observed_always != 0;
  g_psx_ram_store_observed_always =
        ((parity_trace_note_write && !&g_parity_trace_armed) || (card_data_writes_check && !&g_card_data_watch_armed) ||
         ((dirty_ram_mark_kernel_write || text_guard_note_write || overlay_watch_note_write) && !&g_code_change_note_map))
            ? 1
            : 0;
  psx_modes_changed();
  return g_psx_ram_store_observed_always != 0;
}

// Whether the tracker's own three code-change hooks are the ones linked (-1 until looked up): their
// work then takes one call (dirty_ram_note_code_store), else each hook is called in turn.
int8_t s_code_notes_own = -1;

inline void code_change_notes(uint32_t o, uint32_t value, uint32_t size) {
  if (__builtin_expect(s_code_notes_own < 0, 0))
    s_code_notes_own = dirty_ram_note_code_store && dirty_ram_code_store_notes_own && dirty_ram_code_store_notes_own();
  if (s_code_notes_own) dirty_ram_note_code_store(o, value, size);
  else bus_nb::code_change_notes(o, value, size);
}

// Each size its own fixed copy: one of a variable size is a library call.
inline void ram_store_sized(uint32_t o, uint32_t value, uint32_t size) {
  if (size == 4) std::memcpy(s_ram + o, &value, 4);
  else if (size == 2) std::memcpy(s_ram + o, &value, 2);
  else s_ram[o] = uint8_t(value);
}

// The notes, then the store, where they may be a program's own hooks (or not yet looked up).
__attribute__((noinline)) void noted_store_by_hooks(uint32_t o, uint32_t value, uint32_t size) {
  code_change_notes(o, value, size);
  ram_store_sized(o, value, size);
}

void ram_store(uint32_t o, uint32_t value, uint32_t size) {
  if (ram_store_observed()) {
    if (bus_nb::parity_noted()) bus_nb::parity_note(o, size, store_filter_pc());  // the PC only when asked
    bus_nb::card_check(o, value, size);
    code_change_notes(o, value, size);
    if (pgxp_invalidate_word && (dma_executing() || g_host_store_depth > 0)) bus_nb::pgxp_invalidate(o);
  }
  store_le(s_ram + o, value, size);
}

void raw_store(uint32_t addr, uint32_t value, uint32_t size) {
  g_guest_store_count++;
  if (g_psx_track_last_store) {
    if (size == 4) {
      g_guest_last_store_addr = addr;
      g_guest_last_store_val = value;
    } else {
      g_guest_last_store_addr = 0xFFFFFFFFu;
    }
  }
  if (s_sr_ptr && (*s_sr_ptr & 0x10000u) && !dma_executing() && g_host_store_depth == 0) {
    bus_isolated_cache_write(addr, value, size);  // the cache takes the store, whatever its address
    return;
  }

  if (addr == kCacheCtrlAddr && size == 4) {
    s_cache_ctrl = value;
    return;
  }
  if (addr >= 0xC0000000u) {
    g_kseg2_ignored_writes++;
    return;
  }
  uint32_t p = fold(addr);
  if (!is_io(p)) p = mem_align(p, size);
  if (p < 0x800000u) {
    if (size == 4 && word_store_filtered(p, value)) return;
    ram_store(p, value, size);
    return;
  }
  if (in_gpu_dma_arena(p, size)) {
    store_le(g_mod_gpu_dma_memory + (p - 0x00800000u), value, size);
    return;
  }
  if (in_mod_arena(p, size)) {
    store_le(g_mod_memory + (p - 0x1F000000u), value, size);
    return;
  }
  if (p >= 0x1F000000u && p <= 0x1F7FFFFFu) return;
  if (p >= 0x1F800000u && p <= 0x1F8003FFu) {
    if (dma_executing() || g_host_store_depth > 0) bus_nb::pgxp_invalidate(p);
    store_le(s_scratchpad + (p & 0x3FFu), value, size);
    return;
  }
  if (p >= 0x1F801000u && p <= 0x1F803FFFu) {
    if (size == 4) mmio_write32(p, value);
    else if (size == 2) mmio_write16(p, value & 0xFFFFu);
    else mmio_write8(p, value & 0xFFu);
    return;
  }
  // BIOS ROM and unmapped space ignore stores.
}

uint32_t bus_read(uint32_t addr, uint32_t size) {
  if (bus_nb::ls_replay()) return bus_nb::ls_read(addr, size, 0);
  if (size != 1 && bus_nb::ds_recording() && !dma_executing() && !bus_nb::in_exception()) bus_nb::ds_read(addr, size);
  if (!bus_nb::ls_record() || s_ls_op_active || bus_nb::ls_suppressed() || dma_executing()) return raw_read(addr, size);
  s_ls_op_active = 1;
  const uint32_t v = raw_read(addr, size);
  s_ls_op_active = 0;
  return bus_nb::in_exception() ? v : bus_nb::ls_read(addr, size, v);
}

// The plain store first (core/bus/plain_store.h); it needs to know whether observers are linked.
// Precise geometry only forgets words that DMA or the host overwrite, never the CPU's own stores, so
// it does not close the generated code's inline store: those stores reach this out-of-line path
// (they never run inline) and take the full one here.
// A RAM store that the plain store leaves only for its page (one the code-change notes track, such as
// a page of running code) gets, while the store is otherwise open, what the full path would give it
// without its tests: counted, then the code-change notes and the store. Words the filters look at
// keep the full path. Of ram_store's other observers none has anything to do then: the parity trace
// and the card watch are disarmed (linked without their flags, they close the store), and precise
// geometry, while live, keeps DMA and host stores off this path.
// The RAM part of it, once the plain store found the page noted.
inline bool noted_ram_store(uint32_t addr, uint32_t value, uint32_t size) {
  if (addr >= 0xC0000000u || (addr & 0x1FFFFFFFu) >= 0x800000u) return false;
  const uint32_t o = mem_align(fold(addr), size);
  if (size == 4 && (o < 16 || o == kD44Offset || value == 0x2000u)) return false;
  g_guest_store_count++;
  // The tracker's own notes read no RAM: the store may go first, and nothing is kept across them.
  if (__builtin_expect(s_code_notes_own > 0, 1)) {
    ram_store_sized(o, value, size);
    dirty_ram_note_code_store(o, value, size);
    return true;
  }
  noted_store_by_hooks(o, value, size);
  return true;
}

inline bool plain_ram_store(uint32_t addr, uint32_t value, uint32_t size) {
  if (g_psx_ram_store_observed_always < 0) ram_store_observed_always();
  if (pgxp_forgets_store()) return false;
  if (!psx_bus_plain_store_open(size)) return false;
  if (psx_bus_plain_ram_store_at(addr, value, size)) return true;
  return noted_ram_store(addr, value, size);
}

__attribute__((noinline)) void bus_write_full(uint32_t addr, uint32_t value, uint32_t size);

inline void bus_write(uint32_t addr, uint32_t value, uint32_t size) {
  if (!plain_ram_store(addr, value, size)) bus_write_full(addr, value, size);
}

void bus_write_full(uint32_t addr, uint32_t value, uint32_t size) {
  bus_nb::overlay_flush();
  if (bus_nb::render_pass_active()) {
    render_pass_store(addr, value, size);
    return;
  }
  if (bus_nb::ls_replay()) {
    bus_nb::ls_write(addr, size, value);
    return;
  }
  if (size != 1 && bus_nb::ds_recording()) {
    if (dma_executing()) bus_nb::ds_dma_write();
    else if (!bus_nb::in_exception()) bus_nb::ds_write(addr, size);
  }
  if (!bus_nb::ls_record() || s_ls_op_active || bus_nb::ls_suppressed() || dma_executing()) {
    raw_store(addr, value, size);
    return;
  }
  if (!bus_nb::in_exception()) bus_nb::ls_write(addr, size, value);
  s_ls_op_active = 1;
  raw_store(addr, value, size);
  s_ls_op_active = 0;
}

}  // namespace

// Shared with the I/O decode's render-pass store path.
void bus_isolated_cache_write(uint32_t addr, uint32_t value, uint32_t size) {
  if (bus_nb::ls_record()) bus_nb::ls_unreplayable();
  psx_icache_isc_store(s_cache_ctrl, addr, value);
  if ((s_cache_ctrl & 0x80u) && !(s_cache_ctrl & 1u)) {
    for (uint32_t k = 0; k < size; k++) s_scratchpad[(addr + k) & 0x3FFu] = uint8_t(value >> (8 * k));
  }
}

bool bus_sr_isolated() { return s_sr_ptr && (*s_sr_ptr & 0x10000u); }

uint8_t* bus_bios_rom() { return s_bios; }
uint8_t* bus_scratchpad() { return s_scratchpad; }

extern "C" {

int psx_bus_event_value_filtered(void) { return card_evcb_protect_enabled() ? 1 : 0; }

int psx_bus_noted_ram_store(uint32_t addr, uint32_t value, uint32_t size) {
  if (pgxp_forgets_store()) return 0;
  return noted_ram_store(addr, value, size) ? 1 : 0;
}

uint32_t psx_read_word(uint32_t addr) { return bus_read(addr, 4); }
uint32_t psx_read_half(uint32_t addr) { return bus_read(addr, 2); }
uint32_t psx_read_byte(uint32_t addr) { return bus_read(addr, 1); }
void psx_write_word(uint32_t addr, uint32_t value) { bus_write(addr, value, 4); }
void psx_write_half(uint32_t addr, uint32_t value) { bus_write(addr, value & 0xFFFFu, 2); }
void psx_write_byte(uint32_t addr, uint32_t value) { bus_write(addr, value & 0xFFu, 1); }

uint32_t psx_guest_read_word(uint32_t addr) { return psx_read_word(addr); }
uint32_t psx_guest_read_half(uint32_t addr) { return psx_read_half(addr); }
uint32_t psx_guest_read_byte(uint32_t addr) { return psx_read_byte(addr); }

void psx_host_write_word(uint32_t addr, uint32_t value) {
  g_host_store_depth++;
  psx_write_word(addr, value);
  g_host_store_depth--;
}
void psx_host_write_half(uint32_t addr, uint32_t value) {
  g_host_store_depth++;
  psx_write_half(addr, value);
  g_host_store_depth--;
}
void psx_host_write_byte(uint32_t addr, uint32_t value) {
  g_host_store_depth++;
  psx_write_byte(addr, value);
  g_host_store_depth--;
}

int psx_peek_word(uint32_t addr, uint32_t* out) {
  if (addr >= 0xC0000000u || (addr & 3u)) return 0;
  uint32_t p = addr & 0x1FFFFFFCu;
  const uint8_t* src = nullptr;
  if (p < 0x800000u) {
    p &= g_psx_ram_mask;
    if (uint64_t(p) + 4 <= g_psx_ram_size) src = s_ram + p;
  } else if (p >= 0x1F800000u && p <= 0x1F8003FCu) {
    src = s_scratchpad + (p & 0x3FFu);
  } else if (p >= 0x1FC00000u && p <= 0x1FC7FFFCu) {
    src = s_bios + (p & 0x7FFFFu);
  }
  if (!src) return 0;
  if (out) *out = load_le(src, 4);
  return 1;
}

uint8_t* memory_get_ram_ptr(void) { return s_ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return s_scratchpad; }
uint8_t* memory_get_bios_ptr(void) { return s_bios; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > PSX_RAM_2MB ? 1 : 0; }
void memory_set_sr_ptr(uint32_t* sr) { s_sr_ptr = sr; psx_modes_live_changed(); }
uint32_t memory_get_sr(void) { return s_sr_ptr ? *s_sr_ptr : 0; }
uint32_t memory_get_cache_ctrl(void) { return s_cache_ctrl; }
void memory_clear_low_boot_scratch(void) { std::memset(s_ram, 0, 16); }

int scph1001_relocated_store(uint32_t ram_pc, uint32_t rom_addr) {
  if (bus_nb::last_store_pc() != ram_pc) return 0;
  if (!bus_bios_is_known_relocating_image()) return 0;
  const uint32_t phys = ram_pc & 0x1FFFFFFFu;
  if (phys > 0x7FFFFCu) return 0;
  return load_le(s_ram + phys, 4) == load_le(s_bios + (rom_addr & 0x7FFFFu), 4) ? 1 : 0;
}

}  // extern "C"
