// VRAM source tracking of a replacements-folder pack: every upload is captured once as a snapshot with
// its hash; the upload entries record which parts of it are still intact in VRAM, and later writes,
// copies and fills cut them apart or drop them.
#include <algorithm>
#include <new>

#include "hd_textures/duck_pack/internal.h"

using namespace duck_pack;

namespace duck_pack {

namespace {

constexpr size_t kSplitHeadroom = kMaxUploads - 4;  // room left for the four pieces of one split

// The snapshot code indexes vram by absolute row and column, so a null or short buffer is refused
// as a whole instead of being read in part.
bool vram_ok(const uint16_t* vram, size_t vram_words) { return vram && vram_words >= kVramWords; }

uint64_t source_pixel_bytes(const Source& s) { return uint64_t(s.pixels.size()) * 2; }

void clear_match_cache(DuckTexturePack& pack) { pack.match_cache.clear(); }

// Counts the palette entries between clut_x and the right edge of VRAM, at most 16 for mode 0 and
// 256 otherwise. The test for clut_x comes first because the unsigned subtraction would wrap to a
// huge count.
uint32_t palette_width(uint8_t mode, uint32_t clut_x) {
    const uint32_t n = mode == 0 ? 16 : 256;
    return clut_x >= kVramWidth ? 0 : std::min(n, kVramWidth - clut_x);
}

// The CLUT row of a 4-bit or 8-bit use overlaps piece p.
bool clut_row_overlaps(uint8_t mode, uint32_t clut_x, uint32_t clut_y, uint32_t entries, const Rect& p) {
    // Both ranges are half-open, so a palette that ends where the piece begins does not overlap
    // it. Mode 2 holds direct colours and has no palette row to lose.
    return mode < 2 && clut_x < p.x + p.w && clut_x + entries > p.x && p.y <= clut_y && clut_y < p.y + p.h;
}

// A page source depends on its own pixels and also on the palette rows its observations were made
// with, so a write to either one makes it stale.
bool page_source_touched(const PageSource& ps, const Rect& p) {
    if (overlaps(ps.source->rect, p)) return true;
    for (const Observation& o : ps.source->observations)
        if (clut_row_overlaps(o.mode, o.clut_x, o.clut_y, o.palette_entries, p)) return true;
    return false;
}

bool match_touched(const MatchCache& m, const Rect& p) {
    static const uint32_t page_width[] = {64, 128, 256};
    const HdTextureDrawQuery& q = m.query;
    // This test has to stay ahead of the table: a mode above 2 would index past page_width. Such
    // an entry counts as touched and is dropped.
    if (q.mode > 2) return true;
    // Widths are in 16-bit VRAM words: a page of 256 texels takes 64 words at four texels per
    // word, 128 at two and 256 at one.
    if (overlaps({q.page_x, q.page_y, page_width[q.mode], 256}, p)) return true;
    return clut_row_overlaps(q.mode, q.clut_x, q.clut_y, palette_width(q.mode, q.clut_x), p);
}

// Drops what tracking knows about piece p (a rectangle inside VRAM).
void invalidate_piece(DuckTexturePack& pack, const Rect& p) {
    // Survivors are moved into a new list, so an allocation failure halfway leaves pack.uploads
    // with moved-from entries. The caller has to catch it and clear the tracking.
    std::vector<Upload> kept;
    kept.reserve(pack.uploads.size());
    for (Upload& u : pack.uploads) {
        const Rect& r = u.rect;
        if (!overlaps(r, p)) {
            if (kept.size() < kMaxUploads) kept.push_back(std::move(u));
            continue;
        }
        // An upload is dropped whole when the piece covers it, when it has been cut
        // max_vram_write_splits times, or when four more pieces might not fit. With exactly
        // kSplitHeadroom entries kept, a full split still ends at kMaxUploads.
        if (u.splits >= pack.config.max_vram_write_splits || contains(p, r) || kept.size() > kSplitHeadroom) continue;
        const uint32_t ix0 = std::max(r.x, p.x), ix1 = std::min(r.x + r.w, p.x + p.w);
        const uint32_t iy0 = std::max(r.y, p.y), iy1 = std::min(r.y + r.h, p.y + p.h);
        const uint32_t n = u.splits + 1;
        // The top and bottom pieces take the full width and the side pieces only the rows between,
        // so the pieces never overlap. Writing {16,16,16,16} into {0,0,64,64} leaves {0,0,64,16},
        // {0,32,64,32}, {0,16,16,16} and {32,16,32,16}. They share the source, so its snapshot and
        // hash still describe the whole original upload.
        if (r.y < p.y) kept.push_back({u.source, {r.x, r.y, r.w, iy0 - r.y}, n});
        if (r.y + r.h > iy1) kept.push_back({u.source, {r.x, iy1, r.w, r.y + r.h - iy1}, n});
        if (r.x < p.x) kept.push_back({u.source, {r.x, iy0, ix0 - r.x, iy1 - iy0}, n});
        if (r.x + r.w > ix1) kept.push_back({u.source, {ix1, iy0, r.x + r.w - ix1, iy1 - iy0}, n});
    }
    pack.uploads = std::move(kept);

    std::erase_if(pack.page_sources, [&](const PageSource& ps) { return page_source_touched(ps, p); });
    pack.rect_hashes.erase_if([&](const RectHash& h) { return overlaps(h.rect, p); });
    std::erase_if(pack.match_cache, [&](const MatchCache& m) { return match_touched(m, p); });
}

}  // namespace

// An empty a gives b unchanged, so a union can be built up from a zero rectangle. An empty b is
// not treated this way: its position still stretches the result.
Rect united(const Rect& a, const Rect& b) {
    if (a.w == 0 || a.h == 0) return b;
    const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// Copies rect out of VRAM into a new source at the end of pack.sources. The caller must have
// checked that vram is large enough and that rect lies inside it. An empty handle means nothing
// was captured, though older sources may already have been removed to make room.
SourceRef capture_source(DuckTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind) {
    const uint64_t bytes = uint64_t(rect.w) * rect.h * 2;
    if (bytes > pack.max_source_bytes) {
        pack.last_error = "upload snapshot exceeds bounded authoring budget";
        return {};
    }
    // Make room, oldest captured first, whether or not it is still in use.
    while (pack.source_bytes + bytes > pack.max_source_bytes || pack.uploads.size() >= kMaxUploads ||
           pack.sources.size() >= kMaxSources) {
        // With no source left to remove, nothing more can be freed, so the loop has to give up
        // here or it would not end.
        if (pack.sources.empty()) return {};
        // This is a copy of the handle, not a reference: it keeps the source alive while the
        // uploads, page sources and finally the list entry that hold it are removed.
        const SourceRef oldest = pack.sources.front();
        if (!finalize_source(pack, *oldest, false)) return {};
        std::erase_if(pack.uploads, [&](const Upload& u) { return u.source == oldest; });
        std::erase_if(pack.page_sources, [&](const PageSource& ps) { return ps.source == oldest; });
        pack.source_bytes -= source_pixel_bytes(*oldest);
        pack.sources.pop_front();
        clear_match_cache(pack);
    }
    auto source = std::make_shared<Source>();
    source->rect = rect;
    source->kind = kind;
    source->owner = &pack;
    source->pixels.resize(size_t(rect.w) * rect.h);
    for (uint32_t r = 0; r < rect.h; ++r)
        std::copy_n(vram + size_t(rect.y + r) * kVramWidth + rect.x, rect.w, source->pixels.data() + size_t(r) * rect.w);
    source->hash = duck_texture_hash_words_le(source->pixels.data(), source->pixels.size());
    // The source joins the list before its bytes are counted, so if growing the list throws,
    // source_bytes still agrees with what the list holds.
    pack.sources.push_back(source);
    pack.source_bytes += bytes;
    return source;
}

// Only `sources`, `uploads` and `page_sources` hold handles between calls: a handle that is alone is
// one nothing refers to any more.
void retire_unused(DuckTexturePack& pack) {
    // A source that cannot be finalized stays listed and counted, so a later call tries it again.
    // The bytes are subtracted before the erase because s refers into the element being erased.
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        Source& s = **it;
        if (it->use_count() > 1) {
            ++it;
        } else if (finalize_source(pack, s, false)) {
            pack.source_bytes -= source_pixel_bytes(s);
            it = pack.sources.erase(it);
        } else {
            if (pack.last_error.empty()) pack.last_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

}  // namespace duck_pack

extern "C" {

int duck_texture_pack_track_upload(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                   const uint16_t* vram, size_t vram_words) {
    if (!pack) return 0;
    // Tracking is cut before the arguments are checked: even an upload that cannot be captured has
    // overwritten VRAM, and old entries must not go on describing it.
    duck_texture_pack_invalidate(pack, x, y, w, h);
    if (!vram_ok(vram, vram_words) || w == 0 || h == 0 || uint32_t(x) + w > kVramWidth || uint32_t(y) + h > kVramHeight)
        return 0;
    try {
        const Rect rect{x, y, w, h};
        if (!pack->uploads.empty()) {
            const Upload& last = pack->uploads.back();
            const Source& s = *last.source;
            // Joins an upload that directly follows the last one, below it with the same x and
            // width or to its right with the same y and height. The limit applies to the new
            // strip, not to the merged size, so many thin strips can grow into one tall image. A
            // limit of 0 turns the joining off.
            const bool vertical = s.rect.x == x && s.rect.w == w && h <= pack->config.max_vram_write_coalesce_height &&
                                  s.rect.y + s.rect.h == y;
            const bool horizontal = s.rect.y == y && s.rect.h == h && w <= pack->config.max_vram_write_coalesce_width &&
                                    s.rect.x + s.rect.w == x;
            // A source already marked used, or an upload already cut, is left alone and the new
            // strip starts its own entry.
            if (last.splits == 0 && !s.used && (vertical || horizontal)) {
                // The union is taken before pop_back because last and s refer to the entry being
                // removed. A 64x1 row at y 10 followed by one at y 11 gives a 64x2 rectangle.
                const Rect merged = united(s.rect, rect);
                pack->uploads.pop_back();
                // Retiring the replaced snapshot first gives its bytes back before the larger one
                // is counted against the budget.
                retire_unused(*pack);
                // The merged area is read again from VRAM as a whole, so vram must already contain
                // the new strip.
                SourceRef source = capture_source(*pack, merged, vram, 0);
                if (!source) return 0;
                pack->uploads.push_back({std::move(source), merged, 0});
                clear_match_cache(*pack);
                return 1;
            }
        }
        SourceRef source = capture_source(*pack, rect, vram, 0);
        if (!source) return 0;
        pack->uploads.push_back({std::move(source), rect, 0});
        clear_match_cache(*pack);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void duck_texture_pack_invalidate(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (!pack || w == 0 || h == 0) return;
    // A size beyond VRAM would wrap onto itself, so everything is forgotten instead of being cut
    // into pieces.
    if (w > kVramWidth || h > kVramHeight) {
        duck_texture_pack_reset_tracking(pack);
        return;
    }
    const uint32_t x0 = x % kVramWidth, y0 = y % kVramHeight;
    const uint32_t w0 = std::min<uint32_t>(w, kVramWidth - x0), h0 = std::min<uint32_t>(h, kVramHeight - y0);
    // A rectangle that runs over the right or bottom edge wraps to the other side, giving up to
    // four pieces; those with no width or height are skipped. In a VRAM 1024 words wide, x 1000
    // with w 64 becomes 24 columns at 1000 and 40 at 0.
    const Rect pieces[] = {{x0, y0, w0, h0}, {0, y0, w - w0, h0}, {x0, 0, w0, h - h0}, {0, 0, w - w0, h - h0}};
    ++pack->revision;
    try {
        for (const Rect& p : pieces)
            if (p.w && p.h) invalidate_piece(*pack, p);
    } catch (const std::bad_alloc&) {
        // A half-finished invalidation could leave entries for pixels that are gone, so all match
        // data is dropped. The sources stay listed until a later retire_unused.
        pack->uploads.clear();
        pack->page_sources.clear();
        pack->rect_hashes.clear();
        pack->match_cache.clear();
        return;
    }
    retire_unused(*pack);
}

void duck_texture_pack_reset_tracking(DuckTexturePack* pack) {
    if (!pack) return;
    // Dumps are flushed while the sources that carry the observations still exist. If that fails,
    // the sources are kept together with their byte and observation counts.
    const int flushed = duck_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->copy_items.clear();
    pack->copy_pending = false;
    if (flushed >= 0) {
        // Observations that could not be dumped stay with their sources for a later try.
        pack->sources.clear();
        pack->source_bytes = 0;
        pack->observation_count = 0;
    }
    pack->rect_hashes.clear();
    pack->match_cache.clear();
    ++pack->revision;
}

// First half of a VRAM copy, to be called before the pixels move; duck_texture_pack_end_copy
// finishes it afterwards. A copy that leaves VRAM only invalidates its destination and sets
// nothing pending.
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t w, uint16_t h, const uint16_t* vram, size_t vram_words) {
    if (!pack || !vram_ok(vram, vram_words)) return 0;
    pack->copy_items.clear();
    pack->copy_pending = false;
    if (w == 0 || h == 0 || uint32_t(src_x) + w > kVramWidth || uint32_t(src_y) + h > kVramHeight ||
        uint32_t(dst_x) + w > kVramWidth || uint32_t(dst_y) + h > kVramHeight) {
        duck_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
        return 0;
    }
    if (pack->config.convert_copies_to_writes) {
        // An upload holding the whole destination is captured again once the copy has written it.
        const Rect d{dst_x, dst_y, w, h};
        try {
            for (const Upload& u : pack->uploads) {
                if (!overlaps(u.rect, d)) continue;
                // The source is finalized while its upload is still tracked, before the copy
                // changes the pixels below it.
                if (!finalize_source(*pack, *u.source, false)) return 0;
                if (contains(u.rect, d)) pack->copy_items.push_back({u.source->rect, u.rect, u.splits});
            }
        } catch (const std::bad_alloc&) {
            pack->copy_items.clear();
            return 0;
        }
        // These uploads are taken out before the invalidation, which would otherwise cut them up.
        // Uploads that only partly overlap the destination stay in the list and are split as
        // usual.
        std::erase_if(pack->uploads, [&](const Upload& u) { return contains(u.rect, d); });
    }
    duck_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
    // Set even when no upload was noted, so that end_copy still clears the match cache and
    // advances the revision.
    pack->copy_pending = true;
    return 1;
}

// Second half of a copy: vram must now hold the copied pixels, since the noted rectangles are
// captured from it. The pending flag is cleared first, so a failed attempt is not repeated by
// another call.
int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, size_t vram_words) {
    if (!pack || !vram_ok(vram, vram_words) || !pack->copy_pending) return 0;
    pack->copy_pending = false;
    try {
        for (const CopyUpdate& c : pack->copy_items) {
            SourceRef source = capture_source(*pack, c.source_rect, vram, 0);
            if (!source) {
                pack->copy_items.clear();
                return 0;
            }
            // The new source spans the whole original capture, while the entry keeps the part that
            // was still intact and its split count. Thus a copy does not reset the split limit.
            pack->uploads.push_back({std::move(source), c.upload_rect, c.splits});
        }
    } catch (const std::bad_alloc&) {
        pack->copy_items.clear();
        return 0;
    }
    pack->copy_items.clear();
    pack->match_cache.clear();
    ++pack->revision;
    return 1;
}

// Replaces the tracking of dst with a copy of that of src. The new lists are built in locals, so
// running out of memory while cloning, exceeding the byte limit or failing to flush leaves the
// uploads and sources of dst in place.
int duck_texture_pack_copy_tracking(DuckTexturePack* dst, const DuckTexturePack* src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    std::vector<Upload> uploads;
    std::vector<PageSource> page_sources;
    std::deque<SourceRef> clones;
    uint64_t bytes = 0, observations = 0;
    try {
        std::unordered_map<const Source*, SourceRef> cloned;
        const bool other_root = dst->root != src->root;
        auto clone_of = [&](const SourceRef& s) {
            // The map gives one clone per source, so pieces and page sources that shared a source
            // in src share one in dst, and its bytes are counted once.
            SourceRef& c = cloned[s.get()];
            if (!c) {
                c = std::make_shared<Source>(*s);
                c->owner = dst;
                // Under another root the observations count as not yet dumped, so the clone is
                // marked dirty.
                if (other_root && !c->observations.empty()) c->dirty = true;
                bytes += source_pixel_bytes(*c);
                observations += c->observations.size();
                clones.push_back(c);
            }
            return c;
        };
        for (const Upload& u : src->uploads) uploads.push_back({clone_of(u.source), u.rect, u.splits});
        for (const PageSource& ps : src->page_sources)
            page_sources.push_back({clone_of(ps.source), ps.mode, ps.clut_x, ps.clut_y});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (bytes > dst->max_source_bytes) return 0;
    // The sources of dst are about to be replaced, so their dumps have to be flushed before the
    // move.
    if (duck_texture_pack_flush_dumps(dst, nullptr, 0) < 0) return 0;
    dst->uploads = std::move(uploads);
    dst->page_sources = std::move(page_sources);
    dst->sources = std::move(clones);
    dst->source_bytes = bytes;
    dst->observation_count = observations;
    if (dst->root == src->root) dst->dump_history = src->dump_history;
    dst->copy_items.clear();
    dst->copy_pending = false;
    dst->rect_hashes.clear();
    dst->match_cache.clear();
    ++dst->revision;
    return 1;
}

}  // extern "C"
