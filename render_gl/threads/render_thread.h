// The OpenGL renderer's render-thread mode, as the rest of the renderer sees it: the acquire guard that
// every emulation-thread entry point runs first, the recording test, the recorded presents and the
// render thread's copy of the overlay images. Nothing outside render_gl/ includes it.
#pragma once

#include <cstdint>

extern "C" {
extern uint8_t s_rth_on;  // the mode flag; the backend lookup reads it
void gl_rth_acquire(const char* reason);
void gl_renderer_render_thread_sync(const char* reason);
}

namespace glr {

// Ring opcodes of the renderer (0 is the ring's own).
enum RthOp : uint16_t {
    RTH_SEMI = 1, RTH_MASK, RTH_TWIN, RTH_MOD, RTH_PRECISE, RTH_PERSP, RTH_FILL, RTH_COPY, RTH_FLAT_TRI,
    RTH_GOURAUD_TRI, RTH_TEX_TRI, RTH_SHADED_TEX_TRI, RTH_FLAT_RECT, RTH_TEX_RECT, RTH_TEX_RECT_SCALED, RTH_LINE,
    RTH_SHADED_LINE, RTH_VRAM_WRITE, RTH_TRANSFER_IN, RTH_DRAW_AREA, RTH_DRAW_OFFSET, RTH_WIDE_CONFIGURE,
    RTH_WIDE_VIEW, RTH_WIDE_TARGET, RTH_WIDE_DISABLE, RTH_WIDE_CLEAR, RTH_WIDE_CLEAR_MARGINS, RTH_PROJECTED,
    RTH_WIDE_RECOVERY, RTH_INTERP_SUSPENDED, RTH_PRESENT_VRAM, RTH_PRESENT_WIDE, RTH_WS_MODE, RTH_PEEK_DEFERRED,
    RTH_DYN_STEP = 36, RTH_FRAME_BOUNDARY, RTH_FG_SOURCE, RTH_DEPTH, RTH_HD_NOTE, RTH_DITHER,
};

enum { RTH_PRESENT_HEADER = 80, RTH_PRESENT_ARGS = 8 };

// True on the emulation thread while the render thread owns the renderer (operations are recorded).
bool rth_record_mode(void);
// The guard as a one-liner for entry points: takes the renderer over when the render thread owns it.
inline void rth_guard(const char* reason) {
    if (s_rth_on) gl_rth_acquire(reason);
}
// True when an emulation-thread call must leave its work to the render thread (mode on, not held).
bool rth_elsewhere(void);
// Records a present (opcode 31 or 32) with the host's overlay images; false when the ring refused it.
bool rth_record_present(uint16_t opcode, int count, const int* args);

// The overlay images of the present being replayed (order: OSD, volume, rewind, save-state menu).
struct RthOverlay {
    int active;
    int osd_needs;
    const uint32_t* px[4];
    int w[4], h[4];
    float slide;
};
extern RthOverlay s_rth_ov;
// The overlay `which` from the replayed present's copy; false when no copy is active (ask the host).
bool rth_overlay_image(int which, const uint32_t** px, int* w, int* h, bool* present);

// Frame cost measurement on the render thread.
extern uint64_t s_rthf_swap_ns;
void rthf_pause(void);
void rthf_resume(void);
void rthf_taint(void);
// Before the context goes (it is current): ends the frame's running timer query, deletes the timer
// queries and forgets the frames in flight, so that a new context makes its own.
void rthf_release_gl(void);

}  // namespace glr
