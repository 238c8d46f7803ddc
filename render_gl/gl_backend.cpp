// GL_BACKEND: the OpenGL renderer's backend table. Draws go to OpenGL through the batches; the software
// rasterizer draws the same primitive into the CPU copy only while the CPU copy must be the authority.
// VRAM writes from the CPU go to the CPU copy first and are queued for upload.
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/software/renderer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/surface.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/scale/scale.h"
#include "render_gl/wide/wide.h"

namespace glr {

// Keeps the guest's drawing state in globals and passes much of it on to the software renderer, so
// that either side can draw the next primitive. A draw call applies the 24-bit upload policy,
// draws in software if sw_must_draw asks for it, and hands the primitive to the GL batches once GL
// is ready. Setters whose old value queued primitives still need flush before they store the new
// one. Fills and copies write the scaled framebuffer directly, so they flush queued draws and
// uploads first. Reads call ensure_cpu before they touch the CPU copy.
uint16_t* s_vram = nullptr;
int s_tex_filter = 0;
// The far corner is inclusive, hence the - 1 in the defaults.
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = VRAM_W - 1, s_area_y2 = VRAM_H - 1, s_off_x = 0, s_off_y = 0;
int s_semi_enabled = 0, s_semi_mode = 0, s_mask_set = 0, s_mask_check = 0, s_dither_bit = 0;
uint32_t s_twin_word = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int s_prim_shaded = 0, s_prim_rect = 0;
float s_pc_x[3], s_pc_y[3], s_pq[3], s_projected_u[3], s_projected_v[3], s_pz[3];
// Each flag says whether its arrays above hold data for the coming triangle. The arrays are not
// wiped, so read them only while the flag is set.
int s_pc_valid = 0, s_pq_valid = 0, s_projected_uv_valid = 0, s_pz_valid = 0;

// Called after each triangle, also when GL is not ready, so that one triangle's precise data
// cannot leak into the next.
void clear_precise_data(void) { s_pc_valid = s_pq_valid = s_projected_uv_valid = s_pz_valid = 0; }

// -1 stands for opaque, since 0 is itself a blending mode.
int current_semi(void) { return s_semi_enabled ? s_semi_mode : -1; }

namespace {

// Runs a software draw when the CPU copy must be the authority; under native HD authority with its
// faithful 1x mode forced on for this one call.
template <typename F>
void sw_draw(F&& draw) {
    if (!sw_must_draw()) return;
    if (s_hd_native_authority) {
        // The earlier setting is put back afterwards rather than cleared, so a mode that was
        // already on stays on.
        const int was = sw_faithful_authority();
        sw_set_faithful_authority(1);
        draw();
        sw_set_faithful_authority(was);
    } else {
        draw();
    }
}

bool ready(void) { return s_raster_ok == 1; }

float basis15(int k) { return colour_basis(k); }

// Clears one unwrapped piece of a fill. The caller must have bound s_hr_fbo and enabled the
// scissor test: glClear is limited by the scissor box alone, and without it the whole framebuffer
// would be wiped.
void fill_segment(int x, int y, int w, int h, float r, float g, float b) {
    const int S = s_hr_scale;
    glScissor(x * S, y * S, w * S, h * S);
    glClearColor(r, g, b, 0.0f);
    glClearStencil(0);
    // glClear obeys the stencil write mask, so a narrower mask left by an earlier draw would keep
    // old stencil bits alive.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (s_hiw && s_hiw_n > 0) {
        hiw_clear_rect(x, y, w, h, r, g, b);
        // Bound again after the hiw_clear_rect call because the next segment of a wrapped fill
        // clears into s_hr_fbo.
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glViewport(0, 0, VRAM_W * S, VRAM_H * S);
    }
    rect_add(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
    if (gpu_authority()) rect_add(&s_cpu_dirty, x, y, x + w - 1, y + h - 1);
}

// The remainder of a negative number is negative in C++, so m is added before the second one: -5
// with m = 1024 gives 1019.
int wrap(int v, int m) { return ((v % m) + m) % m; }

// Triangle vertices of the rectangle (x0, y0)-(x1, y1) into the blit buffer, drawn at once.
void blit_rect(float x0, float y0, float x1, float y1) {
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace

// Turns a 5-bit channel into a float. The accurate form works on 8-bit steps, k * 8, so 31 gives
// 248 / 255 = 0.973, while the other form stretches 31 to exactly 1.0.
float colour_basis(int k) { return s_accurate_blend ? (float)(k * 8) / 255.0f : (float)k / 31.0f; }

}  // namespace glr

using namespace glr;

namespace {

void glb_init(uint16_t* vram) {
    s_vram = vram;
    sw_renderer_init(vram);
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = VRAM_W - 1;
    s_area_y2 = VRAM_H - 1;
    s_off_x = s_off_y = 0;
    s_semi_enabled = s_semi_mode = s_mask_set = s_mask_check = s_dither_bit = 0;
    s_twin_word = 0;
    // 128 is the neutral factor of the PlayStation's texture modulation; it leaves the texel as it
    // is.
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    clear_precise_data();
}

void glb_set_scale(int scale) {
    // Only the request is kept here. glb_scale reports s_out_scale, so the two need not agree
    // right after this call.
    s_req_scale = scale < 2 ? 1 : scale > MAX_SCALE ? MAX_SCALE : scale;
    // The CPU copy stays at 1x whatever scale GL draws at.
    sw_renderer_set_scale(1);
}

int glb_scale(void) { return s_out_scale; }

void glb_set_texture_filter(int mode) {
    s_tex_filter = (mode >= 0 && mode <= 3) ? mode : 0;
    sw_set_texture_filter(mode != 0);
}

int glb_texture_filter(void) { return s_tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    s_semi_enabled = enabled != 0;
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void glb_set_mask_bits(int set, int check) {
    const int c = check != 0;
    // Only a change of the check breaks the batches, and it does so before s_mask_check is stored,
    // because the queued primitives were issued under the old value. When the check comes on,
    // pending CPU writes go up first so that the rebuilt stencils take in their mask bits.
    if (c != s_mask_check && ready()) {
        flush_flat_batch_impl();
        flush_tex_batch_impl();
        if (c) {
            flush_cpu_upload();
            rebuild_mask_stencils();
        }
    }
    s_mask_set = set != 0;
    s_mask_check = c;
    sw_set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t word) {
    // The window command carries four 5-bit fields, 20 bits in all; the command byte above them is
    // dropped.
    s_twin_word = word & 0xFFFFF;
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    s_mod_r = r & 0xFF;
    s_mod_g = g & 0xFF;
    s_mod_b = b & 0xFF;
    s_mod_raw = raw != 0;
    sw_set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    s_pc_valid = valid != 0;
    if (s_pc_valid) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            // The input is 16.16 fixed point: 98304 becomes 1.5.
            s_pc_x[i] = (float)xs[i] / 65536.0f;
            s_pc_y[i] = (float)ys[i] / 65536.0f;
        }
    }
    if (sw_must_draw()) sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // One vertex with a q of zero or less, or NaN, switches perspective off for the whole
    // triangle. The values are stored regardless.
    s_pq_valid = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    s_pq[0] = q0;
    s_pq[1] = q1;
    s_pq[2] = q2;
    if (sw_must_draw()) sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_set_depth_triangle(int valid, float z0, float z1, float z2) {
    s_pz_valid = valid && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f;
    s_pz[0] = z0;
    s_pz[1] = z1;
    s_pz[2] = z2;
}

void glb_set_dither(int on) { s_dither_bit = on != 0; }

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    // Setting the same area again is common enough to test for: without this check each repeat
    // would split the batches and could ask for a depth clear. The flush must come before the new
    // area is stored, since the queued primitives belong to the old one.
    const bool changed = x1 != s_area_x1 || y1 != s_area_y1 || x2 != s_area_x2 || y2 != s_area_y2;
    if (s_depth_used && changed) depth_request_clear(1);
    if (ready() && changed) {
        flush_flat_batch_impl();
        flush_tex_batch_impl();
    }
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
    if (ready() && (x != s_off_x || y != s_off_y)) {
        flush_flat_batch_impl();
        flush_tex_batch_impl();
    }
    s_off_x = x;
    s_off_y = y;
    sw_set_draw_offset(x, y);
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    // A refused write stops here, before the CPU copy is touched, so neither side sees it.
    if (pass_refuse_write("fill", x, y, w, h)) return;
    depth24_upload_policy();
    if (s_depth_used) depth_request_clear(2);
    sw_draw([&] { sw_fill_rect(x, y, w, h, colour); });
    if (!ready() || w <= 0 || h <= 0) return;
    // Draws and uploads issued before the fill must land first, or they would later cover it.
    flush_batches(0, 0);
    flush_cpu_upload();
    // Red is in the lowest five bits, then green, then blue; bit 15 is not used.
    const float r = basis15(colour & 31), g = basis15((colour >> 5) & 31), b = basis15((colour >> 10) & 31);
    x = wrap(x, VRAM_W);
    y = wrap(y, VRAM_H);
    w = w > VRAM_W ? VRAM_W : w;
    h = h > VRAM_H ? VRAM_H : h;
    const int S = s_hr_scale;
    // w0 and h0 are the parts before the VRAM edge. In a VRAM 1024 wide, x = 1000 and w = 100 give
    // w0 = 24, and the other 76 columns start again at 0. A fill that crosses both edges takes
    // four segments.
    const int w0 = x + w > VRAM_W ? VRAM_W - x : w, h0 = y + h > VRAM_H ? VRAM_H - y : h;
    if (w0 < w || h0 < h)
        hold_settle();
    else
        hold_note_change(x, y, x + w - 1, y + h - 1);
    // The calls with 1 and 0 are a pair around the writes to s_hr_fbo; a return between them would
    // leave the state raised.
    hold_known_writes(1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, VRAM_W * S, VRAM_H * S);
    glEnable(GL_SCISSOR_TEST);
    fill_segment(x, y, w0, h0, r, g, b);
    if (w0 < w) fill_segment(0, y, w - w0, h0, r, g, b);
    if (h0 < h) {
        fill_segment(x, 0, w0, h - h0, r, g, b);
        if (w0 < w) fill_segment(0, 0, w - w0, h - h0, r, g, b);
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    hold_known_writes(0);
    if (gpu_authority()) s_gpu_dirty = 1;
    coh_add(COH_FILL, x, y, x + w - 1, y + h - 1);
    present_dirty_rect(x, y, x + w - 1 < VRAM_W - 1 ? x + w - 1 : VRAM_W - 1,
                       y + h - 1 < VRAM_H - 1 ? y + h - 1 : VRAM_H - 1, 1);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (pass_refuse_write("copy", dx, dy, w, h)) return;
    depth24_upload_policy();
    sw_draw([&] { sw_copy_rect(sx, sy, dx, dy, w, h); });
    if (!ready() || w <= 0 || h <= 0) return;
    flush_batches(0, 0);
    flush_cpu_upload();
    sx = sx < 0 ? 0 : sx;
    sy = sy < 0 ? 0 : sy;
    dx = dx < 0 ? 0 : dx;
    dy = dy < 0 ? 0 : dy;
    if (sx + w > VRAM_W) w = VRAM_W - sx;
    if (dx + w > VRAM_W) w = VRAM_W - dx;
    if (sy + h > VRAM_H) h = VRAM_H - sy;
    if (dy + h > VRAM_H) h = VRAM_H - dy;
    // Clipping can leave nothing to copy, so the size is tested a second time.
    if (w <= 0 || h <= 0) return;
    const int S = s_hr_scale;
    if (!stage_tex_grow(w * S, h * S)) return;
    // The copy goes through a scratch texture because source and target may overlap, and OpenGL
    // leaves the result undefined when a draw samples the texture it is writing.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // A blit is clipped by the scissor box, which would otherwise cut the scratch image.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx * S, sy * S, (sx + w) * S, (sy + h) * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    hold_note_change(dx, dy, dx + w - 1, dy + h - 1);
    hold_known_writes(1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    hold_known_writes(0);
    glViewport(0, 0, VRAM_W * S, VRAM_H * S);
    glEnable(GL_SCISSOR_TEST);
    glScissor(dx * S, dy * S, w * S, h * S);
    glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(s_uBlitSrc, 0);
    p_glUniform1i(s_uBlitMaskset, s_mask_set);
    p_glUniform1f(s_uBlitSrcDiv, 1.0f);
    // Shifts target pixels back to the scratch origin: with S = 2 and dx = 100, pixel 200 reads
    // column 0.
    p_glUniform2f(s_uBlitSrcOff, (float)(-S * dx), (float)(-S * dy));
    p_glBindVertexArray(s_blit_vao);
    mask_stencil_state(s_mask_set, s_mask_check);
    // A draw has one stencil reference value for its whole area, so the rectangle is drawn twice:
    // once with the stencil set up from s_mask_set and once with it forced to 1. s_uBlitStpPass
    // tells the shader which of the two is running.
    p_glUniform1i(s_uBlitStpPass, 1);
    blit_rect((float)dx, (float)dy, (float)(dx + w), (float)(dy + h));
    mask_stencil_state(1, s_mask_check);  // texels with bit 15 carry their mask bit into the stencil
    p_glUniform1i(s_uBlitStpPass, 2);
    blit_rect((float)dx, (float)dy, (float)(dx + w), (float)(dy + h));
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_leave_clean();
    hiw_mirror_rect(dx, dy, w, h);
    rect_add(&s_pack_dirty, dx, dy, dx + w - 1, dy + h - 1);
    if (gpu_authority()) {
        rect_add(&s_cpu_dirty, dx, dy, dx + w - 1, dy + h - 1);
        s_gpu_dirty = 1;
    }
    coh_add(COH_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
    coh_add(COH_COPY_DST, dx, dy, dx + w - 1, dy + h - 1);
    present_dirty_rect(dx, dy, dx + w - 1, dy + h - 1, 1);
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c); });
    if (!ready()) return clear_precise_data();
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    gpu_geometry(4, xs, ys, cs, 3, current_semi());
    clear_precise_data();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); });
    if (!ready()) return clear_precise_data();
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    // Raised only around the GL call, so that flat primitives find it at 0.
    s_prim_shaded = 1;
    gpu_geometry(4, xs, ys, cs, 3, current_semi());
    s_prim_shaded = 0;
    clear_precise_data();
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_line(x0, y0, x1, y1, c); });
    if (!ready()) return;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {c, c};
    gpu_geometry(1, xs, ys, cs, 2, current_semi());
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); });
    if (!ready()) return;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {c0, c1};
    s_prim_shaded = 1;
    gpu_geometry(1, xs, ys, cs, 2, current_semi());
    s_prim_shaded = 0;
}

