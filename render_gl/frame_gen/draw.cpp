// A generated frame: the shown area of the real surface is copied into the frame-generation surface,
// the renderer is pointed at it, the source frame's log is replayed from its start state with every
// triangle at its in-between place (fills before the first draw are left out so the copied picture
// stays underneath), and the result is composed into the window with the normal present quad, bezel
// and overlays. A source shown through the wide present is drawn into a copy of its native-wide
// surface as well and composed from that. The real surfaces are never touched. The kept real frame
// lives here too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/gr_backend.h"
#include "render_gl/frame_gen/place.h"
#include "render_gl/frame_gen/reproject.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/draw.h"
#include "render_gl/frame_gen/shared.h"
#include "render_gl/gl_internal.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/scale/scale.h"
#include "render_gl/wide/wide.h"

// Redraws a recorded frame at an in-between moment and presents it, and keeps a copy of the real
// present to show later. fg_draw_generated drives the path: it checks that the source still
// matches the surfaces, seeds the private copy, points the renderer's globals at it, runs replay,
// fill_borders and compose, then puts the globals back. Everything between save and restore works
// on shared renderer state, so a new early return there would leave the renderer aimed at the
// copy. The present side is a handshake: fg_capture_present raises a flag, the swap path calls
// fg_swap_capture, and fg_show_kept later puts that picture in the window. Timer queries started
// by a draw are read at later flips by fg_harvest_costs.
extern "C" void rth_present_payload(uint16_t opcode, const void* payload);

namespace glr {

namespace {

// Texture, depth-stencil renderbuffer and framebuffer of the private VRAM-sized copy, owned here.
// A name of 0 means not allocated, and s_fg_hr_scale is the scale they were made at, which
// fg_surfaces_ensure compares with s_hr_scale.
GLuint s_fg_hr_tex = 0, s_fg_hr_rb = 0, s_fg_hr_fbo = 0;
int s_fg_hr_scale = 0;
// The copy of a native-wide surface, for sources shown through the wide present.
GLuint s_fg_w_tex = 0, s_fg_w_rb = 0, s_fg_w_fbo = 0;
int s_fg_w_scale = 0, s_fg_w_width = 0;
// Colour-only picture of the kept real frame at window size. A stored size of 0 never equals a
// usable window size, so it forces a new allocation at the next capture.
GLuint s_fg_real_tex = 0, s_fg_real_fbo = 0;
int s_fg_real_w = 0, s_fg_real_h = 0;
// s_fg_capture asks the next swap to be captured, s_fg_captured reports that it was, and
// s_fg_presenting is raised only around the swap of a generated frame.
bool s_fg_capture = false, s_fg_captured = false, s_fg_presenting = false;
// One time-elapsed query per generated frame, at most four in flight; harvested at the next flips.
enum { FG_QUERIES = 4 };
GLuint s_fg_q[FG_QUERIES];
// CPU time in nanoseconds of the frame whose GPU time sits in the query at the same index; the two
// are read as a pair.
uint64_t s_fg_q_cpu[FG_QUERIES];
// Head and tail of the query ring, counted without wrapping and reduced modulo FG_QUERIES on use.
// Head minus tail is the number in flight, and being unsigned it stays right when the counters
// overflow, since 4 divides 2^32.
uint32_t s_fg_qh = 0, s_fg_qt = 0;
int s_fg_q_ok = -1;  // -1 not checked, 0 no timer queries
bool s_fg_q_open = false;

// Resolves timer query support once and creates the query objects on the first call.
// fg_draw_release sets s_fg_q_ok back to -1, so the next call after a release creates them again.
bool queries_ready(void) {
    if (s_fg_q_ok < 0) {
        s_fg_q_ok = p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v && p_glGetQueryObjectiv;
        if (s_fg_q_ok) p_glGenQueries(FG_QUERIES, s_fg_q);
    }
    return s_fg_q_ok == 1;
}
// Number of coming cost samples to be treated as cold. It gathers here until fg_harvest_costs
// hands it to the cost model.
int s_fg_cold_pending = 0;

// Clears a new surface and flushes, so the first use of its memory happens here and not inside a
// timed frame. The scissor test and the stencil mask both limit glClear, hence the two are set
// first. Two cold samples are added to the pending count for each surface warmed.
void surface_warm(GLuint fbo) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
    s_fg_cold_pending += 2;
}

// r is x, y, width, height, while the other box is given by inclusive corners. With r = {0, 0,
// 320, 240} a box starting at x1 = 320 does not overlap, as 320 < 0 + 320 fails, but one starting
// at 319 does.
bool overlaps(const int32_t* r, int x1, int y1, int x2, int y2) {
    return x2 >= r[0] && x1 < r[0] + r[2] && y2 >= r[1] && y1 < r[1] + r[3];
}

// Vertex word positions (x of vertex k at word xy[k], y at xy[k] + 1) of the integer triangles.
const int* vertex_words(uint16_t op) {
    static const int flat[3] = {0, 2, 4}, gouraud[3] = {0, 3, 6}, tex[3] = {0, 4, 8}, shaded[3] = {0, 5, 10};
    switch (op) {
    case RTH_FLAT_TRI: return flat;
    case RTH_GOURAUD_TRI: return gouraud;
    case RTH_TEX_TRI: return tex;
    case RTH_SHADED_TEX_TRI: return shaded;
    default: return nullptr;
    }
}

// Wraps the payload in a fresh record header and sends it through the render thread's normal
// dispatcher, so a replayed operation takes the same path as a recorded one. The header is zeroed
// first, so fields not set here are 0.
void dispatch(uint16_t op, uint16_t flags, const void* payload, uint32_t len) {
    RenderThreadRecord h{};
    h.opcode = op;
    h.flags = flags;
    h.payload_len = len;
    rth_dispatch(&h, payload);
}

// A triangle moved to (xs, ys) in VRAM pixels; false when a position is not a number.
bool draw_moved(uint16_t op, uint16_t flags, const uint8_t* payload, uint32_t len, const double* xs, const double* ys) {
    // The 1e6 bound refuses far-off positions as well, before they are converted to integers
    // below.
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(xs[k]) || !std::isfinite(ys[k]) || std::fabs(xs[k]) > 1e6 || std::fabs(ys[k]) > 1e6)
            return false;
    // The patch is made in a local copy, because the log record is replayed again for the next
    // in-between frame and has to keep its recorded positions.
    uint32_t words[64];
    if (len > sizeof words) return false;
    std::memcpy(words, payload, len);
    // Whole-pixel positions fit in the integer words alone. If one coordinate has a fraction, or
    // s_pz_valid is set, the precise triangle is supplied as well.
    bool whole = !s_pz_valid;
    for (int k = 0; k < 3; k++) whole = whole && xs[k] == std::floor(xs[k]) && ys[k] == std::floor(ys[k]);
    if (op == RTH_PROJECTED) {
        double v[24];
        std::memcpy(v, words, sizeof v);
        // Each vertex takes 8 doubles, of which the first two are x and y already multiplied by
        // the third. Storing xs times that factor keeps the later division correct: a factor of 2
        // and a target x of 50 store 100, and 100 / 2 is 50 again.
        for (int k = 0; k < 3; k++) v[k * 8] = xs[k] * v[k * 8 + 2], v[k * 8 + 1] = ys[k] * v[k * 8 + 2];
        std::memcpy(words, v, sizeof v);
    } else {
        const int* at = vertex_words(op);
        if (!at) return false;
        // floor, not truncation, so a position left of or above zero moves the same way as the
        // others: -0.5 becomes -1, where a plain cast would give 0.
        for (int k = 0; k < 3; k++)
            words[at[k]] = (uint32_t)(int32_t)std::floor(xs[k]), words[at[k] + 1] = (uint32_t)(int32_t)std::floor(ys[k]);
        // The precise positions are 16.16 fixed point, so x = 100.25 is passed as 6569984, while
        // the integer word written above holds 100.
        if (!whole)
            GL_BACKEND.set_precise_triangle(1, (int)std::lrint(xs[0] * 65536), (int)std::lrint(ys[0] * 65536),
                                            (int)std::lrint(xs[1] * 65536), (int)std::lrint(ys[1] * 65536),
                                            (int)std::lrint(xs[2] * 65536), (int)std::lrint(ys[2] * 65536));
    }
    dispatch(op, flags, words, len);
    // These per-triangle extras are switched off again after the draw, so the next replayed
    // operation does not inherit this triangle's positions. The depth hook is optional in the
    // backend and is tested before the call.
    GL_BACKEND.set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    GL_BACKEND.set_perspective_triangle(0, 0, 0, 0);
    if (GL_BACKEND.set_depth_triangle) GL_BACKEND.set_depth_triangle(0, 0, 0, 0);
    return true;
}

