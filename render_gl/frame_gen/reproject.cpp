// Depth reprojection: source slots, the depth-and-class image, the cell warp and the resolve.
#include "render_gl/frame_gen/reproject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render_gl/frame_gen/place.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/draw.h"
#include "render_gl/frame_gen/shared.h"
#include "render_gl/gl_internal.h"
#include "render_gl/threads/render_thread.h"

namespace glr {

namespace {

// One kept picture. w and h are in texture pixels, display size times S, and li is the history
// index held, or -1 when the picture must not be used; it is stored last so that a reader who sees
// an index also sees the fields that go with it.
struct Slot {
    GLuint fbo = 0, tex = 0;
    int w = 0, h = 0, S = 0;
    std::atomic<int> li{-1};
};
Slot s_rp_ls[2];
// Slot written last, -1 before the first capture. The next capture takes the other one, so the two
// most recent pictures stay available as source and previous.
int s_rp_ls_new = -1;

GLuint s_rp_zfbo = 0, s_rp_ztex = 0;
int s_rp_zw = 0, s_rp_zh = 0;
// Made from the flip count, width and source that the depth image was drawn for; -1 forces a
// redraw. It lets several fractions between the same two frames share one depth image.
int64_t s_rp_key = -1;

float* s_rp_v = nullptr;
uint32_t s_rp_vcap = 0;  // floats
uint8_t *s_rp_needle = nullptr, *s_rp_car = nullptr;
uint32_t s_rp_needle_n = 0, s_rp_needle_cap = 0;

GLuint s_rp_rprog = 0, s_rp_zprog = 0, s_rp_wprog = 0, s_rp_zvao = 0, s_rp_zvbo = 0;
bool s_rp_ready = false, s_rp_break_next = false;
int s_rp_debug = 0, s_rp_noprev = 0, s_rp_cold = 0;

struct {
    GLint size;
} s_zu;
struct {
    GLint z, zsize, grid, size, ox, view, M, src, srcorg, S, dbg;
} s_wu;
struct {
    GLint src, z, prev, has_prev, zsize, org, srcorg, S, dbg;
} s_ru;

RpStats s_st{};

// 0x50000 floats are 327680, room for 65536 vertices of 5 floats: x, y, inverse depth, class,
// view.
enum { FLOATS_PER_VERTEX = 5, FIRST_CAPACITY = 0x50000 };

// Positions arrive in half pixels. With w at 1 the inverse depth is interpolated linearly on
// screen, which is how 1/z varies across a flat projected triangle; class and view are flat
// because a blend of two class numbers would name a third.
const char* const k_rp_z_vs = R"(#version 330
layout(location = 0) in vec4 a_v;
layout(location = 1) in float a_view;
uniform vec2 u_size;
out float v_iz;
flat out float v_id;
flat out float v_view;
void main() {
    gl_Position = vec4(a_v.x / u_size.x * 2.0 - 1.0, a_v.y / u_size.y * 2.0 - 1.0, 0.0, 1.0);
    v_iz = a_v.z;
    v_id = a_v.w;
    v_view = a_view;
}
)";

const char* const k_rp_z_fs = R"(#version 330
in float v_iz;
flat in float v_id;
flat in float v_view;
out vec4 frag;
void main() { frag = vec4(v_iz, v_id, v_view, 1.0); }
)";

// One cell per six vertices: a cell whose corners are not all warpable in one view, or whose depths
// spread too far (an edge), collapses outside the view and keeps what is under it.
const char* const k_rp_w_vs = R"(#version 330
uniform sampler2D u_z;
uniform ivec2 u_zsize;
uniform ivec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
uniform vec2 u_srcorg;
uniform float u_S;
out vec2 v_uv;
const ivec2 k_corner[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1));
vec4 depth_at(ivec2 g) { return texelFetch(u_z, clamp(g * 2 + ivec2(u_ox * 2.0), ivec2(0), u_zsize - 1), 0); }
void main() {
    int cell = gl_VertexID / 6;
    int cols = u_grid.x - 1;
    ivec2 c = ivec2(cell % cols, cell / cols);
    vec4 s0 = depth_at(c);
    vec4 s[4] = vec4[4](s0, depth_at(c + ivec2(1, 0)), depth_at(c + ivec2(0, 1)), depth_at(c + ivec2(1, 1)));
    bool bad = false;
    float zmin = 1e30, zmax = 0.0;
    for (int k = 0; k < 4; k++) {
        if (abs(s[k].y - 1.0) > 0.5 || s[k].x <= 0.0 || abs(s[k].z - s0.z) > 0.5) { bad = true; continue; }
        float z = 1.0 / s[k].x;
        zmin = min(zmin, z);
        zmax = max(zmax, z);
    }
    int view = int(s0.z + 0.5);
    if (view < 0 || view > 3) bad = true;
    else if (u_view[view].w < 0.5 || u_view[view].z <= 0.0) bad = true;
    if (!bad && zmax > 1.06 * zmin + 4.0) bad = true;
    if (bad) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        v_uv = vec2(0.0);
        return;
    }
    ivec2 g = c + k_corner[gl_VertexID % 6];
    float Z = 1.0 / depth_at(g).x;
    vec4 pv = u_view[view];
    vec2 p = vec2(g);
    vec3 P = vec3((p.x - pv.x) * Z / pv.z, (p.y - pv.y) * Z / pv.z, Z);
    vec4 r0 = u_M[view * 3], r1 = u_M[view * 3 + 1], r2 = u_M[view * 3 + 2];
    vec3 Q = vec3(dot(r0.xyz, P) + r0.w, dot(r1.xyz, P) + r1.w, dot(r2.xyz, P) + r2.w);
    Q.z = max(Q.z, max(16.0, 0.25 * Z));
    vec2 q = vec2(pv.z * Q.x / Q.z + pv.x, pv.z * Q.y / Q.z + pv.y) + u_ox;
    float depth = clamp(Q.z / 262144.0, 0.0, 1.0);
    gl_Position = vec4(q / u_size * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    v_uv = (p + u_ox) * u_S + u_srcorg;
}
)";

