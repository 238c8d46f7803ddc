// The renderer's native-wide surfaces and high-resolution window tiles, as the other renderer files
// see them. Touched only by the thread that owns the GL context; nothing outside render_gl/ includes it.
#pragma once

#include <cstdint>

#include "render_gl/gl_api.h"

namespace glr {

enum { WIDE_SLOTS = 4, HIW_TILES_MAX = 4 };

// One native-wide surface: W x 512 VRAM pixels at the scale it was made at, tied to a frame buffer's x.
struct WideSlot {
    GLuint fbo, tex, rb;
    int base;         // -1 free
    int alloc_scale;  // 0 free
    int dyn_y0, dyn_y1;
    int sx0, sy0, sx1, sy1;  // stale mask stencil, surface pixels at 1x, exclusive ends
};

// Configuration and the current target (0: none).
extern int g_wide_w, g_wide_off, g_wide_cur_base;
extern GLuint g_wide_cur;
extern int s_view_enabled, s_view_shift, s_view_pad_left, s_view_pad_right;
extern WideSlot s_wide[WIDE_SLOTS];
extern uint64_t s_cw_wide_cfgs, s_cw_wide_sets, s_cw_wide_clears, s_cw_fbo_creates, s_wst_rebuilds, s_wst_px,
    s_wst_deferred;

// A window tile: VRAM columns [x0, x1), all rows, at the output scale.
struct HiwTile {
    int x0, x1;
    GLuint tex, fbo, rb;
};
extern HiwTile s_hiw_t[HIW_TILES_MAX];
extern int s_hiw_n;
extern uint64_t s_hiw_grows;
extern int s_hiw_last_x0, s_hiw_last_x1;

inline bool wide_current() { return g_wide_cur != 0 && g_wide_w > 0; }

// The backdrop gate of a primitive: 0 not a backdrop, 1 stretched, 2 stretched at its textured edges.
int bd_prim_gate(const int* xs, int count, int textured);
// Whether the widescreen engine's backdrop decision picks the backdrops (on from the start), rather
// than every untagged primitive inside the 4:3 picture.
bool bd_phase_mode(void);

// A batch's draw into a wide surface: the state of its main draw that the second draw repeats.
struct WideDraw {
    int textured, count, point_at, mask, depth, b3d, mask_check;
    GLenum primitive;
    int64_t cls;  // the textured batch's class, or the flat batch's semi
};
// One run of a batch (vertices [first, first + n), a point at point_at or -1) with its stretch, and the
// strips beside a copied centre it reaches (bit 0 left, bit 1 right).
struct WideRunPlan {
    int first, n, point_at;
    float factor, centre;
    uint8_t reach;
};
// Where the runs land: the surface, its scale, the x shift into it, the rows it may change (the draw
// area cut to VRAM and to a render pass), and the centre columns [hidden_lo, hidden_hi) a copy hides.
struct WideFrame {
    GLuint fbo;
    int S, x_offset, y0, rows, hidden_lo, hidden_hi;
};
// Draws a batch into whatever target is bound, with the state of its main draw (vertices bound).
void wide_redraw(const WideDraw& draw);
// Draws planned runs into the current target. `bound`: the vertices of a single run are bound
// already; `leave`: the full surface is bound again and the shift uniforms reset afterwards.
void wide_draw_planned(const WideDraw& draw, const float* verts, int floats, const WideRunPlan* plans, int n,
                       const WideFrame& f, bool bound, bool leave);

// ---- the deferred draw queue (queue.cpp) ----
// Keeps a batch's second draws to replay with the others at the next flush: into the window tiles its
// draw area overlaps (`tiles`) and its `n` planned runs into the current wide surface. False when the
// queue is off (frame generation drawing; outside window mode PSX_GL_WIDE_QUEUE starting with "0") or
// cannot grow: the caller draws them now.
bool hq_enqueue(const WideDraw& draw, const float* verts, int floats, const WideRunPlan* plans, int n,
                const WideFrame& f, bool tiles);
// Replays and empties the queue: before anything reads, clears, copies or replaces the wide surfaces
// or changes what the queued draws sample (every flush_batches ends in it).
void hiw_flush_queue(void);
// Before a batch that could not be queued is drawn at once: replays the queue so that order is kept,
// and binds the batch's program, vertex array and textures again.
void hq_flush_before_direct(const WideDraw& draw);
// Forgets the queue without drawing (context reset).
void hq_drop(void);
// Test seam: the queue cannot grow while set.
void hq_inject_alloc_failure(int on);
// Whether wide draws are queued outside window mode (in window mode they always are);
// hq_set_wide_queue(1 or 0) overrides PSX_GL_WIDE_QUEUE in both modes, -1 reads it again (tests,
// benchmarks).
bool hq_wide_queue_enabled(void);
void hq_set_wide_queue(int on);
extern uint64_t s_hq_cmds, s_hq_flushes;
extern int s_hq_n;

// The second draw of a batch just drawn into the VRAM surface, into the current wide target. The
// batch's program, vertex array and textures are still bound; `verts` are its vertices (`floats` per
// vertex) for the bounding box. `cls` is the textured batch's class, or the flat batch's semi.
// `gates` holds the backdrop gate of each triangle (null: all 0); runs of one gate are drawn apart.
void wide_second_draw(int textured, const float* verts, int count, int floats, GLenum primitive, int point_at,
                      int64_t cls, int mask, int depth, int b3d, const uint8_t* gates);
extern uint8_t s_fb_tri_gate[], s_tb_tri_gate[];
// While a flat rectangle is a full-width backdrop its triangles are not drawn again into the target.
extern int s_wide_suppress;
// The full-width backdrop rectangle across the current target.
void wide_full_width_rect(int y, int h, uint16_t colour, int semi);
// Whether a flat rectangle reaches across the current target's whole inner width.
bool wide_rect_is_full_width(int x, int w);

// The mask stencil of the current target before a mask-testing batch.
void wide_stencil_ready(void);
// Rebuilds the stale mask stencils of every surface (the VRAM surface's rebuild calls it).
void wide_rebuild_stencils(void);
// Rebuilds stencil bit 0 from alpha inside (x, y, w, h) of a tw x th target, in tiles of 2048.
void rebuild_target_stencil_tiled(GLuint fbo, int tw, int th, int x, int y, int w, int h);

// Fast centre mode: the 4:3 centre is copied from VRAM, not drawn.
bool wide_fast_centre(void);
void wide_blit_center(GLuint fbo, int base);
const WideSlot* wide_slot_for_base(int base);

// Table lifecycle (context set-up and shutdown).
void wide_reset_table(void);
void wide_free_all(void);

// The backend slots.
void glb_wide_configure(int width, int margin);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h);
int glb_wide_dump_full(uint32_t* out, int capacity, int* w, int* h, int base);

