// Bringing the OpenGL renderer up and down: the context, entry points, programs, the scale decision,
// the surfaces and the vertex arrays.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_gl/scale/dynres_internal.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/interp.h"
#include "render_gl/passes/openxr.h"
#include "render_gl/passes/surface.h"
#include "render_gl/wide/wide.h"
#include "render_gl/post/post_fx.h"
#include "render_gl/threads/present_thread.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/gl_rows.h"
#include "render_gl/scale/scale.h"
#include "render_gl/gl_warm.h"

namespace glr {

// The window is borrowed: nothing here destroys it. It is kept because shutdown has to make the
// context current on it again before it can release GL objects.
SDL_Window* s_win = nullptr;
void* s_ctx = nullptr;
// Set to 1 near the end of a successful init, after the surfaces, programs and tracking tables
// exist; init_failed and shutdown put it back to 0.
uint8_t s_raster_ok = 0;
int s_present_w = 0, s_present_h = 0;
// s_req_scale is the input to the scale decision; s_hr_scale and s_out_scale are its results and
// may differ from the request.
int s_req_scale = 1, s_hr_scale = 1, s_out_scale = 1, s_hr_alloc = 0, s_gl_max_dim = 0;
uint64_t s_vram_budget = 0;
int s_scale_clamp_reason = 0, s_scale_alloc_retries = 0;
uint8_t s_hiw = 0;
// These starting values last only until decide_and_apply_scale replaces them with sample_shift of
// the chosen scales.
float s_shift_hr = 0.484375f, s_shift_hi = 0.484375f;
GLuint s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0, s_scratch_tex = 0, s_scratch_fbo = 0;
int s_scratch_w = 0, s_scratch_h = 0;
GLuint s_up_tex = 0, s_raw_tex = 0, s_raw_fbo = 0, s_present_tex = 0, s_interp_tex[3] = {0, 0, 0};
// CPU buffer with one 32-bit value per VRAM pixel. Init allocates it; init_failed or shutdown
// frees it and sets it back to null, so a repeated free does nothing.
uint32_t* s_conv = nullptr;
GlRing s_geo_ring, s_tex_ring;
// One vertex array per ring slot: a vertex array remembers the buffer each attribute was set up
// with, so a draw from another slot needs that slot's array rather than new attribute calls.
GLuint s_geo_vao[GL_RING_SLOTS] = {}, s_tex_vao[GL_RING_SLOTS] = {};
GLuint s_blit_vao = 0, s_blit_vbo = 0, s_present_vao = 0,
       s_empty_vao = 0;
GLenum s_last_fbo_status = 0;

GLuint s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_blit_hi_prog = 0, s_pack_prog = 0, s_stencil_prog = 0,
       s_present_prog = 0, s_interp_prog = 0, s_present_plain_prog = 0;
GLint s_present_plain_uTex = -1, s_present_plain_uUvRect = -1;
// -1 is the location GL gives for a uniform that does not exist, and writes to it are silently
// ignored.
DrawUniforms s_geo_u{-1, -1, -1, -1, -1, -1, -1, -1, -1}, s_tex_u{-1, -1, -1, -1, -1, -1, -1, -1, -1};
GLint s_geo_uBadd = -1;
GLint s_tex_uHd = -1, s_tex_uVram = -1, s_tex_uPalette = -1, s_tex_uSemipass = -1, s_tex_uSemimode = -1,
      s_tex_uMaskset = -1, s_tex_uAniso = -1;
GLint s_uBlitShift = -1, s_uBlitSrc = -1, s_uBlitStpPass = -1, s_uBlitMaskset = -1, s_uBlitSrcDiv = -1,
      s_uBlitSrcOff = -1;
GLint s_uPackHr = -1, s_uPackScale = -1, s_uStencilSrc = -1, s_uStencilOff = -1;
GLint s_present_uTex = -1, s_present_uUvRect = -1, s_present_uTexSize = -1, s_present_uSharpScale = -1,
      s_present_uSharp = -1, s_present_uGamma = -1, s_present_uChroma = -1, s_present_uScanline = -1,
      s_present_uScanStrength = -1, s_present_uScanLines = -1, s_present_uScanScale = -1;

namespace {

GLint s_interp_uniforms[10];

// Framebuffer binds go through here once the context is up; while the present thread runs, binds of
// framebuffer 0 on the render thread go to the slot it draws into.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint framebuffer) {
    // The test is on the name the caller passed, so hold_watch_bind hears only of real framebuffer
    // objects, and hears of them before the bind takes place.
    if (framebuffer == 0)
        framebuffer = pt_window_target();
    else
        hold_watch_bind(target, framebuffer);
    // This must use the saved pointer: p_glBindFramebuffer itself points at this function once
    // init has installed it, and calling that would recurse without end.
    p_glBindFramebuffer_raw(target, framebuffer);
}

// Returns 0 on failure with the shader already deleted, so the caller has nothing to clean up for
// that stage. build_program_ex relies on 0 meaning failure, which works because GL never gives 0
// to a real shader.
GLuint compile(GLenum kind, const char* source) {
    GLuint sh = p_glCreateShader(kind);
    p_glShaderSource(sh, 1, &source, nullptr);
    p_glCompileShader(sh);
    GLint ok = 0;
    p_glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zero-filled so that the text printed below is terminated even if the driver writes no
        // log at all.
        char log[1024] = {0};
        p_glGetShaderInfoLog(sh, sizeof log - 1, nullptr, log);
        std::printf("quenvar: GL shader compile failed: %s\n", log);
        p_glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Forgets the names without deleting the programs. It therefore belongs after destroy_context,
// which takes the programs away with the context; both callers keep that order.
void reset_program_handles(void) {
    tex_variants_forget();
    s_geo_prog = s_tex_prog = s_blit_prog = s_blit_hi_prog = s_pack_prog = s_stencil_prog = s_present_prog =
        s_interp_prog = s_present_plain_prog = 0;
}

void make_vertex_arrays(void) {
    // The pointer argument is really a byte offset into whatever buffer is bound to
    // GL_ARRAY_BUFFER at the time of the call. The slot's vertex array and buffer must both be
    // bound before this is used.
    auto attr = [](GLuint loc, int n, int stride, int offset) {
        p_glEnableVertexAttribArray(loc);
        p_glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>((uintptr_t)offset));
    };
    // A batch holds at most its slots' vertices; a line's three fit the flat ring too. The vertex rings
    // re-specify their oldest buffer even where buffer storage is offered: mapped vertex storage behind
    // fences drew the BIOS shell a third slower at 1x on the software OpenGL (the row tables keep it).
    gl_ring_create(s_geo_ring, GL_ARRAY_BUFFER, size_t(FLAT_BATCH_SLOTS) * FLAT_FLOATS * 4, false);
    gl_ring_create(s_tex_ring, GL_ARRAY_BUFFER, size_t(TEX_BATCH_SLOTS) * TEX_FLOATS * 4, false);
    // Each pair is a float count and a byte offset, and the index is the shader's attribute
    // location. The fields are packed without gaps: location 7 has 4 floats at byte 56, so
    // location 8 starts at 56 + 16 = 72. The last has 2 floats at 108 and ends at byte 116, so a
    // textured vertex needs at least 29 floats. Whatever fills the ring must write this same
    // order.
    const int layout[15][2] = {{2, 0},  {2, 8},  {4, 16}, {2, 32},  {2, 40},  {1, 48},  {1, 52}, {4, 56},
                               {1, 72}, {1, 76}, {1, 80}, {4, 84}, {1, 100}, {1, 104}, {2, 108}};
    for (int slot = 0; slot < GL_RING_SLOTS; ++slot) {
        p_glGenVertexArrays(1, &s_geo_vao[slot]);
        p_glBindVertexArray(s_geo_vao[slot]);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_ring.slot[slot].buffer);
        // Flat vertices are packed the same way: 2 floats at 0, 4 at 8 and 2 at 24, which ends at
        // byte 32, or 8 floats.
        attr(0, 2, FLAT_FLOATS * 4, 0);
        attr(1, 4, FLAT_FLOATS * 4, 8);
        attr(2, 2, FLAT_FLOATS * 4, 24);
        p_glGenVertexArrays(1, &s_tex_vao[slot]);
        p_glBindVertexArray(s_tex_vao[slot]);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_ring.slot[slot].buffer);
        for (int i = 0; i < 15; ++i) attr((GLuint)i, layout[i][0], TEX_FLOATS * 4, layout[i][1]);
    }
    p_glGenVertexArrays(1, &s_blit_vao);
    p_glGenBuffers(1, &s_blit_vbo);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    // Blit vertices are just two floats, so the 8-byte stride is tightly packed. The buffer has no
    // storage yet; the attribute only records which buffer to read.
    attr(0, 2, 8, 0);
    // Gets no attributes here. A core-profile context refuses to draw with no vertex array bound,
    // even when the vertex shader reads no attributes.
    p_glGenVertexArrays(1, &s_empty_vao);
    // Unbinding keeps attribute calls made elsewhere from changing the blit array by accident.
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Locations belong to one linked program, so the flat and textured programs each fill their own
// DrawUniforms even though the names match. A name the linker dropped comes back as -1, and later
// writes to it do nothing.
void lookup_draw_uniforms(GLuint prog, DrawUniforms* u) {
    u->shift = p_glGetUniformLocation(prog, "u_shift");
    u->xoff = p_glGetUniformLocation(prog, "u_xoff");
    u->xhalf = p_glGetUniformLocation(prog, "u_xhalf");
    u->xscale = p_glGetUniformLocation(prog, "u_xscale");
    u->xcenter = p_glGetUniformLocation(prog, "u_xcenter");
    u->zbias = p_glGetUniformLocation(prog, "u_zbias");
    u->dither = p_glGetUniformLocation(prog, "u_dither");
    u->accurate = p_glGetUniformLocation(prog, "u_accurate");
    u->bcls = p_glGetUniformLocation(prog, "u_bcls");
}

