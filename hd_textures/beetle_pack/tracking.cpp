// Upload tracking of a first-layout pack: each finished upload with the pieces of it still intact
// in VRAM, and a 32x32-pixel cell index so that writes and draws only look at nearby uploads.
#include <algorithm>

#include "common/checksum.h"
#include "hd_textures/beetle_pack/internal.h"

namespace beetle_pack {

// Splits a rectangle that runs past the right or bottom edge into up to four pieces inside VRAM,
// each with its offset in the upload. A size of 0 or above VRAM gives an empty list.
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Fragment> out;
    if (w < 1 || w > kVramWidth || h < 1 || h > kVramHeight) return out;
    const uint32_t x0 = x % kVramWidth, y0 = y % kVramHeight;
    // At x 1000 and w 64, w1 is 24; the other 40 columns go to x 0 with src_x 24.
    const uint32_t w1 = std::min(w, kVramWidth - x0), h1 = std::min(h, kVramHeight - y0);
    out.push_back({x0, y0, w1, h1, 0, 0});
    if (w > w1) out.push_back({0, y0, w - w1, h1, w1, 0});
    if (h > h1) out.push_back({x0, 0, w1, h - h1, 0, h1});
    if (w > w1 && h > h1) out.push_back({0, 0, w - w1, h - h1, w1, h1});
    return out;
}

std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Rect> out;
    for (const Fragment& f : physical_fragments(x, y, w, h)) out.push_back({f.x, f.y, f.w, f.h});
    return out;
}

// Edges are half-open: a piece ending at x 64 does not overlap one starting there.
bool overlaps(const Fragment& f, const Rect& r) {
    return f.x < r.x + r.w && r.x < f.x + f.w && f.y < r.y + r.h && r.y < f.y + f.h;
}

// Cuts r out of f and returns up to four pieces that do not overlap: full-width strips above and
// below, then left and right parts of the middle band. From 64x64 at 0,0, cutting 32x32 at 16,16
// leaves two 64x16 strips and two 16x32 sides. If r covers f, the list is empty.
std::vector<Fragment> subtract_fragment(const Fragment& f, const Rect& r) {
    if (!overlaps(f, r)) return {f};
    const uint32_t ix0 = std::max(f.x, r.x), ix1 = std::min(f.x + f.w, r.x + r.w);
    const uint32_t iy0 = std::max(f.y, r.y), iy1 = std::min(f.y + f.h, r.y + r.h);
    std::vector<Fragment> out;
    if (f.y < r.y) out.push_back({f.x, f.y, f.w, iy0 - f.y, f.src_x, f.src_y});
    // The source position moves by as much as the piece's corner does, so each remaining word
    // still knows its place in the upload.
    if (r.y + r.h < f.y + f.h) out.push_back({f.x, iy1, f.w, f.y + f.h - iy1, f.src_x, f.src_y + iy1 - f.y});
    if (ix0 > f.x) out.push_back({f.x, iy0, ix0 - f.x, iy1 - iy0, f.src_x, f.src_y + iy0 - f.y});
    if (ix1 < f.x + f.w)
        out.push_back({ix1, iy0, f.x + f.w - ix1, iy1 - iy0, f.src_x + ix1 - f.x, f.src_y + iy0 - f.y});
    return out;
}

