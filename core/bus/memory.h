// Guest memory bus: main RAM, scratchpad, BIOS ROM, the mod arenas and the route to the I/O ports.
// The six read/write callbacks are what the CPU state record points to; generated code reads RAM
// directly through g_psx_ram on its fast path and calls these for everything else.
#pragma once
#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PSX_RAM_RESERVED_BYTES = 8 * 1024 * 1024,
  PSX_RAM_2MB = 2 * 1024 * 1024,
  PSX_SCRATCHPAD_BYTES = 1024,
  PSX_BIOS_ROM_BYTES = 512 * 1024,
  PSX_MOD_MEMORY_BYTES = 1024 * 1024,
  PSX_MOD_GPU_DMA_MEMORY_BYTES = 8 * 1024 * 1024,
  PSX_GUEST_TTY_RING_BYTES = 65536,
  PSX_GUEST_TTY_LINE_MAX = 256,
  PSX_D44_RING_RECORDS = 32,
};

// Exported values generated code reads.
extern uint8_t* g_psx_ram;
extern uint32_t g_psx_ram_size;
extern uint32_t g_psx_ram_mask;

// Bus counters and trackers.
extern uint64_t g_guest_store_count;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern int32_t g_host_store_depth;
extern int32_t g_psx_track_last_store;
extern uint32_t g_guest_last_store_addr;
extern uint32_t g_guest_last_store_val;

// Mod arenas (allocated upward by the mod runtime).
extern uint8_t* g_mod_memory;          // 1 MiB, guest physical 0x1F000000
extern uint32_t mod_memory_used;
extern uint8_t* g_mod_gpu_dma_memory;  // 8 MiB, guest physical 0x00800000
extern uint32_t mod_gpu_dma_memory_used;

// Watch ring of the RAM word at offset 0x79D44.
typedef struct D44Record {
  uint64_t seq;
  uint32_t new_value;
  uint32_t old_value;
  uint32_t store_pc;
  int32_t dma_depth;
  int32_t dma_channel;
  uint32_t dma_madr;
  uint32_t dma_bcr;
  uint32_t frame;
} D44Record;
extern D44Record g_d44_ring[PSX_D44_RING_RECORDS];
extern uint64_t g_d44_seq;

// The six memory callbacks.
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);

// Aliases of the read callbacks for outside code.
uint32_t psx_guest_read_word(uint32_t addr);
uint32_t psx_guest_read_half(uint32_t addr);
uint32_t psx_guest_read_byte(uint32_t addr);

// Stores on behalf of the host (mods, presenter, debug server).
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);

// Side-effect-free read of an aligned word; 1 on success.
int psx_peek_word(uint32_t addr, uint32_t* out);

// Session set-up: RAM size, zeroed memory, BIOS ROM loaded from the file (exits 1 on a bad file).
void memory_init(const char* bios_path);
uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint8_t* memory_get_bios_ptr(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);
int psx_mod_set_main_ram_8mb(int on);
void psx_ram_reset_size_request(void);
void psx_ram_apply_size_request(void);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint32_t memory_get_bios_checksum(void);
void memory_clear_low_boot_scratch(void);
uint32_t memory_get_cache_ctrl(void);

// Guest TTY capture.
void psx_guest_tty_putchar(int ch);
uint64_t psx_guest_tty_snapshot(uint8_t* buf, uint64_t capacity, uint64_t* total);
void psx_guest_tty_reset(void);

// 1 when the store at g_debug_last_store_pc was made by the unchanged RAM copy of a known BIOS's ROM
// instruction.
int scph1001_relocated_store(uint32_t ram_pc, uint32_t rom_addr);

#ifdef __cplusplus
}
#endif
