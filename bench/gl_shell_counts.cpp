// A counting layer for the OpenGL benchmarks, loaded ahead of the driver:
//   LD_PRELOAD=build/bench/libgl_shell_counts.so build/bench/bench_gl_shell 1
// At exit it prints, per shown frame (a frame is one SDL_GL_SwapWindow), the calls that cost a software
// driver most (draws, clears, read-backs, copies, fences and waits) with the time spent in each, draws
// and fragments per program (GL_COUNTS_FRAGMENTS=1: a pipeline statistics query around every draw,
// which slows the run), and draws per primitive type.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Definitions here carry the names of OpenGL and SDL entry points, so in a preloaded library they
// are found before the real ones, which each then looks up and calls. Functions the program
// fetches by name through SDL_GL_GetProcAddress are swapped there for counted wrappers. Both
// routes add to the same static tallies, and the destructor of a static object prints them at
// exit, divided by the number of swaps.
enum Call { DRAW, CLEAR, READ_PIXELS, TEX_SUB_IMAGE, FLUSH, FINISH, BLIT, FENCE, CLIENT_WAIT, WAIT, BUFFER_DATA, SWAP, CALLS };
// Indexed by Call, so the order must follow the enum; CALLS stays last there because it sizes the
// arrays.
const char* const kNames[CALLS] = {"glDrawArrays",   "glClear",       "glReadPixels", "glTexSubImage2D",
                                   "glFlush",        "glFinish",      "glBlitFramebuffer", "glFenceSync",
                                   "glClientWaitSync", "glWaitSync", "glBufferData",  "swap"};
// Bounds for the tables below. A draw whose program or mode lies outside them still counts under
// DRAW but gets no row of its own.
enum { PROGRAMS = 4096, MODES = 16 };

uint64_t s_calls[CALLS], s_program_draws[PROGRAMS], s_program_fragments[PROGRAMS], s_mode_draws[MODES],
    s_mode_vertices[MODES];
double s_seconds[CALLS], s_program_seconds[PROGRAMS];
// The program last bound through the wrapper of glUseProgram; draws are charged to it.
GLuint s_program = 0;

using Clock = std::chrono::steady_clock;
// Counts on construction and adds the elapsed time on destruction, so a wrapper can return the
// real call's result directly and still have that call timed.
struct Timed {
    Call call;
    Clock::time_point t0 = Clock::now();
    explicit Timed(Call c) : call(c) { ++s_calls[c]; }
    ~Timed() { s_seconds[call] += std::chrono::duration<double>(Clock::now() - t0).count(); }
};

template <typename F>
F next(const char* name) {
    // RTLD_NEXT searches only the libraries after this one; a default lookup could find this
    // layer's own function and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void* (*s_get_proc)(const char*) = nullptr;
PFNGLGENQUERIESPROC s_gen_queries = nullptr;
PFNGLBEGINQUERYPROC s_begin_query = nullptr;
PFNGLENDQUERYPROC s_end_query = nullptr;
PFNGLGETQUERYOBJECTUI64VPROC s_query_result = nullptr;

// The environment is read once, but s_get_proc is tested at every call because it stays null until
// the program first asks for a function by name.
bool fragments_wanted() {
    static const int on = [] {
        const char* v = std::getenv("GL_COUNTS_FRAGMENTS");
        return v && v[0] == '1';
    }();
    return on && s_get_proc;
}

struct Report {
    ~Report() {
        if (!s_calls[SWAP]) return;  // a helper process the layer was loaded into too
        const double frames = s_calls[SWAP] ? (double)s_calls[SWAP] : 1.0;
        std::fprintf(stderr, "gl counts: %llu frames; per frame:\n", (unsigned long long)s_calls[SWAP]);
        // Totals become averages per swap: 600 calls taking 0.5 s over 200 frames print as 3.00
        // calls and 2.500 ms.
        for (int i = 0; i < CALLS; ++i)
            if (s_calls[i])
                std::fprintf(stderr, "  %-18s %8.2f calls %8.3f ms\n", kNames[i], (double)s_calls[i] / frames,
                             s_seconds[i] * 1000.0 / frames);
        for (int p = 0; p < PROGRAMS; ++p)
            if (s_program_draws[p]) {
                std::fprintf(stderr, "  program %-4d %8.2f draws %8.3f ms", p, (double)s_program_draws[p] / frames,
                             s_program_seconds[p] * 1000.0 / frames);
                if (fragments_wanted())
                    std::fprintf(stderr, " %10.0f fragments", (double)s_program_fragments[p] / frames);
                std::fputc('\n', stderr);
            }
        for (int m = 0; m < MODES; ++m)
            if (s_mode_draws[m])
                std::fprintf(stderr, "  primitive type %-2d %8.2f draws %8.1f vertices\n", m,
                             (double)s_mode_draws[m] / frames, (double)s_mode_vertices[m] / frames);
    }
} s_report;

// Makes a pointer to the real function and a wrapper with the same signature. `params` and `args`
// bring their own parentheses, so they paste in as a declaration and as a call. The pointer is
// filled by GLC_HOOK before the wrapper is handed out.
#define GLC_WRAP(ret, name, params, args, call)  \
    ret(APIENTRY* s_##name) params = nullptr;    \
    ret APIENTRY counted_##name params {         \
        const Timed timed(call);                 \
        return s_##name args;                    \
    }
GLC_WRAP(void, glBlitFramebuffer,
         (GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m, GLenum filter),
         (a, b, c, d, e, f, g, h, m, filter), BLIT)
GLC_WRAP(GLsync, glFenceSync, (GLenum c, GLbitfield flags), (c, flags), FENCE)
GLC_WRAP(GLenum, glClientWaitSync, (GLsync s, GLbitfield flags, GLuint64 timeout), (s, flags, timeout), CLIENT_WAIT)
GLC_WRAP(void, glWaitSync, (GLsync s, GLbitfield flags, GLuint64 timeout), (s, flags, timeout), WAIT)
GLC_WRAP(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
         (target, size, data, usage), BUFFER_DATA)
#undef GLC_WRAP

void(APIENTRY* s_glUseProgram)(GLuint) = nullptr;
void APIENTRY counted_glUseProgram(GLuint program) {
    s_program = program;
    s_glUseProgram(program);
}

}  // namespace

