// The flat batch (untextured triangles and lines) and what both batches share: blend state, dirty
// marking, the surface binding and the flush-site counters. The two batches never hold work at the same
// time, so the surface sees the primitives in the GPU core's order.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/gl_rows.h"
#include "render_gl/wide/wide.h"
#include "render_gl/post/post_fx.h"

namespace glr {

uint64_t s_batch_reason[8], s_batch_total = 0, s_flat_flushes = 0, s_scene_prims = 0, s_scene_prims_tex = 0,
         s_cw_batches = 0, s_cw_flush_ticks = 0;
uint32_t s_batch_site_key[2][BATCH_SITE_SLOTS];
int s_bcls_fold = 1;
uint64_t s_batch_site_count[2][BATCH_SITE_SLOTS];

namespace {

enum { FLAT_TRIANGLE_LIMIT = 8187, FLAT_QUAD_LIMIT = 8184 };

float s_fb[FLAT_BATCH_SLOTS * FLAT_FLOATS];
int s_fb_n = 0;
int s_fb_mode = 0;  // 0 triangles, 1 lines
int s_fb_semi = -1, s_fb_mask = 0, s_fb_gate = 0, s_fb_depth = 0, s_fb_b3d = 0;

void put_vertex(float* v, float x, float y, const float* rgb, float a) {
    v[0] = x;
    v[1] = y;
    v[2] = rgb[0];
    v[3] = rgb[1];
    v[4] = rgb[2];
    v[5] = a;
    v[6] = v[7] = 0.0f;  // no row table
}

void rgb_of15(uint16_t c, float* out) {
    out[0] = (float)((c & 31) * 8) / 255.0f;
    out[1] = (float)(((c >> 5) & 31) * 8) / 255.0f;
    out[2] = (float)(((c >> 10) & 31) * 8) / 255.0f;
}

bool flat_key_differs(int mode, int semi, int gate, int depth, int b3d) {
    return s_fb_n > 0 && (s_fb_mode != mode || s_fb_semi != semi || s_fb_mask != s_mask_set || s_fb_gate != gate ||
                          s_fb_depth != depth || s_fb_b3d != b3d);
}

void begin_flat(int mode, int semi, int gate, int depth, int b3d) {
    if (s_fb_n == 0) {
        s_fb_mode = mode;
        s_fb_semi = semi;
        s_fb_mask = s_mask_set;
        s_fb_gate = gate;
        s_fb_depth = depth;
        s_fb_b3d = b3d;
    }
}

// Whether the geometry program's vertex stage sees vertex code `a` as 3D (its v_b3d).
bool vertex_is_3d(float a) {
    if (a < 0.0f) return false;
    float code = std::floor(a / 2.0f);
    if (code >= 131072.0f) code -= 131072.0f;
    if (code >= 65536.0f) code -= 65536.0f;
    return code > 0.5f;
}

// The bloom-source marks of a flat batch, written by its colour draw itself when every fragment gets
// the same mark (all set, all cleared, or all left): the colour draw's stencil write then takes bit 1
// too, and the batch is not drawn a second time. The marks' own draw writes where the mask check
// refuses colour, so batches under the mask check keep it; so do batches whose vertices are partly 3D
// (their fragments differ). Returns 1 when the marks ride on the colour draw (stencil state set).
int bloom_marks_with_colour(const float* verts, int count, int semi, int b3d, int mask) {
    if (!s_bcls_on || s_fg_drawing || !s_bcls_fold || s_mask_check) return 0;
    const bool opaque = semi < 0, additive = semi == 1 || semi == 3;
    const bool clears = opaque && b3d != 1, marks = !opaque || b3d != 0;
    bool any3d = false, all3d = true;
    for (int i = 0; i < count; ++i) {
        const bool d = vertex_is_3d(verts[(size_t)i * FLAT_FLOATS + 5]);
        any3d = any3d || d;
        all3d = all3d && d;
    }
    const bool mark_all = marks && (additive || (count > 0 && all3d)), mark_none = !marks || (!additive && !any3d);
    if (!mark_all && !mark_none) return 0;
    if (marks) postfx_marks_drawn();
    const int bit1 = mark_all ? 2 : 0, writes_bit1 = mark_all || clears;
    glStencilFunc(GL_ALWAYS, (mask ? 1 : 0) | bit1, 0xFF);
    glStencilMask(writes_bit1 ? 3 : 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    return 1;
}

void draw_flat_vertices(const float* verts, int count, GLenum primitive, int semi, int mask, int depth, int b3d) {
    hr_begin(1);
    blend_for_semi(semi);
    mask_stencil_state(mask, s_mask_check);
    const int folded = depth != 2 && bloom_marks_with_colour(verts, count, semi, b3d, mask);
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao[gl_ring_write(s_geo_ring, verts, size_t(count) * FLAT_FLOATS * 4)]);
    row_table_bind(ROWS_FLAT);
    depth_apply_ex(depth, 0);
    glDrawArrays(primitive, 0, count);
    if (folded) {
        mask_stencil_state(mask, s_mask_check);
    } else if (depth != 2 && bloom_source_marks(0, semi, b3d, count, primitive, -1)) {
        blend_for_semi(semi);
        mask_stencil_state(mask, s_mask_check);
    }
    depth_restore_ex(depth, 0, count, primitive);
    wide_second_draw(0, verts, count, FLAT_FLOATS, primitive, -1, semi, mask, depth, b3d,
                     primitive == GL_TRIANGLES ? s_fb_tri_gate : nullptr);
    gl_leave_clean();
}

// A 1x line is a GL line from end to end plus a point on its far end: the GL rule leaves out the pixel
// a line ends in, the console draws both end points. Both ends move 1/32 pixel along the line's
// direction so that a line passing half-way between two pixels takes the one further from its start,
// as the console does.
void draw_line_now(const int* xs, const int* ys, const float c[2][3], float code, int semi) {
    flush_flat_batch_impl();
    const float nx = xs[1] > xs[0] ? 1.0f / 32.0f : xs[1] < xs[0] ? -1.0f / 32.0f : 0.0f;
    const float ny = ys[1] > ys[0] ? 1.0f / 32.0f : ys[1] < ys[0] ? -1.0f / 32.0f : 0.0f;
    const float up = 1.0f / 64.0f;  // lines are placed on the columns' sample grid in both axes
    // The console gives point k of n the colour c0 + trunc(k * (c1 - c0) / n). The rasterizer samples
    // point k at (k - e) / n along the line, e = 1/32 - 1/64 toward +x or +y (1/32 + 1/64 the other way):
    // both ends move by e / n of the difference, and a falling colour gets the bias that turns the
    // fragment stage's floor into the console's truncation toward zero.
    const int adx = std::abs(xs[1] - xs[0]), ady = std::abs(ys[1] - ys[0]);
    const int n = adx > ady ? adx : ady;
    const int dir = adx >= ady ? (xs[1] >= xs[0] ? 1 : -1) : (ys[1] >= ys[0] ? 1 : -1);
    const float e = 1.0f / 32.0f - (float)dir / 64.0f;
    float c0[3], c1[3];
    for (int k = 0; k < 3; ++k) {
        const float d = c[1][k] - c[0][k];
        const float move = n > 0 ? e * d / (float)n : 0.0f;
        const float bias = (d < 0.0f ? 0.9975f : 0.0005f) * 8.0f / 255.0f;
        c0[k] = c[0][k] + move + bias;
        c1[k] = c[1][k] + move + bias;
    }
    float end[3];
    for (int k = 0; k < 3; ++k) end[k] = c[1][k] + (c[1][k] < c[0][k] ? 0.9975f : 0.0005f) * 8.0f / 255.0f;
    float v[3 * FLAT_FLOATS];
    put_vertex(v, (float)xs[0] + nx, (float)ys[0] + ny - up, c0, code);
    put_vertex(v + 1 * FLAT_FLOATS, (float)xs[1] + nx, (float)ys[1] + ny - up, c1, code);
    put_vertex(v + 2 * FLAT_FLOATS, (float)xs[1] + nx, (float)ys[1] + ny - up, end, code);
    glLineWidth(1.0f);
    hr_begin(1);
    blend_for_semi(semi);
    mask_stencil_state(s_mask_set, s_mask_check);
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao[gl_ring_write(s_geo_ring, v, sizeof v)]);
    if (xs[0] != xs[1] || ys[0] != ys[1]) glDrawArrays(GL_LINES, 0, 2);
    glDrawArrays(GL_POINTS, 2, 1);
    // A line is neither all 3D nor all 2D for the marks: an opaque one clears and then marks.
    bloom_source_marks(0, semi, -1, (xs[0] != xs[1] || ys[0] != ys[1]) ? 2 : 0, GL_LINES, 2);
    wide_second_draw(0, v, (xs[0] != xs[1] || ys[0] != ys[1]) ? 2 : 0, FLAT_FLOATS, GL_LINES, 2, semi, s_mask_set, 0,
                     -1, nullptr);
    gl_leave_clean();
}

// The quad of a line at output scales of 2 and more: one VRAM pixel wide, centred on the pixel centres,
// reaching half a pixel past both ends.
void line_quad(const int* xs, const int* ys, const float c[2][3], float code, float* out) {
    const float p0x = xs[0] + 0.5f, p0y = ys[0] + 0.5f, p1x = xs[1] + 0.5f, p1y = ys[1] + 0.5f;
    const float dx = p1x - p0x, dy = p1y - p0y;
    float ox, oy, hx, hy;
    if (std::fabs(dy) <= std::fabs(dx)) {
        const float s = dx < 0 ? -0.5f : 0.5f;
        ox = s;
        oy = dx == 0.0f ? 0.0f : dy * s / dx;
        hx = 0.0f;
        hy = 0.5f;
    } else {
        const float s = dy < 0 ? -0.5f : 0.5f;
        ox = dx * s / dy;
        oy = s;
        hx = 0.5f;
        hy = 0.0f;
    }
    put_vertex(out + 0, p0x - ox - hx, p0y - oy - hy, c[0], code);
    put_vertex(out + 1 * FLAT_FLOATS, p1x + ox - hx, p1y + oy - hy, c[1], code);
    put_vertex(out + 2 * FLAT_FLOATS, p0x - ox + hx, p0y - oy + hy, c[0], code);
    put_vertex(out + 3 * FLAT_FLOATS, p1x + ox - hx, p1y + oy - hy, c[1], code);
    put_vertex(out + 4 * FLAT_FLOATS, p0x - ox + hx, p0y - oy + hy, c[0], code);
    put_vertex(out + 5 * FLAT_FLOATS, p1x + ox + hx, p1y + oy + hy, c[1], code);
}

}  // namespace