const char* const k_rp_w_fs = R"(#version 330
uniform sampler2D u_src;
uniform int u_dbg;
in vec2 v_uv;
out vec4 frag;
void main() {
    if (u_dbg == 1) { frag = vec4(fract(v_uv / 64.0), 0.5, 1.0); return; }
    frag = texelFetch(u_src, clamp(ivec2(floor(v_uv)), ivec2(0), textureSize(u_src, 0) - 1), 0);
}
)";

const char* const k_rp_r_vs = R"(#version 330
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Per pixel: class 0 keeps the source, class 3 takes the previous picture; the warp's result stays
// under classes 1 and 2.
const char* const k_rp_r_fs = R"(#version 330
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform int u_has_prev;
uniform ivec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
out vec4 frag;
void main() {
    vec2 px = gl_FragCoord.xy - u_org;
    ivec2 d = ivec2(floor(px / u_S));
    int id = int(texelFetch(u_z, clamp(d * 2, ivec2(0), u_zsize - 1), 0).y + 0.5);
    if (u_dbg == 2) { frag = vec4(id == 1 ? 1.0 : 0.0, id == 2 ? 1.0 : 0.0, id == 3 ? 1.0 : 0.0, 1.0); return; }
    ivec2 t = clamp(ivec2(floor(px + u_srcorg)), ivec2(0), textureSize(u_src, 0) - 1);
    if (id == 0) frag = texelFetch(u_src, t, 0);
    else if (id == 3) frag = u_has_prev != 0 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
    else discard;
}
)";

const char* const k_broken_fs = "#version 330\nvoid main() { this does not compile; }\n";

void slot_empty(Slot& s) { s.li.store(-1, std::memory_order_release); }

void slot_delete(Slot& s) {
    if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
    if (s.tex) glDeleteTextures(1, &s.tex);
    s.fbo = s.tex = 0;
    s.w = s.h = s.S = 0;
    slot_empty(s);
}

// Makes room for a total of `floats` values by doubling. The test before doubling stops the 32-bit
// capacity from wrapping to 0, which would loop forever; when memory runs out the old buffer and
// its contents remain valid.
bool grow_vertices(uint32_t floats) {
    if (floats <= s_rp_vcap) return true;
    uint32_t cap = s_rp_vcap ? s_rp_vcap : (uint32_t)FIRST_CAPACITY;
    while (cap < floats) {
        if (cap > (1u << 30)) return false;
        cap *= 2;
    }
    void* p = std::realloc(s_rp_v, (size_t)cap * sizeof(float));
    if (!p) return false;
    s_rp_v = static_cast<float*>(p);
    s_rp_vcap = cap;
    return true;
}

bool grow_flags(uint32_t n) {
    if (n <= s_rp_needle_cap) return true;
    void* a = std::realloc(s_rp_needle, n);
    if (!a) return false;
    s_rp_needle = static_cast<uint8_t*>(a);
    void* b = std::realloc(s_rp_car, n);
    if (!b) return false;
    s_rp_car = static_cast<uint8_t*>(b);
    // Raised once both buffers have grown. If the second realloc fails, the first is merely larger
    // than recorded, and the next call tries again.
    s_rp_needle_cap = n;
    return true;
}

bool push_vertex(uint32_t* count, float x, float y, float iz, float id, float view) {
    if (!grow_vertices((*count + 1) * FLOATS_PER_VERTEX)) return false;
    float* v = s_rp_v + (size_t)*count * FLOATS_PER_VERTEX;
    v[0] = x, v[1] = y, v[2] = iz, v[3] = id, v[4] = view;
    ++*count;
    return true;
}

