// Resident packs: disc files read once through the mod runtime's view of the disc and held in one
// block of memory, with data their callers derive from them, so that title plugins and run-time
// libraries can answer the game's CD-ROM reads from memory. While a mod plan is committed a pack is
// also kept in a verified cache file. An event ring records what was served.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C" {

struct PSXResidentSink;

typedef int (*PSXResidentDeriveFn)(struct PSXResidentSink* sink, uint32_t file_index, const uint8_t* data,
                                   uint32_t size, uint32_t stock, void* user);

struct PSXResidentFileSpec {
    const char* path;        // disc path, '/' or '\\' separated, any case
    uint32_t expected_size;  // 0: any size
    const char* sha256;      // null, or 64 lowercase hex digits of the stored (whole-sector) bytes
};

struct PSXResidentSpec {
    uint32_t struct_size;  // at least 72
    const char* title;     // names the cache folder: no '.', '/', ':' or '\\'
    const char* format;    // letters, digits, '-', '.', '_'
    const struct PSXResidentFileSpec* files;
    uint32_t file_count;
    uint32_t strict;          // 1: a file with a digest must match it
    uint32_t max_file_bytes;  // 0: 737280000
    PSXResidentDeriveFn derive;
    void* user;
    uint32_t keep;  // other cache files of the format kept when pruning; 0: 3
};

struct PSXResidentRange {
    uint32_t begin, end;  // guest addresses [begin, end)
};

struct PSXResidentPack {
    struct FileRec {
        uint32_t lba, size, stored_size, stock, blob;
    };
    struct DerivedRec {
        uint32_t file, kind;
        uint8_t key[16];
        uint32_t blob;
    };
    struct Blob {
        uint64_t offset;
        uint32_t size;
        uint8_t sha256[32];
    };
    std::vector<uint8_t> data;  // every blob, 16-byte aligned, zeros between
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<uint32_t> lba_order;
    uint32_t modified = 0;
};

struct PSXResidentSink {
    PSXResidentPack* pack;
    std::map<std::array<uint8_t, 32>, uint32_t> blob_index;
    uint32_t file_count;
    std::string error;
};

const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* desc);
int psx_resident_emit(PSXResidentSink* sink, uint32_t file_index, uint32_t kind, const void* key, const uint8_t* data,
                      uint32_t size);

uint32_t psx_resident_file_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* stored_size);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t length, uint32_t* file_index);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    void* key, uint32_t* size);

int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, uint32_t count, const char* sha256);

// One event of the ring; `op` is copied (at most 47 bytes), so any text may be passed.
void psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served);

}  // extern "C"
