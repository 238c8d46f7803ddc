// Stereo pairs, pass captures and netplay local views: extra views built on render transactions. A
// pair renders both eyes from the identical checkpoint, stages them and publishes them together;
// the presenter shows the last complete pair side by side.
#pragma once

#include <cstdint>

#include "render_gl/gl_api.h"
#include "render_gl/passes/txn.h"

extern "C" {

enum { STEREO_CAPTURE_RECORDS = 100, STEREO_MAX_VBLANKS = 8, STEREO_SHED_RUN = 29, STEREO_FRESH_VBLANKS = 24 };

struct StereoStats {
    uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    const char* last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char* last_failed_reason;
};

struct StereoDiag {
    uint64_t pair_id, guest_cycle, presents;
    uint32_t valid, staged_mask, mode, width, height;
};

struct StereoCaptureRecord {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view[2][3];
};

int psx_mod_render_stereo(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn eye_fn, void* user);
uint32_t psx_mod_render_stereo_status(void);
int psx_mod_set_stereo_presentation(uint32_t mode);
int psx_mod_render_capture_rgba(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user,
                                uint8_t* out, uint32_t out_size);
int psx_mod_render_local_view(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user);
uint32_t psx_mod_render_local_view_status(void);
int psx_mod_local_view_scope(void);

void render_stereo_get_stats(StereoStats* out);
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint64_t vblank_cycles);
void gl_renderer_stereo_stage_reset(void);
int gl_renderer_stereo_stage_readback(uint32_t eye, int width, int height, uint8_t* out);
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]);
void gl_renderer_stereo_reset(void);
int gl_renderer_stereo_set_presentation(int mode);
void gl_renderer_stereo_diag(StereoDiag* out);
uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord* out, uint32_t capacity);

}  // extern "C"

namespace glr {

// ---- the transaction's side ----
void stereo_note_eye_checkpoint(int eye, uint64_t guest_cycle, uint64_t digest);
void stereo_note_eye_view(int eye, int32_t x, int32_t y, int32_t z);
void stereo_set_reason(const char* reason);
void stereo_reset_session(void);
// Dumps were armed again: the capture records start over.
void stereo_records_clear(void);
// ---- the present's side ----
// The shown pair no longer belongs to what comes next (a load, a rewind).
void stereo_invalidate(void);
// A valid, fresh pair of exactly this rectangle is to be shown (stereo mode on, no pass running).
bool stereo_pair_shown(int x, int y, int w, int h);
// Both eyes side by side into the window, then the swap (present path 5).
void stereo_present_pair(void);
// The shown pair's eye picture (0 without a valid pair), with its size.
GLuint stereo_shown_eye(int eye, int* width, int* height);
// ---- the surfaces' side ----
// The renderer shuts down: the pair and read-back targets go with the context.
void stereo_release_gl(void);
void pass_stereo_stage_rect(int x, int y, int w, int h);
bool pass_stereo_capture_eye(int eye, int x, int y, int w, int h);

}  // namespace glr