// Textured primitives: the software draw comes first, except under native HD authority where the GL
// draw comes first and the faithful software draw follows.
template <typename Sw, typename Gl>
void textured_draw(Sw&& sw, Gl&& gl) {
    depth24_upload_policy();
    if (!s_hd_native_authority) sw_draw(sw);
    if (ready()) gl();
    if (s_hd_native_authority) sw_draw(sw);
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    textured_draw([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page); },
                  [&] {
                      const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                      // Dividing by 255 turns the neutral 128 into about 0.502, not 1; the factor
                      // of two is not applied here.
                      const float r = s_mod_r / 255.0f, g = s_mod_g / 255.0f, b = s_mod_b / 255.0f;
                      const float cols[3][3] = {{r, g, b}, {r, g, b}, {r, g, b}};
                      gpu_textured_triangle(xs, ys, us, vs, cols, page, clut_x, clut_y, s_mod_raw, current_semi(),
                                            nullptr);
                  });
    clear_precise_data();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t page, int raw) {
    textured_draw(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                             page, raw);
        },
        [&] {
            const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            const uint32_t c[3] = {c0, c1, c2};
            float cols[3][3];
            for (int i = 0; i < 3; ++i) {
                // The colour word holds red in its low byte, then green, then blue.
                cols[i][0] = (float)(c[i] & 0xFF) / 255.0f;
                cols[i][1] = (float)((c[i] >> 8) & 0xFF) / 255.0f;
                cols[i][2] = (float)((c[i] >> 16) & 0xFF) / 255.0f;
            }
            s_prim_shaded = 1;
            gpu_textured_triangle(xs, ys, us, vs, cols, page, clut_x, clut_y, raw != 0, current_semi(), nullptr);
            s_prim_shaded = 0;
        });
    clear_precise_data();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_flat_rect(x, y, w, h, c); });
    if (!ready() || w <= 0 || h <= 0) return;
    // A rectangle across the native-wide target's whole inner width is drawn across the whole target.
    const bool full_width = wide_rect_is_full_width(x, w);
    // Earlier draws are flushed before s_wide_suppress goes up, so the flag touches only this
    // rectangle.
    if (full_width) {
        flush_batches(0, 0);
        s_wide_suppress = 1;
    }
    // The two triangles share the diagonal, and x + w and y + h are exclusive edges.
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    const uint16_t cs[3] = {c, c, c};
    const int semi = current_semi();
    const int pc = s_pc_valid, pq = s_pq_valid, pz = s_pz_valid;
    // Precise data describes a triangle, not the halves of a rectangle. The flags are put aside
    // for the two draws and then restored for the triangle they were set for.
    s_pc_valid = s_pq_valid = s_pz_valid = 0;
    gpu_geometry(4, xa, ya, cs, 3, semi);
    gpu_geometry(4, xb, yb, cs, 3, semi);
    s_pc_valid = pc;
    s_pq_valid = pq;
    s_pz_valid = pz;
    if (full_width) {
        // The two triangles must leave the batch while s_wide_suppress is still 1; flushed later,
        // they would be drawn without it.
        flush_flat_batch_impl();
        s_wide_suppress = 0;
        wide_full_width_rect(y, h, c, semi);
    }
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    textured_draw([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page); },
                  [&] {
                      s_prim_rect = 1;
                      // One texel per pixel, with exclusive ends: u = 32 and w = 16 run up to 48.
                      gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page, current_semi());
                      s_prim_rect = 0;
                  });
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t page) {
    textured_draw([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page); },
                  [&] {
                      s_prim_rect = 1;
                      gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page, current_semi());
                      s_prim_rect = 0;
                  });
}

