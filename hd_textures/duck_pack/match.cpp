// Draw matching of a replacements-folder pack: upload-kind entries through the tracked uploads whose
// hash they name, page-kind entries through the hash of the page rectangle as VRAM holds it now; each
// candidate's palette checked, clipped to the draw's texels, duplicates removed, ranked and cached.
#include <algorithm>
#include <cstring>
#include <exception>

#include "hd_textures/duck_pack/internal.h"

using namespace duck_pack;

namespace {

// Budgets for a single query; passing one makes the result -1. A full page of 256 by 256 words
// costs 131072 bytes to hash, so 32 uncached ones just fit in kMaxHashedBytes.
constexpr size_t kMaxCandidates = 256;
constexpr uint64_t kMaxIndexes = 4096;
constexpr uint64_t kMaxPageRects = 4096;
constexpr uint64_t kMaxHashedBytes = 4194304;
// Page width in VRAM words, indexed by mode. Each stands for 256 texels: 64 words at four texels a
// word, 128 at two, 256 at one.
const uint32_t kPageWords[] = {64, 128, 256};

// VRAM is compared by address and not by content, so a cached answer holds only while the words
// behind it stay unchanged.
bool same_query(const HdTextureDrawQuery& a, const HdTextureDrawQuery& b) {
    return a.vram == b.vram && a.page_x == b.page_x && a.page_y == b.page_y && a.mode == b.mode &&
           a.clut_x == b.clut_x && a.clut_y == b.clut_y && a.u_first == b.u_first && a.u_last == b.u_last &&
           a.v_first == b.v_first && a.v_last == b.v_last;
}

// Leaves out the entry, its path and the semitransparent flag. Two entries that differ only in
// that flag therefore count as one candidate, and match_parts picks between them.
bool same_candidate(const DuckTextureMatch& a, const DuckTextureMatch& b) {
    return a.key.kind == b.key.kind && a.key.mode == b.key.mode && a.key.texture_hash == b.key.texture_hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_first == b.key.palette_first &&
           a.key.palette_last == b.key.palette_last && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.tex_width == b.tex_width && a.tex_height == b.tex_height && a.cover_u == b.cover_u &&
           a.cover_v == b.cover_v && a.cover_w == b.cover_w && a.cover_h == b.cover_h;
}

// A strict order for the final list. Within a kind the larger texture leads, so 64x64 (4096) comes
// before 32x32 (1024); equal areas fall back to the lower entry number, then to the cover
// position, top to bottom and left to right.
bool ranks_before(const DuckTextureMatch& a, const DuckTextureMatch& b) {
    if (a.key.kind != b.key.kind) return a.key.kind > b.key.kind;  // page kind first
    const uint32_t area_a = uint32_t(a.tex_width) * a.tex_height, area_b = uint32_t(b.tex_width) * b.tex_height;
    if (area_a != area_b) return area_a > area_b;
    if (a.entry != b.entry) return a.entry < b.entry;
    if (a.cover_v != b.cover_v) return a.cover_v < b.cover_v;
    return a.cover_u < b.cover_u;
}

// Gathers the candidates of one query within the budgets.
class Collector {
public:
    // t_ is the number of texels in one VRAM word. Horizontal key values are in texels and
    // rectangles in words, so x and width are converted with it while rows need no change.
    Collector(DuckTexturePack& pack, const HdTextureDrawQuery& q, const Rect& draw)
        : pack_(pack), q_(q), draw_(draw), t_(1u << mode_shift(q.mode)) {}

    void run() {
        from_uploads();
        // Once a budget is passed the result is -1 whatever the pages hold, so their hashing is
        // skipped.
        if (!over_) from_pages();
    }
    bool over() const { return over_; }
    std::vector<DuckTextureMatch>& candidates() { return candidates_; }

private:
    // The count is shared by the upload and page searches, and a false return tells the caller to
    // stop at once.
    bool count_index() {
        if (++indexes_ > kMaxIndexes) over_ = true;
        return !over_;
    }

