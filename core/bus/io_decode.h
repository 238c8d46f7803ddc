// I/O port decode for the physical window 0x1F801000-0x1F803FFF: memory control and RAM_SIZE,
// the interrupt controller's register writes, the device ranges with their byte lanes, and the
// store path of render passes with the copy-on-write log of the mod arenas.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_IMASK_TRACE_RECORDS = 4096, PSX_RENDER_PASS_DROP_REASONS = 6 };

typedef struct ImaskTraceRecord {
  uint32_t old_mask;
  uint32_t new_mask;
  uint32_t func_addr;
  uint32_t store_pc;
  uint8_t width;
  uint8_t bit7_set;
  uint8_t bit7_cleared;
  uint8_t in_exception;
} ImaskTraceRecord;

// What a render pass's store path is given: where RAM and the scratchpad are, whether the cache is
// isolated, and the handler for the device writes a pass may make.
typedef struct RenderPassStoreTarget {
  uint8_t* ram;
  uint32_t ram_size;
  uint8_t* scratchpad;
  uint32_t scratchpad_size;
  int32_t isolated;
  void (*mmio_write)(uint32_t phys, uint32_t value, uint32_t width);
} RenderPassStoreTarget;

extern uint64_t g_mmio_access_count;
// The accesses among them that read a quiet register (a read that changes nothing, of a value only
// writes and device events change): the idle detector's polling loops.
extern uint64_t g_mmio_quiet_reads;
extern uint64_t g_shadow_mmio_hits;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_vblank_ack_count;
extern uint64_t g_render_pass_mod_pages;
extern uint64_t g_render_pass_dropped_writes[PSX_RENDER_PASS_DROP_REASONS];

uint32_t mmio_read32(uint32_t addr);
uint32_t mmio_read16(uint32_t addr);
uint32_t mmio_read8(uint32_t addr);
void mmio_write32(uint32_t addr, uint32_t value);
void mmio_write16(uint32_t addr, uint32_t value);
void mmio_write8(uint32_t addr, uint32_t value);

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width);
const ImaskTraceRecord* memory_get_imask_trace(uint32_t* next_index, uint64_t* count);
uint64_t memory_get_imask_bit7_set_count(void);
uint64_t memory_get_imask_bit7_clear_count(void);

int render_pass_store(uint32_t addr, uint32_t value, uint32_t width);
void render_pass_mmio_write(uint32_t addr, uint32_t value, uint32_t width);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

// Zeroes the memory-control words, RAM_SIZE, I_STAT and I_MASK (memory set-up).
void io_decode_reset_registers(void);

// The memory-control word at `address` (0x1F801000-0x1F80103F) as last written, without an access:
// the bus delays a device's DMA follows.
uint32_t io_memory_control_word(uint32_t address);

#ifdef __cplusplus
}
#endif