int glb_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    depth24_upload_policy();
    // The picture is read from the CPU copy, so results that exist only in GL have to be brought
    // back first.
    ensure_cpu();
    return sw_render_display(out, stride, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    depth24_upload_policy();
    ensure_cpu();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

void glb_vram_write(int x, int y, uint16_t word) {
    // Wrapping first gives the refusal test, the write and the upload queue the same cell inside
    // VRAM.
    x = wrap(x, VRAM_W);
    y = wrap(y, VRAM_H);
    if (pass_refuse_write("poke", x, y, 1, 1)) return;
    depth24_upload_policy();
    sw_vram_write(x, y, word);
    up_add(x, y, x, y);
}

uint16_t glb_vram_read(int x, int y) {
    depth24_upload_policy();
    ensure_cpu();
    return sw_vram_read(x, y);
}

// A full movie frame written into a 24-bit scan-out is not uploaded while the skip is on.
bool is_skipped_movie_frame(int x, int y, int w, int h) {
    // A transfer no larger than 256 in either direction is uploaded as usual, which spares small
    // images and narrow strips.
    if (!s_depth24_skip_up || !gpu_display_is_depth24() || w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int ox = wrap(info.x, VRAM_W), oy = wrap(info.y, VRAM_H);
    // Three bytes per pixel against two per VRAM word, rounded up: 320 pixels take 480 words.
    int dw = (info.width * 3 + 1) / 2;
    dw = dw < 8 ? 8 : dw;
    const int dh = info.height < 1 ? 1 : info.height;
    const int tx = wrap(x, VRAM_W), ty = wrap(y, VRAM_H);
    const bool overlaps = tx < ox + dw && ox < tx + w && ty < oy + dh && oy < ty + h;
    if (!overlaps) return false;
    // Either the shape fits the display or the area is at least half of it. For 320x240 (dw = 480,
    // dh = 240) that means a height of 232 to 256 with a width of 360 or more, or 57600 words in
    // total. The products are 64-bit so that they cannot overflow.
    return (h >= dh - 8 && h <= dh + 16 && w >= (3 * dw) / 4) || (int64_t)w * h >= (int64_t)dw * dh / 2;
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words) {
    if (pass_refuse_write("upload", x, y, w, h)) return;
    depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, words);
    if (is_skipped_movie_frame(x, y, w, h)) {
        depth24_mark_scanout_band();
        // A transfer over the whole VRAM holds more than the picture, so it is uploaded even when
        // it counts as a movie frame.
        if (w >= VRAM_W && h >= VRAM_H) up_add_transfer(x, y, w, h);
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_add(COH_TRANSFER, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* words) {
    depth24_upload_policy();
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, words);
}

}  // namespace

// The entries are matched to GrBackend by position. Two functions with the same signature could be
// swapped without a compile error, so keep to the order of the struct. The extern is needed
// because a const object would otherwise be visible in this source file only.
extern "C" const GrBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glr::glb_wide_configure,
    glr::glb_wide_set_view,
    glr::glb_wide_set_target,
    glr::glb_wide_disable_target,
    glr::glb_wide_clear,
    glr::glb_wide_clear_margins,
    glr::glb_render_wide_display,
    glr::glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
};
