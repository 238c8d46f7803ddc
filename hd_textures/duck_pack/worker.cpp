// The worker thread of a replacements-folder pack: it decodes the replacement images the draw path asks
// for into a cache bounded by a byte budget (least recently used ready images go first), and writes the
// dumps the dumper queues, dumps before decodes. Leases keep decoded pixels alive past eviction.
#include <pthread.h>

#include <new>

#include "hd_textures/duck_pack/internal.h"
#include "hd_textures/image/texture_image.h"

using namespace duck_pack;

namespace {

struct Lease {
    ImageRef image;
};

// The clock only counts up, so a larger stamp means a later use. Callers hold the worker lock.
void stamp(Worker& w, Decode& d) { d.last_use = ++w.use_clock; }

// The least recently stamped item in an admitted state; ties go to the first met.
std::unordered_map<uint64_t, Decode>::iterator victim(Worker& w, bool failed_too) {
    auto found = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        const uint32_t s = it->second.state;
        // Items still waiting or being decoded are passed over, so neither kind of eviction
        // removes work in progress.
        if (s != kReady && !(failed_too && s == kFailed)) continue;
        if (found == w.decodes.end() || it->second.last_use < found->second.last_use) found = it;
    }
    return found;
}

// Items without an image count as 0 bytes, so removing a failed one leaves decoded_bytes right.
uint64_t image_bytes(const Decode& d) { return d.image ? d.image->rgba.size() : 0; }

// Under the lock: drops ready images, counted as evictions, until `extra` more bytes fit.
void evict_for(Worker& w, uint64_t extra) {
    while (w.budget < w.decoded_bytes + extra) {
        const auto it = victim(w, false);
        // With no ready image left the loop stops even if the bytes still do not fit, so a caller
        // that adds an image must test the budget again.
        if (it == w.decodes.end()) return;
        w.decoded_bytes -= image_bytes(it->second);
        ++w.decode_evictions;
        w.decodes.erase(it);
    }
}

// Without the lock. Nothing on any failure: the item then fails.
ImageRef decode_file(const std::string& path, uint64_t budget) {
    try {
        std::vector<uint8_t> data = texture_image_read_file(path);
        if (data.empty()) return nullptr;
        DecodedTextureImage decoded;
        std::string error;
        if (!texture_image_decode(data.data(), data.size(), size_t(budget), decoded, error)) return nullptr;
        auto image = std::make_shared<Image>();
        image->rgba = std::move(decoded.rgba);
        image->width = decoded.width;
        image->height = decoded.height;
        return image;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Called with the lock held again after the decode. The item is looked up by its number because
// the map may have changed while the lock was released, and an iterator from before could be
// invalid.
void store_decoded(Worker& w, uint64_t entry, ImageRef image) {
    const auto it = w.decodes.find(entry);
    if (it == w.decodes.end()) return;  // evicted meanwhile
    Decode& d = it->second;
    if (!image) {
        d.state = kFailed;
        return;
    }
    const uint64_t bytes = image->rgba.size();
    evict_for(w, bytes);
    // Eviction may not have been enough: the image can be larger than the whole budget, or the
    // budget may have been lowered during the decode.
    if (w.budget < w.decoded_bytes + bytes) {
        d.state = kFailed;
        return;
    }
    d.image = std::move(image);
    d.state = kReady;
    w.decoded_bytes += bytes;
    stamp(w, d);
    ++w.decoded_images;
}

// Holds the lock except while files are read, decoded or written, so the draw path waits only for
// short bookkeeping. After a dump or a decode the loop starts over, which lets a newly queued dump
// go ahead of waiting decodes.
void worker_main(Worker* w) {
    std::unique_lock<std::mutex> lock(w->lock);
    for (;;) {
        if (!w->dump_queue.empty()) {
            Dump dump = std::move(w->dump_queue.front());
            w->dump_queue.pop_front();
            // The dump has left the queue but is not yet written. Since busy is set under the same
            // lock as the pop, an empty queue with busy set still means unfinished work.
            w->busy = true;
            lock.unlock();
            w->wake.notify_all();
            std::string error;
            bool ok;
            try {
                ok = write_dump(dump, error);
            } catch (...) {
                // An exception that left the thread function would end the process, so it becomes
                // a failed dump.
                ok = false;
            }
            if (!ok && error.empty()) error = "texture dump allocation failed";
            // The size is read before dump is reset, because the same amount has to be taken off
            // pending_dump_bytes below.
            const uint64_t bytes = dump.image ? dump.image->rgba.size() : 0;
            dump = {};  // the pixels go before the bytes are given back
            lock.lock();
            if (!ok) w->error = std::move(error);
            w->pending_dump_bytes -= bytes;
            w->busy = false;
            lock.unlock();
            w->wake.notify_all();
            lock.lock();
            continue;
        }
        // Tested only once the dump queue is empty, so dumps queued before the stop are still
        // written.
        if (w->stop) return;  // queued decodes are abandoned
        if (w->decode_queue.empty()) {
            // Waits without a predicate: the loop checks the queues and the stop flag again after
            // waking, so a spurious wakeup does no harm.
            w->wake.wait(lock);
            continue;
        }
        const uint64_t entry = w->decode_queue.front();
        w->decode_queue.pop_front();
        const auto it = w->decodes.find(entry);
        if (it == w->decodes.end()) continue;
        it->second.state = kDecoding;
        std::string path;
        try {
            // The path is copied under the lock, since the map item may not be touched once the
            // lock is released.
            path = it->second.path;
        } catch (const std::bad_alloc&) {
            it->second.state = kFailed;
            continue;
        }
        const uint64_t budget = w->budget;
        lock.unlock();
        ImageRef image = decode_file(path, budget);
        lock.lock();
        store_decoded(*w, entry, std::move(image));
    }
}

}  // namespace

namespace duck_pack {

// Creates the thread at the first request and does nothing later. The request holds the lock that
// worker_main takes first, so the new thread sees the queue only after the request has finished
// with it.
void start_worker(Worker& w) {
    if (w.thread.joinable()) return;
    w.thread = std::thread(worker_main, &w);
    pthread_setname_np(w.thread.native_handle(), "duck-pack");
}

Worker::~Worker() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_all();
    // The join comes after the guard has gone out of scope: the worker needs the lock to see the
    // flag and return, so joining with it held would deadlock.
    if (thread.joinable()) thread.join();
}

}  // namespace duck_pack