    void from_uploads() {
        const auto& index = pack_.upload_index[q_.mode];
        for (const Upload& u : pack_.uploads) {
            if (!overlaps(u.rect, draw_)) continue;
            Source& s = *u.source;
            s.used = true;  // keeps later uploads from being merged into it
            const auto found = index.find(s.hash);
            if (found == index.end()) continue;
            for (uint64_t i : found->second) {
                if (!count_index()) return;
                const DuckTextureKey& k = pack_.entries[i].key;
                // Rows are hashed as one continuous run of words, so a 64x32 and a 32x64 block
                // with the same words hash alike. The size has to be compared as well.
                if (k.width != s.rect.w || k.height != s.rect.h) continue;
                // The part of the source the entry replaces, in VRAM words. With t_ 4, a source at
                // x 320 and a key with x 32 and region width 64, it starts at 328 and is 16 words
                // wide.
                const Rect used{s.rect.x + k.x / t_, s.rect.y + k.y, k.region_width / t_, k.region_height};
                if (!overlaps(used, draw_)) continue;
                // Signed, because an upload may begin left of or above the page. With t_ 4, source
                // x 320, page x 384 and key x 0 the origin is -256; build clips it.
                build(i, int64_t(k.x) + int64_t(t_) * (int64_t(s.rect.x) - q_.page_x),
                      int64_t(s.rect.y) + k.y - q_.page_y, u.rect);
                if (over_) return;
            }
        }
    }

    void from_pages() {
        for (const auto& [packed, group] : pack_.page_index[q_.mode]) {
            const Rect p{q_.page_x + group.rect.x / t_, q_.page_y + group.rect.y, group.rect.w / t_, group.rect.h};
            if (!overlaps(p, draw_)) continue;
            const RectHash* cached = pack_.rect_hashes.find(q_.vram, p);
            // Only rectangles that must be hashed now cost bytes, though a cached one still counts
            // towards kMaxPageRects. Both budgets are tested before the hashing starts.
            if (!cached) hashed_bytes_ += uint64_t(p.w) * p.h * 2;
            if (++page_rects_ > kMaxPageRects || hashed_bytes_ > kMaxHashedBytes) {
                over_ = true;
                return;
            }
            uint64_t hash;
            if (cached) {
                hash = cached->hash;
            } else {
                hash = duck_texture_hash_rect(q_.vram, q_.vram_words, p.x, p.y, p.w, p.h);
                pack_.rect_hashes.add({p, hash, q_.vram}, pack_.max_hash_cache_entries);
            }
            const auto found = group.by_hash.find(hash);
            if (found == group.by_hash.end()) continue;
            for (uint64_t i : found->second) {
                if (!count_index()) return;
                // A page key's rectangle is already in page texels, so its corner serves as the
                // origin without conversion.
                build(i, group.rect.x, group.rect.y, p);
                if (over_) return;
            }
        }
    }

    // The palette of n words from the query's CLUT, hashed once per length.
    uint64_t palette_hash(uint32_t n) {
        for (const auto& [length, hash] : palettes_)
            if (length == n) return hash;
        const uint64_t hash = duck_texture_hash_words_le(q_.vram + size_t(q_.clut_y) * kVramWidth + q_.clut_x, n);
        palettes_.push_back({n, hash});
        return hash;
    }

    bool palette_matches(const DuckTextureKey& k) {
        // Mode 2 has no palette, so only a key with a zero palette hash fits.
        if (q_.mode == 2) return k.palette_hash == 0;
        const uint32_t last_index = q_.mode == 0 ? 15 : 255, entries = last_index + 1;
        if (k.palette_first > k.palette_last || k.palette_last > last_index) return false;
        // The CLUT must start on a multiple of 16 words and lie inside VRAM, because palette_hash
        // reads from that address without checks of its own.
        if (q_.clut_x > 1023 || q_.clut_x % 16 || q_.clut_y > 511) return false;
        uint32_t n;
        if (k.palette_first == 0 && k.palette_last == last_index) {
            // A full palette is cut at the right edge of VRAM: 256 entries from clut_x 896 give
            // 128 words. A partial range that runs past column 1023 is refused instead.
            n = std::min(entries, kVramWidth - q_.clut_x);
        } else {
            n = uint32_t(k.palette_last) - k.palette_first + 1;
            if (q_.clut_x + uint32_t(k.palette_last) > 1023) return false;
        }
        return palette_hash(n) == k.palette_hash;
    }