// Leaves prog current on return. lookup_core_uniforms depends on that: the glUniform calls that
// follow each use of this function have no glUseProgram of their own.
void set_initial_draw_uniforms(GLuint prog, const DrawUniforms& u) {
    p_glUseProgram(prog);
    p_glUniform1f(u.xscale, 1.0f);
    p_glUniform1f(u.xcenter, 0.0f);
    p_glUniform1f(u.shift, s_shift_hr);
    p_glUniform1f(u.xoff, 0.0f);
    p_glUniform1f(u.xhalf, 512.0f);
    p_glUniform1f(u.zbias, 0.0f);
    p_glUniform1i(u.bcls, 0);
}

// Needs the six core programs linked and the scale decided, since it sends s_shift_hr. Uniform
// values are stored in the program object, so what is set here stays until something writes it
// again, whichever program is bound in between.
void lookup_core_uniforms(void) {
    lookup_draw_uniforms(s_geo_prog, &s_geo_u);
    s_geo_uBadd = p_glGetUniformLocation(s_geo_prog, "u_badd");
    lookup_draw_uniforms(s_tex_prog, &s_tex_u);
    s_tex_uHd = p_glGetUniformLocation(s_tex_prog, "u_hd_texture");
    s_tex_uVram = p_glGetUniformLocation(s_tex_prog, "u_vram");
    s_tex_uPalette = p_glGetUniformLocation(s_tex_prog, "u_palette");
    s_tex_uSemipass = p_glGetUniformLocation(s_tex_prog, "u_semipass");
    s_tex_uSemimode = p_glGetUniformLocation(s_tex_prog, "u_semimode");
    s_tex_uMaskset = p_glGetUniformLocation(s_tex_prog, "u_maskset");
    s_tex_uAniso = p_glGetUniformLocation(s_tex_prog, "u_aniso");
    s_uBlitShift = p_glGetUniformLocation(s_blit_prog, "u_shift");
    s_uBlitSrc = p_glGetUniformLocation(s_blit_prog, "u_src");
    s_uBlitStpPass = p_glGetUniformLocation(s_blit_prog, "u_stp_pass");
    s_uBlitMaskset = p_glGetUniformLocation(s_blit_prog, "u_maskset");
    s_uBlitSrcDiv = p_glGetUniformLocation(s_blit_prog, "u_src_div");
    s_uBlitSrcOff = p_glGetUniformLocation(s_blit_prog, "u_src_off");
    s_uPackHr = p_glGetUniformLocation(s_pack_prog, "u_hr");
    s_uPackScale = p_glGetUniformLocation(s_pack_prog, "u_scale");
    s_uStencilSrc = p_glGetUniformLocation(s_stencil_prog, "u_src");
    s_uStencilOff = p_glGetUniformLocation(s_stencil_prog, "u_off");
    set_initial_draw_uniforms(s_geo_prog, s_geo_u);
    p_glUniform1i(s_geo_uBadd, 0);
    p_glUniform1i(p_glGetUniformLocation(s_geo_prog, "u_rows"), ROW_UNIT);
    set_initial_draw_uniforms(s_tex_prog, s_tex_u);
    // Samplers all start at texture unit 0, and GL rejects a draw in which samplers of different
    // types share a unit. VRAM, palette, HD texture and row table therefore each get a unit of
    // their own.
    p_glUniform1i(s_tex_uVram, 0);
    p_glUniform1i(s_tex_uPalette, 1);
    p_glUniform1i(s_tex_uHd, 2);
    p_glUniform1i(p_glGetUniformLocation(s_tex_prog, "u_rows"), ROW_UNIT);
    p_glUniform1i(s_tex_uSemipass, 0);
    p_glUniform1i(s_tex_uSemimode, 0);
    p_glUniform1i(s_tex_uMaskset, 0);
    p_glUniform1i(s_tex_uAniso, s_tex_aniso);
    p_glUseProgram(s_blit_prog);
    p_glUniform1f(s_uBlitShift, s_shift_hr);
    p_glUniform1i(s_uBlitSrc, 0);
    p_glUseProgram(s_pack_prog);
    p_glUniform1i(s_uPackHr, 0);
    p_glUseProgram(s_stencil_prog);
    p_glUniform1i(s_uStencilSrc, 0);
    p_glUseProgram(0);
    // The programs are new and hold none of the values sent to earlier ones, so the cache is reset
    // before the accurate and dither settings are applied to them.
    settings_reset_uniform_cache();
    accurate_apply_uniforms();
    dither_apply_uniforms();
}