bool push_tri(uint32_t* count, const float* xs, const float* ys, float off, const float* iz, float id, float view) {
    // All three corners are checked before one is pushed, since a skipped corner would shift the
    // grouping by threes of the vertices after it.
    for (int k = 0; k < 3; k++) {
        const float x = (xs[k] + off) * 2, y = ys[k] * 2;
        if (!std::isfinite(x) || !std::isfinite(y)) return true;  // left out, not a failure
    }
    // Positions are stored in half pixels to match the double-size depth image: x 10.5 with an
    // offset of 4 becomes 29. Without depths the inverse depth is 0, which the warp shader
    // rejects.
    for (int k = 0; k < 3; k++)
        if (!push_vertex(count, (xs[k] + off) * 2, ys[k] * 2, iz ? iz[k] : 0, id, view)) return false;
    return true;
}

bool untracked(const FgPrim& p) { return !p.key[0] && !p.key[1] && !p.key[2]; }

int prim_view(const FgVertex* v) {
    for (int k = 0; k < 3; k++)
        if (v[k].view >= 0 && v[k].view < FG_MAX_VIEWS) return v[k].view;
    return -1;
}

bool is_rect(uint16_t op) { return op == RTH_FLAT_RECT || op == RTH_TEX_RECT || op == RTH_TEX_RECT_SCALED; }
bool is_tri(uint16_t op) { return (op >= RTH_FLAT_TRI && op <= RTH_SHADED_TEX_TRI) || op == RTH_PROJECTED; }

struct ViewParams {
    // Four floats per view, uploaded as they lie in memory to the vec4 array u_view, so the order
    // must match the shader's x, y, z, w.
    float v[FG_MAX_VIEWS][4];  // origin x, origin y, projection distance, valid
    bool small[FG_MAX_VIEWS];
};

// Recovers a view's projection centre from what was drawn: a camera vertex lands at sx = ox + x *
// h / z, so ox = sx - x * h / z. With sx 200, x 50, h 200 and z 100 the origin is 100. Averaging
// over the usable vertices evens out small differences between them.
void view_params(const FgPrimList& prims, const FgCamFit* fit, const FgVertex* verts, ViewParams* out) {
    double sum[FG_MAX_VIEWS][3] = {};
    uint32_t n[FG_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < prims.count * 3u; i++) {
        const FgVertex& vx = verts[i];
        if (vx.cls != FG_VC_CAMERA || vx.view < 0 || vx.view >= FG_MAX_VIEWS) continue;
        const FgPrim& p = prims.prims[i / 3];
        const int k = (int)(i % 3);
        const double z = p.view[3 * k + 2], h = p.proj[k];
        // Written as negations so that a NaN is skipped too; a z near 0 would also make the
        // division blow up.
        if (!(z >= 1) || !(h > 0)) continue;
        const double ox = p.sx[k] - p.view[3 * k] * h / z, oy = p.sy[k] - p.view[3 * k + 1] * h / z;
        if (!std::isfinite(ox) || !std::isfinite(oy)) continue;
        sum[vx.view][0] += ox, sum[vx.view][1] += oy, sum[vx.view][2] += h;
        ++n[vx.view];
    }
    double largest = 0, area[FG_MAX_VIEWS] = {};
    for (uint32_t v = 0; v < fit->view_count && v < (uint32_t)FG_MAX_VIEWS; v++) {
        const float* a = fit->views[v].area;
        area[v] = (double)(a[2] - a[0]) * (double)(a[3] - a[1]);
        largest = std::fmax(largest, area[v]);
    }
    for (int v = 0; v < FG_MAX_VIEWS; v++) {
        if (n[v]) {
            out->v[v][0] = (float)(sum[v][0] / n[v]), out->v[v][1] = (float)(sum[v][1] / n[v]);
            out->v[v][2] = (float)(sum[v][2] / n[v]), out->v[v][3] = 1;
        } else {
            // No usable vertex: the last value, 0, keeps triangles of this view out of the warp.
            out->v[v][0] = out->v[v][1] = 0, out->v[v][2] = 1, out->v[v][3] = 0;
        }
        // A view under 15% of the largest area counts as small and is treated like a 2D piece.
        // Beside a 320x240 view (76800) the limit is 11520, so 100x100 is small and 120x100 is
        // not.
        out->small[v] = (uint32_t)v < fit->view_count && area[v] < 0.15 * largest;
    }
}

