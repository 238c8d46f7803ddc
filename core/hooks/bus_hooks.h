// What the bus, the I/O decode, the timed loads and the frame clock call in neighbouring modules:
// code-change tracking, the lockstep shadow and data-shard recorders, diagnostics traces, precise
// geometry, render passes, the memory-card diagnostics, the interrupt controller, the DMA controller
// and the GPU ports.
//
// Included only by this module's own sources. The symbols are referenced weakly, so a program or
// test that links the bus without one of those modules still links and the call is skipped (reads
// of an absent device give 0, absent flags read as 0). The wrappers in namespace bus_nb are the only
// callers.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/generated/code_modes_live.h"

#define BUS_WEAK __attribute__((weak))

extern "C" {
// Run-time code: lockstep shadow, data shards, code-change notes.
extern int32_t g_ls_mode BUS_WEAK;  // 0 off, 1 record, 2 replay
extern int32_t g_ls_suppress_record BUS_WEAK;
extern int32_t g_ls_replay_active BUS_WEAK;
extern int32_t g_ds_recording BUS_WEAK;
extern void (*g_overlay_flush_pending_cycles)(void) BUS_WEAK;
extern uint64_t g_shadow_mmio_watch BUS_WEAK;
uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value) BUS_WEAK;
void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value) BUS_WEAK;
void ls_shadow_record_unreplayable(void) BUS_WEAK;
void ds_note_read(uint32_t addr, uint32_t size) BUS_WEAK;
void ds_note_write(uint32_t addr, uint32_t size) BUS_WEAK;
void ds_note_dma_write(void) BUS_WEAK;
void dirty_ram_mark_kernel_write(uint32_t offset) BUS_WEAK;
void text_guard_note_write(uint32_t offset, uint32_t value, uint32_t size) BUS_WEAK;
void overlay_watch_note_write(uint32_t offset, uint32_t size) BUS_WEAK;
void dirty_ram_tracker_reset(void) BUS_WEAK;
// A byte per 4 KiB page of 8 MiB, nonzero where the code-change notes must see the page's stores; a
// store into any other page changes nothing they track.
extern uint8_t g_code_change_note_map[2048] BUS_WEAK;

// Diagnostics.
extern int32_t g_ram_read_watch_active BUS_WEAK;
extern uint32_t g_debug_current_func_addr BUS_WEAK;
extern uint32_t g_debug_last_store_pc BUS_WEAK;  // guest PC of the store being made
extern uint64_t s_frame_count BUS_WEAK;          // the presenter's frame counter
extern CPUState* debug_cpu_ptr BUS_WEAK;
void parity_trace_note_write(uint32_t phys, uint32_t size, uint32_t store_pc) BUS_WEAK;
extern int32_t g_parity_trace_armed BUS_WEAK;  // the note does nothing while this is clear
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value) BUS_WEAK;
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width) BUS_WEAK;
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t width) BUS_WEAK;
void event_ring_record(int32_t kind, uint32_t value) BUS_WEAK;
void event_ring_record_aux(int32_t kind, uint32_t value, int32_t aux) BUS_WEAK;
void device_trace_note(uint32_t source, uint32_t tag) BUS_WEAK;

// Precise geometry.
void pgxp_invalidate_word(uint32_t addr) BUS_WEAK;

// Serial port: memory-card diagnostics and the progress queries behind the VBlank hold.
void card_data_writes_check(uint32_t offset, uint32_t value, uint32_t size) BUS_WEAK;
extern bool g_card_data_watch_armed BUS_WEAK;  // the check does nothing while this is clear
int sio_card_protocol_active(void) BUS_WEAK;
uint32_t sio_get_seq(void) BUS_WEAK;

// SPU control register (bit 6: SPU interrupt enable).
uint32_t spu_ctrl_read(void) BUS_WEAK;

// Render passes.
extern int32_t g_psx_render_pass_active BUS_WEAK;
struct RenderPassStoreTarget;
int render_pass_store_to(const RenderPassStoreTarget* target, uint32_t addr, uint32_t value, uint32_t width) BUS_WEAK;
int render_pass_mmio_read_allowed(uint32_t phys, uint32_t width) BUS_WEAK;