// Objects-only replay over a reprojected picture: a primitive that moves on its own is carried by its
// own motion, interpolated in view space; false when it cannot be placed.
bool own_motion(const FgPrim& pr, const FgVertex* v, double x, double ox, double oy, double* xs, double* ys) {
    for (int k = 0; k < 3; k++) {
        const double z = pr.view[3 * k + 2], ez = v[k].ez, h = pr.proj[k];
        const double dz = ez + (z - ez) * x;
        // Depths below 1 would blow up the divisions. The tests are written negated so that a NaN
        // depth is refused too.
        if (!(z >= 1) || !(ez >= 1) || !(dz >= 1)) return false;
        const double cx = pr.view[3 * k], cy = pr.view[3 * k + 1];
        xs[k] = pr.sx[k] + ox + h * ((v[k].ex + (cx - v[k].ex) * x) / dz - cx / z);
        ys[k] = pr.sy[k] + oy + h * ((v[k].ey + (cy - v[k].ey) * x) / dz - cy / z);
    }
    return true;
}

// The wide target of a replayed frame: the frame-generation copy when the base is the source's own
// frame buffer (its slot points at the copy while the frame is drawn), else none.
void wide_target(const FgHistoryEntry& s, int base) {
    if (s.wide && base == s.rect[0]) glb_wide_set_target(base);
    else glb_wide_disable_target();
}