// Depth vertices of entry e's small 2D pieces (class 0), positions shifted by `off`.
bool push_small_2d(uint32_t* count, const FgHistoryEntry& e, const FgVertex* verts, const ViewParams* vp,
                   const uint8_t* needles, float off) {
    for (uint32_t i = 0; i < e.op_count; i++) {
        FgLogOp op;
        const uint8_t* p = fg_log_record(e, i, &op);
        if (!p) break;
        if (is_rect(op.opcode) && op.len >= 16) {
            int32_t r[4];
            std::memcpy(r, p, sizeof r);
            // r holds x, y, width and height. Larger rectangles are passed over: a full-screen
            // background pushed here would cover the whole depth image with class 0 and stop the
            // warp.
            if (r[2] > 160 || r[3] > 120) continue;
            const float x0 = (float)(r[0] - e.rect[0]), y0 = (float)(r[1] - e.rect[1]);
            if (!rp_push_quad(count, (x0 + off) * 2, y0 * 2, (x0 + r[2] + off) * 2, (y0 + r[3]) * 2)) return false;
        } else if (is_tri(op.opcode)) {
            const int32_t m = i < e.map_cap && e.op_map ? e.op_map[i] : -1;
            if (m < 0 || (uint32_t)m >= e.prims.count) continue;
            // Moved 2D pieces keep the class they were given earlier; pushing them here would
            // overwrite RP_MOVED_2D with RP_KEEP.
            if (needles && needles[m]) continue;
            const FgPrim& pr = e.prims.prims[m];
            const float w = std::max({pr.sx[0], pr.sx[1], pr.sx[2]}) - std::min({pr.sx[0], pr.sx[1], pr.sx[2]});
            const float h = std::max({pr.sy[0], pr.sy[1], pr.sy[2]}) - std::min({pr.sy[0], pr.sy[1], pr.sy[2]});
            const int v = verts ? prim_view(verts + (size_t)m * 3) : -1;
            const bool small_view = vp && v >= 0 && vp->v[v][3] > 0 && vp->small[v];
            if (!((untracked(pr) && w <= 160 && h <= 120) || small_view)) continue;
            if (!push_tri(count, pr.sx, pr.sy, off, nullptr, RP_KEEP, 0)) return false;
        }
    }
    return true;
}

bool make_target(GLuint* fbo, GLuint* tex, int w, int h, GLint fmt, GLenum type) {
    // The old objects go first, and both handles are 0 after a failure. Callers zero their
    // recorded size before the call so that a failed target is not taken for a matching one later.
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*tex) glDeleteTextures(1, tex);
    *fbo = 0;
    *tex = make_tex(fmt, w, h, GL_RGBA, type);
    if (!make_fbo(fbo, *tex, 0)) {
        p_glDeleteFramebuffers(1, fbo);
        glDeleteTextures(1, tex);
        *fbo = *tex = 0;
        return false;
    }
    return true;
}

