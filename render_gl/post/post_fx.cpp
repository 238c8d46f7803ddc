// The post-processing runner: four stages (bloom, the player's shader, FXAA, FXAA HQ), each a parsed
// preset whose passes are compiled on first use and drawn as full-screen triangles, the last pass
// back into the window; the bloom mask comes from the presented surface's stencil marks.
#include "render_gl/post/post_fx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render_gl/gl_internal.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/wide/wide.h"
#include "render_gl/post/preset.h"

namespace glr {
namespace {

// Draws the active effects over the finished window picture, stage by stage. postfx_note_source,
// followed by postfx_note_center where there is a centre surface, records which surface rectangles
// were shown. postfx_present then loads an active stage's chain on first use, turns the noted
// stencil marks into source masks once if a chain needs them, and hands the stage to run_stage,
// which compiles passes on demand and draws them. What a stage reads from the window already
// contains the work of the stages before it. The shared state has no lock, and the drawing needs
// the renderer's GL context.
enum { STAGE_BLOOM, STAGE_USER, STAGE_FXAA, STAGE_FXAA_HQ, STAGES };

// tex and fbo are the pass's own target and stay 0 for a last pass, which draws into the window.
// down_tex and down_fbo exist for passes that read the scaled-down source. Programs and targets
// are kept from present to present.
struct PassGl {
    GLuint prog;
    GLint u_rcp, u_size, u_org, u_uv_rect;
    // Passes of the built-in bloom that read the marks straight from the source masks (see k_marks_glsl).
    int reads_marks;
    GLint u_mask_c, u_mask_at, u_src0, u_dst0, u_src1, u_dst1, u_cols;
    GLint sampler[PFX_MAX_INPUTS];
    GLint uniform[PFX_MAX_UNIFORMS];
    GLuint tex, fbo;
    int w, h;
    GLuint down_tex, down_fbo;
    int dw, dh;
};

// loaded and failed both 0 means not tried yet. A failure stays recorded, so a broken preset is
// not parsed, compiled and reported again at every present.
struct PostFxStage {
    PostFxChain chain;
    int loaded, failed;
    PassGl pass[PFX_MAX_PASSES];
};

struct SourceMask {
    GLuint tex, fbo, rb;
    int w, h;
};

// The corners are in texels of the noted texture, tw by th, not in window pixels. on holds for one
// present: postfx_present clears it on its way out.
struct Noted {
    GLuint rb;
    int tw, th;
    int x0, y0, x1, y1;
    float left, right;  // the centre's span of the output width
    int on;
};

PostFxStage s_stage[STAGES];
PassGl s_bloom_centre[PFX_MAX_PASSES];  // programs of the bloom passes that read marks, with a centre
int s_post_aa = 0;
float s_bloom = 0.0f, s_bloom_thr = 0.55f;
std::string s_post_path;
// Once set, later calls of gl_renderer_set_post_shader no longer change the path.
int s_post_env_latch = 0;
uint64_t s_bloom_passes = 0, s_paa_passes = 0, s_pfx_reused = 0;
int s_marks_drawn = 0;  // since the context's surfaces were made

GLuint s_copy_tex = 0;
int s_copy_w = 0, s_copy_h = 0;
GLuint s_wmask_tex = 0, s_wmask_fbo = 0;
int s_wmask_w = 0, s_wmask_h = 0;
SourceMask s_smask[2];
Noted s_noted{}, s_centre{};
// What the source masks were last drawn from: the window mask is their mapping onto the output.
struct Mapped {
    int valid, w, h;
    Noted src, centre;
    int c0, c1;  // the centre's columns of the output, empty when c0 >= c1
    // Rises by one with each build of the source masks, so the first valid mapping has 1 and a
    // window-mask generation of 0 does not match it.
    uint64_t generation;
} s_mapped{};
uint64_t s_wmask_generation = 0;  // the mapping the window mask holds
GLuint s_index_tex = 0, s_index_fbo = 0, s_index_prog = 0;
int s_index_w = 0, s_index_h = 0;
GLuint s_mask_const_prog = 0, s_mask_map_prog = 0;
GLint s_mc_u_v = -1, s_mc_uv = -1, s_mm_u_s = -1, s_mm_src = -1, s_mm_dst = -1, s_mm_uv = -1;

}  // namespace
// Vertex numbers 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so the positions are (-1,-1), (3,-1)
// and (-1,3): one triangle that covers the whole viewport without a vertex buffer.
const char* const k_postfx_triangle_vs =
    "#version 330\nuniform vec4 u_uv_rect;\nout vec2 v_uv;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
    "}\n";
namespace {
const char* const k_tri_vs = k_postfx_triangle_vs;
const char* const k_mask_const_fs = "#version 330\nuniform float u_v;\nout vec4 o;\nvoid main() { o = vec4(u_v); }\n";
// The mark of window-mask pixel centre f, taken from a source mask through the mapping of rectangle
// src onto the output columns dst.x .. dst.x + dst.y and rows dst.z (the source's first row on top).
#define PFX_MARKED_GLSL                                                                        \
    "float pfx_marked(sampler2D s, vec4 src, vec4 dst, vec2 f) {\n"                           \
    "    float tx = src.x + floor((f.x - dst.x) * (src.z - src.x) / dst.y);\n"                  \
    "    float ty = src.y + floor((dst.z - f.y) * (src.w - src.y) / dst.z);\n"                  \
    "    return texelFetch(s, ivec2(int(tx), int(ty)), 0).r;\n"                                \
    "}\n"
// With source columns 0 to 320 mapped to 1280 output columns, pixel centre 5.5 gives floor(5.5 *
// 320 / 1280) = 1. Rows run the other way: with H = 960 the top pixel centre 959.5 leaves 0.5,
// which lands in the source's first row.
const char* const k_mask_map_fs =
    "#version 330\nin vec2 v_uv;\nout vec4 o;\nuniform sampler2D u_s;\nuniform vec4 u_src;\nuniform vec4 u_dst;\n"
    PFX_MARKED_GLSL
    "void main() { o = vec4(pfx_marked(u_s, u_src, u_dst, gl_FragCoord.xy)); }\n";
// Every texel of the window-mask-sized index texture holds its own coordinates (x and y in two bytes
// each), so a pass that samples it as it would sample the window mask learns which texel it got.
const char* const k_index_fs =
    "#version 330\nin vec2 v_uv;\nout vec4 o;\n"
    "void main() {\n"
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "    o = vec4(float(p.x & 255), float(p.x >> 8), float(p.y & 255), float(p.y >> 8)) / 255.0;\n"
    "}\n";
// The built-in bloom reads the marks without the full-size window mask: the window mask's texel is
// mapped from the source masks with the map program's own arithmetic (u_mask is source mask 0, u_mask_c
// the centre's), and the bright pass's filtered taps find their texel through the index texture, which
// has the window mask's size and sampling. The pictures are those of the window mask. Only presents
// with a centre surface take the program that looks at its columns (a branch costs every pixel).
const char* const k_marks_glsl =
    "uniform sampler2D u_mask_c;\nuniform sampler2D u_mask_at;\n"
    "uniform vec4 u_src0, u_dst0, u_src1, u_dst1;\nuniform ivec2 u_cols;\n" PFX_MARKED_GLSL
    "float pfx_window_mark(ivec2 p) {\n"
    "    vec2 f = vec2(p) + 0.5;\n"
    "#if PFX_CENTRE\n"
    "    if (p.x >= u_cols.x && p.x < u_cols.y) return pfx_marked(u_mask_c, u_src1, u_dst1, f);\n"
    "#endif\n"
    "    return pfx_marked(u_mask, u_src0, u_dst0, f);\n"
    "}\n"
    "float pfx_mark_near(vec2 uv) {\n"
    "    vec4 t = floor(texture(u_mask_at, uv) * 255.0 + 0.5);\n"
    "    return pfx_window_mark(ivec2(int(t.x + 256.0 * t.y), int(t.z + 256.0 * t.w)));\n"
    "}\n";
// The formula has to stay equal to k_bloom_bright for both to give the same glow. With u_thr =
// 0.55 the knee runs from l = 0.40 to 0.70: at 0.55, s is 0.15 * 0.15 / 0.6 = 0.0375 and the
// weight 0.068. At a quarter of 1280 columns d.x is 0.25 / 320, one window pixel, and the taps
// fall on the borders between window texels; arithmetic could pick another texel than the sampler
// does, so pfx_mark_near asks the index texture.
const char* const k_bright_marks =
    "uniform float u_thr;\n"
    "void main() {\n"
    "    vec2 d = 0.25 / u_size;\n"
    "    float mk = 0.25 * (pfx_mark_near(v_uv + d) + pfx_mark_near(v_uv - d) +\n"
    "                       pfx_mark_near(v_uv + vec2(d.x, -d.y)) + pfx_mark_near(v_uv + vec2(-d.x, d.y)));\n"
    "    vec3 c = texture(u_tex, v_uv).rgb * mk;\n"
    "    float l = max(c.r, max(c.g, c.b));\n"
    "    const float k = 0.15;\n"
    "    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);\n"
    "    s = s * s / (4.0 * k + 0.00001);\n"
    "    float wt = max(s, l - u_thr) / max(l, 0.0001);\n"
    "    o = vec4(c * wt, 1.0);\n"
    "}\n";
// gl_FragCoord counts from the window's corner, so u_org is taken off to get the pixel inside the
// picture rectangle. The discard leaves unmarked window pixels untouched.
const char* const k_composite_marks =
    "uniform float u_strength;\n"
    "void main() {\n"
    "    if (pfx_window_mark(ivec2(gl_FragCoord.xy) - u_org) < 0.5) discard;\n"
    "    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);\n"
    "}\n";

// The swapped y values cancel the 1.0 - p.y of the vertex shader, so v_uv is (0,0) at the
// viewport's lower left and (1,1) at its upper right.
const float kUvRect[4] = {0.0f, 1.0f, 1.0f, 0.0f};

// Without a context there is nothing to delete in GL, so just the stored name is cleared. The same
// holds for the two helpers below.
void delete_tex(GLuint* t) {
    if (*t && s_ctx) glDeleteTextures(1, t);
    *t = 0;
}
void delete_fbo(GLuint* f) {
    if (*f && s_ctx) p_glDeleteFramebuffers(1, f);
    *f = 0;
}
void delete_prog(GLuint* p) {
    if (*p && s_ctx && p_glDeleteProgram) p_glDeleteProgram(*p);
    *p = 0;
}

void stage_release_gl(PostFxStage& st) {
    for (PassGl& p : st.pass) {
        delete_prog(&p.prog);
        delete_tex(&p.tex);
        delete_fbo(&p.fbo);
        delete_tex(&p.down_tex);
        delete_fbo(&p.down_fbo);
        p = PassGl{};
    }
}

int stage_active(int i) {
    switch (i) {
        case STAGE_BLOOM: return s_bloom > 0.0f;
        case STAGE_USER: return !s_post_path.empty();
        case STAGE_FXAA: return s_post_aa == 1;
        default: return s_post_aa == 2;
    }
}

// Parses a chain at most once. Shaders are not compiled here but in run_stage, so a loaded stage
// can still fail later.
int pfx_stage_load(int i) {
    PostFxStage& st = s_stage[i];
    if (st.failed) return 0;
    if (st.loaded) return 1;
    char err[256] = "";
    int ok = 0;
    if (i == STAGE_USER) {
        ok = pfx_chain_load_file(s_post_path.c_str(), &st.chain, err, sizeof err);
        if (ok)
            std::printf("quenvar: post shader '%s' (%d passes%s)\n", s_post_path.c_str(), st.chain.pass_count,
                        st.chain.uses_mask ? ", mask" : "");
    } else {
        // Indexed by stage number, so the order has to follow the stage enum; the user slot is
        // null because that stage took the other branch.
        static const char* const names[] = {"bloom", nullptr, "fxaa", "fxaa_hq"};
        ok = pfx_chain_builtin(names[i], &st.chain, err, sizeof err);
    }
    if (!ok) {
        std::printf("quenvar: post effect '%s' not loaded: %.255s\n", i == STAGE_USER ? s_post_path.c_str() : "built-in",
                    err);
        st.failed = 1;
        return 0;
    }
    st.loaded = 1;
    return 1;
}

// Turns on s_bcls_on while bloom or a selected, loaded chain needs marks. A chain's uses_mask
// counts here once it is loaded, so this has to run after pfx_stage_load to see it.
void evaluate_bloom_switch(void) {
    const int on = s_bloom > 0.0f ||
                   (!s_post_path.empty() && s_stage[STAGE_USER].loaded && s_stage[STAGE_USER].chain.uses_mask) ||
                   (s_post_aa == 1 && s_stage[STAGE_FXAA].loaded && s_stage[STAGE_FXAA].chain.uses_mask) ||
                   (s_post_aa == 2 && s_stage[STAGE_FXAA_HQ].loaded && s_stage[STAGE_FXAA_HQ].chain.uses_mask);
    if (on == s_bcls_on) return;
    s_bcls_on = on;
    settings_refresh_render_wanted();
}

void set_filter(GLuint tex, int nearest) {
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// A colour target with its framebuffer, remade when its size changes.
void ensure_target(GLuint* tex, GLuint* fbo, int* cw, int* ch, int w, int h, GLint internal, GLenum type, int nearest) {
    // The size is all that is compared, so each target must keep to one format and filter over its
    // life.
    if (*tex && *cw == w && *ch == h) return;
    delete_fbo(fbo);
    delete_tex(tex);
    *tex = make_tex(internal, w, h, internal == GL_R8 ? GL_RED : GL_RGBA, type);
    set_filter(*tex, nearest);
    make_fbo(fbo, *tex, 0);
    *cw = w;
    *ch = h;
}

int round_even(double v) { return (int)std::nearbyint(v); }

// The depth-stencil of a presentable surface: the VRAM surface, a window tile or a wide surface.
GLuint depth_stencil_of(GLuint framebuffer) {
    if (framebuffer == s_hr_fbo) return s_hr_rb;
    for (int i = 0; i < s_hiw_n && i < HIW_TILES_MAX; ++i)
        if (s_hiw_t[i].fbo == framebuffer) return s_hiw_t[i].rb;
    for (const WideSlot& w : s_wide)
        if (w.fbo == framebuffer && w.base >= 0) return w.rb;
    return 0;
}

// Converts the rectangle from extent units to texels: with an extent of 1024 and a texture 4096
// wide, x = 320 becomes 1280. A false return leaves n.on alone, so callers clear it beforehand.
bool note_into(Noted& n, GLuint framebuffer, GLuint texture, int x, int y, int w, int h, int ex, int ey) {
    const GLuint rb = depth_stencil_of(framebuffer);
    if (!rb) return false;
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (tw <= 0 || th <= 0) return false;
    n.rb = rb;
    n.tw = tw;
    n.th = th;
    // Both edges are rounded instead of one edge and a width, so rectangles that touch in extent
    // units still touch in texels.
    n.x0 = round_even((double)x * tw / ex);
    n.y0 = round_even((double)y * th / ey);
    n.x1 = round_even((double)(x + w) * tw / ex);
    n.y1 = round_even((double)(y + h) * th / ey);
    n.on = 1;
    return true;
}

// A program that fails to build stays 0 and is tried again when a present next needs the mask.
// Uniform locations are fetched along with the program, since they belong to it.
bool mask_programs(void) {
    if (!s_mask_const_prog) {
        s_mask_const_prog = build_program_ex(k_tri_vs, k_mask_const_fs, 0);
        if (!s_mask_const_prog) return false;
        s_mc_u_v = p_glGetUniformLocation(s_mask_const_prog, "u_v");
        s_mc_uv = p_glGetUniformLocation(s_mask_const_prog, "u_uv_rect");
    }
    if (!s_mask_map_prog) {
        s_mask_map_prog = build_program_ex(k_tri_vs, k_mask_map_fs, 0);
        if (!s_mask_map_prog) return false;
        s_mm_u_s = p_glGetUniformLocation(s_mask_map_prog, "u_s");
        s_mm_src = p_glGetUniformLocation(s_mask_map_prog, "u_src");
        s_mm_dst = p_glGetUniformLocation(s_mask_map_prog, "u_dst");
        s_mm_uv = p_glGetUniformLocation(s_mask_map_prog, "u_uv_rect");
    }
    if (!s_index_prog) {
        s_index_prog = build_program_ex(k_tri_vs, k_index_fs, 0);
        if (!s_index_prog) return false;
    }
    return true;
}

// The marks of the noted rectangle into a source mask: 0 everywhere, 1 where stencil bit 1 is set.
void draw_source_mask(SourceMask& m, const Noted& n) {
    // The framebuffer is tied to one depth-stencil, so a different rb forces a rebuild even at the
    // same size.
    if (m.rb != n.rb || m.w != n.tw || m.h != n.th || !m.tex) {
        delete_fbo(&m.fbo);
        delete_tex(&m.tex);
        m.tex = make_tex(GL_R8, n.tw, n.th, GL_RED, GL_UNSIGNED_BYTE);
        make_fbo(&m.fbo, m.tex, n.rb);
        m.rb = n.rb;
        m.w = n.tw;
        m.h = n.th;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
    glViewport(n.x0, n.y0, n.x1 - n.x0, n.y1 - n.y0);
    // The rectangle starts unmarked: a scissored clear costs no fragment work, unlike a drawn 0.
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glEnable(GL_SCISSOR_TEST);
    glScissor(n.x0, n.y0, n.x1 - n.x0, n.y1 - n.y0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    p_glUseProgram(s_mask_const_prog);
    p_glUniform4f(s_mc_uv, kUvRect[0], kUvRect[1], kUvRect[2], kUvRect[3]);
    glEnable(GL_STENCIL_TEST);
    // Write mask 0 and the KEEP operations leave the surface's marks as they are while they are
    // being read.
    glStencilMask(0);
    // Compares bit value 2 alone: a stencil value of 3 passes, since 3 & 2 = 2, and 1 does not.
    glStencilFunc(GL_EQUAL, 2, 2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glUniform1f(s_mc_u_v, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Back to full writes; with mask 0 left in place, later stencil clears and marks would do
    // nothing.
    glStencilMask(0xFF);
    glDisable(GL_STENCIL_TEST);
}

// vx and vw are passed twice, as viewport and in u_dst, because gl_FragCoord counts from the
// framebuffer's corner and not from the viewport's.
void map_mask(const SourceMask& m, const Noted& n, int vx, int vw, int H) {
    glViewport(vx, 0, vw, H);
    p_glUseProgram(s_mask_map_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m.tex);
    p_glUniform1i(s_mm_u_s, 0);
    p_glUniform4f(s_mm_uv, kUvRect[0], kUvRect[1], kUvRect[2], kUvRect[3]);
    p_glUniform4f(s_mm_src, (float)n.x0, (float)n.y0, (float)n.x1, (float)n.y1);
    p_glUniform4f(s_mm_dst, (float)vx, (float)vw, (float)H, 0.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The marks of the noted surfaces into the source masks; the window mask is mapped from them when a
// chain reads it (window_mask_ready).
void build_source_masks(int W, int H) {
    p_glBindVertexArray(s_present_vao);
    draw_source_mask(s_smask[0], s_noted);
    if (s_centre.on) draw_source_mask(s_smask[1], s_centre);
    const uint64_t generation = s_mapped.generation + 1;
    s_mapped = Mapped{1, W, H, s_noted, s_centre, 0, 0, generation};
    if (s_centre.on) {
        // With a span of 0.25 to 0.75 and W = 1280 the centre takes columns 320 up to, but not
        // including, 960.
        s_mapped.c0 = round_even(s_centre.left * W);
        s_mapped.c1 = round_even(s_centre.right * W);
    }
}

// The window mask of the output size, mapped from the source masks' last marks.
bool window_mask_ready(int W, int H) {
    if (!s_mapped.valid || s_mapped.w != W || s_mapped.h != H) return false;
    if (!s_wmask_tex || s_wmask_w != W || s_wmask_h != H) {
        ensure_target(&s_wmask_tex, &s_wmask_fbo, &s_wmask_w, &s_wmask_h, W, H, GL_R8, GL_UNSIGNED_BYTE, 1);
        s_wmask_generation = 0;
    }
    if (s_wmask_generation == s_mapped.generation) return true;
    p_glBindVertexArray(s_present_vao);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_wmask_fbo);
    map_mask(s_smask[0], s_mapped.src, 0, W, H);
    // Drawn second so that the centre's marks replace the main surface's in its columns. With c0
    // >= c1 there is nothing to draw.
    if (s_mapped.centre.on && s_mapped.c0 < s_mapped.c1)
        map_mask(s_smask[1], s_mapped.centre, s_mapped.c0, s_mapped.c1 - s_mapped.c0, H);
    s_wmask_generation = s_mapped.generation;
    return true;
}

// The index texture at the output size (made again only when that size changes).
void index_ready(int W, int H) {
    if (s_index_tex && s_index_w == W && s_index_h == H) return;
    ensure_target(&s_index_tex, &s_index_fbo, &s_index_w, &s_index_h, W, H, GL_RGBA8, GL_UNSIGNED_BYTE, 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_index_fbo);
    glViewport(0, 0, W, H);
    p_glUseProgram(s_index_prog);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The built-in bloom's passes that read the mask get their marks-reading forms.
const char* marks_form_of(int si, const PostFxPass& ps) {
    // Limited to the bloom stage because postfx_present prepares the index texture for it alone;
    // other stages get the window mask. The text is compared, not the pointer, so a copy of the
    // shader held by the chain matches as well.
    if (si != STAGE_BLOOM || !ps.shader) return nullptr;
    const char* bright = pfx_builtin_shader("bloom_bright");
    const char* composite = pfx_builtin_shader("bloom_composite");
    if (bright && std::strcmp(ps.shader, bright) == 0) return k_bright_marks;
    if (composite && std::strcmp(ps.shader, composite) == 0) return k_composite_marks;
    return nullptr;
}

// The program of pass i into g (its locations too).
bool build_pass(int si, PostFxStage& st, int i, PassGl& g, int centre) {
    const PostFxPass& ps = st.chain.passes[i];
    // Declares what the fragment bodies use without declaring it themselves; the samplers' names
    // come from the preset's inputs. #version has to stay the first line.
    std::string fs = "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n";
    for (int k = 0; k < ps.input_count; ++k) fs += std::string("uniform sampler2D ") + ps.inputs[k].sampler + ";\n";
    const char* marks = marks_form_of(si, ps);
    // The define has to precede k_marks_glsl, whose #if tests it.
    if (marks) fs += std::string(centre ? "#define PFX_CENTRE 1\n" : "#define PFX_CENTRE 0\n") + k_marks_glsl + marks;
    else fs += ps.shader ? ps.shader : "";
    g.prog = build_program_ex(k_tri_vs, fs.c_str(), 0);
    if (!g.prog) return false;
    g.reads_marks = marks != nullptr;
    if (marks) {
        g.u_mask_c = p_glGetUniformLocation(g.prog, "u_mask_c");
        g.u_mask_at = p_glGetUniformLocation(g.prog, "u_mask_at");
        g.u_src0 = p_glGetUniformLocation(g.prog, "u_src0");
        g.u_dst0 = p_glGetUniformLocation(g.prog, "u_dst0");
        g.u_src1 = p_glGetUniformLocation(g.prog, "u_src1");
        g.u_dst1 = p_glGetUniformLocation(g.prog, "u_dst1");
        g.u_cols = p_glGetUniformLocation(g.prog, "u_cols");
    }
    g.u_rcp = p_glGetUniformLocation(g.prog, "u_rcp");
    g.u_size = p_glGetUniformLocation(g.prog, "u_size");
    g.u_org = p_glGetUniformLocation(g.prog, "u_org");
    g.u_uv_rect = p_glGetUniformLocation(g.prog, "u_uv_rect");
    for (int k = 0; k < ps.input_count; ++k) g.sampler[k] = p_glGetUniformLocation(g.prog, ps.inputs[k].sampler);
    for (int k = 0; k < ps.uniform_count; ++k) g.uniform[k] = p_glGetUniformLocation(g.prog, ps.uniforms[k].name);
    return true;
}

// The source masks, the index texture (units 2 and 3) and the mapping of the last marks.
void bind_marks(const PassGl& g, int W, int H) {
    const Mapped& m = s_mapped;
    // Units 2 and 3 are free because the two marks-reading passes have two inputs each, on units 0
    // and 1.
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, m.centre.on ? s_smask[1].tex : s_smask[0].tex);
    p_glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, s_index_tex);
    p_glUniform1i(g.u_mask_c, 2);
    p_glUniform1i(g.u_mask_at, 3);
    p_glUniform4f(g.u_src0, (float)m.src.x0, (float)m.src.y0, (float)m.src.x1, (float)m.src.y1);
    p_glUniform4f(g.u_dst0, 0.0f, (float)W, (float)H, 0.0f);
    const int centre = m.centre.on && m.c0 < m.c1;
    p_glUniform4f(g.u_src1, (float)m.centre.x0, (float)m.centre.y0, (float)m.centre.x1, (float)m.centre.y1);
    p_glUniform4f(g.u_dst1, (float)m.c0, (float)(m.c1 - m.c0), (float)H, 0.0f);
    // Equal bounds make the column test fail for every pixel.
    p_glUniform2i(g.u_cols, centre ? m.c0 : 0, centre ? m.c1 : 0);
}

// Passes run in order, and a later one can read the targets of earlier ones. All but the last draw
// offscreen, so a pass that fails to build leaves the window as it was.
void run_stage(int si, int real_frame, int x, int y, int W, int H) {
    PostFxStage& st = s_stage[si];
    const PostFxChain& ch = st.chain;
    // One copy serves all passes of the stage, since the window does not change until the last
    // pass draws. The flag is local, so the next stage copies again and sees this stage's result.
    bool copied = false;
    const int centre = si == STAGE_BLOOM && s_mapped.centre.on && s_mapped.c0 < s_mapped.c1;
    for (int i = 0; i < ch.pass_count; ++i) {
        const PostFxPass& ps = ch.passes[i];
        PassGl& t = st.pass[i];  // its target (and its program without a centre)
        PassGl& g = centre && marks_form_of(si, ps) ? s_bloom_centre[i] : t;
        const bool last = i + 1 == ch.pass_count;
        if (!g.prog && !build_pass(si, st, i, g, &g != &t)) {
            std::printf("quenvar: post effect '%s' pass '%s' did not compile; effect off\n", ch.name, ps.name);
            // pfx_stage_load then refuses the stage at later presents, so the compile is not
            // repeated each frame.
            st.failed = 1;
            break;
        }
        int tw = W, th = H;
        if (!last) {
            // Rounded down, then held at 1: 1283 * 0.25 = 320.75 gives 320, and a very small
            // picture still gets a legal texture.
            tw = (int)(W * ps.scale);
            th = (int)(H * ps.scale);
            if (tw < 1) tw = 1;
            if (th < 1) th = 1;
            // On a generated frame the target still holds the result drawn last, so the pass can
            // be left out. After a resize the sizes differ and the pass runs after all.
            if (!real_frame && ps.generated == 1 && t.tex && t.w == tw && t.h == th) {
                ++s_pfx_reused;
                continue;
            }
            const bool f16 = ps.format == 1;
            ensure_target(&t.tex, &t.fbo, &t.w, &t.h, tw, th, f16 ? GL_RGBA16F : GL_RGBA8, f16 ? GL_FLOAT : GL_UNSIGNED_BYTE,
                          ps.filter == 1);
        }
        for (int k = 0; k < ps.input_count; ++k) {
            const int src = ps.inputs[k].source;
            GLuint tex = 0;
            if (src == PFX_SRC_SOURCE) {
                if (!copied) {
                    if (!s_copy_tex || s_copy_w != W || s_copy_h != H) {
                        delete_tex(&s_copy_tex);
                        s_copy_tex = make_tex(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
                        set_filter(s_copy_tex, 0);
                        s_copy_w = W;
                        s_copy_h = H;
                    }
                    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                    glBindTexture(GL_TEXTURE_2D, s_copy_tex);
                    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, W, H);
                    copied = true;
                }
                tex = s_copy_tex;
            } else if (src == PFX_SRC_SOURCE_DOWN) {
                ensure_target(&t.down_tex, &t.down_fbo, &t.dw, &t.dh, tw, th, GL_RGBA8, GL_UNSIGNED_BYTE, 0);
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.down_fbo);
                p_glBlitFramebuffer(x, y, x + W, y + H, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_LINEAR);
                tex = t.down_tex;
            } else if (src == PFX_SRC_MASK) {
                // u_mask means two things: window pixels in the plain shaders, source texels in
                // the marks-reading ones, which do the mapping themselves.
                tex = g.reads_marks ? s_smask[0].tex : s_wmask_tex;
            } else if (src >= 0 && src < i) {
                tex = st.pass[src].tex;
            }
            p_glActiveTexture(GL_TEXTURE0 + k);
            glBindTexture(GL_TEXTURE_2D, tex);
        }
        if (last) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(x, y, W, H);
        } else {
            p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            glViewport(0, 0, tw, th);
        }
        p_glUseProgram(g.prog);
        p_glBindVertexArray(s_present_vao);
        for (int k = 0; k < ps.input_count; ++k) p_glUniform1i(g.sampler[k], k);
        if (g.reads_marks) bind_marks(g, W, H);
        p_glUniform2f(g.u_rcp, 1.0f / (float)tw, 1.0f / (float)th);
        p_glUniform2f(g.u_size, (float)tw, (float)th);
        // gl_FragCoord starts at 0 in an offscreen target, and at (x, y) for the rectangle in the
        // window.
        p_glUniform2i(g.u_org, last ? x : 0, last ? y : 0);
        p_glUniform4f(g.u_uv_rect, kUvRect[0], kUvRect[1], kUvRect[2], kUvRect[3]);
        for (int k = 0; k < ps.uniform_count; ++k) {
            const PostFxUniform& u = ps.uniforms[k];
            if (g.uniform[k] < 0) continue;
            const float* v = u.values;
            if (u.count == 1) p_glUniform1f(g.uniform[k], v[0]);
            else if (u.count == 2) p_glUniform2f(g.uniform[k], v[0], v[1]);
            else if (u.count == 3) p_glUniform3f(g.uniform[k], v[0], v[1], v[2]);
            else p_glUniform4f(g.uniform[k], v[0], v[1], v[2], v[3]);
        }
        if (ps.blend == 1) {
            glEnable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // Screen blend, s + d * (1 - s): glow 0.5 on picture 0.6 gives 0.5 + 0.6 * 0.5 = 0.8,
            // and the sum cannot pass 1 for inputs up to 1. The window's alpha is kept.
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (ps.blend == 1) glDisable(GL_BLEND);
        if (last) {
            for (int u = 3; u >= 0; --u) {
                p_glActiveTexture(GL_TEXTURE0 + u);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            p_glBindVertexArray(0);
            p_glUseProgram(0);
            if (si == STAGE_BLOOM) ++s_bloom_passes;
            if (si == STAGE_FXAA || si == STAGE_FXAA_HQ) ++s_paa_passes;
        }
    }
}

// Empties the player's stage: GL objects, chain and flags.
void user_stage_clear(void) {
    PostFxStage& st = s_stage[STAGE_USER];
    stage_release_gl(st);
    pfx_chain_free(&st.chain);
    st.loaded = st.failed = 0;
}

}  // namespace

bool postfx_wanted(void) { return s_bloom > 0.0f || !s_post_path.empty() || s_post_aa == 1 || s_post_aa == 2; }

void postfx_note_source(unsigned framebuffer, unsigned texture, int x, int y, int width, int height, int extent_x,
                        int extent_y) {
    // Both notes are dropped first, so a centre left from an earlier frame cannot pair with a new
    // source. postfx_note_center therefore has to come after this call.
    s_noted.on = 0;
    s_centre.on = 0;
    if (extent_x <= 0 || extent_y <= 0 || !texture || !framebuffer || !s_bcls_on) return;
    note_into(s_noted, framebuffer, texture, x, y, width, height, extent_x, extent_y);
}

void postfx_note_center(unsigned framebuffer, unsigned texture, int x, int y, int width, int height, int extent_x,
                        int extent_y, int left, int total) {
    s_centre.on = 0;
    if (total == 0 || !texture || !framebuffer || !s_bcls_on || extent_x <= 0 || extent_y <= 0) return;
    if (note_into(s_centre, framebuffer, texture, x, y, width, height, extent_x, extent_y)) {
        // As fractions of the output: left 80, width 320 and total 480 give 1/6 to 5/6, which on
        // 1440 columns is 240 to 1200.
        s_centre.left = (float)left / (float)total;
        s_centre.right = (float)(left + width) / (float)total;
    }
}

void postfx_present(int build_mask, int real_frame, int x, int y, int width, int height) {
    if (!s_ctx) {
        s_noted.on = 0;
        return;
    }
    int W = 0, H = 0;
    window_size(&W, &H);
    // Clips to the window by moving the edge and shortening the side: x = -10 with width 100
    // becomes x = 0 with width 90.
    if (x < 0) width += x, x = 0;
    if (y < 0) height += y, y = 0;
    if (x + width > W) width = W - x;
    if (y + height > H) height = H - y;
    // Rectangles under 8 pixels on a side are left alone; the source note is dropped so that it
    // cannot be used for a later present.
    if (width <= 7 || height <= 7) {
        s_noted.on = 0;
        return;
    }
    const GLboolean was_blend = glIsEnabled(GL_BLEND), was_depth = glIsEnabled(GL_DEPTH_TEST),
                    was_scissor = glIsEnabled(GL_SCISSOR_TEST), was_stencil = glIsEnabled(GL_STENCIL_TEST);
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    bool mask_settled = false, mask_usable = false;
    for (int si = 0; si < STAGES; ++si) {
        if (!stage_active(si)) continue;
        if (!real_frame && (si == STAGE_FXAA || si == STAGE_FXAA_HQ)) continue;
        if (!pfx_stage_load(si)) continue;
        if (si == STAGE_BLOOM && !s_marks_drawn) {
            // Nothing is marked, so the mask is empty and the glow lands nowhere: the stage's result is
            // the picture itself. It counts as run.
            ++s_bloom_passes;
            continue;
        }
        PostFxStage& st = s_stage[si];
        if (st.chain.uses_mask) {
            // Settled once per present, because all mask-reading stages share the same source
            // masks.
            if (!mask_settled) {
                mask_settled = true;
                if (mask_programs()) {
                    if (s_mapped.w != width || s_mapped.h != height) s_mapped.valid = 0;
                    // Without build_mask the masks from the last build stay in use, as long as the
                    // output size is the same.
                    if (build_mask && s_noted.on) build_source_masks(width, height);
                    mask_usable = s_mapped.valid != 0;
                }
            }
            if (!mask_usable) continue;
            // The built-in bloom reads the source masks itself; other chains read the window mask.
            if (si == STAGE_BLOOM) index_ready(width, height);
            else if (!window_mask_ready(width, height)) continue;
        }
        if (si == STAGE_BLOOM) {
            pfx_chain_set_uniform(&st.chain, "u_strength", 1, &s_bloom);
            pfx_chain_set_uniform(&st.chain, "u_thr", 1, &s_bloom_thr);
        }
        run_stage(si, real_frame, x, y, width, height);
    }
    s_noted.on = 0;
    s_centre.on = 0;
    if (was_blend) glEnable(GL_BLEND);
    if (was_depth) glEnable(GL_DEPTH_TEST);
    if (was_scissor) glEnable(GL_SCISSOR_TEST);
    if (was_stencil) glEnable(GL_STENCIL_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

// The flag stays set until postfx_forget; while it is 0, the bloom stage is counted but not drawn.
void postfx_marks_drawn(void) { s_marks_drawn = 1; }

// Zeroes the object names without deleting them, so it suits objects that are gone along with
// their context; names still alive would leak. Parsed chains are kept, and programs and targets
// are made again at the next use.
void postfx_forget(void) {
    s_marks_drawn = 0;
    for (PostFxStage& st : s_stage)
        for (PassGl& p : st.pass) p = PassGl{};
    for (PassGl& p : s_bloom_centre) p = PassGl{};
    s_copy_tex = 0;
    s_copy_w = s_copy_h = 0;
    s_wmask_tex = s_wmask_fbo = 0;
    s_wmask_w = s_wmask_h = 0;
    s_wmask_generation = 0;
    s_mapped = Mapped{};
    s_index_tex = s_index_fbo = s_index_prog = 0;
    s_index_w = s_index_h = 0;
    for (SourceMask& m : s_smask) m = SourceMask{};
    s_noted = Noted{};
    s_centre = Noted{};
    s_mask_const_prog = s_mask_map_prog = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

int gl_renderer_set_post_aa(int mode) {
    rth_guard("set_post_aa");
    s_post_aa = (mode == 1 || mode == 2) ? mode : 0;
    return 1;
}
int gl_renderer_post_aa(void) { return s_post_aa; }
uint64_t gl_renderer_post_aa_passes(void) { return s_paa_passes; }
double gl_renderer_post_aa_gpu_us(void) { return 0.0; }

void gl_renderer_set_post_shader(const char* path) {
    rth_guard("set_post_shader");
    // The environment variable wins over the argument, and once taken it fixes the path, so later
    // calls skip this block.
    if (!s_post_env_latch) {
        if (const char* env = std::getenv("PSX_POST_SHADER")) {
            user_stage_clear();
            s_post_path.assign(env, std::min<size_t>(std::strlen(env), 1023));
            s_post_env_latch = 1;
        } else {
            user_stage_clear();
            s_post_path.assign(path ? path : "", path ? std::min<size_t>(std::strlen(path), 1023) : 0);
        }
        // Loaded right away so that evaluate_bloom_switch can see whether the chain reads the
        // mask.
        if (!s_post_path.empty()) pfx_stage_load(STAGE_USER);
    }
    evaluate_bloom_switch();
}

int gl_renderer_post_shader_loaded(void) { return s_stage[STAGE_USER].loaded && !s_stage[STAGE_USER].failed; }

void gl_renderer_set_bloom(float strength) {
    rth_guard("set_bloom");
    const char* env = std::getenv("PSX_BLOOM");
    // PSX_BLOOM overrides the argument at each call. Text that does not start with a number is
    // read as 0 and switches bloom off.
    if (env && *env) strength = std::strtof(env, nullptr);
    if (!(strength > 0.0f)) strength = 0.0f;  // negative and not-a-number are off
    if (strength > 2.0f) strength = 2.0f;
    s_bloom = strength;
    evaluate_bloom_switch();
}

float gl_renderer_get_bloom(void) { return s_bloom; }

void gl_renderer_bloom_debug(int, GlBloomDebug* out, float strength, float threshold) {
    rth_guard("bloom_debug");
    // Out-of-range strengths are ignored here, not clamped, so a negative value with a threshold
    // of 0 just reads the state.
    if (strength >= 0.0f && strength <= 2.0f) {
        s_bloom = strength;
        evaluate_bloom_switch();
    }
    if (threshold > 0.0f) s_bloom_thr = threshold;
    if (!out) return;
    *out = GlBloomDebug{};
    out->strength = s_bloom;
    out->threshold = s_bloom_thr;
    out->passes = s_bloom_passes;
    out->reused = s_pfx_reused;
}

}  // extern "C"