void lookup_present_uniforms(void) {
    s_present_uTex = p_glGetUniformLocation(s_present_prog, "u_tex");
    s_present_uUvRect = p_glGetUniformLocation(s_present_prog, "u_uv_rect");
    s_present_uTexSize = p_glGetUniformLocation(s_present_prog, "u_tex_size");
    s_present_uSharpScale = p_glGetUniformLocation(s_present_prog, "u_sharp_scale");
    s_present_uSharp = p_glGetUniformLocation(s_present_prog, "u_sharp");
    s_present_uGamma = p_glGetUniformLocation(s_present_prog, "u_gamma");
    s_present_uChroma = p_glGetUniformLocation(s_present_prog, "u_chroma");
    s_present_uScanline = p_glGetUniformLocation(s_present_prog, "u_scanline");
    s_present_uScanStrength = p_glGetUniformLocation(s_present_prog, "u_scanline_strength");
    s_present_uScanLines = p_glGetUniformLocation(s_present_prog, "u_scanline_lines");
    s_present_uScanScale = p_glGetUniformLocation(s_present_prog, "u_scanline_scale");
    const char* names[10] = {"u_uv_rect", "u_prev", "u_curr", "u_alpha", "u_blend_mode",
                             "u_gamma", "u_scanline", "u_scanline_strength", "u_scanline_lines", "u_scanline_scale"};
    for (int i = 0; i < 10; ++i) s_interp_uniforms[i] = p_glGetUniformLocation(s_interp_prog, names[i]);
}

