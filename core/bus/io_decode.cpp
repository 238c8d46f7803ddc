// I/O port decode: routes each access in 0x1F801000-0x1F803FFF to its register or device, widening
// or narrowing for devices with a single register width, and counts open-bus accesses.
#include "core/bus/io_decode.h"
#include "core/hooks/bus_hooks.h"
#include "core/bus/io_devices.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"

extern "C" {
// Counts each write and each read that gets past begin_read; a read refused during a render pass
// is not counted.
uint64_t g_mmio_access_count = 0;
uint64_t g_mmio_quiet_reads = 0;
uint64_t g_shadow_mmio_hits = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
// Counts I_STAT writes that take bit 0 from 1 to 0; acknowledging it again while it is already
// clear adds nothing.
uint64_t g_vblank_ack_count = 0;
}

namespace {

// Plain storage with no effect on the bus here: sixteen words for 0x1F801000-0x1F80103F, merged by
// narrow writes and read back as written.
uint32_t s_mem_ctrl[16];
// Only stored and read back; the RAM size the bus uses is g_psx_ram_size, which this register does
// not touch.
uint32_t s_ram_size_reg = 0;

// Ring of I_MASK writes. s_imask_trace_idx is the slot written next, which is also the oldest
// record once s_imask_trace_count has reached PSX_IMASK_TRACE_RECORDS.
ImaskTraceRecord s_imask_trace[PSX_IMASK_TRACE_RECORDS];
uint32_t s_imask_trace_idx = 0;
uint64_t s_imask_trace_count = 0;
uint64_t s_imask_bit7_set_count = 0;
uint64_t s_imask_bit7_clear_count = 0;

inline uint32_t lane_shift8(uint32_t a) { return 8 * (a & 3u); }
// Bit 0 of the address is ignored, so the shift is 0 or 16: 0x1F801076 gives 16.
inline uint32_t lane_shift16(uint32_t a) { return 8 * (a & 2u); }
inline uint32_t lane(uint32_t word, uint32_t shift, uint32_t width_mask) { return (word >> shift) & width_mask; }
// Replaces one lane and keeps the others: old 0x11223344, v 0xAB, shift 8 and mask 0xFF give
// 0x1122AB44.
inline uint32_t merge(uint32_t old, uint32_t v, uint32_t shift, uint32_t width_mask) {
  return (old & ~(width_mask << shift)) | ((v & width_mask) << shift);
}

uint32_t open_bus_read() {
  g_io_openbus_reads++;
  return 0;
}
void open_bus_write() { g_io_openbus_writes++; }

// Steps shared by every access: devices up to now, counters. False when a render pass refuses a read.
bool begin_read(uint32_t a, uint32_t width) {
  // The refusal comes first, so a refused read neither advances the devices nor changes a counter.
  if (bus_nb::render_pass_active() && !bus_nb::render_pass_read_allowed(a, width)) return false;
  if (!bus_nb::read_needs_no_sync(a)) {
    bus_nb::mmio_sync();
    bus_nb::note_io_access(a, 0);
  }
  g_mmio_access_count++;
  g_shadow_mmio_hits += bus_nb::shadow_mmio_watch();
  return true;
}

// The write is traced before the decode, as its value is already known; reads are traced after it
// by their entry points.
void begin_write(uint32_t a, uint32_t v, uint32_t width) {
  bus_nb::mmio_sync();
  bus_nb::note_io_access(a, 1);
  g_mmio_access_count++;
  g_shadow_mmio_hits += bus_nb::shadow_mmio_watch();
  bus_nb::trace_mmio_write(a, v, width);
}

// No bounds check: the caller must have tested that the address lies in 0x1F801000-0x1F80103F.
// 0x1F801010 gives index 4, and 0x1F80103C the last one, 15.
uint32_t* mem_ctrl_word(uint32_t a) { return &s_mem_ctrl[(a - 0x1F801000u) >> 2]; }

inline bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Registers whose read changes nothing and whose value only a guest write or a device event changes
// (memory control, RAM_SIZE, I_MASK, the drive's status and its interrupt register, the DMA
// registers but the address of the channels that move it word by word between their events, 0, 1
// and 3), the pad port's status while no acknowledge is left on view (its reads count that down):
// what a polling loop reads of them stays the same up to the next device event. I_STAT (its read
// ticks the serial port) is not among them.
inline bool quiet_register(uint32_t a, uint32_t width) {
  if (a == 0x1F801044u || (a == 0x1F801045u && width == 8)) return sio_stat_read_changes_nothing() != 0;
  if (in(a, 0x1F801000u, 0x1F80103Fu) || in(a, 0x1F801060u, 0x1F801063u) || in(a, 0x1F801074u, 0x1F801077u)) return true;
  // The decode aligns narrow DMA reads to their word but passes a 32-bit address on as it is, so
  // an unaligned 32-bit read is not called quiet.
  if (in(a, 0x1F801080u, 0x1F8010F7u) && (width < 32 || (a & 3) == 0)) {
    // Sixteen bytes per channel, the address register first. 0x1F801090 gives channel 1 at offset
    // 0, which is not quiet; 0x1F801098 is quiet by its offset. Index 7 is the block from
    // 0x1F8010F0, which holds no channel, hence the test for ch > 6.
    const uint32_t ch = (a - 0x1F801080u) >> 4;
    return (a & 0xCu) != 0 || ch > 6 || (ch != 0 && ch != 1 && ch != 3);
  }
  return a == 0x1F801800u || (a == 0x1F801803u && width == 8);
}

uint32_t read_i_stat_word() {
  // Ticked before irq_stat is read, so an interrupt bit changed by the tick is already in the
  // value returned. A render pass skips the tick and so leaves the serial port as it was.
  if (!bus_nb::render_pass_active()) sio_tick(0);
  return bus_nb::irq_stat();
}

// I_STAT acknowledge: each of bits 0-10 whose written bit is 0 clears; bits 11 up are kept.
void acknowledge(uint32_t written) {
  const uint32_t old = bus_nb::irq_stat();
  // A written 1 keeps a bit and cannot set one. With old 0x805, writing 0xFFFFFFFE leaves 0x804,
  // and writing 0 leaves 0x800 because bit 11 is outside the acknowledge.
  const uint32_t now = old & (written | 0xFFFFF800u);
  bus_nb::irq_set_stat(now);
  if ((old & 1u) && !(now & 1u)) g_vblank_ack_count++;
  bus_nb::irq_refresh();
}

void gp0_write(uint32_t v) {
  uint32_t source = 0x1F801810u;
  const CPUState* cpu = bus_nb::debug_cpu();
  // The source is normally the port's own address. When the store comes from the known BIOS's
  // relocated instruction, it is instead a key made from the RAM address 4 below register a0, so
  // the word is tied to that place in RAM.
  if (cpu && scph1001_relocated_store(0x80050B1Cu, 0xBFC38B1Cu)) source = bus_nb::gpu_packet_key(cpu->gpr[4] - 4, g_psx_ram_mask);
  bus_nb::gp0(source, v);
}

uint32_t decode_read32(uint32_t a) {
  if (in(a, 0x1F801000u, 0x1F80103Fu)) return *mem_ctrl_word(a & ~3u);
  if (in(a, 0x1F801040u, 0x1F80105Fu)) return sio_read(a);
  if (in(a, 0x1F801060u, 0x1F801063u)) return s_ram_size_reg;
  if (in(a, 0x1F801070u, 0x1F801073u)) return read_i_stat_word();
  if (in(a, 0x1F801074u, 0x1F801077u)) return bus_nb::irq_mask();
  if (in(a, 0x1F801080u, 0x1F8010FFu)) return bus_nb::dma_rd(a);
  if (in(a, 0x1F801100u, 0x1F80112Fu)) return timers_read(a);
  if (a == 0x1F801800u) return cdrom_read(a);
  if (a == 0x1F801810u) return bus_nb::gpuread();
  if (a == 0x1F801814u) return bus_nb::gpustat();
  if (a == 0x1F801820u || a == 0x1F801824u) return mdec_read(a);
  // Two 16-bit reads make the word: 0x1234 at a and 0x5678 at a + 2 give 0x56781234.
  if (in(a, 0x1F801C00u, 0x1F801FFFu)) return (spu_read(a) & 0xFFFFu) | (spu_read(a + 2) & 0xFFFFu) << 16;
  if (in(a, 0x1F802000u, 0x1F802FFFu)) return 0;  // expansion region 2: not counted
  return open_bus_read();
}

uint32_t decode_read16(uint32_t a) {
  // Devices modelled as 32-bit words are read at a4 and the wanted half is cut out with s; the
  // serial port, timers and SPU take the halfword address itself.
  const uint32_t s = lane_shift16(a), a4 = a & ~3u;
  if (in(a, 0x1F801000u, 0x1F80103Fu)) return lane(*mem_ctrl_word(a4), s, 0xFFFFu);
  if (in(a, 0x1F801040u, 0x1F80105Fu)) return sio_read(a) & 0xFFFFu;
  if (in(a, 0x1F801060u, 0x1F801063u)) return lane(s_ram_size_reg, s, 0xFFFFu);
  if (in(a, 0x1F801070u, 0x1F801073u)) return lane(read_i_stat_word(), s, 0xFFFFu);
  if (in(a, 0x1F801074u, 0x1F801077u)) return lane(bus_nb::irq_mask(), s, 0xFFFFu);
  if (in(a, 0x1F801080u, 0x1F8010FFu)) return lane(bus_nb::dma_rd(a4), s, 0xFFFFu);
  if (in(a, 0x1F801100u, 0x1F80112Fu)) return timers_read(a) & 0xFFFFu;
  if (in(a, 0x1F801820u, 0x1F801827u)) return lane(mdec_read(a4), s, 0xFFFFu);
  if (in(a, 0x1F801C00u, 0x1F801FFFu)) return spu_read(a) & 0xFFFFu;
  return open_bus_read();  // CD-ROM, GPU ports and expansion region 2 have no 16-bit reads
}

uint32_t decode_read8(uint32_t a) {
  const uint32_t s = lane_shift8(a), a4 = a & ~3u;
  if (in(a, 0x1F801000u, 0x1F80103Fu)) return lane(*mem_ctrl_word(a4), s, 0xFFu);
  if (in(a, 0x1F801040u, 0x1F80104Fu)) return sio_read(a4) & 0xFFu;
  if (in(a, 0x1F801060u, 0x1F801063u)) return lane(s_ram_size_reg, s, 0xFFu);
  if (in(a, 0x1F801070u, 0x1F801073u)) return lane(read_i_stat_word(), s, 0xFFu);
  if (in(a, 0x1F801074u, 0x1F801077u)) return lane(bus_nb::irq_mask(), s, 0xFFu);
  if (in(a, 0x1F801080u, 0x1F8010FFu)) return lane(bus_nb::dma_rd(a4), s, 0xFFu);
  if (in(a, 0x1F801800u, 0x1F801803u)) return cdrom_read(a) & 0xFFu;
  if (in(a, 0x1F801820u, 0x1F801827u)) return lane(mdec_read(a4), s, 0xFFu);
  if (in(a, 0x1F802000u, 0x1F802FFFu)) return 0;
  // Byte reads of the timers, the GPU ports and the SPU end here: they return 0 and are counted.
  return open_bus_read();
}

void decode_write32(uint32_t a, uint32_t v) {
  if (in(a, 0x1F801000u, 0x1F80103Fu)) { *mem_ctrl_word(a & ~3u) = v; return; }
  if (in(a, 0x1F801040u, 0x1F80105Fu)) { sio_write(a, v); return; }
  if (in(a, 0x1F801060u, 0x1F801063u)) { s_ram_size_reg = v; return; }
  if (in(a, 0x1F801070u, 0x1F801073u)) { acknowledge(v); return; }
  if (in(a, 0x1F801074u, 0x1F801077u)) { interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32); return; }
  if (in(a, 0x1F801080u, 0x1F8010FFu)) { bus_nb::dma_wr(a, v); return; }
  if (in(a, 0x1F801100u, 0x1F80112Fu)) { timers_write(a, v); return; }
  if (a == 0x1F801800u) {  // the 8-bit bus splits a word into four byte stores, low byte first
    for (uint32_t i = 0; i < 4; ++i) cdrom_write(a + i, (v >> (8 * i)) & 0xFFu);
    return;
  }
  if (a == 0x1F801810u) { gp0_write(v); return; }
  if (a == 0x1F801814u) { bus_nb::gp1(v); return; }
  if (a == 0x1F801820u || a == 0x1F801824u) { mdec_write(a, v); return; }
  if (in(a, 0x1F801C00u, 0x1F801FFFu)) {  // the 16-bit bus splits a word: low half at a, high at a + 2
    spu_write(a, v & 0xFFFFu);
    spu_write(a + 2, v >> 16);
    return;
  }
  if (in(a, 0x1F802000u, 0x1F802FFFu)) return;
  open_bus_write();
}