// An empty side is ignored; taken as a point at 0,0 it would stretch the box to the VRAM corner.
Rect rect_union(const Rect& a, const Rect& b) {
    if (a.w == 0 || a.h == 0) return b;
    if (b.w == 0 || b.h == 0) return a;
    const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// The box may also span gaps that were overwritten, so it serves to find candidates, while the
// fragments decide.
Rect fragment_bounds(const std::vector<Fragment>& fragments) {
    Rect r;
    for (const Fragment& f : fragments) r = rect_union(r, {f.x, f.y, f.w, f.h});
    return r;
}

namespace {

uint16_t upload_index_cell(uint32_t column, uint32_t row) { return uint16_t(column + row * kCellColumns); }

// Calls fn(cell) for every cell a non-empty rectangle touches, row by row.
template <typename Fn>
void for_each_cell(const Rect& r, Fn fn) {
    // The last touched row is included, and the - 1 would wrap for an empty rectangle. With
    // 32-pixel cells, y 30 and h 4 touch rows 0 and 1. The min keeps a rectangle past the edge
    // within the table.
    const uint32_t row_end = std::min((r.y + r.h - 1) / kCellSize, kCellRows - 1);
    const uint32_t col_end = std::min((r.x + r.w - 1) / kCellSize, kCellColumns - 1);
    for (uint32_t row = r.y / kCellSize; row <= row_end; ++row)
        for (uint32_t col = r.x / kCellSize; col <= col_end; ++col) fn(upload_index_cell(col, row));
}

void upload_index_add(HdTexturePack& pack, Upload& upload) {
    if (upload.fragments.empty() || upload.bounds.w == 0 || upload.bounds.h == 0) return;
    // Stores the address of an element of pack.uploads, so anything that grows, erases from or
    // replaces that vector has to be followed by a rebuild.
    pack.upload_by_id[upload.id] = &upload;
    const Rect& b = upload.bounds;
    upload.cells.reserve(((b.w + kCellSize) / kCellSize + 1) * ((b.h + kCellSize) / kCellSize + 1));
    for_each_cell(b, [&](uint16_t cell) {
        pack.cells[cell].push_back(upload.id);
        upload.cells.push_back(cell);
    });
}

// Goes by the cells noted when the upload was added, not by its bounds, so it undoes exactly that
// addition.
void upload_index_remove(HdTexturePack& pack, Upload& upload) {
    for (uint16_t cell : upload.cells) {
        std::vector<uint64_t>& ids = pack.cells[cell];
        ids.erase(std::remove(ids.begin(), ids.end(), upload.id), ids.end());
    }
    upload.cells.clear();
    pack.upload_by_id.erase(upload.id);
}

}  // namespace

// Builds the index anew from the uploads, after any change that may move them in memory. It also
// shrinks tracked_bounds to what is left.
void upload_index_rebuild(HdTexturePack& pack) {
    for (auto& cell : pack.cells) cell.clear();
    pack.upload_by_id.clear();
    pack.tracked_bounds = {};
    for (Upload& upload : pack.uploads) {
        upload.cells.clear();
        upload_index_add(pack, upload);
        pack.tracked_bounds = rect_union(pack.tracked_bounds, upload.bounds);
    }
}

// Returns uploads whose bounds share a cell with a rectangle; they need not touch it. Ids rather
// than pointers let the caller change the index while looping.
std::vector<uint64_t> upload_index_collect(const HdTexturePack& pack, const std::vector<Rect>& rects) {
    std::vector<uint64_t> ids;
    for (const Rect& r : rects) {
        if (r.w == 0 || r.h == 0) continue;
        for_each_cell(r, [&](uint16_t cell) { ids.insert(ids.end(), pack.cells[cell].begin(), pack.cells[cell].end()); });
    }
    // An upload is listed once per cell it touches; sorting brings the repeats together and puts
    // older uploads first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace beetle_pack

using namespace beetle_pack;

extern "C" {

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
    if (!words || count == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t pair[2];
    for (size_t i = 0; i < count; ++i) {
        // Splitting by shifts feeds the low byte first whatever the host's byte order.
        pair[0] = uint8_t(words[i]), pair[1] = uint8_t(words[i] >> 8);
        crc = crc32_update(crc, pair, 2);
    }
    return ~crc;
}

int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const uint16_t* words, size_t word_count, uint32_t* out_crc) {
    if (out_crc) *out_crc = 0;
    w &= 0xFFFF, h &= 0xFFFF;
    if (!pack || !words || w == 0 || h == 0 || w > kVramWidth || h > kVramHeight || word_count < size_t(w) * h) return 0;
    const uint32_t crc = hd_texture_crc32_words_le(words, size_t(w) * h);
    // Has to come before the new upload is added, or it would cut that one away too. Older uploads
    // lose the written area here, so a word is not tracked for both.
    hd_texture_pack_invalidate(pack, x, y, w, h);
    Upload upload;
    // Taken only after the arguments passed, so a refused upload uses up no id.
    upload.id = pack->next_upload_id++;
    upload.crc = crc;
    upload.width = uint16_t(w), upload.height = uint16_t(h);
    upload.fragments = physical_fragments(x, y, w, h);
    upload.bounds = fragment_bounds(upload.fragments);
    pack->tracked_bounds = rect_union(pack->tracked_bounds, upload.bounds);
    pack->uploads.push_back(std::move(upload));
    // push_back may have moved the elements that upload_by_id points at.
    upload_index_rebuild(*pack);
    if (out_crc) *out_crc = crc;
    return 1;
}

// Cuts a written area out of the tracked uploads and drops those with nothing left. Sizes of 0 or
// above VRAM are ignored.
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!pack || w == 0 || w > kVramWidth || h == 0 || h > kVramHeight) return;
    const Rect& tb = pack->tracked_bounds;
    if (tb.w == 0 || tb.h == 0) return;
    // Only a write that lies wholly inside VRAM can be skipped this cheaply; a wrapping one is split first.
    if (uint64_t(x) + w <= kVramWidth && uint64_t(y) + h <= kVramHeight &&
        !overlaps(Fragment{x, y, w, h, 0, 0}, tb))
        return;
    const std::vector<Rect> rects = physical_rects(x, y, w, h);
    bool emptied = false;
    for (uint64_t id : upload_index_collect(*pack, rects)) {
        const auto at = pack->upload_by_id.find(id);
        if (at == pack->upload_by_id.end()) continue;
        Upload& upload = *at->second;
        // A wrapped write has several rectangles; each one cuts what the one before it left.
        for (const Rect& r : rects) {
            if (!overlaps(Fragment{upload.bounds.x, upload.bounds.y, upload.bounds.w, upload.bounds.h, 0, 0}, r)) continue;
            std::vector<Fragment> kept;
            for (const Fragment& f : upload.fragments) {
                if (!overlaps(f, r)) {
                    kept.push_back(f);
                    continue;
                }
                for (const Fragment& piece : subtract_fragment(f, r)) kept.push_back(piece);
            }
            upload.fragments = std::move(kept);
            // Removal needs the old cell list, so it precedes the new bounds and the new addition.
            upload_index_remove(*pack, upload);
            if (upload.fragments.empty()) {
                upload.bounds = {};
                emptied = true;
                break;
            }
            upload.bounds = fragment_bounds(upload.fragments);
            upload_index_add(*pack, upload);
        }
    }
    // Without removals the vector kept its elements in place and the index is current.
    // tracked_bounds may then be larger than needed, which costs a skipped shortcut but no
    // accuracy.
    if (!emptied) return;
    // Erasing waits until the loop is over because it shifts elements that upload_by_id still
    // points at.
    pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                       [](const Upload& u) { return u.fragments.empty(); }),
                        pack->uploads.end());
    upload_index_rebuild(*pack);
}

// next_upload_id is kept, so ids from before the reset do not come back.
void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (!pack) return;
    pack->uploads.clear();
    for (auto& cell : pack->cells) cell.clear();
    pack->upload_by_id.clear();
    pack->tracked_bounds = {};
}

size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) { return pack ? pack->uploads.size() : 0; }

// Drops the index but keeps the uploads. Until upload_index_rebuild runs, upload_index_collect
// finds none of them.
void upload_index_clear(HdTexturePack* pack) {
    if (!pack) return;
    for (auto& cell : pack->cells) cell.clear();
    pack->upload_by_id.clear();
    for (Upload& upload : pack->uploads) upload.cells.clear();
}

}  // extern "C"