// Walks the source's log in order. State operations are dispatched unchanged, and triangles are
// looked up through op_map and moved. In objects-only mode the picture has already been made by
// reprojection, so fills, rectangles and lines are skipped, and of the triangles only the flagged
// ones and small ones marked in cars are drawn over it.
void replay(const FgDrawJob& job, float margins[FG_MAX_VIEWS][4], bool objects_only) {
    FgHistoryEntry& s = s_fg_l[job.source];
    // Zeroed before the early return below, so the caller can read the margins whatever path is
    // taken; a zero margin means there is nothing to fill.
    std::memset(margins, 0, sizeof(float) * FG_MAX_VIEWS * 4);
    const FgPrimList& prims = s.prims;
    float* px = job.positions;
    // The work buffer holds three x values per primitive for the whole list, followed by all the y
    // values. With 100 primitives the y part starts at float 300.
    float* py = px ? px + (size_t)prims.count * 3 : nullptr;
    const bool have_pos = px && job.position_cap >= prims.count;
    const bool other_ok = job.other >= 0 && s_fg_l[job.other].valid;
    uint32_t flagged_n = 0, cars_n = 0;
    const uint8_t* flagged = objects_only ? rp_needles(&flagged_n) : nullptr;
    const uint8_t* cars = objects_only ? rp_cars(&cars_n) : nullptr;
    // The two marker arrays are indexed by the source's primitive number, so a count that differs
    // from the list means they belong to something else. Returning here leaves the reprojected
    // picture as it is.
    if (objects_only && (flagged_n != prims.count || cars_n != prims.count || !job.vertices)) return;
    // Objects-only mode starts from the recorded positions and lets fg_hud_lerp adjust them. Full
    // mode starts from the camera placement, which also fills in the margins. The weight passed is
    // 1 - x because x counts toward the source, while the lerp runs from the source's list to the
    // other one.
    if (have_pos && objects_only) {
        for (uint32_t i = 0; i < prims.count * 3u; i++) px[i] = prims.prims[i / 3].sx[i % 3], py[i] = prims.prims[i / 3].sy[i % 3];
        if (other_ok) fg_hud_lerp(&prims, &s_fg_l[job.other].prims, px, py, 1 - job.x, 24);
    } else if (have_pos) {
        fg_cam_place(&prims, job.fit, job.vertices, px, py, margins, job.x);
        if (other_ok) fg_hud_lerp(&prims, &s_fg_l[job.other].prims, px, py, 1 - job.x, 24);
    }
    // One flag per view, plus a last one shared by triangles whose vertices name no view.
    bool seen[FG_MAX_VIEWS + 1] = {};
    // The start state has to be in place before the first record, since the log holds only changes
    // made after it. Words 18 and 19 carry the wide target, which fg_state_apply does not handle.
    fg_state_apply(s.start);
    wide_target(s, s.start[18] ? s.start[19] : -1);
    bool drawn = false;
    for (uint32_t i = 0; i < s.op_count; i++) {
        FgLogOp op;
        const uint8_t* p = fg_log_record(s, i, &op);
        if (!p) break;
        const int32_t* w = reinterpret_cast<const int32_t*>(p);
        switch (op.opcode) {
        case RTH_PRECISE:
        case RTH_WIDE_CONFIGURE: break;  // positions are set per triangle; the surfaces stay as they are
        case RTH_WIDE_TARGET:
            if (op.len >= 4) wide_target(s, w[0]);
            break;
        case RTH_WIDE_DISABLE: glb_wide_disable_target(); break;
        case RTH_WIDE_CLEAR:
        case RTH_WIDE_CLEAR_MARGINS:
            if (!objects_only && s.wide && op.len >= 4 && w[0] == s.rect[0]) dispatch(op.opcode, op.flags, p, op.len);
            break;
        case RTH_FILL:
            // Coordinates are x, y, width, height, so the far corner is one less than the sum: a
            // fill at 0 of width 320 ends at 319.
            if (!objects_only && op.len >= 16 && drawn && overlaps(s.rect, w[0], w[1], w[0] + w[2] - 1, w[1] + w[3] - 1)) {
                dispatch(op.opcode, op.flags, p, op.len);
                drawn = true;
            }
            break;
        case RTH_FLAT_RECT:
        case RTH_TEX_RECT:
        case RTH_TEX_RECT_SCALED:
        case RTH_LINE:
        case RTH_SHADED_LINE:
            // The test uses the draw area currently in force, not the primitive's own box. That
            // area changes as the log is replayed, so drawing meant for another part of VRAM is
            // dropped here.
            if (!objects_only && overlaps(s.rect, s_area_x1, s_area_y1, s_area_x2, s_area_y2)) {
                dispatch(op.opcode, op.flags, p, op.len);
                drawn = true;
            }
            break;
        case RTH_FLAT_TRI:
        case RTH_GOURAUD_TRI:
        case RTH_TEX_TRI:
        case RTH_SHADED_TEX_TRI:
        case RTH_PROJECTED: {
            // Triangles without a match in the primitive list are not drawn, and neither are
            // operations beyond the map's capacity.
            const int32_t m = i < s.map_cap && s.op_map ? s.op_map[i] : -1;
            if (m < 0 || (uint32_t)m >= prims.count) break;
            const FgPrim& pr = prims.prims[m];
            double xs[3], ys[3];
            if (objects_only && !flagged[m]) {
                const FgVertex* v = job.vertices + (size_t)m * 3;
                int view = FG_MAX_VIEWS;
                bool follows = false;
                for (int k = 0; k < 3; k++) {
                    if (view == FG_MAX_VIEWS && v[k].view >= 0 && v[k].view < FG_MAX_VIEWS) view = v[k].view;
                    follows = follows || v[k].cls == FG_VC_CAMERA;
                }
                // Nothing is redrawn for a view until a triangle with a camera-following vertex
                // has come by in it. That triangle only sets the flag and is itself skipped, since
                // the reprojected picture already shows it. Whatever was drawn earlier, such as a
                // backdrop, would otherwise cover the picture.
                if (!seen[view]) {
                    seen[view] = seen[view] || follows;
                    break;
                }
                const float bw = std::max({pr.sx[0], pr.sx[1], pr.sx[2]}) - std::min({pr.sx[0], pr.sx[1], pr.sx[2]});
                const float bh = std::max({pr.sy[0], pr.sy[1], pr.sy[2]}) - std::min({pr.sy[0], pr.sy[1], pr.sy[2]});
                // Only marked primitives at most 64 by 96 pixels in their recorded place are
                // carried. The size test is negated so that a NaN extent is skipped as well.
                if (!cars[m] || !(bw <= 64 && bh <= 96)) break;
                if (!own_motion(pr, v, job.x, s.rect[0], s.rect[1], xs, ys)) break;
            } else {
                for (int k = 0; k < 3; k++) {
                    // Positions in the list are relative to the shown rectangle, and adding its
                    // corner turns them into VRAM coordinates. Without a large enough work buffer
                    // the recorded place is used.
                    xs[k] = (have_pos ? px[m * 3 + k] : pr.sx[k]) + (double)s.rect[0];
                    ys[k] = (have_pos ? py[m * 3 + k] : pr.sy[k]) + (double)s.rect[1];
                }
            }
            draw_moved(op.opcode, op.flags, p, op.len, xs, ys);
            drawn = true;
            break;
        }
        // State changes run in both modes, because the primitives that are drawn depend on them.
        default: dispatch(op.opcode, op.flags, p, op.len); break;
        }
    }
    // Batched triangles must reach the copy before the borders are filled and the picture composed
    // from it.
    flush_batches(0, 0);
}

