// The VRAM write journal of a render pass, CPU side: which writes outside the pass rectangle may go
// ahead (journaled so the restore undoes them) and the saved CPU rows of each. No GL here.
#pragma once

#include <cstdint>

extern "C" {

enum { RENDER_PASS_JOURNAL_MAX = 64, RENDER_PASS_VRAM_W = 1024, RENDER_PASS_VRAM_H = 512 };

struct RenderPassJournal {
    int32_t count;
    int32_t x[RENDER_PASS_JOURNAL_MAX], y[RENDER_PASS_JOURNAL_MAX], w[RENDER_PASS_JOURNAL_MAX],
        h[RENDER_PASS_JOURNAL_MAX];
    uint16_t* rows[RENDER_PASS_JOURNAL_MAX];
    uint32_t capacity[RENDER_PASS_JOURNAL_MAX];  // pixels
};

enum RenderPassVramVerdict { RP_WRITE_ALLOW = 0, RP_WRITE_JOURNAL = 1, RP_WRITE_REFUSE = 2 };

// The verdict on a write of (x, y, w, h) during a pass over (px, py, pw, ph); the clipped rectangle
// goes to the outputs. The 64th journaled entry is widened to the whole VRAM.
int render_pass_vram_policy(const RenderPassJournal* journal, int px, int py, int pw, int ph, int vram_w, int vram_h,
                            int journaling, int* x, int* y, int* w, int* h);
// Saves the CPU rows of a rectangle as a new entry: its index, or -1.
int render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int stride, int x, int y, int w, int h);
// Puts every entry's rows back, newest first, and empties the journal.
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassJournal* journal);

}  // extern "C"