extern "C" {

// Returns 1 when the image is ready, 0 when the caller should ask again later and -1 when it
// cannot be had. Entry numbers start at 1, so 0 is invalid. A failed item stays in the table and
// keeps answering -1 until it is removed to make room.
int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t entry) {
    if (!pack || entry == 0 || entry > pack->entries.size()) return -1;
    const Entry& e = pack->entries[entry - 1];
    if (e.ambiguous) return -1;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> guard(w.lock);
    const auto found = w.decodes.find(entry);
    if (found != w.decodes.end()) {
        stamp(w, found->second);
        const uint32_t s = found->second.state;
        return s == kReady ? 1 : s == kFailed ? -1 : 0;
    }
    if (w.budget == 0) return -1;
    // A full queue records nothing, so the entry gets in only if it is requested again.
    if (w.decode_queue.size() >= kMaxDecodeQueue) return 0;
    if (w.decodes.size() >= kMaxDecodes) {
        // Making room is not an eviction of the budget.
        const auto it = victim(w, true);
        if (it == w.decodes.end()) return 0;
        w.decoded_bytes -= image_bytes(it->second);
        w.decodes.erase(it);
    }
    try {
        start_worker(w);
        Decode d;
        d.path = e.path;
        w.decode_queue.push_back(entry);
        try {
            w.decodes.emplace(entry, std::move(d));
        } catch (...) {
            // Queue and table must agree: if the insert throws, the number just queued is taken
            // back under the same lock, before the worker can see it.
            w.decode_queue.pop_back();
            throw;
        }
    } catch (...) {
        return -1;  // nothing half-made stays
    }
    w.wake.notify_one();
    return 0;
}

// Returns 1 with pixels and a lease, 0 if the image is not ready or was not requested, and -1 on
// failure. It does not start a decode; duck_texture_pack_request_decode does that.
int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t entry, DuckTexturePixels* out) {
    if (!out) return -1;
    *out = {};
    if (!pack) return -1;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> guard(w.lock);
    const auto it = w.decodes.find(entry);
    if (it == w.decodes.end()) return 0;
    Decode& d = it->second;
    if (d.state == kFailed) return -1;
    if (d.state != kReady || !d.image) return 0;
    // The lease shares ownership of the image, so the raw pointer handed out below stays valid
    // until the lease is released.
    Lease* lease = new (std::nothrow) Lease{d.image};
    if (!lease) return -1;
    stamp(w, d);
    out->pixels = d.image->rgba.data();
    out->width = d.image->width;
    out->height = d.image->height;
    out->stride = d.image->width * 4;
    out->lease = lease;
    return 1;
}

void duck_texture_pixels_release(DuckTexturePixels* px) {
    if (!px) return;
    // Needs no worker lock, as the shared pointer count is atomic. Clearing the struct makes a
    // second release of it a delete of null.
    delete static_cast<Lease*>(px->lease);
    *px = {};
}

void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> guard(w.lock);
    w.budget = bytes;
    // A lower budget takes effect at once. Leased pixels outlive the eviction but are no longer
    // counted in decoded_bytes.
    evict_for(w, 0);
}

}  // extern "C"