// Where the picture pulled away from a view's edges, the real frame's pixels at the same place fill in.
// A wide source's strips come from its native-wide surface too (real_wide, 0 for none), where the
// view may reach into the margins.
void fill_borders(const FgDrawJob& job, const float margins[FG_MAX_VIEWS][4], GLuint real_fbo, GLuint real_wide) {
    const FgHistoryEntry& s = s_fg_l[job.source];
    const FgCamFit* fit = job.fit;
    if (!fit) return;
    // off is the column of the wide surface where the 4:3 area starts. At 0 the strips stay inside
    // the 4:3 rectangle.
    const int S = s_hr_scale, WS = s_fg_w_scale, off = real_wide ? s.wide_off : 0;
    for (uint32_t v = 0; v < fit->view_count && v < (uint32_t)FG_MAX_VIEWS; v++) {
        const float* a = fit->views[v].area;
        const float* m = margins[v];
        if (!(m[0] > 0 || m[1] > 0 || m[2] > 0 || m[3] > 0)) continue;
        // The view's area is rounded outward to whole pixels and then held inside the picture,
        // which for a wide source runs from -off to the width - 1 + off.
        const int x1 = std::max(-off, (int)std::floor(a[0])), y1 = std::max(0, (int)std::floor(a[1]));
        const int x2 = std::min(s.rect[2] - 1 + off, (int)std::ceil(a[2]));
        const int y2 = std::min(s.rect[3] - 1, (int)std::ceil(a[3]));
        if (x2 < x1 || y2 < y1) continue;
        const int w = x2 - x1 + 1, h = y2 - y1 + 1, ox = s.rect[0], oy = s.rect[1];
        // Copies one strip from the real surface to the same place in the copy, so source and
        // target coordinates are equal. For a wide source it is written to both surfaces, because
        // compose takes the centre from the VRAM copy and the sides from the wide one. With off =
        // 50, x = -50 is wide column 0 and has no VRAM part.
        auto strip = [&](int x, int y, int sw, int sh) {
            if (sw <= 0 || sh <= 0) return;
            if (real_wide)
                fg_blit(real_wide, s_fg_w_fbo, (off + x) * WS, (oy + y) * WS, (off + x) * WS, (oy + y) * WS, sw * WS,
                        sh * WS);
            // The part inside the 4:3 area, in the VRAM surface.
            const int cx = std::max(x, 0), cw = std::min(x + sw, s.rect[2]) - cx;
            if (cw > 0)
                fg_blit(real_fbo, s_fg_hr_fbo, (ox + cx) * S, (oy + y) * S, (ox + cx) * S, (oy + y) * S, cw * S,
                        sh * S);
        };
        // Margins are fractions of pixels and are rounded up so no gap is left. For a right margin
        // of 2.3 in an area from 0 to 319, three columns are copied, starting at 319 + 1 - 3 =
        // 317.
        auto cells = [](float f, int most) { return std::min(most, (int)std::ceil(f)); };
        if (m[0] > 0) strip(x1, y1, cells(m[0], w), h);
        if (m[1] > 0) strip(x1, y1, w, cells(m[1], h));
        if (m[2] > 0) strip(x2 + 1 - cells(m[2], w), y1, cells(m[2], w), h);
        if (m[3] > 0) strip(x1, y2 + 1 - cells(m[3], h), w, cells(m[3], h));
    }
}