// Game start marker of the cycle profile.
int fntrace_is_game_started(void) BUS_WEAK;

// DMA execution context and registers.
extern int32_t g_dma_exec_depth BUS_WEAK;
extern int32_t g_dma_cur_ch BUS_WEAK;
extern uint32_t g_dma_cur_madr BUS_WEAK;
extern uint32_t g_dma_cur_bcr BUS_WEAK;
extern uint32_t g_dma_initiator_pc BUS_WEAK;
uint32_t dma_read(uint32_t addr) BUS_WEAK;
void dma_write(uint32_t addr, uint32_t value) BUS_WEAK;
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask) BUS_WEAK;

// GPU ports.
uint32_t gpu_read_gpuread(void) BUS_WEAK;
uint32_t gpu_read_gpustat(void) BUS_WEAK;
void gpu_write_gp0(uint32_t word) BUS_WEAK;
void gpu_write_gp1(uint32_t word) BUS_WEAK;
void gpu_set_gp0_source(uint32_t source) BUS_WEAK;
void gpu_vblank_tick(void) BUS_WEAK;

// Interrupt controller and device service.
extern uint32_t i_stat BUS_WEAK;
extern uint32_t i_mask BUS_WEAK;
void psx_irq_raise(uint32_t source, uint32_t tag) BUS_WEAK;
void psx_irq_refresh_cause_ip2(void) BUS_WEAK;
int psx_get_in_exception(void) BUS_WEAK;
void interrupts_reset_dispatch_count(void) BUS_WEAK;
void psx_devices_mmio_sync(void) BUS_WEAK;
void psx_devices_recompute_deadline(void) BUS_WEAK;
void psx_devices_note_io_access(uint32_t addr, int is_write) BUS_WEAK;
int psx_devices_read_needs_no_sync(uint32_t addr) BUS_WEAK;
extern int32_t g_psx_guest_time_frozen BUS_WEAK;
void psx_guest_cycle_scale_vblank(void) BUS_WEAK;
uint32_t psx_bios_kernel_tty_drain(void) BUS_WEAK;
uint32_t psx_bios_kernel_tty_feed(void) BUS_WEAK;

// Guest clock.
extern uint64_t psx_cycle_count BUS_WEAK;
uint64_t psx_get_cycle_count(void) BUS_WEAK;

// Mod runtime packet key (GP0 source of a relocated BIOS send).
uint32_t psx_gpu_packet_key(uint32_t addr) BUS_WEAK;
}