extern "C" {

void* SDL_GL_GetProcAddress(const char* name) {
    if (!s_get_proc) s_get_proc = next<void* (*)(const char*)>("SDL_GL_GetProcAddress");
    void* p = s_get_proc ? s_get_proc(name) : nullptr;
    // A function the driver lacks must stay null, or the caller would take a wrapper with nothing
    // behind it as support.
    if (!p) return p;
// Stores the driver's pointer first, then returns the wrapper in its place; names that match no
// hook fall through to the plain pointer.
#define GLC_HOOK(fn)                                          \
    if (std::strcmp(name, #fn) == 0) {                        \
        s_##fn = reinterpret_cast<decltype(s_##fn)>(p);       \
        return reinterpret_cast<void*>(counted_##fn);         \
    }
    GLC_HOOK(glBlitFramebuffer)
    GLC_HOOK(glFenceSync)
    GLC_HOOK(glClientWaitSync)
    GLC_HOOK(glWaitSync)
    GLC_HOOK(glBufferData)
    GLC_HOOK(glUseProgram)
#undef GLC_HOOK
    return p;
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static const auto real = next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    const Timed timed(DRAW);
    if (mode < MODES) {
        ++s_mode_draws[mode];
        s_mode_vertices[mode] += (uint64_t)count;
    }
    const bool tracked = s_program < PROGRAMS;
    if (tracked) ++s_program_draws[s_program];
    // One query object serves every draw, since its result is read before the next draw begins.
    static GLuint query = 0;
    const bool fragments = tracked && fragments_wanted();
    // Created at the first draw that needs it, when the program has a context. If no query can be
    // made it stays 0 and draws go uncounted for fragments.
    if (fragments && !query) {
        s_gen_queries = reinterpret_cast<PFNGLGENQUERIESPROC>(s_get_proc("glGenQueries"));
        s_begin_query = reinterpret_cast<PFNGLBEGINQUERYPROC>(s_get_proc("glBeginQuery"));
        s_end_query = reinterpret_cast<PFNGLENDQUERYPROC>(s_get_proc("glEndQuery"));
        s_query_result = reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC>(s_get_proc("glGetQueryObjectui64v"));
        if (s_gen_queries) s_gen_queries(1, &query);
    }
    // Started after the lookups above, so the program's time leaves them out, while the DRAW total
    // includes them.
    const Clock::time_point t0 = Clock::now();
    if (fragments && query) s_begin_query(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    real(mode, first, count);
    if (fragments && query) {
        s_end_query(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        GLuint64 n = 0;
        // Asking for GL_QUERY_RESULT waits until the draw has finished, so with fragments on, both
        // the program's time and the DRAW time include that wait.
        s_query_result(query, GL_QUERY_RESULT, &n);
        s_program_fragments[s_program] += n;
    }
    if (tracked) s_program_seconds[s_program] += std::chrono::duration<double>(Clock::now() - t0).count();
}

void glClear(GLbitfield mask) {
    static const auto real = next<void (*)(GLbitfield)>("glClear");
    const Timed timed(CLEAR);
    real(mask);
}

void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* data) {
    static const auto real = next<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
    const Timed timed(READ_PIXELS);
    real(x, y, w, h, format, type, data);
}

void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     const void* data) {
    static const auto real =
        next<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>("glTexSubImage2D");
    const Timed timed(TEX_SUB_IMAGE);
    real(target, level, x, y, w, h, format, type, data);
}

void glFlush(void) {
    static const auto real = next<void (*)(void)>("glFlush");
    const Timed timed(FLUSH);
    real();
}

// Returns only once all earlier commands are complete, so the time shown here includes work issued
// by other calls.
void glFinish(void) {
    static const auto real = next<void (*)(void)>("glFinish");
    const Timed timed(FINISH);
    real();
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static const auto real = next<void (*)(SDL_Window*)>("SDL_GL_SwapWindow");
    // This count is the divisor for the whole report; without a swap nothing is printed.
    const Timed timed(SWAP);
    real(window);
}

}  // extern "C"
