// The present thread's OpenGL side. The render thread draws each frame into a slot texture (binds of
// the window framebuffer are redirected to the slot's framebuffer) and, at the swap, hands the slot to
// the present thread, which copies it into the window with its own shared context and swaps. Fences
// order the two contexts' GPU work; neither CPU thread waits on the GPU.
#include <SDL.h>

#include <cstdio>

#include "render_gl/gl_internal.h"
#include "render_gl/threads/present_thread.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/pt_queue.h"
#include "render_gl/threads/rt_ring.h"

namespace glr {

namespace {

// The setter changes only the wish and the slot count; s_pt_on says whether the thread really runs
// and changes only in pt_begin_if_wanted and pt_end.
int s_pt_want = 0, s_pt_slots = 3, s_pt_on = 0;
SDL_GLContext s_pt_ctx = nullptr;
GLint s_pt_format = GL_RGBA8;
// Render-thread side of each slot.
GLuint s_pts_fbo[PT_MAX_SLOTS], s_pts_tex[PT_MAX_SLOTS], s_pts_rb[PT_MAX_SLOTS];
// The generation goes up whenever a slot's texture is re-created. The present thread compares it
// with its own copy to notice that its framebuffer still points at the old texture.
int s_pts_w[PT_MAX_SLOTS], s_pts_h[PT_MAX_SLOTS], s_pts_gen[PT_MAX_SLOTS];
// Present-thread side: framebuffers are not shared between contexts, textures are.
GLuint s_ptp_fbo[PT_MAX_SLOTS];
int s_ptp_gen[PT_MAX_SLOTS];
// -1000 stands for "nothing applied yet", so the first present after taking the context sets the
// interval.
int s_ptp_interval = -1000;  // the swap interval last applied on the present context
// While nonzero, this framebuffer takes the window's place in pt_window_target, ahead of any slot.
unsigned s_standin = 0;

// Fences cross the queue as plain integers, with 0 meaning no fence.
GLsync as_sync(uint64_t v) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(v)); }

// Binds the shared context on the calling thread, or gives it up. Framebuffers belong to the
// context that made them, so they are deleted here while it is still current.
int cb_ctx(void*, int take) {
    if (take) {
        if (SDL_GL_MakeCurrent(s_win, s_pt_ctx) != 0) return 0;
        s_ptp_interval = -1000;
        return 1;
    }
    for (int s = 0; s < PT_MAX_SLOTS; ++s) {
        if (s_ptp_fbo[s]) p_glDeleteFramebuffers(1, &s_ptp_fbo[s]);
        s_ptp_fbo[s] = 0;
        s_ptp_gen[s] = 0;
    }
    // Lets the GPU finish the last copies out of the slot textures before the context is let go.
    glFinish();
    SDL_GL_MakeCurrent(s_win, nullptr);
    return 1;
}

// Shows one slot and returns a fence that signals once the GPU has finished reading it. Takes
// ownership of the incoming fence and deletes it.
uint64_t cb_present(void*, int slot, uint64_t fence) {
    // Read once, so the value compared is also the value applied.
    const int interval = s_swap_interval;
    if (interval != s_ptp_interval) {
        s_ptp_interval = interval;
        // Negative intervals ask for adaptive sync, which a driver may refuse; plain vsync then
        // takes over. The requested value is what was remembered, so the refusal is not retried on
        // each frame.
        if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) SDL_GL_SetSwapInterval(1);
    }
    if (fence) {
        // This makes the GPU, not the thread, wait for the slot's drawing. Deleting the fence
        // right after is allowed, as GL keeps it until pending waits are over.
        p_glWaitSync(as_sync(fence), 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(as_sync(fence));
    }
    const bool missing = s_ptp_fbo[slot] == 0;
    if (missing) p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    // A new framebuffer has no attachment, and one made before a resize still refers to the
    // replaced texture; both need attaching again.
    if (missing || s_ptp_gen[slot] != s_pts_gen[slot]) {
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
        s_ptp_gen[slot] = s_pts_gen[slot];
    }
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(s_win, &W, &H);
    pt_blit_to_window(s_pts_w[slot], s_pts_h[slot], W, H);
    // Placed after the blit so it covers the read of the slot, and before the swap, whose implicit
    // flush sends it to the GPU where the other context can wait on it.
    const GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    SDL_GL_SwapWindow(s_win);
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(done));
}