// The GPU's usable maximum dimension: the smallest positive of its texture, renderbuffer and
// viewport limits.
int query_max_dim(void) {
    // Starting at zero means a query that fails leaves a value the loop below skips. With limits
    // of 16384, 16384 and a 32768 by 32768 viewport the result is 16384; if nothing positive is
    // reported it is 0.
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    // Clears any error a rejected query left behind, so a later error check does not blame an
    // unrelated call.
    drain_gl_errors();
    int d = 0;
    for (int v : {(int)tex, (int)rb, (int)vp[0], (int)vp[1]})
        if (v > 0 && (d == 0 || v < d)) d = v;
    return d;
}

// Gathers the requested scale, the GPU limit and three environment overrides, lets decide_scale
// choose, and copies the result into the shared state. An unset variable arrives as a null
// pointer. Needs a current context for the limit query, and changes no uniforms itself: that is
// left to lookup_core_uniforms or apply_scale_uniforms.
void decide_and_apply_scale(void) {
    ScaleRequest req{s_req_scale, query_max_dim(), std::getenv("PSX_GL_MAX_DIM"), std::getenv("PSX_GL_VRAM_BUDGET_MB"),
                     std::getenv("PSX_GL_HIRES_WINDOW")};
    const ScaleDecision d = decide_scale(req);
    s_gl_max_dim = d.max_dim;
    s_vram_budget = d.budget;
    s_scale_clamp_reason = d.reason;
    s_hiw = (uint8_t)d.hiw;
    s_hr_scale = d.hr_scale;
    s_out_scale = d.out_scale;
    // Each shift follows from its own scale, so both are computed after the scales are stored;
    // changing a scale without its shift would leave the two out of step.
    s_shift_hr = sample_shift(s_hr_scale);
    s_shift_hi = sample_shift(s_out_scale);
    s_scale_alloc_retries = 0;
    if (!d.message.empty()) std::fputs(d.message.c_str(), stdout);
}