// Remembers the fixed state that the passes change and turns the tests and blending off. The depth
// image and the blit rely on that, since a leftover scissor would cut them to a stale rectangle.
struct SavedGl {
    GLint viewport[4], scissor_box[4], depth_func;
    GLboolean scissor, blend, stencil, depth, depth_mask;
    void save() {
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor_box);
        glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
        scissor = glIsEnabled(GL_SCISSOR_TEST), blend = glIsEnabled(GL_BLEND);
        stencil = glIsEnabled(GL_STENCIL_TEST), depth = glIsEnabled(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_DEPTH_TEST);
    }
    void restore() const {
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
        auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        set(GL_SCISSOR_TEST, scissor), set(GL_BLEND, blend), set(GL_STENCIL_TEST, stencil), set(GL_DEPTH_TEST, depth);
        glDepthFunc((GLenum)depth_func);
        glDepthMask(depth_mask);
        // These bindings are reset to 0, not put back, so a caller has to bind its own again.
        // Units 4 to 6 are the ones the warp and the resolve use.
        p_glUseProgram(0);
        p_glBindVertexArray(0);
        for (int u = 4; u <= 6; u++) {
            p_glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

void bind_unit(int unit, GLuint tex) {
    p_glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

// The depth image of the source: (inverse depth, class, view, 1) per half pixel.
bool depth_image(const FgHistoryEntry& s, const FgHistoryEntry* o, const FgCamFit* fit, const FgVertex* verts,
                 const ViewParams& vp, int w, int h, int wide_offset, int other_offset) {
    const uint64_t t0 = fg_now_ns();
    const FgPrimList& prims = s.prims;
    if (!grow_flags(prims.count ? prims.count : 1)) return false;
    fg_hud_match(&prims, o ? &o->prims : nullptr, s_rp_needle, 24);
    for (uint32_t i = 0; i < prims.count; i++) s_rp_car[i] = (uint8_t)rp_is_car(&prims, i, fit, verts);
    s_rp_needle_n = prims.count;
    const float off = (float)wide_offset;
    uint32_t n = 0;
    for (uint32_t i = 0; i < s.op_count; i++) {
        FgLogOp op;
        const uint8_t* p = fg_log_record(s, i, &op);
        if (!p) break;
        if (is_rect(op.opcode) && op.len >= 16) {
            int32_t r[4];
            std::memcpy(r, p, sizeof r);
            const float x0 = (float)(r[0] - s.rect[0]) + off, y0 = (float)(r[1] - s.rect[1]);
            // Rectangles carry no depth, so they become class 0 whatever their size and hide what
            // was drawn earlier beneath them.
            if (!rp_push_quad(&n, x0 * 2, y0 * 2, (x0 + r[2]) * 2, (y0 + r[3]) * 2)) return false;
            continue;
        }
        if (!is_tri(op.opcode)) continue;
        const int32_t m = i < s.map_cap && s.op_map ? s.op_map[i] : -1;
        if (m < 0 || (uint32_t)m >= prims.count) continue;
        const FgPrim& pr = prims.prims[m];
        const FgVertex* vx = verts + (size_t)m * 3;
        bool warp = true;
        const int view = vx[0].view;
        float iz[3];
        for (int k = 0; k < 3; k++) {
            const float z = pr.view[3 * k + 2];
            // A vertex follows the camera, or is marked moving while rp_is_car found no real
            // difference from the camera's motion. One failing vertex, or one from another view,
            // is enough to keep the triangle out of the warp.
            const bool ok = vx[k].cls == FG_VC_CAMERA || (vx[k].cls == FG_VC_MOVING && !s_rp_car[m]);
            warp = warp && ok && z >= 1 && vx[k].view == view;
            iz[k] = z >= 1 ? 1.0f / z : 0;
        }
        warp = warp && view >= 0 && (uint32_t)view < fit->view_count && view < FG_MAX_VIEWS && vp.v[view][3] > 0 &&
               fit->views[view].ok && !vp.small[view];
        if (warp) {
            if (!push_tri(&n, pr.sx, pr.sy, off, iz, RP_WARP, (float)view)) return false;
            continue;
        }
        const int pv = prim_view(vx);
        const bool small_view = pv >= 0 && vp.v[pv][3] > 0 && vp.small[pv];
        // Untracked triangles and those in small views are 2D pieces: kept, or taken from the
        // previous picture if they moved. What remains has a tracked source but cannot be warped
        // as camera motion, so it is class 2.
        const int id = untracked(pr) || small_view ? (s_rp_needle[m] ? (int)RP_MOVED_2D : (int)RP_KEEP) : (int)RP_MOVING;
        if (!push_tri(&n, pr.sx, pr.sy, off, nullptr, (float)id, 0)) return false;
    }
    // Drawing order decides here, as there is no depth test: small pieces are pushed a second time
    // to end on top of the scene. The other frame's pieces follow, so the places they occupied
    // keep the source picture instead of being warped.
    if (!push_small_2d(&n, s, verts, &vp, s_rp_needle, off)) return false;
    if (o && o->valid && !push_small_2d(&n, *o, nullptr, nullptr, nullptr, (float)other_offset)) return false;

    p_glBindFramebuffer(GL_FRAMEBUFFER, s_rp_zfbo);
    glViewport(0, 0, 2 * w, 2 * h);
    // Cleared to class 0, so pixels without a primitive keep the source picture.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (n) {
        p_glUseProgram(s_rp_zprog);
        p_glUniform2f(s_zu.size, (float)(2 * w), (float)(2 * h));
        p_glBindVertexArray(s_rp_zvao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_zvbo);
        p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * FLOATS_PER_VERTEX * sizeof(float), s_rp_v, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)n);
        p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    s_st.zn = n;
    s_st.z_ms = (double)(fg_now_ns() - t0) / 1e6;
    return true;
}

}  // namespace

void rp_inject_build_failure(void) { s_rp_break_next = true; }

