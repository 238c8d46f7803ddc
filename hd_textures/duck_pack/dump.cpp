// Texture dumping of a replacements-folder pack. Every textured draw offered is recorded as an
// observation on the tracked sources it samples (rectangle, palette, semi-transparency); when a source
// leaves the tracking, at a checkpoint and at a flush, each observation becomes a named RGBA picture
// that the worker writes as a PNG. A name once queued is not dumped again.
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

#include "hd_textures/duck_pack/internal.h"

using namespace duck_pack;

namespace {

// A draw goes from duck_texture_pack_dump_draw through dump_draw and record_draw to record_usage,
// which widens an observation of the same palette use or adds one. finalize_or_throw later turns a
// source's observations into names and pictures, and queue_dump hands them to the worker. The
// queue, its byte count and the writer's error are shared with that thread and used under its
// lock. Queueing failures are kept as text in the pack's last_error, writing failures in
// worker.error.
const uint32_t kPageWords[] = {64, 128, 256};

void copy_error(char* error, size_t size, const std::string& text) { error_text(error, size, text.c_str()); }

Rect intersection(const Rect& a, const Rect& b) {
    const uint32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const uint32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return x0 < x1 && y0 < y1 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

uint8_t widen5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

// The smallest and largest palette index the texels of r use.
void index_range(const Source& s, const Rect& r, unsigned mode, uint32_t& first, uint32_t& last) {
    const unsigned t = 1u << mode_shift(mode), bits = mode == 0 ? 4 : 8, mask = mode == 0 ? 15 : 255;
    first = mask, last = 0;
    for (uint32_t y = r.y; y < r.y + r.h; ++y)
        for (uint32_t x = r.x; x < r.x + r.w; ++x) {
            const uint16_t word = s.pixels[size_t(s.rect.w) * y + x];
            for (unsigned i = 0; i < t; ++i) {
                const uint32_t index = (word >> (i * bits)) & mask;
                first = std::min(first, index);
                last = std::max(last, index);
            }
        }
}

// r is relative to the source, in words across. Unless force_alpha makes everything opaque, colour
// 0 is fully transparent and st gives alpha 143 to colours with bit 15 set; the rest get 255.
ImageRef picture(const Source& s, const Observation& o, const Rect& r, bool st, bool force_alpha) {
    const unsigned shift = mode_shift(o.mode), t = 1u << shift, bits = o.mode == 0 ? 4 : 8, mask = o.mode == 0 ? 15 : 255;
    auto image = std::make_shared<Image>();
    image->width = r.w << shift;
    image->height = r.h;
    image->rgba.resize(size_t(image->width) * image->height * 4);
    uint8_t* out = image->rgba.data();
    for (uint32_t py = 0; py < image->height; ++py) {
        const uint16_t* row = s.pixels.data() + size_t(s.rect.w) * (r.y + py) + r.x;
        for (uint32_t px = 0; px < image->width; ++px) {
            const uint16_t word = row[px >> shift];
            // The lowest bits hold the leftmost texel: word 0x3210 in mode 0 gives indices 0, 1,
            // 2, 3. Indices past palette_entries read the zeros the palette was initialised with.
            const uint16_t colour = o.mode == 2 ? word : o.palette[(word >> ((px % t) * bits)) & mask];
            *out++ = widen5(colour & 31);
            *out++ = widen5((colour >> 5) & 31);
            *out++ = widen5((colour >> 10) & 31);
            *out++ = force_alpha ? 255 : colour == 0 ? 0 : (colour & 0x8000) && st ? 143 : 255;
        }
    }
    return image;
}

// Under the worker's lock, after the wait: the name is remembered and its picture queued.
void queue_dump(DuckTexturePack& pack, const std::string& name, ImageRef image) {
    Worker& w = pack.worker;
    DumpHistory& history = *pack.dump_history;
    Dump dump{(std::filesystem::path(pack.dumps_dir) / (name + ".png")).string(), image};
    // At 8192 names the oldest is forgotten and may be queued again; write_dump then leaves an
    // existing file alone.
    if (history.order.size() >= kMaxDumpHistory) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(name);
    try {
        history.order.push_back(name);
        w.dump_queue.push_back(std::move(dump));
    } catch (...) {
        // Either push can throw. Taking the name out again lets a later attempt queue it; order is
        // popped only if its own push had succeeded.
        history.names.erase(name);
        if (!history.order.empty() && history.order.back() == name) history.order.pop_back();
        throw;
    }
    w.pending_dump_bytes += image->rgba.size();
    ++pack.dumps_queued;
    w.wake.notify_one();
}

// One observation: false only when it could not be queued. Throws on allocation failures.
bool finalize_observation(DuckTexturePack& pack, const Source& s, const Observation& o) {
    const DuckTexturePackConfig& c = pack.config;
    const unsigned shift = mode_shift(o.mode);
    const Rect r = c.dump_full_texture_pages && s.kind == 1 ? Rect{0, 0, s.rect.w, s.rect.h} : o.rect;
    // True means done with: a texture the settings exclude must not hold its source's observations
    // back as a failure.
    if (o.mode == 2 && !c.dump_c16_textures) return true;
    if ((r.w << shift) < c.dump_texture_width_threshold || r.h < c.dump_texture_height_threshold) return true;
    const bool st = o.semi_transparent && !c.dump_texture_force_alpha_channel;

    DuckTextureKey key{};
    // An upload is named by the hash of all of it, whatever part was drawn; a page by the drawn part.
    key.texture_hash = s.kind == 0 ? s.hash : hash_rows(s.pixels.data(), s.rect.w, r.x, r.y, r.w, r.h);
    uint32_t first = 0, last = 0;
    key.palette_hash = o.palette_hash;
    if (o.mode < 2) {
        last = o.mode == 0 ? 15 : 255;
        if (c.reduce_palette_range) {
            index_range(s, r, o.mode, first, last);
            // A palette cut off at the right edge of VRAM has fewer entries: with 64 of them,
            // index 200 is brought down to 63, so the hash stays within the recorded ones.
            const uint32_t top = o.palette_entries ? o.palette_entries - 1u : 0u;
            first = std::min(first, top);
            last = std::min(last, top);
            // The reduced hash covers entries 0 .. last - first, not first .. last: that is what other
            // packs' files are named by, and what the draw matching hashes.
            key.palette_hash = duck_texture_hash_words_le(o.palette, last - first + 1);
        }
    }
    // width and height keep the source's size in words and rows, while x and region_width are in
    // texels: r.x of 8 words in mode 0 becomes 32.
    key.width = uint16_t(s.rect.w);
    key.height = uint16_t(s.rect.h);
    key.x = uint16_t(r.x << shift);
    key.y = uint16_t(r.y);
    key.region_width = uint16_t(r.w << shift);
    key.region_height = uint16_t(r.h);
    key.kind = s.kind;
    key.mode = o.mode;
    key.semitransparent = st;
    key.palette_first = uint8_t(first);
    key.palette_last = uint8_t(last);
    const std::string name = stem(key);
    if (name.empty() || pack.dump_history->names.count(name)) return true;

    ImageRef image = picture(s, o, r, st, c.dump_texture_force_alpha_channel);
    const uint64_t bytes = image->rgba.size();
    Worker& w = pack.worker;
    std::unique_lock<std::mutex> lock(w.lock);
    start_worker(w);
    // Back-pressure: the caller waits while the writer is behind by too many dumps or bytes.
    // An empty queue takes any picture.
    w.wake.wait(lock, [&] {
        // The wait ends on a writer error, or with fewer than 8 dumps queued and at most 32 MiB in
        // total. Pictures of 4096 by 512 texels take 8 MiB each, so a fifth waits. The empty-queue
        // case lets through a picture larger than the whole budget, which would otherwise wait for
        // ever.
        return !w.error.empty() || (w.dump_queue.empty() && w.pending_dump_bytes == 0) ||
               (w.dump_queue.size() < kMaxQueuedDumps && w.pending_dump_bytes + bytes <= kMaxPendingDumpBytes);
    });
    if (!w.error.empty()) {
        pack.last_error = w.error;
        return false;
    }
    queue_dump(pack, name, std::move(image));
    return true;
}

// Throws on allocation failures; the callers that must not throw catch.
bool finalize_or_throw(DuckTexturePack& pack, Source& s, bool keep) {
    // Another pack's source is not this one's to dump and counts as done.
    if (s.owner != &pack) return true;
    bool ok = true;
    for (const Observation& o : s.observations)
        if (!finalize_observation(pack, s, o)) ok = false;
    // After a failure the whole set stays, although the loop tried each one. A retry skips those
    // whose names are in the history.
    if (!ok) return false;
    s.dirty = false;
    // With keep the observations stay so that later draws can widen them; the cleared dirty flag
    // keeps the next checkpoint from going over them again.
    if (!keep) {
        pack.observation_count -= std::min<uint64_t>(pack.observation_count, s.observations.size());
        s.observations.clear();
    }
    return true;
}

// Palettes are compared in full, beyond the hash; entries not filled are zero on both sides. Mode
// 2 has no palette, so its position does not matter.
bool same_use(const Observation& a, const Observation& b) {
    return a.mode == b.mode && a.palette_hash == b.palette_hash &&
           std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
           (a.mode == 2 || (a.clut_x == b.clut_x && a.clut_y == b.clut_y));
}

// rect is in VRAM and inside the source. True when an observation was added or grew.
bool record_usage(DuckTexturePack& pack, Source& s, const Rect& rect, const HdTextureDrawQuery& q, bool semi) {
    s.used = true;
    Observation o;
    // Relative to the source's full rectangle, even when only part of an upload is still live:
    // VRAM x 336 on a source at 320 becomes 16.
    o.rect = {rect.x - s.rect.x, rect.y - s.rect.y, rect.w, rect.h};
    o.mode = q.mode;
    o.clut_x = q.clut_x;
    o.clut_y = q.clut_y;
    o.semi_transparent = semi;
    if (q.mode < 2) {
        // A palette start off the 16-word grid or outside VRAM records nothing and sets no error.
        if (q.clut_y >= kVramHeight || q.clut_x % 16 || q.clut_x >= kVramWidth) return false;
        // Clipped at the right edge of VRAM: mode 1 at clut_x 960 gets 1024 - 960 = 64 entries,
        // not 256.
        o.palette_entries = uint16_t(std::min<uint32_t>(q.mode == 0 ? 16 : 256, kVramWidth - q.clut_x));
        std::copy_n(q.vram + size_t(q.clut_y) * kVramWidth + q.clut_x, o.palette_entries, o.palette);
        o.palette_hash = duck_texture_hash_words_le(o.palette, o.palette_entries);
    }
    for (Observation& known : s.observations) {
        if (!same_use(known, o)) continue;
        const Rect grown = known.rect.w == 0 || known.rect.h == 0 ? o.rect : united(known.rect, o.rect);
        const bool changed = !same_rect(grown, known.rect) || (!known.semi_transparent && semi);
        known.rect = grown;
        known.semi_transparent |= semi;
        s.dirty |= changed;
        return changed;
    }
    if (pack.observation_count >= kMaxObservations) {
        // Make room by dumping the oldest sources' observations.
        for (const SourceRef& old : pack.sources) {
            if (pack.observation_count < kMaxObservations) break;
            if (old->owner != &pack || old->observations.empty()) continue;
            if (!finalize_or_throw(pack, *old, false)) return false;
        }
        if (pack.observation_count >= kMaxObservations) {
            pack.last_error = "palette record budget exhausted";
            return false;
        }
    }
    s.observations.push_back(o);
    ++pack.observation_count;
    s.dirty = true;
    return true;
}

bool record_draw(DuckTexturePack& pack, const HdTextureDrawQuery& q, const Rect& d, bool semi) {
    if (!pack.config.dump_texture_pages) {
        bool any = false;
        for (size_t i = 0; i < pack.uploads.size(); ++i) {
            const Upload& u = pack.uploads[i];
            // One draw may span several uploads, and each records its own share, so the loop does
            // not stop at the first hit.
            if (overlaps(u.rect, d) && record_usage(pack, *u.source, intersection(u.rect, d), q, semi)) any = true;
        }
        return any;
    }
    // Pages are 256 texels wide in each mode: 64 words of 4, 128 of 2 or 256 of 1.
    const Rect page{q.page_x, q.page_y, kPageWords[q.mode], 256};
    SourceRef source;
    // The pixels are captured once; later draws with the same mode, page and palette position
    // record on that snapshot.
    for (const PageSource& ps : pack.page_sources)
        if (ps.mode == q.mode && ps.source->rect.x == page.x && ps.source->rect.y == page.y &&
            (q.mode == 2 || (ps.clut_x == q.clut_x && ps.clut_y == q.clut_y))) {
            source = ps.source;
            break;
        }
    if (!source) {
        source = capture_source(pack, page, q.vram, 1);
        if (!source) return false;
        pack.page_sources.push_back({source, q.mode, q.clut_x, q.clut_y});
    }
    return record_usage(pack, *source, d, q, semi);
}

int dump_draw(DuckTexturePack& pack, const HdTextureDrawQuery& q, bool semi, char* error, size_t error_size) {
    Rect d;
    if (!query_rect(q, d)) return 0;
    {
        // The block releases the lock before record_draw, which may finalize old sources and take
        // the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(pack.worker.lock);
        if (!pack.worker.error.empty()) {
            copy_error(error, error_size, pack.worker.error);
            return -1;
        }
    }
    // Done before the mode 2 return, and in page mode too, where record_draw marks only the page
    // source.
    for (const Upload& u : pack.uploads)
        if (overlaps(u.rect, d)) u.source->used = true;
    if (q.mode == 2 && !pack.config.dump_c16_textures) return 0;
    const bool recorded = record_draw(pack, q, d, semi);
    if (!pack.last_error.empty()) {
        copy_error(error, error_size, pack.last_error);
        return -1;
    }
    // Counting keeps clock reads rare: calls 256, 512 and so on look at the time, and a checkpoint
    // runs only once next_checkpoint is reached.
    if (++pack.dump_calls % kCheckpointEveryCalls == 0) {
        const SteadyTime now = pack.clock();
        if (now >= pack.next_checkpoint) {
            if (duck_texture_pack_checkpoint_dumps(&pack, error, error_size) < 0) return -1;
            pack.next_checkpoint = now + std::chrono::seconds(1);
        }
    }
    return recorded ? 1 : 0;
}

}  // namespace

namespace duck_pack {

bool finalize_source(DuckTexturePack& pack, Source& source, bool keep) {
    try {
        return finalize_or_throw(pack, source, keep);
    } catch (const std::bad_alloc&) {
        pack.last_error = "texture dump allocation failed";
    } catch (const std::exception& e) {
        pack.last_error = e.what();
    } catch (...) {
        pack.last_error = "texture dump allocation failed";
    }
    return false;
}

}  // namespace duck_pack

extern "C" {

int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* error, size_t error_size) {
    if (!pack || !query) return -1;
    try {
        return dump_draw(*pack, *query, semi_transparent != 0, error, error_size);
    } catch (const std::bad_alloc&) {
        error_text(error, error_size, "texture dump allocation failed");
    } catch (const std::exception& e) {
        error_text(error, error_size, e.what());
    } catch (...) {
        error_text(error, error_size, "texture dump allocation failed");
    }
    return -1;
}

// Goes on past a source that reports failure. It may wait for room in the queue, but not for the
// files to be written.
int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* error, size_t error_size) {
    if (!pack) return -1;
    try {
        bool ok = true;
        for (const SourceRef& s : pack->sources)
            if (s->dirty && !finalize_or_throw(*pack, *s, true)) ok = false;
        if (ok) return 1;
        copy_error(error, error_size, pack->last_error);
    } catch (const std::bad_alloc&) {
        error_text(error, error_size, "texture dump checkpoint allocation failed");
    } catch (const std::exception& e) {
        error_text(error, error_size, e.what());
    } catch (...) {
        error_text(error, error_size, "texture dump checkpoint allocation failed");
    }
    return -1;
}

