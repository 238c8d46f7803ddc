// The textured batch: sampling bounds and filter of each primitive, the pack check before VRAM is
// sampled, the batch key and policy, and the passes that give PS1 semi-transparency and the mask bit.
// Textured draws sample the 1x raw VRAM texture, never the high-resolution surface.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "render_gl/hd/cache.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/gl_rows.h"
#include "render_gl/wide/wide.h"

// A weak symbol resolves to null when nothing defines it, so gpu_textured_triangle tests the
// address before calling and otherwise takes a bank as not batchable.
extern "C" int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi) __attribute__((weak));

namespace glr {

namespace {

// The limit counts vertices, not triangles. A batch is flushed once it holds more than 8187, so
// one holding exactly 8187 still takes another triangle and ends at 8190.
enum { TEX_TRIANGLE_LIMIT = 8187 };
// This bit sits above the 32 bits that hold the class. A primitive carrying it flushes what is
// queued before it and is itself flushed right after being added.
constexpr int64_t kIsolation = (int64_t)1 << 32;

// Vertices lie one after another, TEX_FLOATS floats each, and s_tb_n counts vertices. It stays a
// multiple of three because only whole triangles are appended.
float s_tb[TEX_BATCH_SLOTS * TEX_FLOATS];
int s_tb_n = 0;
// These describe the first primitive of the batch. Later primitives are compared with them and
// force a flush when state that the draw applies to the whole batch differs.
int s_tb_semi = -1, s_tb_mask = 0, s_tb_filter = 0, s_tb_gate = 0, s_tb_depth = 0, s_tb_b3d = 0;
bool s_tb_full = false;  // a primitive of the batch needs the textured program's full build
bool s_tb_hd = false;    // primitives of the batch with a replacement texture, and without one
bool s_tb_native = false;
bool s_tb_hd_native = false;  // a replacement of the batch checks the native texel under it
uint32_t s_tb_twin = 0;
GLuint s_tb_hd_tex = 0, s_tb_bank_tex = 0;
int s_tb_bank_live_clut = 0;
int64_t s_tb_class = -1;

// The low half is read back as signed: 0xFFFFFFFF becomes -1 for opaque, and 0x100000002 becomes
// class 2 with the isolation bit dropped.
int low_class(int64_t c) { return (int)(int32_t)(c & 0xFFFFFFFF); }

// Bounds of one axis from the three vertices; the affine gradient rule narrows them by one texel.
void axis_bounds(const int* t, const int* xs, const int* ys, bool affine, int* lo, int* hi, bool* bump) {
    int mn = t[0], mx = t[0];
    for (int i = 1; i < 3; ++i) {
        mn = t[i] < mn ? t[i] : mn;
        mx = t[i] > mx ? t[i] : mx;
    }
    *bump = false;
    if (affine) {
        // D is twice the signed area, and nx and ny are the numerators of the coordinate's slope
        // along x and y. The products are taken in 64 bits so that large coordinates do not
        // overflow.
        const long long D = (long long)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (long long)(xs[2] - xs[0]) * (ys[1] - ys[0]);
        const long long nx = (long long)t[0] * (ys[1] - ys[2]) + (long long)t[1] * (ys[2] - ys[0]) -
                             (long long)t[2] * (ys[1] - ys[0]);
        const long long ny = (long long)t[2] * (xs[1] - xs[0]) + (long long)t[0] * (xs[2] - xs[1]) +
                             (long long)t[1] * (xs[0] - xs[2]);
        // Only a slope along a single screen axis narrows the bounds; with both parts nonzero g is
        // 0. A negative D reverses the winding, so the sign is flipped to give the real direction.
        long long g = nx == 0 ? ny : ny == 0 ? nx : 0;
        if (D < 0) g = -g;
        // The end that lies on the excluded edge is dropped. With corners (0,0), (16,0), (0,16),
        // coordinates 0,16,0 give g = 256 and bounds 0..15, while 16,0,16 give g = -256 and bounds
        // 1..16.
        if (mn < mx) {
            if (g > 0) --mx;
            if (g < 0) ++mn;
        }
        *bump = D != 0 && g < 0;
    }
    // Coordinates wrap at 256. A range inside one block of 256 is reduced to it, so 256..300
    // becomes 0..44; one that crosses a block, such as 250..260, can touch both ends and gets the
    // whole 0..255.
    if ((mn ^ mx) & ~0xFF) {
        mn = 0;
        mx = 255;
    } else {
        mn &= 0xFF;
        mx &= 0xFF;
    }
    *lo = mn;
    *hi = mx;
}

// glUniform acts on the program in use, so s_tex_prog has to be current. Value 0 goes with a
// single draw of all texels, 1 with the unblended half of a split draw and 2 with the texels that
// have bit 15 set.
void set_semipass(int pass) { p_glUniform1i(s_tex_uSemipass, pass); }

}  // namespace

int tex_batch_count(void) { return s_tb_n; }
// Queued vertices are dropped without being drawn. The row table goes with them, since its entries
// are referred to by the origins stored in those vertices.
void tex_batch_reset(void) {
    s_tb_n = 0;
    s_tb_full = s_tb_hd = s_tb_native = s_tb_hd_native = false;
    row_table_reset(ROWS_TEX);
}

namespace {

// The blend and stencil state of the semi-transparent pass of a class: the texels with bit 15 set,
// whose mask bit reaches the stencil as if set-mask were on.
void semi_pass_state(int c, int mask_check) {
    blend_for_semi(c & 3);
    mask_stencil_state(1, mask_check);
}

// The mixed class's one pass: dual-source blending gives each texel its own mode.
void mixed_pass_state(int mask) {
    glEnable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The result is source + destination * second source alpha. A factor of 0 replaces the
    // destination and 1 adds to it, so modes can differ per texel, but subtraction cannot be
    // expressed, which is why mode 2 stays out of this class.
    p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    // With set-mask on, each drawn pixel writes 1 to the stencil without a test. With it off the
    // stencil is left alone, and the caller has to mark it stale.
    if (mask) {
        glEnable(GL_STENCIL_TEST);
        glStencilMask(1);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
}

// The stale region grows by the whole drawing area, not by the primitives' own bounds, so it may
// be larger than what was drawn but does not miss a pixel.
void mark_stencil_stale(void) {
    s_stencil_valid = 0;
    rect_add(&s_stencil_stale, s_area_x1, s_area_y1, s_area_x2, s_area_y2);
}

}  // namespace

// Draws the first count vertices of the bound vertex array in one or two passes, chosen by class.
// The program, textures, vertex array and mask-set uniform must be in place already; the blend,
// stencil and pass uniform are set here.
void tex_draw_passes_ex(int count, int64_t cls, int mask, int mask_check, int b3d) {
    const int c = low_class(cls);
    p_glUniform1i(s_tex_uSemimode, c > 0 ? c : 0);
    if (c < 0) {
        glDisable(GL_BLEND);
        mask_stencil_state(mask, mask_check);
        set_semipass(0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        // Texels with bit 15 set must mark the stencil even when set-mask is off, so they are
        // drawn again with colour writes off. This comes after the colour pass, because marking
        // first would make the batch's own pixels fail the mask check.
        if (mask_check) {
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            mask_stencil_state(1, 1);
            set_semipass(2);
            glDrawArrays(GL_TRIANGLES, 0, count);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!mask) {
            mark_stencil_stale();
        }
        // A nonzero result is taken to mean that the stencil state and pass uniform were changed,
        // so both go back to what the last draw above used.
        if (bloom_source_marks(1, -1, b3d, count, GL_TRIANGLES, -1)) {
            mask_stencil_state(mask_check ? 1 : mask, mask_check);
            set_semipass(mask_check ? 2 : 0);
        }
        return;
    }
    // Class 4 holds primitives of modes 0, 1 and 3 together. The single pass is possible only
    // without the mask check; with it the split draw below is used.
    if (c == 4 && !mask_check) {
        mixed_pass_state(mask);
        if (!mask) mark_stencil_stale();
        set_semipass(0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        if (bloom_source_marks(1, c, b3d, count, GL_TRIANGLES, -1)) {
            mixed_pass_state(mask);
            set_semipass(0);
        }
        return;
    }
    // First the texels without blending, then those with bit 15 blended by the class's mode. Over
    // several overlapping primitives this would put all unblended texels before all blended ones,
    // which drawing a primitive in isolation avoids.
    glDisable(GL_BLEND);
    mask_stencil_state(mask, mask_check);
    set_semipass(1);
    glDrawArrays(GL_TRIANGLES, 0, count);
    semi_pass_state(c, mask_check);
    set_semipass(2);
    glDrawArrays(GL_TRIANGLES, 0, count);
    if (bloom_source_marks(1, c, b3d, count, GL_TRIANGLES, -1)) {
        semi_pass_state(c, mask_check);
        set_semipass(2);
    }
}

void flush_tex_batch_impl(void) {
    if (s_tb_n == 0) return;
    wide_stencil_ready();
    const int n = s_tb_n, depth = s_tb_depth, mask = s_tb_mask, b3d = s_tb_b3d;
    const int64_t cls = s_tb_class;
    // The count is cleared before the drawing calls, so a flush reached from within them returns
    // at once. The vertices stay in s_tb, where wide_second_draw reads them again below.
    s_tb_n = 0;
    ++s_batch_total;
    ++s_cw_batches;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    hr_begin(1);
    // The smallest build that covers the batch is chosen. Filters need the full one, and so does a
    // mix of replaced and ordinary primitives; replaced ones alone take a replacement build, with
    // the native check if one of them asks for it.
    tex_variant_use_build(s_tb_full || (s_tb_hd && s_tb_native) ? TEX_BUILD_FULL
                          : s_tb_hd_native                       ? TEX_BUILD_HD_NATIVE
                          : s_tb_hd                              ? TEX_BUILD_HD
                                                                 : TEX_BUILD_PLAIN);
    s_tb_full = s_tb_hd = s_tb_native = s_tb_hd_native = false;
    // This has to follow the choice of build, which can change s_tex_prog and puts back whichever
    // program was in use before.
    p_glUseProgram(s_tex_prog);
    p_glActiveTexture(GL_TEXTURE0);
    // Unit 0 supplies texels, unit 1 the palette and unit 2 the replacement texture. A bank
    // normally supplies its own palette, but with a live one unit 1 reads raw VRAM instead.
    glBindTexture(GL_TEXTURE_2D, s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, (s_tb_bank_tex && !s_tb_bank_live_clut) ? s_tb_bank_tex : s_raw_tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s_tb_hd_tex ? s_tb_hd_tex : s_up_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glUniform1i(s_tex_uMaskset, mask);
    p_glBindVertexArray(s_tex_vao[gl_ring_write(s_tex_ring, s_tb, size_t(n) * TEX_FLOATS * 4)]);
    row_table_bind(ROWS_TEX);
    depth_apply_ex(depth, 1);
    // The mask check is read at flush time and is not stored with the batch, so queued primitives
    // must be flushed before s_mask_check changes.
    tex_draw_passes_ex(n, cls, mask, s_mask_check, b3d);
    depth_restore_ex(depth, 1, n, GL_TRIANGLES);
    wide_second_draw(1, s_tb, n, TEX_FLOATS, GL_TRIANGLES, -1, cls, mask, depth, b3d, s_tb_tri_gate);
    row_table_reset(ROWS_TEX);
    // Counting down leaves unit 0 active at the end.
    for (int unit = 2; unit >= 0; --unit) {
        p_glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_leave_clean();
    s_cw_flush_ticks += SDL_GetPerformanceCounter() - t0;
}

void tex_batch_warm(int64_t cls, int mask, int mask_check, bool full, bool colour_pass_only) {
    float v[3 * TEX_FLOATS] = {};  // one point three times over: the triangle covers no pixel
    // The passes of an opaque batch without the mask check note the stencil as stale; nothing was drawn.
    const int stencil_valid = s_stencil_valid, bcls = s_bcls_on;
    const DirtyRect stale = s_stencil_stale;
    s_bcls_on = 0;
    hr_begin(1);
    tex_variant_use(!full);
    p_glUseProgram(s_tex_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glUniform1i(s_tex_uMaskset, mask);
    // The ring picks the buffer section and with it the vertex array to bind, so the write must
    // come before the draw. The size is in bytes.
    p_glBindVertexArray(s_tex_vao[gl_ring_write(s_tex_ring, v, sizeof v)]);
    row_table_bind(ROWS_TEX);
    if (colour_pass_only && low_class(cls) < 0) {
        // The first pass of tex_draw_passes_ex for an opaque class, alone: its compile and the mask
        // refresh's each take a frame of their own.
        p_glUniform1i(s_tex_uSemimode, 0);
        glDisable(GL_BLEND);
        mask_stencil_state(mask, mask_check);
        set_semipass(0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    } else {
        tex_draw_passes_ex(3, cls, mask, mask_check, 0);
    }
    for (int unit = 2; unit >= 0; --unit) {
        p_glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_leave_clean();
    s_stencil_valid = stencil_valid;
    s_stencil_stale = stale;
    s_bcls_on = bcls;
}

// Queues one triangle: it settles the sampling bounds, filter and replacement texture, flushes the
// batch if the new primitive does not fit it, then writes three vertices or a row-table cover.
// Non-null limits are used as the bounds in place of ones worked out from the vertices.
void gpu_textured_triangle(const int* xs, const int* ys, const int* us_in, const int* vs_in, const float colours[3][3],
                           uint16_t page, uint16_t clut_x, uint16_t clut_y, int raw, int semi, const int* limits) {
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    int lim[4];
    if (limits) {
        for (int i = 0; i < 4; ++i) lim[i] = limits[i];
    } else {
        const bool affine = !s_pq_valid;
        // The affine coordinates are moved to the pixels' own points below, which also gives the
        // decreasing coordinates the texel the console samples.
        bool bump_u = false, bump_v = false;
        axis_bounds(us, xs, ys, affine, &lim[0], &lim[2], &bump_u);
        axis_bounds(vs, xs, ys, affine, &lim[1], &lim[3], &bump_v);
    }
    // A primitive counts as 3D when it has precise positions or perspective values. One with fixed
    // limits does so only with projected coordinates, so rectangles, which clear all of these,
    // stay 2D.
    const bool three_d = (s_pc_valid || s_pq_valid) && !(limits && !s_projected_uv_valid);
    int filter = s_tex_filter;
    // Filter 2 applies to 3D primitives only. The value 16 is a flag added on top, giving 18 for
    // filter 2 with level of detail, so later code masks with 15 to get the filter alone.
    if (filter == 2 && !three_d) filter = 0;
    if (three_d && s_tex_lod) filter |= 16;
    const GLuint bank = s_selected_bank_tex;
    if (bank) filter = 0;

    ++s_scene_prims_tex;
    // Bits 0-3 count 64-texel columns and bit 4 selects the lower 256 lines: page 0x1A gives x =
    // 640, y = 256. Bits 7-8 are the colour depth, with the reserved value 3 treated as 2, direct
    // 15-bit colour.
    const int page_x = (page & 15) * 64, page_y = (page & 16) * 16;
    int depth_bits = (page >> 7) & 3;
    if (depth_bits == 3) depth_bits = 2;
    flush_cpu_upload();
    // A bank stands in for the VRAM page, so VRAM matters to it only through a live palette; the
    // page x of -1 then stands for no page.
    if (!bank)
        flush_pack_if_sampling(page_x, page_y, depth_bits, clut_x, clut_y);
    else if (s_selected_bank_live_clut)
        flush_pack_if_sampling(-1, 0, depth_bits, clut_x, clut_y);
    float hd_source[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int hd_kind = 0;
    const GLuint hd_tex = bank ? 0 : hd_replacement_texture(page, clut_x, clut_y, lim, semi, hd_source, &hd_kind);

    mark_prim_dirty(xs, ys, 3);
    // Untextured primitives queued earlier must reach the target first to keep the drawing order.
    flush_flat_batch_impl();
    const int gate = wide_current() ? bd_prim_gate(xs, 3, 1) : 0;
    const int bank_batchable =
        (bank && mod_texture_bank_batchable) ? mod_texture_bank_batchable(1, s_mask_check, semi) : 0;
    const int64_t cls = gl_batch_classify(semi, s_mask_check, bank_batchable);
    const int depth = depth_mode_for_triangle(semi);
    const int b3d = (s_bcls_on && s_pc_valid && s_pz_valid) ? 1 : 0;

    if (s_tb_n > 0) {
        // The first difference found decides which counter is raised. Filter and s_twin_word are
        // also stored in each vertex, so they may vary inside a batch unless the mask check is on
        // or, for the latter, s_twin_batching is off.
        int reason = -1;
        if (s_tb_bank_tex != bank || s_tb_bank_live_clut != s_selected_bank_live_clut || s_tb_hd_tex != hd_tex ||
            (cls & kIsolation))
            reason = 0;
        else if (cls != s_tb_class)
            reason = 1;
        else if (s_tb_mask != s_mask_set)
            reason = 2;
        else if (s_mask_check && s_tb_filter != filter)
            reason = 3;
        else if ((s_mask_check || !s_twin_batching) && s_tb_twin != s_twin_word)
            reason = 5;
        else if (s_tb_depth != depth || (s_bcls_on && s_tb_b3d != b3d))
            reason = 7;
        else if (s_tb_n > TEX_TRIANGLE_LIMIT)
            reason = 6;
        if (reason >= 0) {
            ++s_batch_reason[reason];
            flush_tex_batch_impl();
        }
    }
    if (depth == 1) depth_before_tri();
    // The batch is empty either because it was so on entry or because of the flush above; in both
    // cases this primitive sets the key.
    if (s_tb_n == 0) {
        s_tb_class = cls;
        s_tb_semi = low_class(cls);
        s_tb_mask = s_mask_set;
        s_tb_filter = filter;
        s_tb_gate = gate;
        s_tb_depth = depth;
        s_tb_b3d = b3d;
        s_tb_twin = s_twin_word;
        s_tb_hd_tex = hd_tex;
        s_tb_bank_tex = bank;
        s_tb_bank_live_clut = s_selected_bank_live_clut;
    }
    // The low three bits hold 0 for opaque or the mode plus one, and 8 is added for dithering:
    // mode 1 with dithering gives 10. Raw texels and rectangles are not dithered.
    const float semi_field = (float)((semi < 0 ? 0 : semi + 1) +
                                     ((!raw && !s_prim_rect && dither_allowed()) ? 8 : 0));
    float* v = s_tb + (size_t)s_tb_n * TEX_FLOATS;
    for (int i = 0; i < 3; ++i, v += TEX_FLOATS) {
        v[0] = s_pc_valid ? s_pc_x[i] : (float)xs[i];
        v[1] = s_pc_valid ? s_pc_y[i] : (float)ys[i];
        v[2] = s_projected_uv_valid ? s_projected_u[i] : (float)us[i];
        v[3] = s_projected_uv_valid ? s_projected_v[i] : (float)vs[i];
        v[4] = colours[i][0];
        v[5] = colours[i][1];
        v[6] = colours[i][2];
        v[7] = 1.0f;
        // A negative value marks a vertex with a depth, and 1 one without. The depth is floored
        // and capped at 65535, and 65536 is added for perspective colour: 300.7 becomes -300, or
        // -65836 with it.
        if (s_pc_valid && s_pz_valid && s_pz[i] > 0.0f)
            v[7] = -(std::floor(s_pz[i] < 65535.0f ? s_pz[i] : 65535.0f) + (s_pgxp_cpersp ? 65536.0f : 0.0f));
        v[8] = (float)page_x;
        v[9] = (float)page_y;
        v[10] = (float)clut_x;
        v[11] = (float)clut_y;
        v[12] = (float)depth_bits;
        v[13] = raw ? 1.0f : 0.0f;
        v[14] = (float)lim[0];
        v[15] = (float)lim[1];
        v[16] = (float)lim[2];
        v[17] = (float)lim[3];
        v[18] = semi_field;
        v[19] = s_pq_valid ? s_pq[i] : 0.0f;
        v[20] = (float)s_twin_word;
        v[21] = hd_source[0];
        v[22] = hd_source[1];
        v[23] = hd_source[2];
        v[24] = hd_source[3];
        v[25] = (float)hd_kind;
        v[26] = (float)filter;
        v[27] = v[28] = 0.0f;  // no row table
    }
    // A replaced primitive never reaches the filters (nor the texture level of detail).
    if (hd_kind != 0) {
        s_tb_hd = true;
        if (hd_kind == 1) s_tb_hd_native = true;
    } else {
        s_tb_native = true;
        if (filter != 0) s_tb_full = true;
    }
    float* first = s_tb + (size_t)s_tb_n * TEX_FLOATS;
    if (depth == 1) seam_triangle(first, TEX_FLOATS, 1, 0.0f);
    pgxp_tri_log_tri('T', depth, semi, first, TEX_FLOATS);
    if (s_hr_scale == 1 && !s_pc_valid && !s_pq_valid && !s_projected_uv_valid && !limits && !second_targets()) {
        // An affine triangle at 1x is drawn once over its cover polygon; the fragment stage takes each
        // pixel's texture coordinates and shading from the console's row (gl_rows.h).
        ConsoleVertex cv[3];
        // The row table works with the console's 5-bit shades, so colour is rounded to 8 bits and
        // then shifted: 0.5 becomes 128, then 16.
        for (int i = 0; i < 3; ++i) {
            const float* src = first + (size_t)i * TEX_FLOATS;
            cv[i].x = xs[i];
            cv[i].y = ys[i];
            cv[i].a[0] = src[2];
            cv[i].a[1] = src[3];
            for (int k = 0; k < 3; ++k) cv[i].a[2 + k] = (float)((int)(src[4 + k] * 255.0f + 0.5f) >> 3);
        }
        // The drawing area is cut to VRAM, so the rows and columns passed on stay inside it.
        const int y0 = s_area_y1 > 0 ? s_area_y1 : 0, y1 = s_area_y2 < VRAM_H - 1 ? s_area_y2 : VRAM_H - 1;
        const int x0 = s_area_x1 > 0 ? s_area_x1 : 0, x1 = s_area_x2 < VRAM_W - 1 ? s_area_x2 : VRAM_W - 1;
        // The cover's vertices share the first vertex's flat attributes.
        float tmpl[TEX_FLOATS];
        // The copy is needed because first points at the next free slot, which the cover's own
        // vertices overwrite below.
        for (int k = 0; k < TEX_FLOATS; ++k) tmpl[k] = first[k];
        int origin = 0;
        RowCover cover;
        // A cover of ROW_COVER_MAX corners makes ROW_COVER_MAX - 2 triangles, so space for that
        // many is required before a table entry is taken. A full batch or a refused entry leads to
        // a flush, which empties both, and a second attempt.
        const bool room = s_tb_n <= TEX_TRIANGLE_LIMIT - 3 * (ROW_COVER_MAX - 2) &&
                          row_table_add(ROWS_TEX, cv, false, y0, y1, x0, x1, &origin, &cover);
        if (!room) {
            ++s_batch_reason[6];
            flush_tex_batch_impl();
            row_table_add(ROWS_TEX, cv, false, y0, y1, x0, x1, &origin, &cover);
        }
        if (cover.n > 0) {
            if ((filter & 15) == 0) {
                // The rows give each pixel the console's own texel, which nearest sampling takes unclamped:
                // the bounds are the vertices' whole range, not narrowed for the filters' footprint.
                bool unused;
                axis_bounds(us, xs, ys, false, &lim[0], &lim[2], &unused);
                axis_bounds(vs, xs, ys, false, &lim[1], &lim[3], &unused);
                for (int k = 0; k < 4; ++k) tmpl[14 + k] = (float)lim[k];
            }
            // These two fields switch the fragment stage to the row table and give the place where
            // this triangle's rows start.
            tmpl[27] = 1.0f;
            tmpl[28] = (float)origin;
            // The cover is split as a fan around corner 0: five corners give 0-1-2, 0-2-3 and
            // 0-3-4. Fewer than three add nothing.
            for (int i = 1; i + 1 < cover.n; ++i) {
                const int corner[3] = {0, i, i + 1};
                for (int c : corner) {
                    float* o = s_tb + (size_t)s_tb_n++ * TEX_FLOATS;
                    std::copy_n(tmpl, TEX_FLOATS, o);
                    o[0] = cover.x[c];
                    o[1] = cover.y[c];
                }
            }
        }
        if (cls & kIsolation) flush_tex_batch_impl();
        return;
    }
    // Texture coordinates are fields 2-3 and colours fields 4-6. Each group is left as it is when
    // it is interpolated with perspective, because the move assumes a constant slope across the
    // triangle.
    if (!s_pq_valid) attributes_to_pixel_points(first, TEX_FLOATS, 2, 2, 1.0f / 512.0f);
    if (!(s_pgxp_cpersp && s_pz_valid)) attributes_to_pixel_points(first, TEX_FLOATS, 4, 3, 1.0f / 4096.0f);
    // One gate is kept per triangle, so the vertex count divided by three is its index; it must be
    // stored before the count grows.
    s_tb_tri_gate[s_tb_n / 3] = (uint8_t)gate;
    s_tb_n += 3;
    if (cls & kIsolation) flush_tex_batch_impl();
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                       uint16_t page, int semi) {
    if (w <= 0 || h <= 0) return;
    auto bounds = [](int a, int b, int* lo, int* hi) {
        // The second coordinate is exclusive: 0 to 16 samples 0..15. A range that crosses a
        // multiple of 256, such as 250..265, opens to 0..255, as in axis_bounds.
        if (b > a) {
            *lo = a;
            *hi = b - 1;
        } else if (b < a) {
            *lo = b - 1;
            *hi = a;
        } else {
            *lo = *hi = a;
        }
        if ((*lo ^ *hi) & ~0xFF) {
            *lo = 0;
            *hi = 255;
        } else {
            *lo &= 0xFF;
            *hi &= 0xFF;
        }
    };
    int lim[4];
    bounds(u0, u1, &lim[0], &lim[2]);
    bounds(v0, v1, &lim[1], &lim[3]);
    // The bounds above are taken from the coordinates as given, so this shift of a mirrored axis
    // must come after them.
    if (u1 < u0) {
        ++u0;
        ++u1;
    }
    if (v1 < v0) {
        ++v0;
        ++v1;
    }
    const float r = s_mod_r / 255.0f, g = s_mod_g / 255.0f, b = s_mod_b / 255.0f;
    const float cols[3][3] = {{r, g, b}, {r, g, b}, {r, g, b}};
    // Precise positions, depths and projected coordinates left from another primitive would be
    // picked up by the triangle code, so they are switched off for both halves and restored
    // afterwards.
    const int pc = s_pc_valid, pq = s_pq_valid, pz = s_pz_valid, puv = s_projected_uv_valid;
    s_pc_valid = s_pq_valid = s_pz_valid = s_projected_uv_valid = 0;
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua[3] = {u0, u1, u0}, va[3] = {v0, v0, v1};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub[3] = {u1, u0, u1}, vb[3] = {v0, v1, v1};
    // Both halves get the bounds of the whole rectangle, so they sample alike along the shared
    // diagonal. Passing bounds also keeps them off the row-table path.
    gpu_textured_triangle(xa, ya, ua, va, cols, page, clut_x, clut_y, s_mod_raw, semi, lim);
    gpu_textured_triangle(xb, yb, ub, vb, cols, page, clut_x, clut_y, s_mod_raw, semi, lim);
    s_pc_valid = pc;
    s_pq_valid = pq;
    s_pz_valid = pz;
    s_projected_uv_valid = puv;
}

}  // namespace glr

using namespace glr;

extern "C" {

int64_t gl_batch_policy_lle(int semi, int mask_check, int bank_batchable) {
    // Opaque: -1 in the low half only; a whole -1 would carry the isolation bit and flush every triangle.
    if (semi < 0) return (int64_t)0xFFFFFFFFu;
    // Without the mask check, modes 0, 1 and 3 merge into class 4, while the subtractive mode 2
    // keeps its own. Mode 1 that is not batchable gives 0x100000004; batchable mode 2 gives plain
    // 2.
    int64_t cls = (mask_check || semi == 2) ? semi : 4;
    if (!bank_batchable) cls |= kIsolation;
    return cls;
}

// The textured path gets its class here, so this call decides which policy is in force;
// gl_batch_policy_name has to name the same one.
int64_t gl_batch_classify(int semi, int mask_check, int bank_batchable) {
    return gl_batch_policy_lle(semi, mask_check, bank_batchable);
}

// Unlike the other policy, modes 0, 1 and 3 without the mask check are never isolated here, even
// when not batchable, so neighbouring ones can share a batch.
int64_t gl_batch_policy_hle(int semi, int mask_check, int bank_batchable) {
    if (semi >= 0 && semi != 2 && !mask_check) return 4;
    return gl_batch_policy_lle(semi, mask_check, bank_batchable);
}

const char* gl_batch_policy_name(void) { return "LLE"; }

}  // extern "C"
