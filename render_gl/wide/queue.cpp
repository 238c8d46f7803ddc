// The deferred draw queue of the native-wide surfaces and the window tiles. Every batch is drawn into
// the VRAM surface at once; its second draws, into the window tiles its draw area touches and into the
// current wide surface, are kept here and replayed with the others at the next flush. A software rasterizer finishes its work for one target whenever drawing moves to another,
// so drawing each batch into both targets in turn costs two such switches a batch; replayed together,
// the wide draws cost one switch a flush. The queue is flushed before anything reads, clears, copies or
// replaces a wide surface or changes what a queued draw samples (flush_batches ends in it), so replay
// order and results are those of the immediate draws.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "render_gl/gl_internal.h"
#include "render_gl/wide/wide.h"

namespace glr {

uint64_t s_hq_cmds = 0, s_hq_flushes = 0;
int s_hq_n = 0;

namespace {

struct Command {
    WideDraw draw;
    WideFrame frame;
    GLuint prog;    // textured: the program build the batch drew with
    GLuint tex[3];  // textured: the textures on units 0 to 2 (VRAM, palette, HD or staging)
    size_t first_float, first_plan;
    int floats, plans;
    int ax1, ay1, ax2, ay2;  // the draw area (inclusive), for the tiles
    bool tiles;              // drawn into the window tiles the area overlaps, at its VRAM position
    int bcls;                // the bloom-source switch the batch was drawn under
};

std::vector<Command> s_cmds;
std::vector<float> s_verts;
std::vector<WideRunPlan> s_plans;
int s_env = -1;       // PSX_GL_WIDE_QUEUE, read once: 1 queue, 0 draw at once
int s_override = -1;  // a test's or benchmark's choice
bool s_replaying = false;
int s_inject_failure = 0;

bool env_on(void) {
    if (s_env < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_QUEUE");
        s_env = (v && v[0] == '0') ? 0 : 1;
    }
    return s_env == 1;
}

GLuint bound_texture(int unit) {
    GLint name = 0;
    p_glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return (GLuint)name;
}

// Makes the textured program build `prog` current again (the builds share their uniforms).
void use_tex_build(GLuint prog) {
    if (s_tex_prog != prog) tex_variant_use(true);
    if (s_tex_prog != prog) tex_variant_use(false);
    p_glUseProgram(s_tex_prog);
}

void clear_queue(void) {
    s_cmds.clear();
    s_verts.clear();
    s_plans.clear();
    s_hq_n = 0;
}

}  // namespace

bool hq_wide_queue_enabled(void) { return s_override >= 0 ? s_override == 1 : env_on(); }

namespace {

// Binds what a command draws with: its program build, textures and set-mask switch (textured), or the
// geometry program. Returns the program's uniforms.
const DrawUniforms& use_command(const Command& c) {
    s_bcls_on = c.bcls;
    if (!c.draw.textured) {
        p_glUseProgram(s_geo_prog);
        return s_geo_u;
    }
    use_tex_build(c.prog);
    for (int u = 2; u >= 0; --u) {
        p_glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, c.tex[u]);
    }
    p_glUniform1i(s_tex_uMaskset, c.draw.mask);
    return s_tex_u;
}

// The commands that reach the tiles, tile by tile, each clipped to its draw area.
void replay_tiles(void) {
    const int S = s_out_scale;
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        bool bound = false;
        for (const Command& c : s_cmds) {
            if (!c.tiles) continue;
            const int c0 = t.x0 > c.ax1 ? t.x0 : c.ax1, c1 = t.x1 < c.ax2 + 1 ? t.x1 : c.ax2 + 1;
            const int r0 = c.ay1 > 0 ? c.ay1 : 0, r1 = c.ay2 < VRAM_H - 1 ? c.ay2 : VRAM_H - 1;
            if (c1 <= c0 || r1 < r0) continue;
            if (!bound) {
                p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
                glViewport(0, 0, (t.x1 - t.x0) * S, VRAM_H * S);
                glEnable(GL_SCISSOR_TEST);
                bound = true;
            }
            const DrawUniforms& u = use_command(c);
            p_glUniform1f(u.shift, s_shift_hi);
            p_glUniform1f(u.xoff, (float)-t.x0);
            p_glUniform1f(u.xhalf, (float)(t.x1 - t.x0) / 2.0f);
            glScissor((c0 - t.x0) * S, r0 * S, (c1 - c0) * S, (r1 - r0 + 1) * S);
            const int m = c.draw.count > c.draw.point_at + 1 ? c.draw.count : c.draw.point_at + 1;
            const float* v = s_verts.data() + c.first_float;
            const size_t bytes = (size_t)m * (size_t)c.floats * 4;
            if (c.draw.textured)
                p_glBindVertexArray(s_tex_vao[gl_ring_write(s_tex_ring, v, bytes)]);
            else
                p_glBindVertexArray(s_geo_vao[gl_ring_write(s_geo_ring, v, bytes)]);
            const bool lines = c.draw.primitive == GL_LINES;
            if (lines) glLineWidth((float)S);
            wide_redraw(c.draw);
            if (lines) glLineWidth(1.0f);
        }
    }
}

}  // namespace

