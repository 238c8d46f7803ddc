// The replacements-folder pack object, shared by the files that load, configure, track and match.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd_textures/duck_pack/duck_texture_pack.h"

namespace duck_pack {

constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
constexpr uint64_t kVramWords = uint64_t(kVramWidth) * kVramHeight;
constexpr uint64_t kCacheByteCap = 64u << 20;
constexpr uint64_t kDefaultHashCacheEntries = 256;
constexpr uint64_t kMaxHashCacheEntries = 4096;
constexpr size_t kMaxEntries = 262144;
constexpr size_t kMaxUploads = 8192;
constexpr size_t kMaxSources = 8192;
constexpr size_t kMaxMatchCache = 256;
constexpr size_t kMaxDecodeQueue = 32;
constexpr size_t kMaxDecodes = 512;
constexpr size_t kMaxObservations = 8192;
constexpr size_t kMaxDumpHistory = 8192;
constexpr size_t kMaxQueuedDumps = 8;
constexpr uint64_t kMaxPendingDumpBytes = 32u << 20;
constexpr uint32_t kCheckpointEveryCalls = 256;

struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

inline bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
inline bool contains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}
inline bool same_rect(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Texels per VRAM word as a shift: 2, 1, 0 for modes 0, 1, 2.
inline unsigned mode_shift(unsigned mode) { return mode < 2 ? 2 - mode : 0; }

struct Entry {
    DuckTextureKey key{};
    std::string path;
    bool ambiguous = false;
};

struct PageGroup {
    Rect rect;  // key x, y, region_width, region_height (texels and rows)
    std::unordered_map<uint64_t, std::vector<uint64_t>> by_hash;
};

// One draw recorded on a source for dumping.
struct Observation {
    Rect rect;  // words, relative to the source
    uint16_t palette[256] = {};
    uint64_t palette_hash = 0;
    uint16_t palette_entries = 0;
    uint16_t clut_x = 0, clut_y = 0;
    uint8_t mode = 0;
    bool semi_transparent = false;
};

struct Source {
    Rect rect;
    uint64_t hash = 0;
    std::vector<uint16_t> pixels;  // rect.w * rect.h words, row by row, never changed
    std::vector<Observation> observations;
    const DuckTexturePack* owner = nullptr;
    uint8_t kind = 0;  // 0 upload, 1 texture page
    bool used = false;
    bool dirty = false;
};
using SourceRef = std::shared_ptr<Source>;

struct Upload {
    SourceRef source;
    Rect rect;  // the part of VRAM still holding the source's words
    uint32_t splits = 0;
};

struct PageSource {
    SourceRef source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

struct CopyUpdate {
    Rect source_rect;
    Rect upload_rect;
    uint32_t splits = 0;
};

struct RectHash {
    Rect rect;
    uint64_t hash = 0;
    const uint16_t* vram = nullptr;
};

// The hashed page rectangles, oldest first, with an index by VRAM and rectangle so that a draw over
// thousands of them looks each up at once.
class RectHashCache {
public:
    const RectHash* find(const uint16_t* vram, const Rect& rect) const {
        const auto at = index_.find(Key{vram, rect});
        return at == index_.end() ? nullptr : &at->second;
    }
    // Drops the oldest first when `limit` (0: none) entries are kept already.
    void add(const RectHash& h, uint64_t limit) {
        if (limit && order_.size() >= limit) {
            index_.erase(order_.front());
            order_.pop_front();
        }
        if (index_.emplace(Key{h.vram, h.rect}, h).second) order_.push_back(Key{h.vram, h.rect});
    }
    template <typename Pred>
    void erase_if(Pred drop) {
        std::erase_if(order_, [&](const Key& k) {
            const auto at = index_.find(k);
            if (!drop(at->second)) return false;
            index_.erase(at);
            return true;
        });
    }
    void clear() {
        order_.clear();
        index_.clear();
    }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

private:
    struct Key {
        const uint16_t* vram;
        Rect rect;
        bool operator==(const Key& o) const { return vram == o.vram && same_rect(rect, o.rect); }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t v = uint64_t(k.rect.x) | uint64_t(k.rect.y) << 16 | uint64_t(k.rect.w) << 32 | uint64_t(k.rect.h) << 48;
            v ^= uint64_t(reinterpret_cast<uintptr_t>(k.vram)) * 0x9E3779B97F4A7C15ull;
            v ^= v >> 29;
            return size_t(v * 0xBF58476D1CE4E5B9ull);
        }
    };
    std::deque<Key> order_;
    std::unordered_map<Key, RectHash, KeyHash> index_;
};

struct MatchCache {
    HdTextureDrawQuery query{};
    uint32_t semi_transparent = 0;
    int32_t result = 0;
    std::vector<DuckTextureMatch> matches;
};

struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

// A decoded replacement or a dump picture: RGBA8, rows top to bottom, no padding.
struct Image {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};
using ImageRef = std::shared_ptr<Image>;

enum DecodeState : uint32_t { kQueued = 0, kDecoding = 1, kReady = 2, kFailed = 3 };

struct Decode {
    uint32_t state = kQueued;
    std::string path;
    ImageRef image;
    uint64_t last_use = 0;
};

struct Dump {
    std::string path;
    ImageRef image;
};

// The pack's one background thread: it decodes replacements into a budgeted cache and writes the
// dumps the pack queues, dumps first. `lock` guards every field; the thread holds it only to take a
// job and to store its result.
struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, Decode> decodes;  // entry number (index + 1) -> item
    std::deque<uint64_t> decode_queue;
    std::deque<Dump> dump_queue;
    std::thread thread;
    uint64_t budget = kCacheByteCap;
    uint64_t decoded_bytes = 0;
    uint64_t pending_dump_bytes = 0;  // queued dumps and the one being written
    uint64_t use_clock = 0;
    uint64_t decoded_images = 0;
    uint64_t decode_evictions = 0;
    bool stop = false;
    bool busy = false;  // writing a dump
    std::string error;  // the last dump-writing error

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Writes every dump still queued, drops queued decodes, joins the thread.
    ~Worker();
};