// Deleting the context also frees the GL objects that belong to it, so their names must not be
// used afterwards. With no context it only clears the warm-up record, so calling it twice is
// harmless.
void destroy_context(void) {
    if (s_ctx) SDL_GL_DeleteContext((SDL_GLContext)s_ctx);
    s_ctx = nullptr;
    warm_forget();  // a new context compiles every state again
}

// Common exit for failures once the context is current; it returns 0 so that init can return its
// result directly. The full surface is released while the context still exists, and program names
// are cleared only after it is gone. s_conv may still be null here, which free accepts.
int init_failed(void) {
    std::printf("quenvar: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    release_full_surface();
    destroy_context();
    reset_program_handles();
    s_raster_ok = 0;
    std::free(s_conv);
    s_conv = nullptr;
    std::fflush(stdout);
    return 0;
}

}  // namespace

// Sends the current s_shift_hr to the programs that use it. Programs not built yet are skipped, so
// it may run before they exist. It ends with no program bound, so a caller in the middle of
// drawing has to bind its own again.
void apply_scale_uniforms(void) {
    if (s_geo_prog) {
        p_glUseProgram(s_geo_prog);
        p_glUniform1f(s_geo_u.shift, s_shift_hr);
    }
    if (s_tex_prog) {
        p_glUseProgram(s_tex_prog);
        p_glUniform1f(s_tex_u.shift, s_shift_hr);
    }
    if (s_blit_prog) {
        p_glUseProgram(s_blit_prog);
        p_glUniform1f(s_uBlitShift, s_shift_hr);
    }
    p_glUseProgram(0);
}

// glGetError hands back one recorded error per call, hence the loop. The limit of 64 matters when
// no usable context is current: some drivers then report an error on every call and an open loop
// would never end.
void drain_gl_errors(void) {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Builds a program from vertex and fragment source, returning 0 on any failure with the shaders
// already cleaned up. Nonzero dual_source is for fragment shaders with two outputs, where the
// second supplies the blend factor.
GLuint build_program_ex(const char* vs, const char* fs, int dual_source) {
    GLuint v = compile(GL_VERTEX_SHADER, vs);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs);
    if (!f) {
        p_glDeleteShader(v);
        return 0;
    }
    GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, v);
    p_glAttachShader(prog, f);
    // Output bindings take effect only at link time, so this has to come before glLinkProgram.
    // Both outputs go to colour attachment 0: index 0 is the colour, index 1 the second source the
    // blend equation can read.
    if (dual_source) {
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    // An attached shader is only marked for deletion, so the program keeps working and the shaders
    // go away with it. Doing this before the status check covers both outcomes.
    p_glDeleteShader(v);
    p_glDeleteShader(f);
    GLint ok = 0;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        p_glGetProgramInfoLog(prog, sizeof log - 1, nullptr, log);
        std::printf("quenvar: GL program link failed: %s\n", log);
        if (p_glDeleteProgram) p_glDeleteProgram(prog);
        return 0;
    }
    return prog;
}

