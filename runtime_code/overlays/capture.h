// The overlay capture store: snapshots of executed guest RAM windows with their executed and entry
// addresses, written as JSON to "overlay_captures.json" (temporary, fsync, rename), kept
// content-addressed in its ".d" history folder, optionally logged to a durable history. Snapshots
// come from the CD-ROM DMA hooks (preserving code about to be overwritten), from autocapture and at
// shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum : uint32_t {
    CAPTURE_WINDOWS_MAX = 4096,
    CAPTURE_PATH_MAX = 767,
    CAPTURE_PERSIST_MAX = 599,
    CAPTURE_WORD_BITMAP_BYTES = 0x800000u / 4 / 8,  // 256 KiB
    CAPTURE_PRESERVE_STOP_RETRIES = 4,
};

// A private copy of RAM and the evidence bitmaps, with the pages to write.
struct OverlaySnapshot {
    uint8_t* ram;
    uint32_t ram_size;
    uint32_t* entry_bits;
    uint32_t* seg_bits[3];
    uint32_t* exec_bits;
    uint32_t* pages;
    uint32_t words;
    uint64_t hash;
    uint64_t sequence;
    uint64_t retry_frame;
    uint32_t autocap_retries;
    OverlaySnapshot* next;
    uint32_t preserve_retries;
};

int overlay_capture_set_path(const char* path);
int overlay_capture_init(const char* dir);
int overlay_capture_set_out_dir(const char* dir);
const char* overlay_capture_path(void);
void overlay_capture_set_enabled(int on);
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* bytes);
void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_write_json(void);
int overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);
void overlay_capture_wait_pending(void);
int overlay_capture_active(void);

// The pages of [first, end) whose words were executed, widened by a page each side when asked.
void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* exec_bits, uint32_t first, uint32_t end,
                            int widen);
// A snapshot of RAM and every bitmap with the given page bitmap (null: all executed pages).
OverlaySnapshot* overlay_snapshot_take(const uint32_t* pages);
void overlay_snapshot_free(OverlaySnapshot* s);
// Writes and commits a snapshot; its content hash, or 0 on failure.
uint64_t write_and_commit_snapshot(const OverlaySnapshot* s, const char* reason);
// Hands a snapshot to the preserve writer (which frees it); false when that is impossible.
int overlay_capture_queue_preserve(OverlaySnapshot* s);

// The standard base64 of a byte string (for the document and its tests).
size_t overlay_base64(const uint8_t* in, size_t n, char* out);

}  // extern "C"