void decode_write16(uint32_t a, uint32_t v) {
  const uint32_t s = lane_shift16(a), a4 = a & ~3u;
  // The entry point passes the value unmasked, so the upper bits must go before v is shifted into
  // its lane or handed to a device.
  v &= 0xFFFFu;
  if (in(a, 0x1F801000u, 0x1F80103Fu)) { uint32_t* w = mem_ctrl_word(a4); *w = merge(*w, v, s, 0xFFFFu); return; }
  if (in(a, 0x1F801040u, 0x1F80105Fu)) { sio_write(a, v); return; }
  if (in(a, 0x1F801060u, 0x1F801063u)) { s_ram_size_reg = merge(s_ram_size_reg, v, s, 0xFFFFu); return; }
  // The lanes not written are filled with ones so that they acknowledge nothing. 0xFFFE at
  // 0x1F801070 becomes 0xFFFFFFFE and clears bit 0 only; a halfword at 0x1F801072 leaves bits 0-10
  // alone whatever its value.
  if (in(a, 0x1F801070u, 0x1F801073u)) { acknowledge(~(0xFFFFu << s) | (v << s)); return; }
  if (in(a, 0x1F801074u, 0x1F801077u)) { interrupt_write_mask_masked(v << s, 0xFFFFu << s, 16); return; }
  // The mask goes along instead of a read-and-merge: the DMA interrupt register's flags clear when
  // 1 is written, so writing back flags just read would acknowledge ones the guest did not touch.
  if (in(a, 0x1F801080u, 0x1F8010FFu)) { bus_nb::dma_wr_masked(a4, v << s, 0xFFFFu << s); return; }
  if (in(a, 0x1F801100u, 0x1F80112Fu)) { timers_write(a, v); return; }
  if (in(a, 0x1F801820u, 0x1F801827u)) { mdec_write(a4, merge(mdec_read(a4), v, s, 0xFFFFu)); return; }
  if (in(a, 0x1F801C00u, 0x1F801FFFu)) { spu_write(a, v); return; }
  if (a == 0x1F801800u || a == 0x1F801802u) {  // two byte stores on the 8-bit bus
    cdrom_write(a, v & 0xFFu);
    cdrom_write(a + 1, v >> 8);
    return;
  }
  open_bus_write();
}

