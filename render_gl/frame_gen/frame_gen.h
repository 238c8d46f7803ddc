// Frame generation on the render thread, as the rest of the renderer sees it: every replayed ring
// record passes through it first (it keeps the frame's operations and triangles, follows the shown
// buffers and rotates finished frames into a short history), a present record becomes a flip where
// it plans in-between frames, and the render thread's tick draws them. Render thread only, except the
// entry points in gl_renderer.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "render_gl/frame_gen/cam_fit.h"
#include "render_gl/frame_gen/limits.h"
#include "render_gl/frame_gen/records.h"
#include "render_gl/threads/rt_ring.h"

namespace glr {

enum { FG_HISTORY = 4, FG_START_WORDS = 27, FG_MAX_RECTS = 4 };

// One recorded frame: its operation log (records of { u16 opcode, u16 flags, u32 length } and the
// payload padded to 4 bytes), its primitives and the raster state it started from.
struct FgHistoryEntry {
    uint8_t* log;
    uint64_t log_used, log_cap;
    uint32_t* offsets;
    uint32_t op_count, off_cap;
    FgPrimList prims;
    int32_t* op_map;  // per logged record: its primitive, or -1
    uint32_t map_cap;
    int32_t start[FG_START_WORDS];
    int32_t valid, wide;
    int32_t rect[4];
    int32_t wide_w, wide_off, out_scale;
    int32_t present_words[2];
};
static_assert(sizeof(FgHistoryEntry) == 224, "history entry layout");

struct FgLogOp {
    uint16_t opcode, flags;
    uint32_t len;
};

extern FgHistoryEntry s_fg_l[FG_HISTORY];
extern int s_fg_cur, s_fg_newer, s_fg_older, s_fg_pa, s_fg_pb;
extern int s_fg_buf[FG_MAX_RECTS][4], s_fg_nbuf, s_fg_cur_buf;
extern bool s_fg_broken, s_fg_partial;
extern bool s_fg_pending;  // an interval of generated frames is running
extern uint64_t s_fg_src_seen;

// Switches, read on the render thread.
extern std::atomic<int> s_fg_on, s_fg_method;
bool fg_forced(void);

// Called by the replay for every record while frame generation is on; true when frame generation
// took the record (a present handled as a flip) and the plain replay must skip it.
bool fg_record(const RenderThreadRecord* h, const void* payload);
// The tick callback of the render thread: the next wake-up in nanoseconds, 0 for none.
uint64_t fg_tick(void* user, uint64_t now_ns);
// The render thread gives its context away (or HD textures switch mode): the history breaks.
void fg_note_break(void);
// Once per guest frame on the emulation thread: notes a late guest frame for the planner.
void fg_pace_frame(void);

// History (frame_gen_history.cpp).
void fg_history_reset(void);
void fg_history_free(void);
void fg_rotate(void);
void fg_restart_current(void);
// Rectangle bookkeeping of the flip: index of (x, y, w, h) among the shown rectangles.
int fg_rect_note(int x, int y, int w, int h);
// Handles a pending break at a present.
void fg_apply_break(void);
const uint8_t* fg_log_record(const FgHistoryEntry& e, uint32_t index, FgLogOp* op);

// Flip handling and the interval (frame_gen_flip.cpp).
bool fg_flip(uint16_t opcode, const void* payload);
void fg_present_real(void);
void fg_flip_reset(void);
void fg_release_gl(void);

}  // namespace glr