void hq_set_wide_queue(int on) {
    if (s_ctx && s_raster_ok == 1) hiw_flush_queue();
    s_override = on < 0 ? -1 : (on ? 1 : 0);
    if (on < 0) s_env = -1;
}

bool hq_enqueue(const WideDraw& draw, const float* verts, int floats, const WideRunPlan* plans, int n,
                const WideFrame& f, bool tiles) {
    // Frame generation redirects the surfaces while it draws; window mode always queues; the ablation
    // diagnostics draw at once.
    if (s_replaying || s_fg_drawing || (!tiles && n <= 0) || (n > 0 && s_ws_ablate != 0)) return false;
    if (s_hiw ? s_override == 0 : !hq_wide_queue_enabled()) return false;
    // Outside window mode a line drawn at once (its end point apart) is drawn at once here too.
    if (!s_hiw && draw.point_at >= 0) return false;
    const int vcount = draw.count > draw.point_at + 1 ? draw.count : draw.point_at + 1;
    const size_t nfloats = (size_t)vcount * (size_t)floats;
    try {
        if (s_inject_failure) throw std::bad_alloc();
        if (s_cmds.capacity() == 0) s_cmds.reserve(256);
        if (s_verts.capacity() == 0) s_verts.reserve(65536);
        if (s_cmds.size() == s_cmds.capacity()) s_cmds.reserve(s_cmds.capacity() * 2);
        size_t cap = s_verts.capacity();
        while (s_verts.size() + nfloats > cap) cap *= 2;
        s_verts.reserve(cap);
        s_plans.reserve(s_plans.size() + (size_t)n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Command c{};
    c.draw = draw;
    c.frame = f;
    if (draw.textured) {
        c.prog = s_tex_prog;
        for (int u = 0; u < 3; ++u) c.tex[u] = bound_texture(u);
        p_glActiveTexture(GL_TEXTURE0);
    }
    c.first_float = s_verts.size();
    c.first_plan = s_plans.size();
    c.floats = floats;
    c.plans = n;
    c.tiles = tiles;
    c.bcls = s_bcls_on;
    c.ax1 = s_area_x1, c.ay1 = s_area_y1, c.ax2 = s_area_x2, c.ay2 = s_area_y2;
    s_verts.insert(s_verts.end(), verts, verts + nfloats);
    s_plans.insert(s_plans.end(), plans, plans + n);
    s_cmds.push_back(c);
    s_hq_n = (int)s_cmds.size();
    ++s_hq_cmds;
    return true;
}

void hiw_flush_queue(void) {
    if (s_cmds.empty() || s_replaying) return;
    ++s_hq_flushes;
    s_replaying = true;
    const bool ok = s_ctx && s_raster_ok == 1;
    const int bcls = s_bcls_on;
    bool tex_used = false, geo_used = false;
    for (const Command& c : s_cmds) (c.draw.textured ? tex_used : geo_used) = true;
    if (ok && s_hiw && s_hiw_n > 0) replay_tiles();
    for (const Command& c : s_cmds) {
        // A surface released since is gone with its draws (releases flush first; this is a guard).
        if (!ok || c.plans <= 0 || c.frame.fbo != g_wide_cur) continue;
        use_command(c);
        wide_draw_planned(c.draw, s_verts.data() + c.first_float, c.floats, s_plans.data() + c.first_plan, c.plans,
                          c.frame, false, false);
    }
    if (ok && (tex_used || geo_used)) {
        // The shift into the surface off again on both programs, the full surface bound again.
        const auto unshift = [](GLuint prog, const auto& u) {
            p_glUseProgram(prog);
            if (s_hiw) p_glUniform1f(u.shift, s_shift_hr);
            p_glUniform1f(u.xoff, 0.0f);
            p_glUniform1f(u.xhalf, 512.0f);
            p_glUniform1f(u.xscale, 1.0f);
            p_glUniform1f(u.xcenter, 0.0f);
        };
        if (tex_used) {
            unshift(s_tex_prog, s_tex_u);
            for (int u = 2; u >= 0; --u) {
                p_glActiveTexture(GL_TEXTURE0 + u);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
        }
        if (geo_used) unshift(s_geo_prog, s_geo_u);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glViewport(0, 0, VRAM_W * s_hr_scale, VRAM_H * s_hr_scale);
        gl_leave_clean();
    }
    s_bcls_on = bcls;
    clear_queue();
    s_replaying = false;
}

void hq_inject_alloc_failure(int on) { s_inject_failure = on; }

void hq_flush_before_direct(const WideDraw& draw) {
    if (s_cmds.empty() || s_replaying) return;
    // The batch's program build, vertex array and textures are bound for its direct draw: kept.
    GLint prog = 0, vao = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    GLuint tex[3] = {};
    for (int u = 0; u < 3; ++u) tex[u] = bound_texture(u);
    const GLuint tex_build = s_tex_prog;
    hiw_flush_queue();
    if (draw.textured) {
        use_tex_build(tex_build);
        for (int u = 2; u >= 0; --u) {
            p_glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, tex[u]);
        }
        p_glUniform1i(s_tex_uMaskset, draw.mask);
    }
    p_glUseProgram((GLuint)prog);
    p_glBindVertexArray((GLuint)vao);
}

void hq_drop(void) {
    if (s_replaying) return;
    clear_queue();
}

}  // namespace glr
