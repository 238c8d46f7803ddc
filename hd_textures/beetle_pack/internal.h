// The first-layout pack object, shared by the files that load, track, match and decode.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd_textures/hd_texture_pack.h"

namespace beetle_pack {

constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
// The cells tile VRAM exactly: 1024 / 32 = 32 columns and 512 / 32 = 16 rows, 512 cells in all.
// Pixel (100, 40) lies in column 3, row 1.
constexpr uint32_t kCellSize = 32, kCellColumns = 32, kCellRows = 16, kCellCount = kCellColumns * kCellRows;
constexpr uint64_t kDefaultDecodeBudget = 64u << 20;
constexpr size_t kDecodeQueueLimit = 32;

struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

struct Fragment {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t src_x = 0, src_y = 0;
};

struct Upload {
    uint64_t id = 0;
    uint32_t crc = 0;
    uint16_t width = 0, height = 0;
    Rect bounds;
    std::vector<Fragment> fragments;
    std::vector<uint16_t> cells;
};

struct Entry {
    uint32_t crc = 0;
    uint32_t palette_crc = 0;
    std::string path;
    std::string alias;
    // Set when more than one PNG has this key. The entry stays in the table, but lookup answers 2
    // and decoding is refused.
    uint8_t ambiguous = 0;
};

struct DecodedImage {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// An item goes from queued to decoding and ends as ready or failed. Only ready items carry bytes
// and can be evicted.
enum DecodeState : int { kQueued = 0, kDecoding = 1, kReady = 2, kFailed = 3 };

struct DecodeItem {
    int state = kQueued;
    std::string path;
    std::shared_ptr<DecodedImage> image;
    // Amount charged to DecodeCache::used, and given back when the item is evicted.
    uint64_t bytes = 0;
    uint64_t last_use = 0;
};

// Shared by callers and the worker. Hold lock around access to the items, queue, budget, counters
// and stop flag.
struct DecodeCache {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = kDefaultDecodeBudget;
    uint64_t used = 0;
    uint64_t tick = 0;
    bool started = false;
    bool stop = false;
};

// The upload CRC fills the high half and the palette CRC the low half: 0x12345678 and 0x9ABCDEF0
// give 0x123456789ABCDEF0. Different pairs therefore cannot share a key.
inline uint64_t key_of(uint32_t crc, uint32_t palette_crc) { return uint64_t(crc) << 32 | palette_crc; }

}  // namespace beetle_pack

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, beetle_pack::Entry> entries;
    std::unordered_set<uint32_t> upload_crcs;
    uint32_t identity = 0;
    uint64_t png_files = 0;
    // Counts keys, not files: three PNGs for one key add 1 here and 3 to png_files.
    uint64_t ambiguous_keys = 0;
    uint64_t hashes_aliases = 0;
    uint64_t next_upload_id = 1;
    std::vector<beetle_pack::Upload> uploads;
    std::vector<uint64_t> cells[beetle_pack::kCellCount];
    std::unordered_map<uint64_t, beetle_pack::Upload*> upload_by_id;
    beetle_pack::Rect tracked_bounds;
    beetle_pack::DecodeCache decode;

    HdTexturePack() = default;
    // Copying is ruled out because the worker thread keeps a pointer to the decode member.
    HdTexturePack(const HdTexturePack&) = delete;
    HdTexturePack& operator=(const HdTexturePack&) = delete;
    ~HdTexturePack();  // stops and joins the decode worker
};

namespace beetle_pack {

// Geometry and the cell index (tracking).
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
bool overlaps(const Fragment& f, const Rect& r);
std::vector<Fragment> subtract_fragment(const Fragment& f, const Rect& r);
Rect rect_union(const Rect& a, const Rect& b);
Rect fragment_bounds(const std::vector<Fragment>& fragments);
void upload_index_rebuild(HdTexturePack& pack);
std::vector<uint64_t> upload_index_collect(const HdTexturePack& pack, const std::vector<Rect>& rects);

}  // namespace beetle_pack