namespace bus_nb {

// A weakly referenced variable reads as `dflt` when its module is not linked.
#define BUS_WEAK_VALUE(v, dflt) (&(v) ? (v) : (dflt))

inline bool ls_record() { return BUS_WEAK_VALUE(g_ls_mode, 0) == 1; }
inline bool ls_replay() { return BUS_WEAK_VALUE(g_ls_mode, 0) == 2; }
inline bool ls_suppressed() { return BUS_WEAK_VALUE(g_ls_suppress_record, 0) != 0; }
inline bool ls_replay_active() { return BUS_WEAK_VALUE(g_ls_replay_active, 0) != 0; }
inline bool ds_recording() { return BUS_WEAK_VALUE(g_ds_recording, 0) != 0; }
inline bool ram_read_watch() { return BUS_WEAK_VALUE(g_ram_read_watch_active, 0) != 0; }
inline bool render_pass_active() { return BUS_WEAK_VALUE(g_psx_render_pass_active, 0) != 0; }
inline bool dma_executing() { return BUS_WEAK_VALUE(g_dma_exec_depth, 0) > 0; }
inline bool in_exception() { return psx_get_in_exception && psx_get_in_exception() != 0; }
inline bool game_started() { return fntrace_is_game_started && fntrace_is_game_started() != 0; }
inline uint64_t shadow_mmio_watch() { return BUS_WEAK_VALUE(g_shadow_mmio_watch, 0); }
inline bool has_frame_counter() { return &s_frame_count != nullptr; }
inline uint64_t frame_counter() { return BUS_WEAK_VALUE(s_frame_count, 0); }
inline uint32_t last_store_pc() { return BUS_WEAK_VALUE(g_debug_last_store_pc, 0); }
inline uint32_t current_func() { return BUS_WEAK_VALUE(g_debug_current_func_addr, 0); }

inline void overlay_flush() {
  if (&g_overlay_flush_pending_cycles && g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
}
inline uint32_t ls_read(uint32_t a, uint32_t s, uint32_t v) { return ls_read_hook ? ls_read_hook(a, s, v) : v; }
inline void ls_write(uint32_t a, uint32_t s, uint32_t v) {
  if (ls_write_hook) ls_write_hook(a, s, v);
}
inline void ls_unreplayable() {
  if (ls_shadow_record_unreplayable) ls_shadow_record_unreplayable();
}
inline void ds_read(uint32_t a, uint32_t s) {
  if (ds_note_read) ds_note_read(a, s);
}
inline void ds_write(uint32_t a, uint32_t s) {
  if (ds_note_write) ds_note_write(a, s);
}
inline void ds_dma_write() {
  if (ds_note_dma_write) ds_note_dma_write();
}
inline void code_change_notes(uint32_t o, uint32_t v, uint32_t s) {
  if (dirty_ram_mark_kernel_write) dirty_ram_mark_kernel_write(o);
  if (text_guard_note_write) text_guard_note_write(o, v, s);
  if (overlay_watch_note_write) overlay_watch_note_write(o, s);
}
inline bool code_change_note_needed(uint32_t o) {
  return &g_code_change_note_map != nullptr && g_code_change_note_map[o >> 12] != 0;
}
inline void tracker_reset() {
  if (dirty_ram_tracker_reset) dirty_ram_tracker_reset();
}
// Linked in, and armed where the trace says when it is (a tool's own note has no flag).
inline bool parity_noted() { return parity_trace_note_write && (!&g_parity_trace_armed || g_parity_trace_armed); }
inline void parity_note(uint32_t o, uint32_t s, uint32_t pc) {
  if (parity_noted()) parity_trace_note_write(o, s, pc);
}
inline void card_check(uint32_t o, uint32_t v, uint32_t s) {
  if (card_data_writes_check) card_data_writes_check(o, v, s);
}
inline bool card_transfer_active() { return sio_card_protocol_active && sio_card_protocol_active() != 0; }
inline uint32_t spu_ctrl() { return spu_ctrl_read ? spu_ctrl_read() : 0; }
inline uint32_t sio_seq() { return sio_get_seq ? sio_get_seq() : 0; }
inline void pgxp_invalidate(uint32_t a) {
  if (pgxp_invalidate_word) pgxp_invalidate_word(a);
}
inline void ram_read_watch_note(uint32_t o, uint32_t v) {
  if (debug_server_trace_ram_read_watch) debug_server_trace_ram_read_watch(o, v);
}
inline void trace_mmio_read(uint32_t a, uint32_t v, uint32_t w) {
  if (debug_server_trace_mmio_read) debug_server_trace_mmio_read(a, v, w);
}
inline void trace_mmio_write(uint32_t a, uint32_t v, uint32_t w) {
  if (debug_server_trace_mmio_write) debug_server_trace_mmio_write(a, v, w);
}
inline void event(int32_t kind, uint32_t value) {
  if (event_ring_record) event_ring_record(kind, value);
}
inline void event_aux(int32_t kind, uint32_t value, int32_t aux) {
  if (event_ring_record_aux) event_ring_record_aux(kind, value, aux);
}
inline void device_trace(uint32_t source, uint32_t tag) {
  if (device_trace_note) device_trace_note(source, tag);
}
inline bool render_pass_read_allowed(uint32_t a, uint32_t w) {
  return !render_pass_mmio_read_allowed || render_pass_mmio_read_allowed(a, w) != 0;
}

inline int32_t dma_channel() { return &g_dma_cur_ch ? g_dma_cur_ch : -1; }
inline uint32_t dma_madr() { return BUS_WEAK_VALUE(g_dma_cur_madr, 0); }
inline uint32_t dma_bcr() { return BUS_WEAK_VALUE(g_dma_cur_bcr, 0); }
inline uint32_t dma_initiator_pc() { return BUS_WEAK_VALUE(g_dma_initiator_pc, 0); }
inline int32_t dma_depth() { return BUS_WEAK_VALUE(g_dma_exec_depth, 0); }
inline uint32_t dma_rd(uint32_t a) { return dma_read ? dma_read(a) : 0; }
inline void dma_wr(uint32_t a, uint32_t v) {
  if (dma_write) dma_write(a, v);
}
inline void dma_wr_masked(uint32_t a, uint32_t v, uint32_t m) {
  if (dma_write_masked) dma_write_masked(a, v, m);
}

inline uint32_t gpuread() { return gpu_read_gpuread ? gpu_read_gpuread() : 0; }
inline uint32_t gpustat() { return gpu_read_gpustat ? gpu_read_gpustat() : 0; }
inline void gp0(uint32_t source, uint32_t v) {
  if (gpu_set_gp0_source) gpu_set_gp0_source(source);
  if (gpu_write_gp0) gpu_write_gp0(v);
}
inline void gp1(uint32_t v) {
  if (gpu_write_gp1) gpu_write_gp1(v);
}
inline void vblank_tick() {
  if (gpu_vblank_tick) gpu_vblank_tick();
}

inline uint32_t irq_stat() { return BUS_WEAK_VALUE(i_stat, 0); }
inline uint32_t irq_mask() { return BUS_WEAK_VALUE(i_mask, 0); }
inline void irq_set_stat(uint32_t v) {
  if (&i_stat) i_stat = v, psx_modes_live_changed();
}
inline void irq_set_mask(uint32_t v) {
  if (&i_mask) i_mask = v, psx_modes_live_changed();
}
inline void irq_raise(uint32_t source, uint32_t tag) {
  if (psx_irq_raise) psx_irq_raise(source, tag);
}
inline void irq_refresh() {
  if (psx_irq_refresh_cause_ip2) psx_irq_refresh_cause_ip2();
}
inline void reset_dispatch_count() {
  if (interrupts_reset_dispatch_count) interrupts_reset_dispatch_count();
}
inline void mmio_sync() {
  if (psx_devices_mmio_sync) psx_devices_mmio_sync();
}
inline void note_io_access(uint32_t a, int is_write) {
  if (psx_devices_note_io_access) psx_devices_note_io_access(a, is_write);
}
inline bool read_needs_no_sync(uint32_t a) {
  return psx_devices_read_needs_no_sync && psx_devices_read_needs_no_sync(a);
}
// A register write can bring a device event nearer (a new root counter target, a started
// transfer): the next service point follows it at once instead of at the old, later deadline.
inline void recompute_deadline() {
  if (psx_devices_recompute_deadline && !BUS_WEAK_VALUE(g_psx_guest_time_frozen, 0)) psx_devices_recompute_deadline();
}
inline void guest_cycle_scale_vblank() {
  if (psx_guest_cycle_scale_vblank) psx_guest_cycle_scale_vblank();
}
inline void kernel_tty_drain() {
  if (psx_bios_kernel_tty_drain) psx_bios_kernel_tty_drain();
}
inline void kernel_tty_feed() {
  if (psx_bios_kernel_tty_feed) psx_bios_kernel_tty_feed();
}
inline uint64_t raw_cycle_count() { return BUS_WEAK_VALUE(psx_cycle_count, 0); }
inline uint64_t cycle_count() { return psx_get_cycle_count ? psx_get_cycle_count() : raw_cycle_count(); }
// Without the mod runtime there is no GPU-DMA arena: the key is the RAM-masked word address.
inline uint32_t gpu_packet_key(uint32_t a, uint32_t ram_mask) {
  return psx_gpu_packet_key ? psx_gpu_packet_key(a) : (a & ram_mask & 0x7FFFFCu);
}
inline CPUState* debug_cpu() { return &debug_cpu_ptr ? debug_cpu_ptr : nullptr; }

}  // namespace bus_nb