void decode_write8(uint32_t a, uint32_t v) {
  const uint32_t s = lane_shift8(a), a4 = a & ~3u;
  v &= 0xFFu;
  if (in(a, 0x1F801000u, 0x1F80103Fu)) { uint32_t* w = mem_ctrl_word(a4); *w = merge(*w, v, s, 0xFFu); return; }
  if (in(a, 0x1F801040u, 0x1F80105Fu)) { sio_write(a4, v); return; }
  if (in(a, 0x1F801060u, 0x1F801063u)) { s_ram_size_reg = merge(s_ram_size_reg, v, s, 0xFFu); return; }
  if (in(a, 0x1F801070u, 0x1F801073u)) { acknowledge(~(0xFFu << s) | (v << s)); return; }
  if (in(a, 0x1F801074u, 0x1F801077u)) { interrupt_write_mask_masked(v << s, 0xFFu << s, 8); return; }
  if (in(a, 0x1F801080u, 0x1F8010FFu)) { bus_nb::dma_wr_masked(a4, v << s, 0xFFu << s); return; }
  if (in(a, 0x1F801100u, 0x1F80112Fu)) { timers_write(a4, merge(timers_read(a4), v, s, 0xFFu)); return; }
  if (in(a, 0x1F801800u, 0x1F801803u)) { cdrom_write(a, v); return; }
  if (in(a, 0x1F801820u, 0x1F801827u)) { mdec_write(a4, merge(mdec_read(a4), v, s, 0xFFu)); return; }
  if (in(a, 0x1F802000u, 0x1F802FFFu)) return;
  open_bus_write();
}

}  // namespace