int rp_resources(void) {
    if (s_rp_ready) return 1;
    const bool broken = s_rp_break_next;
    s_rp_break_next = false;
    s_rp_zprog = build_program_ex(k_rp_z_vs, k_rp_z_fs, 0);
    s_rp_wprog = build_program_ex(k_rp_w_vs, broken ? k_broken_fs : k_rp_w_fs, 0);
    s_rp_rprog = build_program_ex(k_rp_r_vs, k_rp_r_fs, 0);
    if (!s_rp_zprog || !s_rp_wprog || !s_rp_rprog) {
        rp_free();
        s_fg_method.store(0);
        return 0;
    }
    s_zu.size = p_glGetUniformLocation(s_rp_zprog, "u_size");
    const GLuint w = s_rp_wprog, r = s_rp_rprog;
    s_wu = {p_glGetUniformLocation(w, "u_z"),    p_glGetUniformLocation(w, "u_zsize"), p_glGetUniformLocation(w, "u_grid"),
            p_glGetUniformLocation(w, "u_size"), p_glGetUniformLocation(w, "u_ox"),    p_glGetUniformLocation(w, "u_view"),
            p_glGetUniformLocation(w, "u_M"),    p_glGetUniformLocation(w, "u_src"),   p_glGetUniformLocation(w, "u_srcorg"),
            p_glGetUniformLocation(w, "u_S"),    p_glGetUniformLocation(w, "u_dbg")};
    s_ru = {p_glGetUniformLocation(r, "u_src"),     p_glGetUniformLocation(r, "u_z"),   p_glGetUniformLocation(r, "u_prev"),
            p_glGetUniformLocation(r, "u_has_prev"), p_glGetUniformLocation(r, "u_zsize"), p_glGetUniformLocation(r, "u_org"),
            p_glGetUniformLocation(r, "u_srcorg"),  p_glGetUniformLocation(r, "u_S"),   p_glGetUniformLocation(r, "u_dbg")};
    const char* dbg = std::getenv("PSX_RP_DEBUG");
    s_rp_debug = dbg ? std::atoi(dbg) : 0;
    const char* noprev = std::getenv("PSX_RP_NOPREV");
    s_rp_noprev = noprev && noprev[0] != '0';
    p_glGenVertexArrays(1, &s_rp_zvao);
    p_glGenBuffers(1, &s_rp_zvbo);
    p_glBindVertexArray(s_rp_zvao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_zvbo);
    p_glEnableVertexAttribArray(0);
    // Attribute 0 takes the first four floats of a vertex, attribute 1 the fifth, at byte 16 of a
    // 20-byte stride. push_vertex writes this layout.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, FLOATS_PER_VERTEX * sizeof(float), nullptr);
    p_glEnableVertexAttribArray(1);
    p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, FLOATS_PER_VERTEX * sizeof(float),
                            reinterpret_cast<const void*>(4 * sizeof(float)));
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    s_rp_cold += 4;
    s_rp_ready = true;
    return 1;
}

void rp_free(void) {
    for (Slot& s : s_rp_ls) slot_delete(s);
    s_rp_ls_new = -1;
    if (s_rp_zfbo) p_glDeleteFramebuffers(1, &s_rp_zfbo);
    if (s_rp_ztex) glDeleteTextures(1, &s_rp_ztex);
    s_rp_zfbo = s_rp_ztex = 0;
    s_rp_zw = s_rp_zh = 0;
    s_rp_key = -1;
    if (s_rp_zvbo) p_glDeleteBuffers(1, &s_rp_zvbo);
    if (s_rp_zvao) p_glDeleteVertexArrays(1, &s_rp_zvao);
    s_rp_zvbo = s_rp_zvao = 0;
    for (GLuint* p : {&s_rp_zprog, &s_rp_wprog, &s_rp_rprog}) {
        if (*p && p_glDeleteProgram) p_glDeleteProgram(*p);
        *p = 0;
    }
    std::free(s_rp_v), std::free(s_rp_needle), std::free(s_rp_car);
    s_rp_v = nullptr, s_rp_needle = s_rp_car = nullptr;
    s_rp_vcap = s_rp_needle_n = s_rp_needle_cap = 0;
    s_rp_ready = false;
}

void rp_slot_capture(int index) {
    if (index < 0 || index >= FG_HISTORY || s_raster_ok != 1) return;
    const FgHistoryEntry& e = s_fg_l[index];
    // The slot not written last is replaced. An early return below leaves s_rp_ls_new alone, so
    // the newest good picture is not the one overwritten next time.
    const int at = s_rp_ls_new == 0 ? 1 : 0;
    Slot& sl = s_rp_ls[at];
    // Emptied before its content changes, so a return halfway leaves a slot that matches nothing.
    slot_empty(sl);
    // Rows outside 0 to 512 are cut off: a rectangle at y 500 with height 240 leaves 12 rows.
    // rp_holds and fg_reproject compare the stored size, so a cut picture does not match a request
    // for 240 rows.
    const int y0 = std::clamp(e.rect[1], 0, 512), y1 = std::clamp(e.rect[1] + e.rect[3], 0, 512);
    const int w = e.rect[2], h = y1 - y0, S = s_hr_scale;
    if (w <= 0 || h <= 0 || S <= 0) return;
    if (!sl.fbo || sl.w != w * S || sl.h != h * S) {
        sl.w = sl.h = 0;
        if (!make_target(&sl.fbo, &sl.tex, w * S, h * S, GL_RGBA8, GL_UNSIGNED_BYTE)) return;
        sl.w = w * S, sl.h = h * S;
        s_rp_cold += 3;
    }
    // Queued draws have to reach the high-resolution surface before it is copied, or the picture
    // would lack them.
    flush_batches(0, 0);
    fg_blit(s_hr_fbo, sl.fbo, e.rect[0] * S, y0 * S, 0, 0, w * S, h * S);
    sl.S = S;
    sl.li.store(index, std::memory_order_release);
    s_rp_ls_new = at;
}

void rp_slot_forget(int index) {
    for (Slot& s : s_rp_ls)
        if (s.li.load(std::memory_order_relaxed) == index) slot_empty(s);
}

void rp_slots_forget(void) {
    for (Slot& s : s_rp_ls) slot_empty(s);
    s_rp_key = -1;
}

