// The OpenXR bridge: the plugin-facing records, checks and pose conversions of a head-mounted display.
// This build has no OpenXR runtime: the bridge keeps its records and counters, reports the stage
// "not_compiled", never starts a session and refuses every frame.
#pragma once

#include <cstdint>

extern "C" {

struct PSXOpenXRView {
    uint32_t size;  // 76
    int32_t rotation[9];  // 4096 = 1.0, row-major
    int32_t translation[3];
    uint32_t valid, reserved;
    int32_t projection[4];  // 16.16: x scale, y scale, x offset, y offset
};

struct PSXOpenXRInput {
    uint32_t size;  // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint64_t sequence;
    float trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
};

struct PSXOpenXRHandPose {
    uint32_t active, flags;
    float position[3];
    float orientation[4];
};

struct PSXOpenXRHands {
    uint32_t size;  // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence, predicted_time;
    uint32_t age_ms;
    double origin_position[3];
    double origin_orientation[4];
    PSXOpenXRHandPose pose[2][2];
};

struct PSXOpenXRSurface {
    uint32_t size;  // 64
    uint32_t index;
    uint32_t width, height;
    uint32_t mode;
    float position[3];
    float orientation[4];
    float width_m, height_m;
    const uint8_t* pixels;
};

struct PSXOpenXRStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* last_failure;
    uint64_t view_flags;
    const char* stage;
    uint64_t waits, submitted, empty, failures, predicted_time;
    float ipd_m;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[128];
    float eye_position[2][3];
    float eye_orientation[2][4];
    float eye_fov[2][4];
    PSXOpenXRView eye_view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
};

// Bridge.
int psx_openxr_enable(int enable);  // 1 for a disable request, 0 for an enable request
int psx_openxr_session_active(void);
void psx_openxr_stats(PSXOpenXRStats* out);
int psx_openxr_begin(int eye_width, int eye_height, double units_per_meter);
int psx_openxr_quad(double distance_m, double width_m, double height_m);
int psx_openxr_view(int eye, PSXOpenXRView* view);
// A runtime calls back to copy an eye (or the native picture) into its swapchain texture.
typedef int (*PsxOpenXrCopyFn)(int eye, unsigned target_texture, int width, int height);
int psx_openxr_end(int with_layer, PsxOpenXrCopyFn copy);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle, uint32_t width, uint32_t height);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_input(PSXOpenXRInput* input);
void psx_openxr_input_snapshot(PSXOpenXRInput* out);
int psx_openxr_hands(PSXOpenXRHands* hands);
void psx_openxr_recenter(void);
void psx_openxr_shutdown(void);
int psx_openxr_surface_valid(const PSXOpenXRSurface* surface);
int psx_openxr_surface(const PSXOpenXRSurface* surface);
int psx_openxr_surface_get(uint32_t index, PSXOpenXRSurface* out);
int psx_openxr_interp_gate(int a, int b, int c, int d);
// PSX_VR_DESKTOP_MIRROR: 0 off, 1 left eye, 2 both side by side, 3 right eye.
int xr_mirror_mode(void);
int xr_mirror_parse(const char* value);  // the setting's rule, for any value (null: unset)
int xr_mirror_active(void);
// What the desktop shows of a stereo pair: -1 both eyes side by side, else that eye alone (0 left,
// 1 right). Only a running session's mirror in mode 1 or 3 shows one eye.
int xr_mirror_eye_for(int active, int mode);
int xr_mirror_eye(void);

// Plugin layer: refused (0) where the call would disturb an open render pass.
int psx_mod_openxr_enable(int enable);
void psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance_m, double width_m, double height_m);
int psx_mod_openxr_surface(const PSXOpenXRSurface* surface);
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter);
int psx_mod_openxr_begin(int eye_width, int eye_height, double units_per_meter);
int psx_mod_openxr_end(int with_pair);
int psx_mod_openxr_view(int eye, PSXOpenXRView* view);
int psx_mod_openxr_input(PSXOpenXRInput* input);
int psx_mod_openxr_hands(PSXOpenXRHands* hands);

// A runtime's callbacks: the shown eye, or the last presented picture of the window, into a swapchain
// texture (1 copied, 0 not). The colour draw samples texture into the bound draw framebuffer's
// (0, 0, width, height): gamma 1/gamma first, then sRGB to linear when asked; flip turns rows over.
int openxr_copy_eye(int eye, unsigned target_texture, int width, int height);
int openxr_copy_native(int ignored, unsigned target_texture, int width, int height);
int openxr_color_draw(unsigned texture, int width, int height, int flip, int linear, float gamma);

// Pose conversion: quaternions x, y, z, w; positions in metres; fov left, right, up, down in radians.
int vr_pose_to_view(const double* origin_orientation, const double* origin_position, const double* eye_orientation,
                    const double* eye_position, const double* fov, int width, double units_per_meter, int height,
                    PSXOpenXRView* view);
int vr_pose_to_transform(const double* a_orientation, const double* a_position, const double* b_orientation,
                         const double* b_position, double* rotation_out, double* translation_out,
                         double units_per_meter);

}  // extern "C"

namespace glr {
// The context is gone: forget the copy program and scratch texture.
void xr_copy_forget(void);
}  // namespace glr