extern "C" {

uint32_t mmio_read32(uint32_t addr) {
  if (!begin_read(addr, 32)) return 0;
  // Tested before the decode, because for the pad port's status the answer depends on state that
  // the read itself uses up.
  if (quiet_register(addr, 32)) g_mmio_quiet_reads++;
  const uint32_t v = decode_read32(addr);
  bus_nb::trace_mmio_read(addr, v, 32);
  return v;
}
uint32_t mmio_read16(uint32_t addr) {
  if (!begin_read(addr, 16)) return 0;
  if (quiet_register(addr, 16)) g_mmio_quiet_reads++;
  const uint32_t v = decode_read16(addr);
  bus_nb::trace_mmio_read(addr, v, 16);
  return v;
}
uint32_t mmio_read8(uint32_t addr) {
  if (!begin_read(addr, 8)) return 0;
  if (quiet_register(addr, 8)) g_mmio_quiet_reads++;
  const uint32_t v = decode_read8(addr);
  bus_nb::trace_mmio_read(addr, v, 8);
  return v;
}
void mmio_write32(uint32_t addr, uint32_t value) {
  begin_write(addr, value, 32);
  decode_write32(addr, value);
  // Runs after the decode, since the write may have changed when the next device event falls due;
  // the deadline must be worked out from the new register state.
  bus_nb::recompute_deadline();
}
void mmio_write16(uint32_t addr, uint32_t value) {
  // Masked here for the trace alone; decode_write16 masks its own copy.
  begin_write(addr, value & 0xFFFFu, 16);
  decode_write16(addr, value);
  bus_nb::recompute_deadline();
}
void mmio_write8(uint32_t addr, uint32_t value) {
  begin_write(addr, value & 0xFFu, 8);
  decode_write8(addr, value);
  bus_nb::recompute_deadline();
}

// Every guest write to I_MASK, of any width, comes through here. `value` must already be shifted
// to its lane and `mask` selects the bits written; only bits 0-10 are kept. With old 0x405, a byte
// 0x80 at 0x1F801074 has mask 0xFF and gives 0x480.
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width) {
  const uint32_t old = bus_nb::irq_mask();
  const uint32_t now = ((old & ~mask) | (value & mask)) & 0x7FFu;
  bus_nb::irq_set_mask(now);
  ImaskTraceRecord& r = s_imask_trace[s_imask_trace_idx];
  r.old_mask = old;
  r.new_mask = now;
  r.func_addr = bus_nb::current_func();
  r.store_pc = bus_nb::last_store_pc();
  r.width = uint8_t(width);
  // These two flags mark edges, not levels: 0x01 to 0x81 sets bit7_set, while 0x81 to 0x80 sets
  // neither. The totals below go on counting after the ring has overwritten its records.
  r.bit7_set = (!(old & 0x80u) && (now & 0x80u)) ? 1 : 0;
  r.bit7_cleared = ((old & 0x80u) && !(now & 0x80u)) ? 1 : 0;
  r.in_exception = bus_nb::in_exception() ? 1 : 0;
  if (r.bit7_set) s_imask_bit7_set_count++;
  if (r.bit7_cleared) s_imask_bit7_clear_count++;
  s_imask_trace_idx = (s_imask_trace_idx + 1) % PSX_IMASK_TRACE_RECORDS;
  s_imask_trace_count++;
  // Called with the new mask already in place and before the refresh, so the refresh works from
  // whatever state the hand-off leaves.
  sio_card_handoff_on_imask(old, now);
  bus_nb::irq_refresh();
}

// Returns the live ring, not a copy, and either out pointer may be null. While count is below
// PSX_IMASK_TRACE_RECORDS, only the first count records are filled; from then on the oldest is at
// next_index.
const ImaskTraceRecord* memory_get_imask_trace(uint32_t* next_index, uint64_t* count) {
  if (next_index) *next_index = s_imask_trace_idx;
  if (count) *count = s_imask_trace_count;
  return s_imask_trace;
}
uint64_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
uint64_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }

// Skips the device sync, the counters and the traces, so a device can call it without it counting
// as a guest access. Outside the range it returns 0.
uint32_t io_memory_control_word(uint32_t address) {
  return in(address, 0x1F801000u, 0x1F80103Fu) ? *mem_ctrl_word(address & ~3u) : 0;
}

// The mask is cleared directly, so no trace record is made; the access counters and the mask trace
// keep their contents across a reset.
void io_decode_reset_registers(void) {
  for (uint32_t& w : s_mem_ctrl) w = 0;
  s_ram_size_reg = 0;
  bus_nb::irq_set_stat(0);
  bus_nb::irq_set_mask(0);
}

}  // extern "C"