// Callers pass display units while a slot stores texture pixels, hence the factor: 320 wide at
// scale 4 must match a width of 1280.
bool rp_holds(int index, int scale, int w, int h) {
    for (const Slot& s : s_rp_ls)
        if (index >= 0 && s.li.load(std::memory_order_acquire) == index && s.S == scale && s.w == w * scale &&
            s.h == h * scale)
            return true;
    return false;
}

int rp_push_quad(uint32_t* count, float x0, float y0, float x1, float y1) {
    const float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
    // Room for all six vertices is made first, so the pushes below cannot fail and no half quad is
    // left.
    if (!grow_vertices((*count + 6) * FLOATS_PER_VERTEX)) return 0;
    for (int k = 0; k < 6; k++) push_vertex(count, xs[k], ys[k], 0, RP_KEEP, 0);
    return 1;
}

int rp_is_car(const FgPrimList* prims, uint32_t index, const FgCamFit* fit, const FgVertex* verts) {
    if (!prims || !fit || !verts || index >= prims->count) return 0;
    const FgVertex* v = verts + (size_t)index * 3;
    for (int k = 0; k < 3; k++)
        if (v[k].cls != FG_VC_MOVING || v[k].view < 0 || (uint32_t)v[k].view >= fit->view_count) return 0;
    const FgPrim& p = prims->prims[index];
    for (int k = 0; k < 3; k++) {
        float m[9], t[3];
        // Fraction 0 carries the vertex to the other frame's moment using camera motion alone; a
        // view without a usable transform gives no evidence, so its vertex is skipped.
        if (!fg_view_affine(fit, v[k].view, m, t, 0)) continue;
        const float* c = p.view + 3 * k;
        const double carried[3] = {m[0] * c[0] + m[1] * c[1] + m[2] * c[2] + t[0],
                                   m[3] * c[0] + m[4] * c[1] + m[5] * c[2] + t[1],
                                   m[6] * c[0] + m[7] * c[1] + m[8] * c[2] + t[2]};
        const double d = std::sqrt((carried[0] - v[k].ex) * (carried[0] - v[k].ex) +
                                   (carried[1] - v[k].ey) * (carried[1] - v[k].ey) +
                                   (carried[2] - v[k].ez) * (carried[2] - v[k].ez));
        // The tolerance grows with depth: at z 1000 a gap of more than 40.04 units from the
        // vertex's ex, ey, ez counts as movement, at z 0 more than 0.04.
        if (d > 0.04 * (std::fabs((double)c[2]) + 1)) return 1;
    }
    return 0;
}

// Both arrays share one count because depth_image fills them together. The pointers hold until the
// arrays next grow or rp_free runs, and are null before the first depth image.
const uint8_t* rp_needles(uint32_t* count) {
    *count = s_rp_needle_n;
    return s_rp_needle;
}

const uint8_t* rp_cars(uint32_t* count) {
    *count = s_rp_needle_n;
    return s_rp_car;
}

void rp_stats(RpStats* out) { *out = s_st; }

int rp_take_cold(void) {
    const int n = s_rp_cold;
    s_rp_cold = 0;
    return n;
}