    // Entry i with its origin (ou, ov) in page texels, clipped to limit rectangle l (VRAM).
    void build(uint64_t i, int64_t ou, int64_t ov, const Rect& l) {
        // Tested before the palette, so with 256 candidates held, one more attempt counts as over
        // budget even if its palette would not have matched.
        if (candidates_.size() >= kMaxCandidates) {
            over_ = true;
            return;
        }
        const Entry& e = pack_.entries[i];
        const DuckTextureKey& k = e.key;
        if (!palette_matches(k)) return;
        const int64_t t = t_;
        // The cover is the overlap of the limit rectangle, the entry's region and the draw, in
        // page texels with exclusive ends. With t 4, a limit 16 words wide at the page's left
        // edge, ou 0, region width 64 and u from 10 to 40, u0 is 10 and u1 is min(64, 64, 41) =
        // 41, which makes cover_w 31.
        const int64_t u0 = std::max({(int64_t(l.x) - q_.page_x) * t, ou, int64_t(q_.u_first)});
        const int64_t u1 = std::min({(int64_t(l.x) + l.w - q_.page_x) * t, ou + k.region_width, int64_t(q_.u_last) + 1});
        const int64_t v0 = std::max({int64_t(l.y) - q_.page_y, ov, int64_t(q_.v_first)});
        const int64_t v1 = std::min({int64_t(l.y) + l.h - q_.page_y, ov + k.region_height, int64_t(q_.v_last) + 1});
        if (u0 >= u1 || v0 >= v1) return;
        DuckTextureMatch m{};
        m.key = k;
        // One-based; match_parts subtracts 1 to get back to the index in entries.
        m.entry = i + 1;
        // Points into the pack's own entry, so it must not be used after the pack is destroyed.
        m.name = e.path.c_str();
        m.origin_u = int32_t(ou);
        m.origin_v = int32_t(ov);
        m.tex_width = k.region_width;
        m.tex_height = k.region_height;
        m.cover_u = int32_t(u0);
        m.cover_v = int32_t(v0);
        m.cover_w = uint16_t(u1 - u0);
        m.cover_h = uint16_t(v1 - v0);
        candidates_.push_back(m);
    }

    DuckTexturePack& pack_;
    const HdTextureDrawQuery& q_;
    const Rect draw_;
    const uint32_t t_;
    uint64_t indexes_ = 0, page_rects_ = 0, hashed_bytes_ = 0;
    bool over_ = false;
    std::vector<DuckTextureMatch> candidates_;
    std::vector<std::pair<uint32_t, uint64_t>> palettes_;
};

int answer(const MatchCache& c, DuckTextureMatch* out, size_t capacity, size_t& out_count) {
    // Too small a buffer gives -1 with nothing copied and the count still zero. The cached answer
    // remains, so a later call with more room can succeed.
    if (c.matches.size() > capacity) return -1;
    if (!c.matches.empty()) std::memcpy(out, c.matches.data(), c.matches.size() * sizeof(DuckTextureMatch));
    out_count = c.matches.size();
    return c.result;
}

int match_parts(DuckTexturePack& pack, const HdTextureDrawQuery& q, uint32_t semi, DuckTextureMatch* out,
                size_t capacity, size_t& out_count) {
    Rect draw;
    if (!query_rect(q, draw)) return 0;
    // Ambiguous, empty and over-budget results are found here too, which spares a repeated draw
    // the same costly search.
    for (const MatchCache& c : pack.match_cache)
        if (c.semi_transparent == semi && same_query(c.query, q)) return answer(c, out, capacity, out_count);

    Collector collector(pack, q, draw);
    collector.run();
    MatchCache entry;
    entry.query = q;
    entry.semi_transparent = semi;
    if (collector.over()) {
        // The note is written once per pack, or repeated heavy draws would fill the notes.
        if (!pack.budget_noted) {
            note(pack, "page candidate geometry/hash budget exceeded");
            pack.budget_noted = true;
        }
        entry.result = -1;
    } else {
        std::vector<DuckTextureMatch> kept;
        for (const DuckTextureMatch& c : collector.candidates()) {
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const DuckTextureMatch& k) { return same_candidate(k, c); });
            if (same == kept.end()) kept.push_back(c);
            else if (c.key.semitransparent == semi && same->key.semitransparent != semi) *same = c;
        }
        // One ambiguous entry among those kept makes the whole draw ambiguous. The test follows
        // the duplicate removal, so a candidate that was replaced or dropped has no say.
        const bool ambiguous = std::any_of(kept.begin(), kept.end(),
                                           [&](const DuckTextureMatch& m) { return pack.entries[m.entry - 1].ambiguous; });
        if (kept.empty()) {
            entry.result = 0;
        } else if (kept.size() > kDuckTextureMaxMatches) {
            entry.result = -1;
        } else if (ambiguous) {
            entry.result = 2;
        } else {
            std::stable_sort(kept.begin(), kept.end(), ranks_before);
            entry.result = 1;
            entry.matches = std::move(kept);
        }
    }
    // Drops the oldest answer, not the least recently used, since hits do not reorder the list.
    if (pack.match_cache.size() >= kMaxMatchCache) pack.match_cache.pop_front();
    pack.match_cache.push_back(std::move(entry));
    return answer(pack.match_cache.back(), out, capacity, out_count);
}