// Under `lock`: starts the thread when it is not running yet.
void start_worker(Worker& worker);

using SteadyTime = std::chrono::steady_clock::time_point;
inline SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

DuckTexturePackConfig default_config();

}  // namespace duck_pack

struct DuckTexturePack {
    std::string root;
    std::string notes;
    std::string info_text;
    std::string replacements_dir;
    std::string dumps_dir;
    std::vector<duck_pack::Entry> entries;
    std::unordered_map<uint64_t, std::vector<uint64_t>> upload_index[3];
    std::unordered_map<uint64_t, duck_pack::PageGroup> page_index[3];
    std::unordered_map<std::string, uint64_t> names;
    std::vector<duck_pack::Upload> uploads;
    std::vector<duck_pack::PageSource> page_sources;
    std::deque<duck_pack::SourceRef> sources;
    std::vector<duck_pack::CopyUpdate> copy_items;
    bool copy_pending = false;
    duck_pack::RectHashCache rect_hashes;
    std::deque<duck_pack::MatchCache> match_cache;
    std::shared_ptr<duck_pack::DumpHistory> dump_history = std::make_shared<duck_pack::DumpHistory>();
    DuckTexturePackConfig config = duck_pack::default_config();
    uint64_t source_bytes = 0;
    uint64_t observation_count = 0;
    uint64_t dumps_queued = 0;
    uint64_t max_source_bytes = duck_pack::kCacheByteCap;
    uint64_t max_hash_cache_entries = duck_pack::kDefaultHashCacheEntries;
    uint64_t revision = 1;
    std::string last_error;
    uint64_t note_count = 0;
    uint64_t ambiguous_count = 0;
    bool budget_noted = false;
    uint32_t dump_calls = 0;
    // The clock of the dump checkpoints; tests set their own.
    duck_pack::SteadyTime (*clock)() = duck_pack::steady_now;
    duck_pack::SteadyTime next_checkpoint = duck_pack::steady_now() + std::chrono::seconds(1);
    duck_pack::Worker worker;  // last: stopped and joined before anything else goes
};

namespace duck_pack {

// The XXH3 of a rectangle of a word array `stride` words wide, rows in order (duck_texture_hash.cpp).
uint64_t hash_rows(const uint16_t* words, size_t stride, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Names (duck_texture_names.cpp).
std::string lower_ascii(std::string_view text);  // A-Z only
bool image_extension(std::string_view path);
bool valid_key(const DuckTextureKey& key);
std::optional<uint16_t> number16(std::string_view text);
std::optional<uint32_t> number32(std::string_view text);
std::string stem(const DuckTextureKey& key);  // the canonical name, empty when the key is inconsistent

// Loading (duck_pack_load.cpp).
void note(DuckTexturePack& pack, std::string_view text);
void add_entry(DuckTexturePack& pack, const DuckTextureKey& key, const std::string& path);  // throws at the limit
void error_text(char* buffer, size_t size, const char* text);

// config.yaml, read after the scan (duck_pack_config.cpp).
void read_config(DuckTexturePack& pack);

// Tracking (duck_pack_tracking.cpp).
Rect united(const Rect& a, const Rect& b);
SourceRef capture_source(DuckTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind);
void retire_unused(DuckTexturePack& pack);

// Dumping (duck_pack_dump.cpp): hands a source's pending observations to the dump writer. True when
// each is queued, already dumped or not to be dumped, then they are done with (cleared unless keep);
// false when one could not be queued: they all stay and last_error says why. Never throws.
bool finalize_source(DuckTexturePack& pack, Source& source, bool keep);

// Dump files (duck_dump_writer.cpp), on the worker thread. Writes the image under a temporary name and
// publishes it under its final one, never replacing a file; false with the reason otherwise.
bool write_dump(const Dump& dump, std::string& error);
// The whole PNG file: one IDAT of stored deflate blocks. channels 1 to 4 (grey, grey and alpha, RGB,
// RGBA); false when a buffer cannot be had, the channel count is not one of those or a write fails.
bool png_write_channels(FILE* file, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels);
// A zlib stream of stored blocks (at most 65,535 bytes each) with the Adler-32 of the data.
std::vector<uint8_t> zlib_stored(const uint8_t* data, size_t size);
uint32_t adler32_of(const uint8_t* data, size_t size);

// Matching (duck_pack_match.cpp): the VRAM rectangle of the texels a query samples.
bool query_rect(const HdTextureDrawQuery& query, Rect& rect);

}  // namespace duck_pack
