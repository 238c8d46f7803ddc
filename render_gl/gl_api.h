// OpenGL entry points of the renderer. The OpenGL 1.x functions come straight from the system library;
// everything newer is loaded through SDL_GL_GetProcAddress into p_ pointers when the context is made.
#pragma once

// Names each newer OpenGL function once, in one of two X-macro lists, and declares a pointer for
// it called p_ plus the GL name. gl_api.cpp expands the same lists to define and to load the
// pointers, so the three steps cannot drift apart. The pointers are null until gl_api_load has
// run, which needs a current context. p_glBindFramebuffer_raw stands outside both lists and is not
// set by that load; a repeated load also puts the looked-up address back into p_glBindFramebuffer,
// so a redirect has to be installed after it.
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

namespace glr {

// X is called with the pointer type and the plain GL name. An entry in this list is a condition
// for running at all: if its lookup gives null, gl_api_load returns false, which is why code that
// runs after a successful load can call these without a test. Adding a function here therefore
// shuts out systems that lack it. The newest one is glBindFragDataLocationIndexed, core since
// OpenGL 3.3. The order decides only which missing name is reported first. Each line but the last
// needs its backslash.
#define GLR_REQUIRED_ENTRY_POINTS(X)                                                                        \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                              \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                  \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                        \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                              \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                  \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                      \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                    \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                    \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                      \
    X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform)                                                        \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv)                                                                \
    X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                                                                \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                      \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                                      \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                                      \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                      \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                      \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                                      \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                                    \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                      \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                              \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                          \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                          \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                              \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                    \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                              \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                    \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                    \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                    \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                  \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                          \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                                  \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                          \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                          \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                    \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                            \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                          \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                        \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                  \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                        \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                  \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                          \
    X(PFNGLTEXBUFFERPROC, glTexBuffer)

// A missing function here leaves its pointer null, prints nothing and does not make the load fail,
// so test the pointer before calling it. The lookups are independent of each other: finding
// glFenceSync says nothing about glClientWaitSync or glDeleteSync, and a feature built on several
// functions has to test each of them. glBufferStorage, for one, is core only since OpenGL 4.4,
// long after glMapBufferRange in 3.0. Moving an entry to the required list turns its absence into
// a failed load.
#define GLR_OPTIONAL_ENTRY_POINTS(X)                                                                        \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                                    \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                                              \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                    \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                                        \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                  \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                                                        \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                                \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                              \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                                                                      \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                                  \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                      \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                                        \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                    \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                                                            \
    X(PFNGLBUFFERSTORAGEPROC, glBufferStorage)                                                              \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                                                            \
    X(PFNGLGETSTRINGIPROC, glGetStringi)

// The semicolon belongs to this macro because the lists put nothing between their entries. Pasting
// with ## takes the name as written, before macro expansion, so the pointer keeps its p_ name even
// if a GL header defines the function name as a macro.
#define GLR_DECLARE_POINTER(type, name) extern type p_##name;
// X(PFNGLUSEPROGRAMPROC, glUseProgram) becomes extern PFNGLUSEPROGRAMPROC p_glUseProgram; here.
// The pointer types come from glext.h, so that include has to stay above. The definitions must be
// in namespace glr as well, or the linker will not match them with these declarations.
GLR_REQUIRED_ENTRY_POINTS(GLR_DECLARE_POINTER)
GLR_OPTIONAL_ENTRY_POINTS(GLR_DECLARE_POINTER)
#undef GLR_DECLARE_POINTER

// The framebuffer bind as loaded; p_glBindFramebuffer points at the redirect once it is installed.
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

// Loads every entry point; false (after naming the first missing required one) when one is absent.
bool gl_api_load(void);
// Test hook: the named entry point is treated as missing at the next load (null or "" for none).
void gl_api_force_missing(const char* name);

}  // namespace glr
