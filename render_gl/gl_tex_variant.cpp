// The textured program in two builds: the full one, and a plain one without the texture filters and
// replacement textures, which a software driver runs several times faster since it executes every
// branch of a fragment program. A batch whose primitives need neither is drawn with the plain build.
// Whichever build is current is s_tex_prog with its uniform locations; on a change the other build
// takes over every uniform value first, so that settings written to the current one carry over.
#include <cstring>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_rows.h"

namespace glr {

namespace {

enum { MAX_UNIFORMS = 64, NAME_MAX = 64 };

struct Build {
    GLuint prog = 0;
    DrawUniforms u{};
    GLint hd = -1, vram = -1, palette = -1, semipass = -1, semimode = -1, maskset = -1, aniso = -1;
};

Build s_builds[2];  // 0 full, 1 plain
int s_current = 0;
// The uniforms of the full build that the plain one also has, as locations in each.
struct Shared {
    GLint loc[2];
    GLenum type;
};
Shared s_shared[MAX_UNIFORMS];
int s_shared_n = 0;

void take_locations(Build& b) {
    const GLuint p = b.prog;
    const char* names[9] = {"u_shift", "u_xoff", "u_xhalf", "u_xscale", "u_xcenter", "u_zbias", "u_dither", "u_accurate",
                            "u_bcls"};
    GLint* out[9] = {&b.u.shift, &b.u.xoff, &b.u.xhalf, &b.u.xscale, &b.u.xcenter, &b.u.zbias, &b.u.dither, &b.u.accurate,
                     &b.u.bcls};
    for (int i = 0; i < 9; ++i) *out[i] = p_glGetUniformLocation(p, names[i]);
    b.hd = p_glGetUniformLocation(p, "u_hd_texture");
    b.vram = p_glGetUniformLocation(p, "u_vram");
    b.palette = p_glGetUniformLocation(p, "u_palette");
    b.semipass = p_glGetUniformLocation(p, "u_semipass");
    b.semimode = p_glGetUniformLocation(p, "u_semimode");
    b.maskset = p_glGetUniformLocation(p, "u_maskset");
    b.aniso = p_glGetUniformLocation(p, "u_aniso");
}

void make_current(const Build& b) {
    s_tex_prog = b.prog;
    s_tex_u = b.u;
    s_tex_uHd = b.hd, s_tex_uVram = b.vram, s_tex_uPalette = b.palette, s_tex_uSemipass = b.semipass;
    s_tex_uSemimode = b.semimode, s_tex_uMaskset = b.maskset, s_tex_uAniso = b.aniso;
    settings_reset_uniform_cache();
    row_table_use_program(ROWS_TEX, b.prog);
}

bool copyable(GLenum type) {
    switch (type) {
        case GL_FLOAT: case GL_FLOAT_VEC2: case GL_FLOAT_VEC3: case GL_FLOAT_VEC4: case GL_INT: case GL_BOOL:
        case GL_SAMPLER_2D: case GL_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_SAMPLER_BUFFER:
            return true;
        default:
            return false;
    }
}

// Every shared uniform's value from build `from` into build `to`, which is made the GL program.
void copy_uniforms(int from, int to) {
    p_glUseProgram(s_builds[to].prog);
    for (int i = 0; i < s_shared_n; ++i) {
        const Shared& s = s_shared[i];
        const GLint a = s.loc[from], b = s.loc[to];
        float f[4] = {};
        GLint v = 0;
        switch (s.type) {
            case GL_FLOAT: p_glGetUniformfv(s_builds[from].prog, a, f); p_glUniform1f(b, f[0]); break;
            case GL_FLOAT_VEC2: p_glGetUniformfv(s_builds[from].prog, a, f); p_glUniform2f(b, f[0], f[1]); break;
            case GL_FLOAT_VEC3: p_glGetUniformfv(s_builds[from].prog, a, f); p_glUniform3f(b, f[0], f[1], f[2]); break;
            case GL_FLOAT_VEC4: p_glGetUniformfv(s_builds[from].prog, a, f); p_glUniform4f(b, f[0], f[1], f[2], f[3]); break;
            default: p_glGetUniformiv(s_builds[from].prog, a, &v); p_glUniform1i(b, v); break;
        }
    }
}

}  // namespace

void tex_variants_create(void) {
    s_builds[0] = Build{};
    s_builds[1] = Build{};
    s_current = 0;
    s_shared_n = 0;
    if (!s_tex_prog) return;
    s_builds[0].prog = s_tex_prog;
    take_locations(s_builds[0]);
    const GLuint plain = build_program_ex(k_tex_vs, tex_plain_fs_source(), 1);
    if (!plain) return;  // the full build draws everything
    GLint count = 0;
    p_glGetProgramiv(s_tex_prog, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[NAME_MAX];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        p_glGetActiveUniform(s_tex_prog, (GLuint)i, NAME_MAX, &len, &size, &type, name);
        if (len <= 0 || len >= NAME_MAX - 1 || size != 1) continue;
        if (!copyable(type)) {
            // A value the switch could not carry over: keep to the full build.
            if (p_glDeleteProgram) p_glDeleteProgram(plain);
            s_shared_n = 0;
            return;
        }
        const GLint at_plain = p_glGetUniformLocation(plain, name);
        if (at_plain < 0 || s_shared_n >= MAX_UNIFORMS) continue;  // compiled out of the plain build
        s_shared[s_shared_n++] = Shared{{p_glGetUniformLocation(s_tex_prog, name), at_plain}, type};
    }
    s_builds[1].prog = plain;
    take_locations(s_builds[1]);
    copy_uniforms(0, 1);
    p_glUseProgram(0);
}

void tex_variants_forget(void) {
    s_builds[0] = Build{};
    s_builds[1] = Build{};
    s_current = 0;
    s_shared_n = 0;
}

void tex_variant_use(bool plain) {
    const int want = plain && s_builds[1].prog ? 1 : 0;
    if (want == s_current || !s_builds[want].prog) return;
    GLint cur = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    copy_uniforms(s_current, want);
    s_current = want;
    make_current(s_builds[want]);
    p_glUseProgram((GLuint)cur == s_builds[1 - want].prog ? s_builds[want].prog : (GLuint)cur);
}

}  // namespace glr
