// The textured program in four builds: the full one, a plain one without the texture filters and
// replacement textures, and two with replacement textures but no filters, one of them with the
// native texel's check of the first pack layout; a software driver runs the smaller ones several
// times faster since it executes every branch of a fragment program. A batch is drawn with the
// smallest build its primitives need.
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

constexpr int kBuilds = 4;
Build s_builds[kBuilds];  // TexBuild order: full, plain, replacement textures, the same with the native check
int s_current = 0;
// The uniforms of the full build, as locations in each build (-1 where compiled out).
struct Shared {
    GLint loc[kBuilds];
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
        if (a < 0 || b < 0) continue;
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
    for (Build& b : s_builds) b = Build{};
    s_current = 0;
    s_shared_n = 0;
    if (!s_tex_prog) return;
    s_builds[TEX_BUILD_FULL].prog = s_tex_prog;
    take_locations(s_builds[TEX_BUILD_FULL]);
    GLuint made[kBuilds] = {s_tex_prog, build_program_ex(k_tex_vs, tex_plain_fs_source(), 1),
                            build_program_ex(k_tex_vs, tex_hd_fs_source(false), 1),
                            build_program_ex(k_tex_vs, tex_hd_fs_source(true), 1)};
    const auto drop_made = [&] {
        for (int b = 1; b < kBuilds; ++b)
            if (made[b] && p_glDeleteProgram) p_glDeleteProgram(made[b]);
        s_shared_n = 0;
    };
    if (!made[TEX_BUILD_PLAIN] && !made[TEX_BUILD_HD] && !made[TEX_BUILD_HD_NATIVE]) return;  // the full build draws everything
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
            drop_made();
            return;
        }
        if (s_shared_n >= MAX_UNIFORMS) continue;
        Shared sh{{-1, -1, -1, -1}, type};
        for (int b = 0; b < kBuilds; ++b) sh.loc[b] = made[b] ? p_glGetUniformLocation(made[b], name) : -1;
        s_shared[s_shared_n++] = sh;
    }
    for (int b = 1; b < kBuilds; ++b) {
        if (!made[b]) continue;
        s_builds[b].prog = made[b];
        take_locations(s_builds[b]);
        copy_uniforms(TEX_BUILD_FULL, b);
    }
    p_glUseProgram(0);
}

void tex_variants_forget(void) {
    for (Build& b : s_builds) b = Build{};
    s_current = 0;
    s_shared_n = 0;
}

void tex_variant_use_build(int build) {
    int want = build >= 0 && build < kBuilds && s_builds[build].prog ? build : TEX_BUILD_FULL;
    if (want == s_current || !s_builds[want].prog) return;
    GLint cur = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    const GLuint was = s_builds[s_current].prog;
    copy_uniforms(s_current, want);
    s_current = want;
    make_current(s_builds[want]);
    p_glUseProgram((GLuint)cur == was ? s_builds[want].prog : (GLuint)cur);
}

}  // namespace glr
