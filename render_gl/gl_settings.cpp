// The renderer's options: setters (clamping silently) and getters over module variables, the uniforms
// behind accurate blending and dithering, and the mod texture bank selection.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render_gl/hd/cache.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"

// Mod texture banks and the netplay profile of the mod runtime (weak: absent in builds without them).
extern "C" {
// An undefined weak function has a null address, so code in this file tests each of these names
// before it calls it.
const uint16_t* mod_texture_bank_pixels(uint32_t index, int* width, int* height) __attribute__((weak));
int psx_mod_netplay_is_active(void) __attribute__((weak));
int psx_mod_netplay_requires_texture_banks(void) __attribute__((weak));
}

namespace glr {

int s_wide_fast = 1, s_pgxp_depth = 0, s_pgxp_cpersp = 0, s_pgxp_seam = 0, s_pgxp_render_wanted = 0,
    s_twin_batching = 0, s_tex_lod = 0, s_tex_aniso = 1, s_accurate_blend = 1, s_dither_mode = 1, s_fmv_chroma = 0,
    s_fmv_filter_cfg = 0, s_aspect_num = 4, s_aspect_den = 3, s_scanline_on = 0, s_integer_scale = 1,
    s_swap_interval = 1, s_ws_ablate = 0, s_bcls_on = 0;
float s_pgxp_depth_threshold = 4096.0f, s_scanline_strength = 0.5f, s_present_gamma = 1.0f;
// GL name of the selected bank's texture; 0 when index 0, no bank, is selected.
GLuint s_selected_bank_tex = 0;
int s_selected_bank_live_clut = 0;

namespace {

// One entry for each value a masked 16-bit index can take, so `idx & 0xFFFF` stays inside the
// table.
enum { BANK_COUNT = 65536 };

// -1 means not looked up yet. A location belongs to one linked program, so these must be reset
// when the programs are built again, or the uniforms would go to stale locations.
GLint s_geo_uAccurate = -1, s_tex_uAccurate = -1, s_geo_uDither = -1, s_tex_uDither = -1;
GLuint* s_bank_tex = nullptr;  // allocated at the first bank selection

int boolean(int v) { return v != 0 ? 1 : 0; }

// Must run after a change to any of the four inputs. The setters here do so themselves; s_bcls_on
// has no setter here, and settings_refresh_render_wanted gives code elsewhere the same update.
void update_render_wanted(void) {
    s_pgxp_render_wanted = (s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam > 0 || s_bcls_on) ? 1 : 0;
}

// Batches and the window queue are flushed before a change that would alter pending draws.
void flush_for_setting(uint32_t site) {
    // Without a context or a working rasterizer there is no GL work to flush, so setters may also
    // run before the context is made.
    if (s_ctx && s_raster_ok) flush_batches((int)site, (int)site);
}

// For settings that alter only how the finished picture is shown: pending draws stay valid, so no
// batch is flushed, but the picture has to be presented again even if nothing new is drawn.
void invalidate_present_for_setting(void) {
    present_dirty_all();
    s_last_present_path = -1;
    s_force_present_remaining = 2;
    hold_drop();
}

// With s_cpu_auth_dual set, banks are allowed only while a netplay session is active and its
// profile requires them. The address tests stand before the calls because && stops at the first
// false operand.
bool banks_supported(void) {
    if (!s_raster_ok || s_hd_native_authority) return false;
    if (!s_cpu_auth_dual) return true;
    return psx_mod_netplay_is_active && psx_mod_netplay_is_active() && psx_mod_netplay_requires_texture_banks &&
           psx_mod_netplay_requires_texture_banks();
}

}  // namespace

void settings_refresh_render_wanted(void) { update_render_wanted(); }

void settings_reset_uniform_cache(void) { s_geo_uAccurate = s_tex_uAccurate = s_geo_uDither = s_tex_uDither = -1; }

// A uniform's value stays with its program, so it is written once per change and not per draw. The
// program in use is read first and put back at the end, so callers keep their GL state. The flat
// program is optional here, while dither_apply_uniforms does nothing unless both exist.
void accurate_apply_uniforms(void) {
    if (!s_tex_prog) return;
    GLint cur = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    if (s_tex_uAccurate < 0) s_tex_uAccurate = p_glGetUniformLocation(s_tex_prog, "u_accurate");
    if (s_geo_prog && s_geo_uAccurate < 0) s_geo_uAccurate = p_glGetUniformLocation(s_geo_prog, "u_accurate");
    p_glUseProgram(s_tex_prog);
    p_glUniform1i(s_tex_uAccurate, s_accurate_blend);
    if (s_geo_prog) {
        p_glUseProgram(s_geo_prog);
        p_glUniform1i(s_geo_uAccurate, s_accurate_blend);
    }
    p_glUseProgram((GLuint)cur);
}

void dither_apply_uniforms(void) {
    if (!s_geo_prog || !s_tex_prog) return;
    GLint cur = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    if (s_geo_uDither < 0) s_geo_uDither = p_glGetUniformLocation(s_geo_prog, "u_dither");
    if (s_tex_uDither < 0) s_tex_uDither = p_glGetUniformLocation(s_tex_prog, "u_dither");
    p_glUseProgram(s_geo_prog);
    p_glUniform1i(s_geo_uDither, s_dither_mode);
    p_glUseProgram(s_tex_prog);
    p_glUniform1i(s_tex_uDither, s_dither_mode);
    p_glUseProgram((GLuint)cur);
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_wide_fast(int on) {
    rth_guard("set_wide_fast");
    s_wide_fast = boolean(on);
}
int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

void gl_renderer_set_pgxp_depth(int on) {
    rth_guard("set_pgxp_depth");
    s_pgxp_depth = boolean(on);
    depth_request_clear(0);
    update_render_wanted();
}
int gl_renderer_get_pgxp_depth(void) { return s_pgxp_depth; }

void gl_renderer_set_pgxp_color_perspective(int on) {
    rth_guard("set_pgxp_color_perspective");
    s_pgxp_cpersp = boolean(on);
    update_render_wanted();
}
int gl_renderer_get_pgxp_color_perspective(void) { return s_pgxp_cpersp; }

void gl_renderer_set_pgxp_seam(int mode) {
    rth_guard("set_pgxp_seam");
    // Out-of-range modes go to the nearest end: -3 becomes 0 and 7 becomes 2.
    s_pgxp_seam = mode < 0 ? 0 : mode > 2 ? 2 : mode;
    update_render_wanted();
}
int gl_renderer_get_pgxp_seam(void) { return s_pgxp_seam; }

void gl_renderer_set_pgxp_depth_threshold(float value) {
    rth_guard("set_pgxp_depth_threshold");
    s_pgxp_depth_threshold = value;
}
int gl_renderer_pgxp_render_wanted(void) { return s_pgxp_render_wanted; }

void gl_renderer_set_texture_window_batching(int on) {
    rth_guard("set_texture_window_batching");
    s_twin_batching = boolean(on);
}
int gl_renderer_get_texture_window_batching(void) { return s_twin_batching; }

void gl_renderer_set_texture_lod(int lod, int aniso) {
    rth_guard("set_texture_lod");
    // The flush comes before the new values: queued triangles would otherwise be drawn with an
    // anisotropy set after they were submitted.
    flush_for_setting(5186);
    s_tex_lod = boolean(lod);
    s_tex_aniso = aniso < 1 ? 1 : aniso > 16 ? 16 : aniso;
    if (s_ctx && s_tex_prog) {
        GLint cur = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
        p_glUseProgram(s_tex_prog);
        p_glUniform1i(s_tex_uAniso, s_tex_aniso);
        p_glUseProgram((GLuint)cur);
    }
}
int gl_renderer_texture_lod(void) { return s_tex_lod; }
int gl_renderer_anisotropy(void) { return s_tex_aniso; }

void gl_renderer_set_accurate_blending(int on) {
    rth_guard("set_accurate_blending");
    flush_for_setting(5206);
    s_accurate_blend = boolean(on);
    if (s_ctx) accurate_apply_uniforms();
}
int gl_renderer_accurate_blending(void) { return s_accurate_blend; }

void gl_renderer_set_dithering(int mode) {
    rth_guard("set_dithering");
    // Any mode other than 1 or 2 turns dithering off, and an unchanged mode returns before the
    // flush, so repeated calls do not break up batches.
    const int m = (mode == 1 || mode == 2) ? mode : 0;
    if (m == s_dither_mode) return;
    flush_for_setting(5229);
    s_dither_mode = m;
    if (s_ctx) dither_apply_uniforms();
}
int gl_renderer_dithering(void) { return s_dither_mode; }

void gl_renderer_set_fmv_chroma_smoothing(int on) {
    rth_guard("set_fmv_chroma_smoothing");
    s_fmv_chroma = boolean(on);
}
int gl_renderer_fmv_chroma_smoothing(void) { return s_fmv_chroma; }

void gl_renderer_set_fmv_filter(int mode) {
    rth_guard("set_fmv_filter");
    // An out-of-range mode leaves the earlier filter in place; it is not clamped.
    if (mode >= 0 && mode <= 3) s_fmv_filter_cfg = mode;
}

void gl_renderer_set_display_aspect(int num, int den) {
    rth_guard("set_display_aspect");
    // The two numbers are taken as a pair: if either is zero or negative, both go back to 4:3.
    if (num > 0 && den > 0) {
        s_aspect_num = num;
        s_aspect_den = den;
    } else {
        s_aspect_num = 4;
        s_aspect_den = 3;
    }
}

int gl_renderer_set_scanlines(int on, float strength) {
    rth_guard("set_scanlines");
    s_scanline_on = boolean(on);
    // NaN needs its own test, since it compares false with both bounds and would pass through the
    // clamp.
    s_scanline_strength = std::isnan(strength) ? 0.0f : strength < 0.0f ? 0.0f : strength > 1.0f ? 1.0f : strength;
    return s_scanline_on;
}
int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    rth_guard("set_post_gamma");
    float g = std::isfinite(gamma) ? gamma : 1.0f;
    g = g < 0.5f ? 0.5f : g > 3.0f ? 3.0f : g;
    // Values within 0.005 of 1, such as 1.004, become exactly 1, which is what the shaders compare
    // with to skip the power function.
    if (std::fabs(g - 1.0f) <= 0.005f) g = 1.0f;
    if (g == s_present_gamma) return;
    s_present_gamma = g;
    invalidate_present_for_setting();
}
float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

void gl_renderer_set_integer_scale(int on) {
    rth_guard("set_integer_scale");
    const int v = boolean(on);
    if (v == s_integer_scale) return;
    s_integer_scale = v;
    invalidate_present_for_setting();
}
int gl_renderer_get_integer_scale(void) { return s_integer_scale; }

void gl_renderer_set_swap_interval(int n) {
    rth_guard("set_swap_interval");
    s_swap_interval = n;
    // A negative interval asks for adaptive sync, which a driver may refuse; plain vertical sync
    // is then set and remembered instead.
    if (s_ctx && SDL_GL_SetSwapInterval(n) != 0 && n < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}
int gl_renderer_get_swap_interval(void) {
    // -2 marks a missing context, because -1 is a real answer from SDL (adaptive sync).
    if (!s_ctx) return -2;
    return SDL_GL_GetSwapInterval();
}

void gl_renderer_set_ws_ablate(int mode) {
    rth_guard("set_ws_ablate");
    s_ws_ablate = (mode >= 0 && mode <= 3) ? mode : 0;
}
int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

int gl_renderer_texture_banks_supported(void) { return banks_supported() ? 1 : 0; }

int gl_renderer_select_texture_bank(uint32_t idx) {
    rth_guard("select_texture_bank");
    idx &= 0xFFFF;
    // Cleared before any return, so a plain selection never keeps the live CLUT flag of an earlier
    // one. A failed selection leaves s_selected_bank_tex as it was.
    s_selected_bank_live_clut = 0;
    if (idx == 0) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!banks_supported()) return 0;
    if (!s_bank_tex) {
        s_bank_tex = static_cast<GLuint*>(std::calloc(BANK_COUNT, sizeof(GLuint)));
        if (!s_bank_tex) return 0;
    }
    // A bank is uploaded the first time it is selected; later selections only look up its texture
    // name.
    if (!s_bank_tex[idx]) {
        int w = 0, h = 0;
        const uint16_t* px = mod_texture_bank_pixels ? mod_texture_bank_pixels(idx, &w, &h) : nullptr;
        if (!px || w <= 0 || h <= 0) return 0;
        // Old errors are emptied first so that the glGetError check below reports only on this
        // upload.
        drain_gl_errors();
        GLint align = 4, row = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
        p_glActiveTexture(GL_TEXTURE0);
        GLuint t = make_tex(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
        glBindTexture(GL_TEXTURE_2D, t);
        // Rows are tightly packed 16-bit texels. At alignment 4, a 3-texel row of 6 bytes would be
        // read as 8 and every later row would shift.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
        glPixelStorei(GL_UNPACK_ALIGNMENT, align);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
        glBindTexture(GL_TEXTURE_2D, 0);
        // A failed texture is deleted and not stored, so the next selection of this bank tries
        // again.
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t);
            return 0;
        }
        s_bank_tex[idx] = t;
    }
    s_selected_bank_tex = s_bank_tex[idx];
    return 1;
}

int gl_renderer_select_texture_bank_live_clut(uint32_t idx) {
    rth_guard("select_texture_bank_live_clut");
    if (!gl_renderer_select_texture_bank(idx)) return 0;
    // `idx` is not masked in this function, so the mask is repeated: 65536 selects index 0, no
    // bank, and must not set the flag.
    s_selected_bank_live_clut = (idx & 0xFFFF) != 0;
    return 1;
}

}  // extern "C"

namespace glr {
// Bank textures go with the context; the table itself is kept for the next one.
void settings_release_banks(void) {
    // The names are zeroed without glDeleteTextures. Zero reads as not uploaded, so each bank is
    // uploaded again when it is next selected.
    if (s_bank_tex) std::memset(s_bank_tex, 0, BANK_COUNT * sizeof(GLuint));
    hd_cache_forget();
}
}  // namespace glr
