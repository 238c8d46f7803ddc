// The two memory cards as 131,072-byte images bound to their files ("card1.mcd", "card2.mcd"):
// binding at session start, sector access for the card protocol, write-back in the background once
// a burst of written sectors ends (within a second of the first) and at once at exit, save states and
// disc swaps, inspection for the launcher, import, export and rebinding.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_IMAGE_BYTES 131072
#define MEMCARD_SECTOR_BYTES 128
#define MEMCARD_SECTORS 1024
#define MEMCARD_PATH_CHARS 512
#define MEMCARD_DIR_ENTRIES 15

struct MemcardSlotConfig {
    const char* card1_path;  // may be null
    int32_t card1_enabled;
    const char* card2_path;
    int32_t card2_enabled;
};

struct MemcardSummary {
    int32_t exists;
    int32_t valid;
    int32_t blocks_used;
    int32_t blocks_total;
    uint8_t entry_in_use[MEMCARD_DIR_ENTRIES];
    int64_t mtime;
    int64_t bytes_read;
};

void memcard_init_slots(const char* directory, const struct MemcardSlotConfig* config);
void memcard_init(const char* directory);
int memcard_is_present(int slot);
int memcard_read_sector(int slot, uint32_t sector, uint8_t* out);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t* in);
// After a sector the guest wrote: the background writer puts the card on disk when the burst ends.
void memcard_write_back_soon(int slot);
// Starts the write-back of every changed card now, in the background (a save state, a disc swap).
void memcard_write_back_now(void);
// Writes a changed card back before returning (exit, rebinding, import).
void memcard_flush(int slot);
void memcard_flush_all(void);
void memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
int memcard_summary_path(const char* path, struct MemcardSummary* out);
int memcard_export_raw(int slot, uint8_t* out);
int memcard_import_raw(int slot, const uint8_t* in);
int memcard_rebind_dir(const char* directory);
void memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int slot, const char* path);
void memcard_reload_bound(void);
int memcard_debug_info(int slot, const char** path, uint8_t header[2], int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t size, uint8_t* out);
void ensure_dir(const char* path);
// A worn frame, for tests of a guest's card driver: writes to `sector` of `slot` end with the
// checksum-error answer and change nothing, as on a frame the card can no longer program; -1: none.
void memcard_set_worn_sector(int slot, int32_t sector);

#ifdef __cplusplus
}
#endif