void flat_batch_warm(int semi, int mask, int mask_check) {
    float v[3 * FLAT_FLOATS] = {};  // one point three times over: the triangle covers no pixel
    const int check = s_mask_check, bcls = s_bcls_on;
    s_mask_check = mask_check;
    s_bcls_on = 0;  // no bloom marks: their draws would note marks that no primitive made
    draw_flat_vertices(v, 3, GL_TRIANGLES, semi, mask, 0, 0);
    s_mask_check = check;
    s_bcls_on = bcls;
}

void attributes_to_pixel_points(float* v, int stride, int first, int count, float bias) {
    const float x0 = v[0], y0 = v[1], x1 = v[stride], y1 = v[stride + 1], x2 = v[2 * stride], y2 = v[2 * stride + 1];
    const float d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (std::fabs(d) < 1e-6f) return;
    for (int k = first; k < first + count; ++k) {
        const float a0 = v[k], a1 = v[stride + k], a2 = v[2 * stride + k];
        const float ddx = ((a1 - a0) * (y2 - y0) - (a2 - a0) * (y1 - y0)) / d;
        const float move = ddx / 64.0f - bias;
        v[k] -= move;
        v[stride + k] -= move;
        v[2 * stride + k] -= move;
    }
}

int bloom_source_marks(int textured, int semi, int b3d, int count, GLenum primitive, int point_at) {
    if (!s_bcls_on || s_fg_drawing) return 0;
    const GLint bcls = textured ? s_tex_u.bcls : s_geo_u.bcls;
    auto draw = [&] {
        if (count > 0) glDrawArrays(primitive, 0, count);
        if (point_at >= 0) glDrawArrays(GL_POINTS, point_at, 1);
    };
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (textured)
        p_glUniform1i(s_tex_uSemipass, 0);
    else
        p_glUniform1i(s_geo_uBadd, (semi == 1 || semi == 3) ? 1 : 0);
    const bool opaque = semi < 0;
    if (opaque && b3d != 1) {  // clear the marks under an opaque primitive that is not all 3D
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        p_glUniform1i(bcls, 2);
        draw();
    }
    if (!opaque || b3d != 0) {  // mark what is 3D or additive
        postfx_marks_drawn();
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        p_glUniform1i(bcls, 1);
        draw();
    }
    p_glUniform1i(bcls, 0);
    if (!textured) p_glUniform1i(s_geo_uBadd, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(1);
    return 1;
}

void batch_site_note(int table, uint32_t key) {
    uint32_t* keys = s_batch_site_key[table];
    uint64_t* counts = s_batch_site_count[table];
    for (int i = 0; i < BATCH_SITE_SLOTS; ++i) {
        const int slot = (int)((key + (uint32_t)i) % BATCH_SITE_SLOTS);
        if (keys[slot] == key) {
            ++counts[slot];
            return;
        }
        if (keys[slot] == 0) {
            keys[slot] = key;
            counts[slot] = 1;
            return;
        }
    }
}

int flat_batch_count(void) { return s_fb_n; }

void flush_batches(int site_flat, int site_tex) {
    if (s_fb_n && site_flat) batch_site_note(1, (uint32_t)site_flat);
    flush_flat_batch_impl();
    if (tex_batch_count() && site_tex) batch_site_note(0, (uint32_t)site_tex);
    flush_tex_batch_impl();
    hiw_flush_queue();
}

void blend_for_semi(int mode) {
    if (mode < 0) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    const float half = s_accurate_blend ? 128.0f / 255.0f : 0.5f, quarter = s_accurate_blend ? 64.0f / 255.0f : 0.25f;
    switch (mode) {
    case 0:
        p_glBlendColor(half, half, half, half);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
        break;
    case 1:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        p_glBlendColor(quarter, quarter, quarter, quarter);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
}

void hr_begin(int scissor) {
    const int S = s_hr_scale;
    hold_known_writes(1);  // every primitive of a batch was noted when it was marked dirty
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    hold_known_writes(0);
    glViewport(0, 0, VRAM_W * S, VRAM_H * S);
    glEnable(GL_SCISSOR_TEST);
    if (scissor) {
        const int w = s_area_x2 - s_area_x1 + 1, h = s_area_y2 - s_area_y1 + 1;
        glScissor(s_area_x1 * S, s_area_y1 * S, (w > 0 ? w : 0) * S, (h > 0 ? h : 0) * S);
    }
}

void gl_leave_clean(void) {
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void mark_prim_dirty(const int* xs, const int* ys, int count) {
    ++s_scene_prims;
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < count; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    if (s_pc_valid) {
        ++x1;
        ++y1;
    }
    x0 = x0 < s_area_x1 ? s_area_x1 : x0;
    y0 = y0 < s_area_y1 ? s_area_y1 : y0;
    x1 = x1 > s_area_x2 ? s_area_x2 : x1;
    y1 = y1 > s_area_y2 ? s_area_y2 : y1;
    const int cx0 = x0 < 0 ? 0 : x0, cy0 = y0 < 0 ? 0 : y0;
    const int cx1 = x1 > VRAM_W - 1 ? VRAM_W - 1 : x1, cy1 = y1 > VRAM_H - 1 ? VRAM_H - 1 : y1;
    const bool some = cx1 >= cx0 && cy1 >= cy0;
    if (some) {
        rect_add(&s_pack_dirty, cx0, cy0, cx1, cy1);
        if (s_out_scale > 1) rect_add(&s_stencil_stale, cx0, cy0, cx1, cy1);
    }
    if (gpu_authority()) {
        if (some) rect_add(&s_cpu_dirty, cx0, cy0, cx1, cy1);
        s_gpu_dirty = 1;
    }
    coh_add(COH_DRAW, x0, y0, x1, y1);
    if (some) present_dirty_rect(cx0, cy0, cx1, cy1, 1);
}

void gpu_geometry(int kind, const int* xs, const int* ys, const uint16_t* colours, int count, int semi) {
    flush_tex_batch_impl();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, count);
    float code = s_mask_set ? 1.0f : 0.0f;
    if (s_prim_shaded && dither_allowed()) code += 262144.0f;
    float c[3][3];
    for (int i = 0; i < count; ++i) rgb_of15(colours[i], c[i]);
    if (kind == 1 && count == 2) {
        if (s_out_scale >= 2) {
            if (flat_key_differs(0, semi, s_fb_gate, 0, s_fb_b3d) || (s_fb_n > 0 && s_fb_depth != 0) ||
                s_fb_n > FLAT_QUAD_LIMIT)
                flush_flat_batch_impl();
            begin_flat(0, semi, 0, 0, 0);
            line_quad(xs, ys, c, code, s_fb + (size_t)s_fb_n * FLAT_FLOATS);
            s_fb_tri_gate[s_fb_n / 3] = s_fb_tri_gate[s_fb_n / 3 + 1] = 0;
            s_fb_n += 6;
            return;
        }
        draw_line_now(xs, ys, c, code, semi);
        return;
    }
    // A shaded triangle at 1x is drawn once over its cover polygon; the fragment stage takes each
    // pixel's colour from the console's row (gl_rows.h).
    // Not while batches are drawn into other targets too: the rows are found from the fragment's position.
    if (s_hr_scale == 1 && !s_pc_valid && !second_targets() && (colours[0] != colours[1] || colours[0] != colours[2])) {
        ConsoleVertex cv[3];
        for (int i = 0; i < 3; ++i)
            cv[i] = ConsoleVertex{xs[i], ys[i], {(float)(colours[i] & 31), (float)((colours[i] >> 5) & 31),
                                                 (float)((colours[i] >> 10) & 31), 0, 0}};
        if (flat_key_differs(0, semi, 0, 0, 0) || s_fb_n > FLAT_TRIANGLE_LIMIT - 3 * (ROW_COVER_MAX - 2))
            flush_flat_batch_impl();
        const int y0 = s_area_y1 > 0 ? s_area_y1 : 0, y1 = s_area_y2 < VRAM_H - 1 ? s_area_y2 : VRAM_H - 1;
        if (pgxp_tri_log()) {
            float corners[3 * FLAT_FLOATS];
            for (int i = 0; i < 3; ++i) put_vertex(corners + i * FLAT_FLOATS, (float)xs[i], (float)ys[i], c[i], code);
            pgxp_tri_log_tri('G', 0, semi, corners, FLAT_FLOATS);
        }
        const int x0 = s_area_x1 > 0 ? s_area_x1 : 0, x1 = s_area_x2 < VRAM_W - 1 ? s_area_x2 : VRAM_W - 1;
        int origin = 0;
        RowCover cover;
        if (!row_table_add(ROWS_FLAT, cv, true, y0, y1, x0, x1, &origin, &cover)) {
            flush_flat_batch_impl();
            row_table_add(ROWS_FLAT, cv, true, y0, y1, x0, x1, &origin, &cover);
        }
        if (cover.n == 0) return;
        begin_flat(0, semi, 0, 0, 0);
        const float none[3] = {0, 0, 0};
        for (int i = 1; i + 1 < cover.n; ++i) {
            const int corner[3] = {0, i, i + 1};
            for (int k : corner) {
                float* v = s_fb + (size_t)s_fb_n++ * FLAT_FLOATS;
                put_vertex(v, cover.x[k], cover.y[k], none, code);
                v[6] = 1.0f;
                v[7] = (float)origin;
            }
        }
        return;
    }
    // Triangle.
    const int depth = depth_mode_for_triangle(semi);
    const int b3d = (s_bcls_on && s_pc_valid && s_pz_valid) ? 1 : 0;
    // The backdrop gate is kept per triangle: it only changes how the wide target draws it.
    const int gate = wide_current() ? bd_prim_gate(xs, 3, 0) : 0;
    if (flat_key_differs(0, semi, 0, depth, b3d) || s_fb_n > FLAT_TRIANGLE_LIMIT) flush_flat_batch_impl();
    if (depth == 1) depth_before_tri();
    begin_flat(0, semi, 0, depth, b3d);
    s_fb_tri_gate[s_fb_n / 3] = (uint8_t)gate;
    float* v = s_fb + (size_t)s_fb_n * FLAT_FLOATS;
    for (int i = 0; i < 3; ++i) {
        float a = code;
        if (s_pc_valid && s_pz_valid && s_pz[i] > 0.0f)
            a += 2.0f * (std::floor(s_pz[i] < 65535.0f ? s_pz[i] : 65535.0f) + (s_pgxp_cpersp ? 65536.0f : 0.0f));
        const float x = s_pc_valid ? s_pc_x[i] : (float)xs[i];
        const float y = s_pc_valid ? s_pc_y[i] : (float)ys[i];
        put_vertex(v + i * FLAT_FLOATS, x, y, c[i], a);
    }
    if (depth == 1) seam_triangle(v, FLAT_FLOATS, 0, code);
    if (!(s_pgxp_cpersp && s_pz_valid)) attributes_to_pixel_points(v, FLAT_FLOATS, 2, 3, 1.0f / 4096.0f);
    pgxp_tri_log_tri('G', depth, semi, v, FLAT_FLOATS);
    s_fb_n += 3;
}

void flush_flat_batch_impl(void) {
    if (s_fb_n == 0) return;
    wide_stencil_ready();
    const int n = s_fb_n, semi = s_fb_semi, mask = s_fb_mask, depth = s_fb_depth;
    const GLenum prim = s_fb_mode == 1 ? GL_LINES : GL_TRIANGLES;
    s_fb_n = 0;
    ++s_flat_flushes;
    draw_flat_vertices(s_fb, n, prim, semi, mask, depth, s_fb_b3d);
    row_table_reset(ROWS_FLAT);
}

void flush_line_batch(void) {
    if (s_fb_n && s_fb_mode == 1) flush_flat_batch_impl();
}

// The depth-clear quad of the depth path: two triangles across the draw area's rows.
void flat_batch_depth_clear_quad(float l, float t, float r, float b) {
    flush_flat_batch_impl();
    const float black[3] = {0, 0, 0};
    float* v = s_fb;
    put_vertex(v + 0, l, t, black, -1.0f);
    put_vertex(v + 1 * FLAT_FLOATS, r, t, black, -1.0f);
    put_vertex(v + 2 * FLAT_FLOATS, l, b, black, -1.0f);
    put_vertex(v + 3 * FLAT_FLOATS, r, t, black, -1.0f);
    put_vertex(v + 4 * FLAT_FLOATS, r, b, black, -1.0f);
    put_vertex(v + 5 * FLAT_FLOATS, l, b, black, -1.0f);
    s_fb_tri_gate[0] = s_fb_tri_gate[1] = 0;
    s_fb_n = 6;
    s_fb_mode = 0;
    s_fb_semi = -1;
    s_fb_mask = s_mask_set;
    s_fb_gate = 0;
    s_fb_depth = 2;
    s_fb_b3d = 0;
    flush_flat_batch_impl();
}

void batches_reset(void) {
    s_fb_n = 0;
    row_table_reset(ROWS_FLAT);
    tex_batch_reset();
}

}  // namespace glr