void compose(const FgDrawJob& job) {
    const FgHistoryEntry& s = s_fg_l[job.source];
    int W = 0, H = 0;
    window_size(&W, &H);
    // A present that asks for 4:3 overrides the chosen aspect, except for a wide source, which has
    // its own shape.
    const int force43 = s.present_words[1] && !s.wide;
    const PictureRect pic = picture_fit(W, H, force43 ? 4 : s_aspect_num, force43 ? 3 : s_aspect_den, s_integer_scale);
    // A wide source takes its centre from the redrawn VRAM copy, as the wide present does.
    if (s.wide) wide_blit_center(s_fg_w_fbo, s.rect[0]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    // The window is cleared only if the picture leaves bars, with one pixel of tolerance for
    // rounding. If the picture fills the window, the quad covers the old contents.
    if (std::abs(pic.x) > 1 || std::abs(pic.y) > 1 || std::abs(pic.w - W) > 1 || std::abs(pic.h - H) > 1) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (s.wide) {
        const float f = s_out_scale > 0 && s_fg_w_scale > s_out_scale ? (float)s_fg_w_scale / (float)s_out_scale : 1.0f;
        present_target_quad(s_fg_w_tex, 0, s.rect[1], s_fg_w_width, s.rect[3], s.present_words[0],
                            (float)s_fg_w_width * f, (float)VRAM_H * f, pic.x, pic.y, pic.w, pic.h, 1, 1, s_fg_w_scale);
    } else {
        present_bezel(W, H, pic.x, pic.y, pic.w, pic.h);
        present_target_quad(s_fg_hr_tex, s.rect[0], s.rect[1], s.rect[2], s.rect[3], s.present_words[0], (float)VRAM_W,
                            (float)VRAM_H, pic.x, pic.y, pic.w, pic.h, 1, 1, s_fg_hr_scale);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The overlays come from the kept present record, so job.present has to stay alive until the
    // swap below has run.
    rth_overlay_arm(job.present);
    if (s_fg_q_open) {
        p_glEndQuery(GL_TIME_ELAPSED);  // the swap is timed apart
        s_fg_q_open = false;
    }
    s_fg_presenting = true;
    gl_swap_with_osd();
    s_fg_presenting = false;
    s_rth_ov.active = 0;
}

// The renderer globals that a generated frame changes on its way, copied by value. The GL names
// are borrowed, not owned, so nothing is deleted when this goes away.
struct Saved {
    int32_t state[FG_START_WORDS];
    DirtyRect pack, cpu, stale;
    int stencil_valid, gpu_dirty, force;
    uint64_t present_dirty[32];
    GLuint tex, rb, fbo;
    GLuint wide_cur;
    int wide_base, wide_slot;  // the slot pointed at the wide copy, -1 none
    WideSlot slot;
};

void save(Saved* v) {
    // The capture comes first, while the renderer still holds the state of the real frame;
    // fg_draw_generated calls save before it redirects anything.
    fg_capture_state(v->state);
    v->pack = s_pack_dirty, v->cpu = s_cpu_dirty, v->stale = s_stencil_stale;
    v->stencil_valid = s_stencil_valid, v->gpu_dirty = s_gpu_dirty, v->force = s_force_present_remaining;
    std::memcpy(v->present_dirty, s_present_dirty, sizeof v->present_dirty);
    v->tex = s_hr_tex, v->rb = s_hr_rb, v->fbo = s_hr_fbo;
    v->wide_cur = g_wide_cur, v->wide_base = g_wide_cur_base, v->wide_slot = -1;
}

// Undoes the redirection in a fixed order. Pending batches are flushed while the copy is still the
// target, or they would land in the real surface. The slot is put back before the wide target is
// set again, since that call would otherwise select the copy. The dirty records come last, so
// marks left by the steps above are overwritten.
void restore(const Saved& v) {
    flush_batches(0, 0);
    glb_wide_disable_target();
    if (v.wide_slot >= 0) s_wide[v.wide_slot] = v.slot;
    if (v.wide_cur) glb_wide_set_target(v.wide_base);
    s_hr_tex = v.tex, s_hr_rb = v.rb, s_hr_fbo = v.fbo;
    s_fg_drawing = 0;
    fg_state_apply(v.state);
    s_pack_dirty = v.pack, s_cpu_dirty = v.cpu, s_stencil_stale = v.stale;
    s_stencil_valid = v.stencil_valid, s_gpu_dirty = v.gpu_dirty, s_force_present_remaining = v.force;
    std::memcpy(s_present_dirty, v.present_dirty, sizeof v.present_dirty);
}

}  // namespace

// A nearest-filtered copy of a rectangle between two framebuffers (0 is the window).
void fg_blit(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

namespace {

// Deletes whichever names are not 0 and zeroes them, which makes a second call harmless.
void delete_surface(GLuint* tex, GLuint* rb, GLuint* fbo) {
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*rb) p_glDeleteRenderbuffers(1, rb);
    if (*tex) glDeleteTextures(1, tex);
    *tex = *rb = *fbo = 0;
}

// A native-wide surface's twin: the wide width x 512 at scale S, colour and depth-stencil.
bool wide_alloc(int S, GLuint* tex, GLuint* rb, GLuint* fbo) {
    *tex = *rb = *fbo = 0;
    // Refuses before allocating if a side would exceed the driver's limit; a limit of 0 or less
    // means no check. A width of 427 at scale 4 needs 1708 by 2048.
    if (g_wide_w <= 0 || S <= 0 || (s_gl_max_dim > 0 && (S * g_wide_w > s_gl_max_dim || S * VRAM_H > s_gl_max_dim)))
        return false;
    *tex = make_tex(GL_RGBA8, g_wide_w * S, VRAM_H * S, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, g_wide_w * S, VRAM_H * S);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (*tex && *rb && make_fbo(fbo, *tex, *rb)) return true;
    // A partly made surface is torn down here, so on failure the caller gets three zeros and has
    // nothing to release.
    delete_surface(tex, rb, fbo);
    return false;
}

}  // namespace

// Reallocates only if the scale or the wide width has changed. The new surface is made before the
// old one is deleted, so a failed allocation leaves the old one and its recorded scale in place.
bool fg_surfaces_ensure(bool wide) {
    if (s_raster_ok != 1 || s_hiw) return false;
    if (!s_fg_hr_fbo || s_fg_hr_scale != s_hr_scale) {
        GLuint tex, rb, fbo;
        if (!hr_alloc_surface(s_hr_scale, &tex, &rb, &fbo)) return false;
        delete_surface(&s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo);
        s_fg_hr_tex = tex, s_fg_hr_rb = rb, s_fg_hr_fbo = fbo, s_fg_hr_scale = s_hr_scale;
        surface_warm(fbo);
    }
    const int S = s_out_scale > 0 ? s_out_scale : 1;
    if (!wide || (s_fg_w_fbo && s_fg_w_scale == S && s_fg_w_width == g_wide_w)) return true;
    GLuint tex, rb, fbo;
    if (!wide_alloc(S, &tex, &rb, &fbo)) return false;
    delete_surface(&s_fg_w_tex, &s_fg_w_rb, &s_fg_w_fbo);
    s_fg_w_tex = tex, s_fg_w_rb = rb, s_fg_w_fbo = fbo, s_fg_w_scale = S, s_fg_w_width = g_wide_w;
    surface_warm(fbo);
    return true;
}

// Frees every GL object held here and returns the bookkeeping to its start values, so later use
// allocates from scratch. The queries are deleted before s_fg_q_ok loses the fact that they exist.
void fg_draw_release(void) {
    rp_free();
    delete_surface(&s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo);
    delete_surface(&s_fg_w_tex, &s_fg_w_rb, &s_fg_w_fbo);
    s_fg_w_scale = s_fg_w_width = 0;
    if (s_fg_real_fbo) {
        p_glDeleteFramebuffers(1, &s_fg_real_fbo);
        glDeleteTextures(1, &s_fg_real_tex);
    }
    s_fg_hr_tex = s_fg_hr_rb = s_fg_hr_fbo = s_fg_real_tex = s_fg_real_fbo = 0;
    s_fg_hr_scale = s_fg_real_w = s_fg_real_h = 0;
    s_fg_capture = s_fg_captured = false;
    if (s_fg_q_ok == 1) p_glDeleteQueries(FG_QUERIES, s_fg_q);
    s_fg_q_ok = -1;
    s_fg_qh = s_fg_qt = 0;
    s_fg_q_open = false;
}

// Draws and presents one in-between frame; false means nothing was presented. The refusals all
// come before the timer query starts and before save, so they have no redirected state to undo.
bool fg_draw_generated(const FgDrawJob& job, FgDrawCost* cost) {
    const uint64_t t0 = fg_now_ns(), swap0 = s_rthf_swap_ns;
    if (job.source < 0 || !s_fg_l[job.source].valid) return false;
    // Pending draws, CPU uploads and packed data are pushed out first, so the real surface is up
    // to date when it is copied.
    flush_batches(0, 0);
    flush_cpu_upload();
    pack_flush();
    const FgHistoryEntry& s = s_fg_l[job.source];
    // The newer frame of the pair, or the source itself when no pair is set. The source has to
    // share its width, left edge and wide mode.
    const FgHistoryEntry& n = s_fg_l[s_fg_pb >= 0 ? s_fg_pb : job.source];
    if (!fg_surfaces_ensure(n.wide != 0)) return false;
    if (s.wide != n.wide || s.rect[0] != n.rect[0] || s.rect[2] != n.rect[2]) return false;
    // A wide source is drawn only into the wide surface it was shown from, at the width it had.
    int slot = -1;
    if (s.wide) {
        // A wide source needs a live slot with the same base, and the widths and scales must
        // agree, because the copy below is made without scaling.
        for (int i = 0; i < WIDE_SLOTS && slot < 0; i++)
            if (s_wide[i].fbo && s_wide[i].base == s.rect[0]) slot = i;
        if (slot < 0 || g_wide_w != s.wide_w || s_fg_w_width != s.wide_w || s_wide[slot].alloc_scale != s_fg_w_scale)
            return false;
    }
    // Rows are clamped to the 512 lines of VRAM: a picture at y = 256 with height 300 covers 256
    // to 511. The two frames must keep the same number of rows after clamping.
    const int y0 = s.rect[1] < 0 ? 0 : s.rect[1], y1 = s.rect[1] + s.rect[3] > 512 ? 512 : s.rect[1] + s.rect[3];
    const int ny0 = n.rect[1] < 0 ? 0 : n.rect[1], ny1 = n.rect[1] + n.rect[3] > 512 ? 512 : n.rect[1] + n.rect[3];
    if (y1 - y0 != ny1 - ny0 || y1 <= y0 || s.rect[2] <= 0) return false;
    const int S = s_hr_scale;
    // A frame is timed only if the ring has a free query; otherwise it is drawn without being
    // measured, and no unread result is overwritten.
    const bool timed = queries_ready() && s_fg_qh - s_fg_qt < FG_QUERIES;
    if (timed) {
        p_glBeginQuery(GL_TIME_ELAPSED, s_fg_q[s_fg_qh % FG_QUERIES]);
        s_fg_q_open = true;
    }
    // Reprojection warps the newer frame, kept at its flip, and fills the surface itself.
    const bool rp = s_fg_method.load() == 1 && !s.wide && job.source == s_fg_pb && job.fit && job.fit->ok &&
                    job.vertices && rp_holds(job.source, S, s.rect[2], y1 - y0);
    if (!rp) fg_blit(s_hr_fbo, s_fg_hr_fbo, s.rect[0] * S, y0 * S, s.rect[0] * S, y0 * S, s.rect[2] * S, (y1 - y0) * S);
    const GLuint real_wide = slot >= 0 ? s_wide[slot].fbo : 0;
    if (real_wide)
        fg_blit(real_wide, s_fg_w_fbo, 0, y0 * s_fg_w_scale, 0, y0 * s_fg_w_scale, s_fg_w_width * s_fg_w_scale,
                (y1 - y0) * s_fg_w_scale);
    Saved saved;
    save(&saved);
    // Draws reach the wide copy through the source's own slot; no other wide surface is drawn into.
    glb_wide_disable_target();
    if (slot >= 0) {
        saved.wide_slot = slot, saved.slot = s_wide[slot];
        WideSlot& w = s_wide[slot];
        w.fbo = s_fg_w_fbo, w.tex = s_fg_w_tex, w.rb = s_fg_w_rb;
        w.sx0 = 0, w.sy0 = y0, w.sx1 = s_fg_w_width, w.sy1 = y1;  // the copy brought colour only
    }
    s_hr_tex = s_fg_hr_tex, s_hr_rb = s_fg_hr_rb, s_hr_fbo = s_fg_hr_fbo;
    // The blit brought colour but no stencil, so the whole copied rectangle is marked stale, with
    // inclusive corners, and the stencil counts as invalid.
    s_stencil_stale = DirtyRect{s.rect[0], y0, s.rect[0] + s.rect[2] - 1, y1 - 1, 1};
    s_stencil_valid = 0;
    s_fg_drawing = 1;
    bool objects_only = false;
    if (rp) {
        objects_only = fg_reproject(job.source, job.other, s_fg_hr_fbo, s.rect[0], y0, s.rect[2], job.x, 0, y1 - y0, S,
                                    job.fit, job.vertices) == 1;
        // When reprojection declines, the copy has not been seeded yet. The picture is taken from
        // saved.fbo, because s_hr_fbo already names the copy here.
        if (!objects_only)
            fg_blit(saved.fbo, s_fg_hr_fbo, s.rect[0] * S, y0 * S, s.rect[0] * S, y0 * S, s.rect[2] * S, (y1 - y0) * S);
    }
    float margins[FG_MAX_VIEWS][4];
    replay(job, margins, objects_only);
    s_fg_drawing = 0;
    if (!objects_only) fill_borders(job, margins, saved.fbo, real_wide);
    compose(job);
    restore(saved);
    const uint64_t spent = fg_now_ns() - t0, swapped = s_rthf_swap_ns - swap0;
    // The time spent in the swap is taken out, as it may be waiting and not work. The comparison
    // keeps the unsigned difference from wrapping below zero.
    const uint64_t cpu = spent > swapped ? spent - swapped : 0;
    if (cost) cost->cpu_ns = cpu;
    if (s_fg_q_open) {
        p_glEndQuery(GL_TIME_ELAPSED);
        s_fg_q_open = false;
    }
    // The CPU time goes into the slot of the query just used, and only then does the head move on,
    // which makes the pair visible to the harvest.
    if (timed) s_fg_q_cpu[s_fg_qh++ % FG_QUERIES] = cpu;
    return true;
}

void fg_draw_stats(FgDrawStats* out) {
    RpStats r;
    rp_stats(&r);
    *out = FgDrawStats{r.z_ms, r.w_ms, r.zn, r.frames, r.fallback};
}

unsigned fg_surface_fbo(void) { return s_fg_hr_fbo; }
unsigned fg_wide_surface_fbo(void) { return s_fg_w_fbo; }

bool fg_presenting(void) { return s_fg_presenting; }

// Moves finished measurements from the ring into the cost model, oldest first. Cold samples are
// announced before the loop so that the model knows of them when the samples arrive.
void fg_harvest_costs(FgCostModel* model, double limit, bool reproject) {
    s_fg_cold_pending += rp_take_cold();
    if (s_fg_cold_pending > 0) fg_cost_cold(model, s_fg_cold_pending), s_fg_cold_pending = 0;
    model->clamp_outliers = reproject ? 1 : 0;
    while (s_fg_q_ok == 1 && s_fg_qt != s_fg_qh) {
        const GLuint q = s_fg_q[s_fg_qt % FG_QUERIES];
        GLint ready = 0;
        p_glGetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) break;  // never wait for the GPU
        GLuint64 gpu = 0;
        p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
        // The frame's cost is the larger of the two times, since CPU and GPU work overlap: 2 ms of
        // CPU and 5 ms of GPU count as 5 ms.
        const uint64_t cpu = s_fg_q_cpu[s_fg_qt % FG_QUERIES], ns = cpu > gpu ? cpu : gpu;
        ++s_fg_qt;
        fg_cost_add(model, (double)ns / 1e9, limit);
        s_fgs.published_cost.store(model->estimate);
        // The sequence number is raised before and after the count and total change, so a reader
        // that sees it differ can tell it may have mixed an old value with a new one.
        s_fgs.cost_seq.fetch_add(1, std::memory_order_acq_rel);
        s_fgs.cost_count.fetch_add(1, std::memory_order_relaxed);
        s_fgs.cost_total_ns.fetch_add(ns, std::memory_order_relaxed);
        s_fgs.cost_seq.fetch_add(1, std::memory_order_release);
        fg_cost_published((double)cpu / 1e6, (double)gpu / 1e6);
    }
}

