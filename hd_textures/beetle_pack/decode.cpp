// Background decoding of a first-layout pack's images: one worker thread, a short queue, and a
// cache of decoded pixels under a byte budget with least-recently-used eviction. Leases keep evicted
// pixels alive until released.
#include <cstdio>
#include <new>

#include "hd_textures/beetle_pack/internal.h"
#include "hd_textures/image/texture_image.h"

using namespace beetle_pack;

namespace {

using Lease = std::shared_ptr<DecodedImage>;

// Call with the lock held. Each use gets a larger tick than the one before, so the smallest
// last_use marks the image unused for longest.
void stamp(DecodeCache& cache, DecodeItem& item) { item.last_use = ++cache.tick; }

// Under the lock: drop the least recently used ready images until `extra` more bytes fit.
void evict_decode_cache(DecodeCache& cache, uint64_t extra) {
    // With a budget of 64, 60 used and 10 extra, images go until used is at most 54.
    while (cache.budget < cache.used + extra) {
        auto oldest = cache.items.end();
        for (auto it = cache.items.begin(); it != cache.items.end(); ++it)
            if (it->second.state == kReady && (oldest == cache.items.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        // Queued, decoding and failed items are not candidates, so this can return without enough
        // room; the caller has to check the sum again.
        if (oldest == cache.items.end()) return;
        cache.used -= oldest->second.bytes;
        cache.items.erase(oldest);
    }
}

// The decode is bounded by the budget from the header on, so a small file that declares a huge
// image is refused before any pixel buffer exists.
Lease decode_image(const std::string& path, uint64_t budget) {
    const std::vector<uint8_t> data = texture_image_read_file(path);
    if (data.empty()) return nullptr;
    DecodedTextureImage decoded;
    std::string error;
    if (!texture_image_decode(data.data(), data.size(), size_t(budget), decoded, error)) return nullptr;
    try {
        auto image = std::make_shared<DecodedImage>();
        image->rgba = std::move(decoded.rgba);
        image->width = int(decoded.width);
        image->height = int(decoded.height);
        return image;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Takes a key under the lock, decodes with the lock released so that callers are not held up, then
// locks again to publish the result.
void decode_worker(DecodeCache* cache) {
    for (;;) {
        uint64_t key = 0, budget = 0;
        std::string path;
        {
            std::unique_lock<std::mutex> lock(cache->lock);
            for (;;) {
                // Tested before the queue, so shutdown abandons waiting work instead of finishing
                // it.
                if (cache->stop) return;
                if (cache->queue.empty()) {
                    // The loop tests stop and queue again after each wake-up, which also covers
                    // spurious ones.
                    cache->wake.wait(lock);
                    continue;
                }
                key = cache->queue.front();
                cache->queue.pop_front();
                const auto it = cache->items.find(key);
                if (it == cache->items.end()) continue;
                it->second.state = kDecoding;
                // Copied out because the item may not be touched once the lock is released.
                path = it->second.path;
                budget = cache->budget;
                break;
            }
        }
        Lease image = decode_image(path, budget);
        std::lock_guard<std::mutex> lock(cache->lock);
        // Looked up afresh: inserts made during the decode can rehash the map and invalidate the
        // earlier iterator.
        const auto it = cache->items.find(key);
        if (it == cache->items.end()) continue;
        DecodeItem& item = it->second;
        const uint64_t bytes = image ? image->rgba.size() : 0;
        // Compared with the present budget, which may have shrunk since the decode began.
        if (image && bytes <= cache->budget) {
            // This item is still in state kDecoding, so eviction cannot erase it and the reference
            // stays valid.
            evict_decode_cache(*cache, bytes);
            if (cache->used + bytes <= cache->budget) {
                item.image = std::move(image);
                item.bytes = bytes;
                item.state = kReady;
                cache->used += bytes;
                stamp(*cache, item);
                continue;
            }
        }
        // Failure is final for this key: eviction passes over it, and later requests get -1
        // without another decode.
        item.state = kFailed;
    }
}

}  // namespace

HdTexturePack::~HdTexturePack() {
    {
        std::lock_guard<std::mutex> lock(decode.lock);
        // Set under the lock, so the worker cannot miss the wake-up between testing stop and
        // starting to wait. The join then has to finish before the cache members are destroyed.
        decode.stop = true;
    }
    decode.wake.notify_all();
    if (decode.worker.joinable()) decode.worker.join();
}

extern "C" {

// Returns 1 when the pixels are ready, 0 when asking again later makes sense, and -1 when no
// decode will be done.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t crc, uint32_t palette_crc) {
    if (!pack) return -1;
    const uint64_t key = key_of(crc, palette_crc);
    const auto entry = pack->entries.find(key);
    if (entry == pack->entries.end() || entry->second.ambiguous) return -1;
    DecodeCache& cache = pack->decode;
    std::lock_guard<std::mutex> lock(cache.lock);
    const auto it = cache.items.find(key);
    if (it != cache.items.end()) {
        if (it->second.state == kReady) {
            // Asking counts as use, which protects the image from eviction before it is acquired.
            stamp(cache, it->second);
            return 1;
        }
        return it->second.state == kFailed ? -1 : 0;
    }
    if (cache.budget == 0) return -1;
    // A full queue leaves no trace of the key, so the caller has to ask again.
    if (cache.queue.size() >= kDecodeQueueLimit) return 0;
    try {
        DecodeItem& item = cache.items[key];
        item.path = entry->second.path;
        cache.queue.push_back(key);
        if (!cache.started) {
            // The new thread blocks on the lock held here until this call returns. If creation
            // throws, started stays false and a later request tries again.
            cache.worker = std::thread(decode_worker, &cache);
            cache.started = true;
        }
    } catch (const std::exception&) {
        // Nothing half-made stays behind: the key is asked for again on a later draw.
        if (!cache.queue.empty() && cache.queue.back() == key) cache.queue.pop_back();
        cache.items.erase(key);
        return 0;
    }
    cache.wake.notify_one();
    return 0;
}

// Starts no decode: an unrequested or evicted key gives 0, like one still in progress. On success
// the caller must pass the result to hd_texture_pixels_release().
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t crc, uint32_t palette_crc, HdTexturePixels* out) {
    if (!out) return -1;
    *out = {};
    if (!pack) return -1;
    DecodeCache& cache = pack->decode;
    std::lock_guard<std::mutex> lock(cache.lock);
    const auto it = cache.items.find(key_of(crc, palette_crc));
    if (it == cache.items.end()) return 0;
    DecodeItem& item = it->second;
    if (item.state == kFailed) return -1;
    if (item.state != kReady || !item.image) return 0;
    // A heap copy of the shared pointer lets the reference cross the C interface as a plain
    // pointer.
    Lease* lease = new (std::nothrow) Lease(item.image);
    if (!lease) return -1;
    stamp(cache, item);
    out->pixels = item.image->rgba.data();
    out->width = uint32_t(item.image->width);
    out->height = uint32_t(item.image->height);
    out->stride = out->width * 4;
    out->lease = lease;
    return 1;
}

// Uses neither the pack nor its lock, so it also works after the pack is gone. Clearing the struct
// makes a second release of it harmless.
void hd_texture_pixels_release(HdTexturePixels* pixels) {
    if (!pixels) return;
    delete static_cast<Lease*>(pixels->lease);
    *pixels = {};
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->decode.lock);
    pack->decode.budget = bytes;
    // A smaller budget takes effect at once; 0 evicts until no bytes are in use, and new requests
    // are then refused.
    evict_decode_cache(pack->decode, 0);
}

}  // extern "C"