// Allocates storage with undefined contents, so callers must fill or clear it before reading.
// Nearest filtering is required for integer formats such as GL_R16UI, and a minify filter without
// mipmaps is needed because only level 0 exists; otherwise the texture would be incomplete. It
// leaves no 2D texture bound on the active unit.
GLuint make_tex(GLint internal_format, int width, int height, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Attaches the colour texture and, if depth_stencil is nonzero, one renderbuffer for both depth
// and stencil. The name in *fbo is not deleted on failure, and s_last_fbo_status keeps the reason
// for the caller.
int make_fbo(GLuint* fbo, GLuint colour, GLuint depth_stencil) {
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (depth_stencil)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
    s_last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Unbinds before looking at the status so that success and failure leave the same binding.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_last_fbo_status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("quenvar: GL FBO incomplete (0x%X)\n", (unsigned)s_last_fbo_status);
        return 0;
    }
    return 1;
}

}  // namespace glr

using namespace glr;

extern "C" {

// Returns 1 when the renderer is ready and 0 when the caller has to do without it. A context left
// from an earlier call is fully shut down first, because the handles below are simply overwritten.
int gl_renderer_init_context(SDL_Window* window) {
    if (s_ctx) gl_renderer_shutdown();
    s_win = window;
    s_present_w = s_present_h = 0;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!s_ctx) {
        std::printf("quenvar: GL context creation failed (%s)\n", window ? SDL_GetError() : "no window");
        std::fflush(stdout);
        return 0;
    }
    if (SDL_GL_MakeCurrent(window, (SDL_GLContext)s_ctx) != 0) {
        std::printf("quenvar: MakeCurrent failed (%s)\n", SDL_GetError());
        destroy_context();
        std::fflush(stdout);
        return 0;
    }
    // A negative interval asks for adaptive sync, which not every driver offers. If it is refused,
    // plain sync is used and stored in s_swap_interval, so later readers see what was really set.
    if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const char* version = (const char*)glGetString(GL_VERSION);
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    std::printf("quenvar: OpenGL context created (%s; %s)\n", version ? version : "?", renderer ? renderer : "?");

    // Entry points are looked up for the current context, so this follows SDL_GL_MakeCurrent. From
    // here on failures leave through init_failed, as there may be GL objects to drop.
    if (!gl_api_load()) return init_failed();
    // On a second init the pointer may already be the redirect. Saving that as the raw pointer
    // would make the redirect call itself forever, hence the check.
    if (p_glBindFramebuffer != gl_bind_fb_redirect) {
        p_glBindFramebuffer_raw = p_glBindFramebuffer;
        p_glBindFramebuffer = gl_bind_fb_redirect;
    }

    // A one-texel placeholder, so the name refers to a complete texture from the start.
    s_present_tex = make_tex(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    s_present_prog = build_program_ex(k_present_vs, present_fs_source(false), 0);
    s_interp_prog = build_program_ex(k_present_vs, k_interp_fs, 0);
    s_present_plain_prog = build_program_ex(k_present_vs, present_fs_source(true), 0);
    if (!s_present_prog || !s_interp_prog || !s_present_plain_prog) return init_failed();
    s_present_plain_uTex = p_glGetUniformLocation(s_present_plain_prog, "u_tex");
    s_present_plain_uUvRect = p_glGetUniformLocation(s_present_plain_prog, "u_uv_rect");
    p_glGenVertexArrays(1, &s_present_vao);
    lookup_present_uniforms();
    for (GLuint& t : s_interp_tex) t = make_tex(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);

    // Has to come before lookup_core_uniforms, which sends the shift computed here to the new
    // programs.
    decide_and_apply_scale();
    s_geo_prog = build_program_ex(k_geo_vs, k_geo_fs, 0);
    // The only core program built with two fragment outputs; its blending takes a factor from the
    // shader.
    s_tex_prog = build_program_ex(k_tex_vs, k_tex_fs, 1);
    s_blit_prog = build_program_ex(k_blit_vs, k_blit_fs, 0);
    s_blit_hi_prog = build_program_ex(k_blit_hi_vs, k_blit_fs, 0);
    s_pack_prog = build_program_ex(k_fullscreen_vs, k_pack_fs, 0);
    s_stencil_prog = build_program_ex(k_fullscreen_vs, k_stencil_fs, 0);
    if (!s_geo_prog || !s_tex_prog || !s_blit_prog || !s_blit_hi_prog || !s_pack_prog || !s_stencil_prog)
        return init_failed();
    // The cast comes first so that the whole product is computed in size_t rather than int.
    s_conv = static_cast<uint32_t*>(std::malloc((size_t)VRAM_W * VRAM_H * 4));
    if (!s_conv) return init_failed();

    s_up_tex = make_tex(GL_RGBA8, VRAM_W, VRAM_H, GL_RGBA, GL_UNSIGNED_BYTE);
    s_raw_tex = make_tex(GL_R16UI, VRAM_W, VRAM_H, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    const uint32_t zero32 = 0;
    const uint16_t zero16 = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero32);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero16);
    glBindTexture(GL_TEXTURE_2D, 0);
    // 4 is GL's default alignment; putting it back keeps the change from affecting uploads that
    // never set their own.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Waits until the GPU has finished the texture work above before the full surface is
    // allocated.
    glFinish();

    if (!allocate_full_surface()) return init_failed();
    if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return init_failed();
    // Window tiles of the high-resolution-window mode are not built in this program: in that mode the
    // display is presented from the full surface at its own scale.

    lookup_core_uniforms();
    make_vertex_arrays();
    row_tables_create();
    tex_variants_create();

    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // glClear obeys both the scissor rectangle and the stencil write mask. Without turning off the
    // first and opening all eight bits of the second, parts of the new surface could keep
    // undefined contents.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The raw texture starts as zeros like the CPU copy is assumed to; the whole VRAM is queued anyway.
    coherence_reset();
    batches_reset();
    wide_reset_table();
    depth_reset();
    dyn_forget();
    // Set only after the last step that can fail, and before the upload is queued and
    // dyn_context_ready runs.
    s_raster_ok = 1;
    // The corners are inclusive, so the far one is width and height minus 1.
    up_add(0, 0, VRAM_W - 1, VRAM_H - 1);
    dyn_context_ready();

    const char* windowed = s_hiw ? " windowed" : "";
    if (s_cpu_auth_dual)
        std::printf("quenvar: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO readback)\n",
                    s_out_scale, windowed);
    else
        std::printf("quenvar: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    s_out_scale, windowed);
    std::printf("quenvar: GL textured batching = %s\n", gl_batch_policy_name());
    std::fflush(stdout);
    return 1;
}

// Undoes init and may also be called with no context, when only the bookkeeping below is reset.
// The render thread stops first because a GL context can be current on one thread at a time, and
// this thread is about to take it.
void gl_renderer_shutdown(void) {
    gl_renderer_render_thread_stop();
    hold_drop();
    if (s_ctx) {
        SDL_GL_MakeCurrent(s_win, (SDL_GLContext)s_ctx);
        // Everything from here to destroy_context needs the context current. ensure_cpu goes ahead
        // of the release calls, while the surfaces still exist.
        ensure_cpu();
        wide_free_all();
        hiw_free_all();
        coherence_release();
        present_state_release();
        rthf_release_gl();
        fg_release_gl();  // its GL names die with the context
        pass_surfaces_release();
        destroy_context();
    }
    postfx_forget();
    interp_forget_gl();  // the history's names died with the context
    psx_openxr_shutdown();
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    s_present_w = s_present_h = 0;
    // The objects went with the context, so only the names are cleared. A name left over could
    // match an unrelated object in the next context.
    s_hr_tex = s_hr_rb = s_hr_fbo = s_scratch_tex = s_scratch_fbo = 0;
    s_scratch_w = s_scratch_h = 0;
    s_hr_alloc = 0;
    s_up_tex = s_raw_tex = s_raw_fbo = s_present_tex = 0;
    for (GLuint& t : s_interp_tex) t = 0;
    gl_ring_forget(s_geo_ring);
    gl_ring_forget(s_tex_ring);
    for (int slot = 0; slot < GL_RING_SLOTS; ++slot) s_geo_vao[slot] = s_tex_vao[slot] = 0;
    s_blit_vao = s_blit_vbo = s_present_vao = s_empty_vao = 0;
    row_tables_forget();
    reset_program_handles();
    s_bezel_tex = 0;
    // The next init clears colour and stencil together, so the stencil starts out matching and no
    // area is stale.
    s_stencil_valid = 1;
    s_stencil_stale = DirtyRect{0, 0, 0, 0, 0};
    s_depth24_skip_up = 0;
    s_d24_skip_fb = DirtyRect{0, 0, 0, 0, 0};
    // Forgotten for the same reason as the other names: a new texture may be given the number this
    // one had, and would then look as if it were already selected.
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
    dyn_forget();
}

}  // extern "C"