// Word 1 of the header is a mask of the four images, words 2 to 5 are their widths and words 6 to
// 9 their heights, at 4 bytes a pixel. A single 320 by 240 image gives 307200 bytes.
uint32_t fg_overlay_bytes(const void* present) {
    int32_t head[10];
    std::memcpy(head, present, sizeof head);
    uint64_t bytes = 0;
    for (int k = 0; k < 4; ++k)
        if (head[1] & (1 << k)) bytes += 4ull * (uint32_t)head[2 + k] * (uint32_t)head[6 + k];
    return (uint32_t)bytes;
}

// Runs the ordinary present with the flag raised. The flag is lowered afterwards as well, in case
// the present made no swap, so a later swap is not captured by mistake. False means that nothing
// was kept.
bool fg_capture_present(uint16_t op, const void* present) {
    s_fg_capture = true;
    s_fg_captured = false;
    rth_present_payload(op, present);
    s_fg_capture = false;
    return s_fg_captured;
}

bool fg_swap_capture(void) {
    if (!s_fg_capture) return false;
    // Lowered at once, so one request captures at most one swap even if the steps below fail.
    s_fg_capture = false;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return false;
    if (!s_fg_real_fbo || W != s_fg_real_w || H != s_fg_real_h) {
        if (!s_fg_real_tex) glGenTextures(1, &s_fg_real_tex);
        glBindTexture(GL_TEXTURE_2D, s_fg_real_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!s_fg_real_fbo) p_glGenFramebuffers(1, &s_fg_real_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_fg_real_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_fg_real_tex, 0);
        const GLenum st = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (st != GL_FRAMEBUFFER_COMPLETE) {
            std::printf("quenvar: GL FBO incomplete (0x%X)\n", st);
            // Forgetting the size makes the next capture set up the texture again and repeat the
            // check.
            s_fg_real_w = s_fg_real_h = 0;
            return false;
        }
        s_fg_real_w = W, s_fg_real_h = H;
    }
    fg_blit(0, s_fg_real_fbo, 0, 0, 0, 0, W, H);
    s_fg_captured = true;
    return true;
}

