// The CPU half of the render-pass VRAM write journal.
#include "render_gl/passes/journal.h"

#include <cstdlib>
#include <cstring>

namespace {

bool inside(int x, int y, int w, int h, int ox, int oy, int ow, int oh) {
    return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

}  // namespace

extern "C" {

// Clips the write rectangle in place and decides whether it may proceed, must be saved first, or
// is refused. On RP_WRITE_JOURNAL the rectangle handed back is the one to save.
int render_pass_vram_policy(const RenderPassJournal* journal, int px, int py, int pw, int ph, int vram_w, int vram_h,
                            int journaling, int* x, int* y, int* w, int* h) {
    int cx = *x, cy = *y, cw = *w, ch = *h;
    if (cw <= 0 || ch <= 0) return RP_WRITE_ALLOW;
    // Moving the origin to the edge also shortens the size: x -5 with width 20 becomes x 0 with
    // width 15.
    if (cx < 0) cw += cx, cx = 0;
    if (cy < 0) ch += cy, cy = 0;
    if (cx + cw > vram_w) cw = vram_w - cx;
    if (cy + ch > vram_h) ch = vram_h - cy;
    *x = cx, *y = cy, *w = cw, *h = ch;
    if (cw <= 0 || ch <= 0) return RP_WRITE_ALLOW;
    if (inside(cx, cy, cw, ch, px, py, pw, ph)) return RP_WRITE_ALLOW;
    if (!journaling || !journal) return RP_WRITE_REFUSE;
    // An area inside an earlier entry already has its old pixels saved.
    for (int i = 0; i < journal->count; ++i)
        if (inside(cx, cy, cw, ch, journal->x[i], journal->y[i], journal->w[i], journal->h[i])) return RP_WRITE_ALLOW;
    if (journal->count >= RENDER_PASS_JOURNAL_MAX) return RP_WRITE_REFUSE;
    // The last free slot covers all of VRAM, so once it is saved every later write falls inside
    // it.
    if (journal->count == RENDER_PASS_JOURNAL_MAX - 1) *x = 0, *y = 0, *w = vram_w, *h = vram_h;
    return RP_WRITE_JOURNAL;
}

// Expects a rectangle already clipped to VRAM, as it copies rows without bounds checks.
int render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int stride, int x, int y, int w, int h) {
    if (!journal || !vram || w <= 0 || h <= 0 || journal->count >= RENDER_PASS_JOURNAL_MAX) return -1;
    const int i = journal->count;
    const uint32_t need = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    // Buffers outlive a rollback and only grow, which spares an allocation on most reuse.
    if (journal->capacity[i] < need) {
        void* grown = std::realloc(journal->rows[i], size_t(need) * sizeof(uint16_t));
        if (!grown) return -1;
        journal->rows[i] = static_cast<uint16_t*>(grown);
        journal->capacity[i] = need;
    }
    for (int r = 0; r < h; ++r)
        std::memcpy(journal->rows[i] + size_t(r) * w, vram + size_t(y + r) * stride + x, size_t(w) * sizeof(uint16_t));
    journal->x[i] = x, journal->y[i] = y, journal->w[i] = w, journal->h[i] = h;
    // Raised last, so a failed allocation leaves the journal's entries unchanged.
    journal->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int stride) {
    if (!journal) return;
    // Newest first: where entries overlap, the later one may hold pixels already changed during
    // the pass, so the oldest must be restored last.
    for (int i = journal->count; i-- > 0;) {
        if (!vram || !journal->rows[i]) continue;
        const int w = journal->w[i];
        for (int r = 0; r < journal->h[i]; ++r)
            std::memcpy(vram + size_t(journal->y[i] + r) * stride + journal->x[i], journal->rows[i] + size_t(r) * w,
                        size_t(w) * sizeof(uint16_t));
    }
    journal->count = 0;
}

void render_pass_journal_free(RenderPassJournal* journal) {
    if (!journal) return;
    // Visits every slot, not just count, because rolled-back entries keep their buffers.
    for (int i = 0; i < RENDER_PASS_JOURNAL_MAX; ++i) {
        std::free(journal->rows[i]);
        journal->rows[i] = nullptr;
        journal->capacity[i] = 0;
    }
    journal->count = 0;
}

}  // extern "C"