// ---- window tiles (gl_wide_tiles.cpp) ----
const HiwTile* hiw_ensure(int x0, int x1);
const HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replace_mask);
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
// The size of a hold captured from a w x h source: in window mode no more than the picture the
// window shows (when that is smaller in area), as tiles serve large scales.
void hiw_capture_size(int w, int h, int force_4_3, int* out_w, int* out_h);
void hiw_free_all(void);
// Copies a VRAM rectangle of the full surface into the tiles over it (uploads, copies).
void hiw_mirror_rect(int x, int y, int w, int h);
// Runs `draw` once per tile that the draw area touches, with the tile bound and the program's
// uniforms `u` moved onto it; restores the full surface afterwards.
struct DrawUniforms;
// Whether window tiles exist and one overlaps the draw area's columns [x1, x2].
bool hiw_area_in_tiles(int x1, int x2);
void hiw_draw_tiles(const DrawUniforms& u, int x1_area, int y1_area, int x2_area, int y2_area, bool lines,
                    void (*draw)(void*), void* ctx);
// Whether batches are drawn again somewhere (a wide target, window tiles): the 1x row tables, found
// from the fragment's VRAM position, are not used then.
bool second_targets(void);
// A tile's byte cost: colour and depth-stencil, all 512 rows.
uint64_t hiw_tile_bytes(int x0, int x1, int scale);
// Test seam: tile allocations fail while set.
void hiw_inject_alloc_failure(int on);

// The textured draw passes of a class (gl_textured.cpp).
void tex_draw_passes_ex(int count, int64_t cls, int mask, int mask_check, int b3d);

}  // namespace glr