void fg_show_kept(void) {
    if (!s_fg_real_fbo) return;
    int W = 0, H = 0;
    window_size(&W, &H);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (W != s_fg_real_w || H != s_fg_real_h) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // If the window was resized since the capture, the common part is copied unscaled. A 1280 by
    // 720 picture in a 1920 by 1080 window fills 1280 by 720 pixels from GL's lower left corner,
    // and the rest stays black.
    const int w = W < s_fg_real_w ? W : s_fg_real_w, h = H < s_fg_real_h ? H : s_fg_real_h;
    fg_blit(s_fg_real_fbo, 0, 0, 0, 0, 0, w, h);
    gl_swap_now();
}

// Moving average of the swap time in seconds, with a tenth of the weight on the new value: an
// average of 2 ms and a swap of 4 ms give 2.2 ms. The first sample is taken as it is.
void fg_note_swap(uint64_t ns) {
    const double s = (double)ns / 1e9, old = s_fgs.swap_ema.load(std::memory_order_relaxed);
    s_fgs.swap_ema.store(old > 0 ? 0.9 * old + 0.1 * s : s, std::memory_order_relaxed);
}

// Applies words 0 to 17 of a captured state through the backend. The wide target in words 18 and
// 19 is left to the caller, as replay and restore do. The per-triangle overrides are not part of
// the words, so they are switched off to keep leftovers from the previous drawing out.
void fg_state_apply(const int32_t* s) {
    const GrBackend& g = GL_BACKEND;
    g.set_semi_transparency(s[0], s[1]);
    g.set_mask_bits(s[2], s[3]);
    // Four 5-bit fields packed into one word, the first in the lowest bits: 1, 2, 0, 0 becomes 1 |
    // 2 << 5 = 65.
    g.set_texture_window((uint32_t)(s[4] | s[5] << 5 | s[6] << 10 | s[7] << 15));
    g.set_color_modulation(s[8], s[9], s[10], s[11]);
    g.set_draw_area(s[12], s[13], s[14], s[15]);
    g.set_draw_offset(s[16], s[17]);
    g.set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    g.set_perspective_triangle(0, 0, 0, 0);
    if (g.set_depth_triangle) g.set_depth_triangle(0, 0, 0, 0);
    s_projected_uv_valid = 0;
}

}  // namespace glr