int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* error, size_t error_size) {
    if (!pack) return -1;
    try {
        bool ok = true;
        // Takes clean sources too: a checkpoint may have kept their observations, which are
        // cleared here.
        for (const SourceRef& s : pack->sources)
            if (!finalize_or_throw(*pack, *s, false)) ok = false;
        Worker& w = pack->worker;
        std::unique_lock<std::mutex> lock(w.lock);
        // busy covers the dump already taken off the queue but still being written, so an empty
        // queue alone is not enough.
        w.wake.wait(lock, [&] { return w.dump_queue.empty() && !w.busy; });
        if (!w.error.empty()) {
            copy_error(error, error_size, w.error);
            return -1;
        }
        lock.unlock();
        if (ok) return 1;
        copy_error(error, error_size, pack->last_error);
    } catch (const std::bad_alloc&) {
        error_text(error, error_size, "texture dump finalization allocation failed");
    } catch (const std::exception& e) {
        error_text(error, error_size, e.what());
    } catch (...) {
        error_text(error, error_size, "texture dump finalization allocation failed");
    }
    return -1;
}

void duck_texture_pack_reset_dump(DuckTexturePack* pack) {
    if (!pack) return;
    // Flushed first, so that observations made so far are checked against the old history; the
    // result is dropped.
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    try {
        // A new object instead of clearing leaves the history intact for a pack that shares the
        // old one.
        pack->dump_history = std::make_shared<DumpHistory>();
    } catch (...) {
        // No room for a new one: forget in place, unless another pack shares it.
        if (pack->dump_history.use_count() == 1) {
            pack->dump_history->names.clear();
            pack->dump_history->order.clear();
        }
    }
    // Cleared after the flush, which may leave errors behind; while either text is set, dump_draw
    // returns -1.
    pack->last_error.clear();
    std::lock_guard<std::mutex> guard(pack->worker.lock);
    pack->worker.error.clear();
}

}  // extern "C"