void cb_dispose(void*, uint64_t fence) {
    if (fence) p_glDeleteSync(as_sync(fence));
}

// The three objects are created together, so the framebuffer name stands for all of them. The
// generation is left alone, which lets the present side still detect the next texture as new.
void delete_slot(int s) {
    if (s_pts_fbo[s]) {
        p_glDeleteFramebuffers(1, &s_pts_fbo[s]);
        p_glDeleteRenderbuffers(1, &s_pts_rb[s]);
        glDeleteTextures(1, &s_pts_tex[s]);
    }
    s_pts_fbo[s] = s_pts_rb[s] = s_pts_tex[s] = 0;
    s_pts_w[s] = s_pts_h[s] = 0;
}

// Matches the slots to the window's alpha: RGB8 only when the window reports zero alpha bits, so
// destination alpha reads as 1 in both. If the query is unavailable or fails, RGBA8 is used.
GLint slot_format(void) {
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    drain_gl_errors();
    GLint alpha = 8;
    using GetAttachment = void(APIENTRY*)(GLenum, GLenum, GLenum, GLint*);
    if (auto f = reinterpret_cast<GetAttachment>(SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv")))
        f(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    return (glGetError() != GL_NO_ERROR || alpha > 0) ? GL_RGBA8 : GL_RGB8;
}

}  // namespace

// The caller must have the source bound as the read framebuffer. The raw bind reaches the real
// window instead of being redirected to a slot.
void pt_blit_to_window(int sw, int sh, int W, int H) {
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor would clip both the blit and the clear.
    glDisable(GL_SCISSOR_TEST);
    if (sw == W && sh == H) {
        p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return;
    }
    // The slot was drawn for the window's earlier size (it is being resized): show it whole and
    // undistorted, centred, with black around it, until the next frame is drawn at the new size.
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // An empty slot has no shape to fit, so the window just stays black.
    if (sw <= 0 || sh <= 0) return;
    const PictureRect r = picture_fit(W, H, sw, sh, 0);
    p_glBlitFramebuffer(0, 0, sw, sh, r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

void pt_window_standin(unsigned fbo) { s_standin = fbo; }

// Gives the framebuffer that stands for the window, 0 being the window itself. Slots are created
// on first use and rebuilt when the drawable size changes, so a resize costs one rebuild per slot
// as each comes round.
unsigned pt_window_target(void) {
    if (s_standin) return s_standin;
    if (!s_pt_on || !rt_on_render_thread()) return 0;
    const int s = pt_current();
    if (s < 0) return 0;
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(s_win, &W, &H);
    // A window can report a zero size, for example when minimised; a texture needs at least one
    // texel each way.
    if (W < 1) W = 1;
    if (H < 1) H = 1;
    if (s_pts_fbo[s] && s_pts_w[s] == W && s_pts_h[s] == H) return s_pts_fbo[s];
    delete_slot(s);
    s_pts_tex[s] = make_tex(s_pt_format, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &s_pts_rb[s]);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[s]);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    p_glGenFramebuffers(1, &s_pts_fbo[s]);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pts_fbo[s]);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[s], 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[s]);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::printf("quenvar: present thread: slot %d framebuffer incomplete\n", s);
    s_pts_w[s] = W;
    s_pts_h[s] = H;
    // Tells cb_present to attach the new texture before it next reads this slot.
    ++s_pts_gen[s];
    return s_pts_fbo[s];
}

// Hands the finished slot over. False means no present thread took the frame, so the swap is still
// the caller's to do.
bool pt_swap(void) {
    if (!s_pt_on || !rt_on_render_thread()) return false;
    const GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence could sit in this context's command buffer, and the present
    // context would wait for a signal that never comes.
    glFlush();
    uint64_t prev = 0;
    pt_submit(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(fence)), &prev, nullptr);
    // A fence handed back by the queue is waited on by the GPU before later drawing from this
    // context, so a slot still being copied is not overwritten. It is deleted here, as ownership
    // came with it.
    if (prev) {
        p_glWaitSync(as_sync(prev), 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(as_sync(prev));
    }
    return true;
}

// Expects the renderer's context to be current, because the new context shares with whichever one
// is. On any failure s_pt_on stays 0 and swaps carry on as before.
void pt_begin_if_wanted(void) {
    if (!s_pt_want || s_pt_on || !s_win || !s_ctx) return;
    if (!p_glFenceSync || !p_glWaitSync || !p_glDeleteSync) {
        std::printf("quenvar: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    s_pt_format = slot_format();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(s_win);
    // SDL attributes persist, so sharing is switched off again to keep it from applying to
    // contexts created later.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_pt_ctx) {
        std::printf("quenvar: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(s_win, (SDL_GLContext)s_ctx);
        return;
    }
    // Creating a context makes it current here, and a context can be current on only one thread.
    // It is released so the present thread can bind it, then the renderer's own is restored.
    SDL_GL_MakeCurrent(s_win, nullptr);
    SDL_GL_MakeCurrent(s_win, (SDL_GLContext)s_ctx);
    // Done before the thread starts, since it uses the present-side arrays from then on.
    for (int s = 0; s < PT_MAX_SLOTS; ++s) {
        s_pts_fbo[s] = s_pts_tex[s] = s_pts_rb[s] = 0;
        s_pts_w[s] = s_pts_h[s] = 0;
        s_ptp_fbo[s] = 0;
        s_ptp_gen[s] = 0;
    }
    PresentThreadConfig c{s_pt_slots, cb_ctx, cb_present, cb_dispose, nullptr};
    if (pt_start(&c)) {
        s_pt_on = 1;
        std::printf("quenvar: present thread on (%d slots)\n", s_pt_slots);
    } else {
        std::printf("quenvar: present thread: start failed; swaps stay on the render thread\n");
        SDL_GL_DeleteContext(s_pt_ctx);
        s_pt_ctx = nullptr;
        SDL_GL_MakeCurrent(s_win, (SDL_GLContext)s_ctx);
    }
    std::fflush(stdout);
}

void pt_end(void) {
    if (!s_pt_on) return;
    glFlush();
    // The thread has to stop before the slots and its context are deleted, because it may still be
    // copying from them.
    pt_stop();
    s_pt_on = 0;
    for (int s = 0; s < PT_MAX_SLOTS; ++s) delete_slot(s);
    SDL_GL_DeleteContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, (SDL_GLContext)s_ctx);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
}

}  // namespace glr

using namespace glr;

extern "C" {

// Takes effect at the next pt_begin_if_wanted; a thread already running keeps its slots. The count
// is clamped to the range the slot arrays can hold.
void gl_renderer_set_present_thread(int want, int slots) {
    s_pt_want = want != 0;
    s_pt_slots = slots < PT_MIN_SLOTS ? PT_MIN_SLOTS : slots > PT_MAX_SLOTS ? PT_MAX_SLOTS : slots;
}

int gl_renderer_present_thread_active(void) { return s_pt_on; }

// Writes a JSON member without enclosing braces, for the caller to place inside an object. Times
// are converted from nanoseconds to milliseconds, and the average is 0 before the first present.
int gl_renderer_present_thread_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    PresentThreadStats s{};
    pt_get_stats(&s);
    const int n = std::snprintf(
        buffer, (size_t)size,
        "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
        "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
        s_pt_on, s_pt_on ? s.slots : s_pt_slots, (unsigned long long)s.submits, (unsigned long long)s.presents,
        (unsigned long long)s.waits, (double)s.wait_ns / 1e6,
        s.presents ? (double)s.present_ns / (double)s.presents / 1e6 : 0.0, (double)s.present_max_ns / 1e6,
        s.queued_high);
    // snprintf reports the length it wanted, so a cut-off result is brought back to what the
    // buffer holds: 200 characters wanted in 64 bytes returns 63.
    return n < 0 ? 0 : n < size ? n : size - 1;
}

}  // extern "C"