// Reduces the list of parts to the one match that covers the whole draw. Partial covers are
// ignored, and a draw with only those gives 0.
int single_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent, DuckTextureMatch* out) {
    if (!out) return -1;
    *out = {};
    if (!pack || !query) return -1;
    DuckTextureMatch matches[kDuckTextureMaxMatches];
    size_t count = 0;
    const int rc = duck_texture_pack_match_parts(pack, query, semi_transparent, matches, kDuckTextureMaxMatches, &count);
    if (rc != 1) return rc;
    const DuckTextureMatch* found = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const DuckTextureMatch& m = matches[i];
        // u_last and v_last are inclusive, hence the strict comparison with the cover's end: a
        // cover from 0 of width 64 holds u_last 63 but not 64.
        if (m.cover_u <= query->u_first && m.cover_v <= query->v_first && query->u_last < m.cover_u + m.cover_w &&
            query->v_last < m.cover_v + m.cover_h) {
            // Rank does not settle two full covers; they are reported as ambiguous and *out stays
            // zeroed.
            if (found) return 2;
            found = &m;
        }
    }
    if (!found) return 0;
    *out = *found;
    return 1;
}

}  // namespace

namespace duck_pack {

bool query_rect(const HdTextureDrawQuery& q, Rect& rect) {
    if (!q.vram || q.vram_words < kVramWords || q.mode > 2 || q.u_first > q.u_last || q.v_first > q.v_last) return false;
    if (q.page_x % 64 || q.page_x >= kVramWidth || (q.page_y != 0 && q.page_y != 256)) return false;
    // The page must fit in VRAM at its full width, even if the draw uses less. In mode 2 the last
    // allowed page_x is 768, as 832 + 256 passes 1024.
    if (q.page_x + kPageWords[q.mode] > kVramWidth) return false;
    const unsigned s = mode_shift(q.mode);
    // Both ends are shifted before subtracting, so partly used words count. With shift 2, u from
    // 10 to 40 touches words 2 to 10, which is 9; shifting the difference of 30 would give only 8.
    rect = {q.page_x + (uint32_t(q.u_first) >> s), uint32_t(q.page_y) + q.v_first,
            (uint32_t(q.u_last) >> s) - (uint32_t(q.u_first) >> s) + 1, uint32_t(q.v_last) - q.v_first + 1};
    return q.page_x + (uint32_t(q.u_last) >> s) < kVramWidth && rect.y + rect.h <= kVramHeight;
}

}  // namespace duck_pack

extern "C" {

int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  DuckTextureMatch* out, size_t capacity, size_t* out_count) {
    if (out_count) *out_count = 0;
    if (!out_count || !pack || !query || (!out && capacity > 0)) return -1;
    try {
        // The flag is brought to 0 or 1 because the cache and the keys are compared with it for
        // equality.
        return match_parts(*pack, *query, semi_transparent ? 1 : 0, out, capacity, *out_count);
    } catch (...) {
        *out_count = 0;
        return -1;
    }
}

int duck_texture_pack_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, DuckTextureMatch* out) {
    return single_match(pack, query, 0, out);
}

int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 DuckTextureMatch* out) {
    return single_match(pack, query, semi_transparent, out);
}

}  // extern "C"
