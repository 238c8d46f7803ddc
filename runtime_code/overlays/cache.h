// The overlay cache on disk: tier directories, library file names, the range manifest beside each
// library with its validation, the delay-slot rule applied to live RAM, and directory scans.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum : uint32_t {
    OVERLAY_ABI_VERSION = 30,
    OVERLAY_CG_VERSION = 18,
    OVERLAY_CG_HASH = 0x1b6950cbu,
    OVERLAY_MAX_RANGES = 16,
    OVERLAY_MAN_FIRST_LINE = 128,   // characters before the first carriage return
    OVERLAY_MAN_MAX_LINE = 159,     // characters of a whole line
    OVERLAY_MAN_INITIAL_RECORDS = 1024,
    OVERLAY_PATH_MAX = 767,
    OVERLAY_NAME_MAX = 39,
    OVERLAY_RAM_LIMIT = 0x800000u,
};

// One F record of a range manifest with its R records.
struct OverlayManFunc {
    uint32_t entry;
    uint32_t crc;
    int32_t present;
    uint32_t starts[OVERLAY_MAX_RANGES];
    uint32_t lens[OVERLAY_MAX_RANGES];
    int32_t nranges;
};

struct OverlayScanRecord {
    char name[OVERLAY_NAME_MAX + 1];
    char path[OVERLAY_PATH_MAX + 1];
    uint32_t first;
    uint32_t second;
    int64_t mtime;
};

typedef int (*OverlayScanFn)(const OverlayScanRecord* rec, void* data);

int psx_overlay_cache_name_parse(const char* name, uint32_t* first, uint32_t* second);
int psx_overlay_posix_scan_cache_dir(const char* directory, OverlayScanFn callback, void* data);
int psx_overlay_posix_find_other_cache_tag(const char* tier_path, const char* own_tag, char* out, size_t size);
int overlay_path_canonicalize(const char* path, char* out, size_t size);

// Parses and validates a manifest; the records are the caller's (free()), null when invalid.
OverlayManFunc* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* has_pair, int* provenance,
                               uint32_t* segment);
// The same over text in memory (the file reader's core).
OverlayManFunc* parse_manifest_text(const char* text, size_t length, int* count, uint64_t* pair_id, int* has_pair,
                                    int* provenance, uint32_t* segment);
int man_structurally_valid(const OverlayManFunc* rec);
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, int count);

// The CRC-32 of ranges in live RAM, one running CRC; 0 in *ok when a range lies outside RAM.
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lens, int count, int* ok);

// The cache tag "cg18_1b6950cb_gcXXXXXXXX_f0" and a tier directory of it.
void overlay_cache_tag(uint32_t config_hash, char* out, size_t size);
void overlay_tier_dir(const char* cache_dir, const char* game_id, const char* tier, uint32_t config_hash, char* out,
                      size_t size);
// The segment that a library's directory stands for.
uint32_t overlay_dir_segment(const char* library_path);

}  // extern "C"