int fg_reproject(int source, int other, GLuint target, int x, int y, int w, double fraction, int wide_offset, int h,
                 int scale, const FgCamFit* fit, const FgVertex* verts) {
    if (!rp_resources() || w <= 0 || h <= 0) return 0;
    SavedGl gl;
    gl.save();
    // From here on, leaving without drawing goes through fail, which puts the GL state back and
    // counts the fallback.
    auto fail = [&]() {
        gl.restore();
        ++s_st.fallback;
        return 0;
    };
    if (source < 0 || source >= FG_HISTORY || !fit || !verts || !s_fg_l[source].valid) return fail();
    const FgHistoryEntry& s = s_fg_l[source];
    const FgHistoryEntry* o = other >= 0 && other < FG_HISTORY && s_fg_l[other].valid ? &s_fg_l[other] : nullptr;
    const Slot* src = nullptr;
    const Slot* prev = nullptr;
    for (const Slot& sl : s_rp_ls)
        if (sl.li.load(std::memory_order_acquire) == source) src = &sl;
    // The picture must match scale and size exactly, since the passes address its texels directly
    // without rescaling.
    if (!src || src->S != scale || src->w != w * scale || src->h != h * scale) return fail();
    for (const Slot& sl : s_rp_ls)
        if (o && sl.li.load(std::memory_order_acquire) == other && sl.S == scale && sl.w == src->w && sl.h == src->h)
            prev = &sl;
    // The unwarped picture is laid down first. Cells that the warp drops show it, so this has to
    // precede the warp pass.
    fg_blit(src->fbo, target, 0, 0, x * scale, y * scale, src->w, src->h);

    ViewParams vp;
    view_params(s.prims, fit, verts, &vp);
    // Flip count, source and width added into one number: flip 1, source 2 and width 320 give 4096
    // + 2048 + 320 = 6464. The fraction is left out because the depth image does not depend on it.
    const int64_t key = ((int64_t)fg_flip_count() << 12) + w + ((int64_t)source << 10);
    if (!s_rp_zfbo || s_rp_zw != 2 * w || s_rp_zh != 2 * h) {
        s_rp_zw = s_rp_zh = 0;
        s_rp_key = -1;
        if (!make_target(&s_rp_zfbo, &s_rp_ztex, 2 * w, 2 * h, GL_RGBA32F, GL_FLOAT)) return fail();
        s_rp_zw = 2 * w, s_rp_zh = 2 * h;
        s_rp_cold += 3;
    }
    if (key != s_rp_key) {
        // Invalid while drawing, so a failure halfway cannot leave a key that passes for a
        // finished image.
        s_rp_key = -1;
        if (!depth_image(s, o, fit, verts, vp, w, h, wide_offset, o ? o->wide_off - s.wide_off + wide_offset : 0))
            return fail();
        s_rp_key = key;
    }

    const uint64_t t0 = fg_now_ns();
    float mat[FG_MAX_VIEWS * 12];
    for (int v = 0; v < FG_MAX_VIEWS; v++) {
        float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 0};
        // A view without a transform is marked invalid here, after the depth image has been
        // classified, and the warp shader then drops its cells, so the source picture shows.
        if (!fg_view_affine(fit, v, m, t, fraction)) vp.v[v][3] = 0;
        for (int r = 0; r < 3; r++) {
            // Three rows of four per view, matrix row then translation, as the shader reads
            // u_M[view * 3 + r]. Row 1 of view 2 starts at float 28.
            float* row = mat + v * 12 + r * 4;
            row[0] = m[r * 3], row[1] = m[r * 3 + 1], row[2] = m[r * 3 + 2], row[3] = t[r];
        }
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(x * scale, y * scale, w * scale, h * scale);
    // glClear ignores the viewport but obeys the scissor, so the rectangle keeps the depth clears
    // inside this picture's part of the target.
    glScissor(x * scale, y * scale, w * scale, h * scale);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(1);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Warped cells can overlap, and the nearer one has to win whatever the order of the grid.
    glDepthFunc(GL_LESS);

    bind_unit(4, s_rp_ztex);
    bind_unit(5, src->tex);
    bind_unit(6, prev ? prev->tex : src->tex);
    p_glUseProgram(s_rp_wprog);
    p_glUniform1i(s_wu.z, 4);
    p_glUniform1i(s_wu.src, 5);
    p_glUniform2i(s_wu.zsize, 2 * w, 2 * h);
    p_glUniform2i(s_wu.grid, w + 1, h + 1);
    p_glUniform2f(s_wu.size, (float)w, (float)h);
    p_glUniform2f(s_wu.ox, (float)wide_offset, 0);
    p_glUniform4fv(s_wu.view, FG_MAX_VIEWS, &vp.v[0][0]);
    p_glUniform4fv(s_wu.M, FG_MAX_VIEWS * 3, mat);
    p_glUniform2f(s_wu.srcorg, 0, 0);
    p_glUniform1f(s_wu.S, (float)scale);
    p_glUniform1i(s_wu.dbg, s_rp_debug);
    p_glBindVertexArray(s_empty_vao);
    // Six vertices per cell, placed from gl_VertexID alone, so 320x240 means 460800 vertices and
    // no buffer. A cell is dropped when its corner depths spread too far: with a nearest depth of
    // 100 the farthest may be 110 (1.06 * 100 + 4).
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)((int64_t)w * h * 6));

    // The resolve has to overwrite the warp whatever depth it left, so it runs untested and after
    // it.
    glDisable(GL_DEPTH_TEST);
    p_glUseProgram(s_rp_rprog);
    p_glUniform1i(s_ru.src, 5);
    p_glUniform1i(s_ru.z, 4);
    p_glUniform1i(s_ru.prev, 6);
    p_glUniform1i(s_ru.has_prev, prev && !s_rp_noprev ? 1 : 0);
    p_glUniform2i(s_ru.zsize, 2 * w, 2 * h);
    // gl_FragCoord counts from the framebuffer's corner, so the target origin is subtracted before
    // looking up a class. At scale 4, pixel 10 of the picture is display pixel 2 and depth texel
    // 4.
    p_glUniform2f(s_ru.org, (float)(x * scale), (float)(y * scale));
    p_glUniform2f(s_ru.srcorg, 0, 0);
    p_glUniform1f(s_ru.S, (float)scale);
    p_glUniform1i(s_ru.dbg, s_rp_debug);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The replay after this tests depth against its own clears, not the warp's.
    glClear(GL_DEPTH_BUFFER_BIT);
    s_st.w_ms = (double)(fg_now_ns() - t0) / 1e6;
    gl.restore();
    ++s_st.frames;
    return 1;
}

}  // namespace glr
