// The machine-state snapshot: one little-endian stream (36-byte header, then sections) that freezes
// the whole console. Slot files use the compressing form; rewind, the self-check and load backups use
// the raw form (nothing compressed, VRAM taken from a dirty-row mirror).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    BOOT_STATE_MAGIC = 0x50535842u,  // "BXSP"
    BOOT_STATE_VERSION = 9,
    BOOT_STATE_MIN_VERSION = 7,
    BOOT_STATE_ABI_TAG = 30,
    BOOT_STATE_CODEGEN_VERSION = 18,
    BOOT_STATE_HEADER_BYTES = 36,
    BOOT_STATE_SECTION_HEADER_BYTES = 16,
    BOOT_STATE_FIXED_SECTIONS = 19,
    BOOT_STATE_MAX_SECTIONS = 256,
    BOOT_STATE_MAX_BYTES = 67108864,      // whole snapshot and any one section
    BOOT_STATE_LAYOUT_BASE = 0xA4579985u,
    BOOT_STATE_LAYOUT_8MB = 0x384D4252u,
    BOOT_STATE_COMPRESS_MIN = 256,
    BOOT_STATE_CPU_BYTES = 524,
    BOOT_STATE_CPU_EXTRAS_BYTES = 48,
    BOOT_STATE_TIMER_BYTES = 48,
    BOOT_STATE_VRAM_BYTES = 1024 * 512 * 2,
    BOOT_STATE_ICACHE_BYTES = 4096,
    BOOT_STATE_CAPTURE_PATH_MAX = 511,
    BOOT_STATE_CHECK_TEXT_BYTES = 256,
};

// Section ids.
enum : uint32_t {
    SNAP_CPU = 1, SNAP_RAM = 2, SNAP_SCRATCHPAD = 3, SNAP_INTERRUPTS = 4, SNAP_TIMERS = 5, SNAP_CLOCK = 6,
    SNAP_GPU = 7, SNAP_VRAM = 8, SNAP_SPU = 9, SNAP_SPU_RAM = 10, SNAP_CDROM = 11, SNAP_DMA = 12,
    SNAP_SIO = 13, SNAP_DIRTY_RAM = 14, SNAP_MDEC = 15, SNAP_ICACHE = 16, SNAP_MOD_MEMORY = 17,
    SNAP_GAME_STARTED = 18, SNAP_CYCLE_SCALE = 19, SNAP_CPU_EXTRAS = 20, SNAP_CD_AUDIO = 21,
};

// Where a snapshot goes: a file (every write straight to it) or a growing heap buffer.
struct BootStateSink {
    FILE* file;
    uint8_t* data;
    uint64_t size;
    uint64_t capacity;
    uint32_t raw;  // 1 = never compress
};

int boot_state_save_to(BootStateSink* sink, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                           size_t* out_len);
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                               size_t* out_len);
int boot_state_check_buffer(const uint8_t* data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char* text, size_t text_size);
int boot_state_load_buffer(const uint8_t* data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu);
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);
// 1 when the last failed load had applied part of the snapshot and put the machine back as it was.
int boot_state_last_load_rolled_back(void);
// Why the last load failed (header reasons, the section and what is wrong with it, or the device that
// refused its section); empty after a load that succeeded.
const char* boot_state_last_load_error(void);

void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_vram_mirror_reset(void);
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
double boot_state_mono_ms(void);

// The header's code-generator hash and memory-layout word of the running build and machine.
uint32_t boot_state_codegen_hash(void);
uint32_t boot_state_layout_word(void);

// Mod memory (section 17): the used mod arenas and the cookie that names their layout.
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t* buffer);
int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t length);
int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t length);

}  // extern "C"
