// The OpenXR bridge without a runtime: records, checks, the desktop mirror setting and the pose
// conversions are real; nothing ever starts a session.
#include "render_gl/passes/openxr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render_gl/gl_internal.h"
#include "render_gl/passes/surface.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/passes/stereo.h"

namespace {

// Holds the bridge's records in file-scope state and does the pose arithmetic, with no headset
// behind it. The psx_mod_ functions are the plugin's way in: most refuse during an open render
// pass, then hand over to their psx_openxr_ counterpart. Frame calls return 0, while input, hands
// and surface calls work on the stored records and refuse a caller's record whose size field
// doesn't match. The vr_pose_ functions use none of this state.
struct Slot {
    PSXOpenXRSurface desc;
    uint8_t* pixels;
    size_t bytes;
};

PSXOpenXRStats s_stats{};
PSXOpenXRInput s_input{};
PSXOpenXRHands s_hands{};
uint64_t s_hands_seq = 0;
Slot s_slot[2]{};
uint32_t s_filled = 0;
uint64_t s_begin_pair_id = 0;  // the stereo pair shown when the plugin's frame began
int s_mirror = -1;
struct {
    int enabled, pending;
    double distance_m, width_m, units_per_meter;
} s_native{};

// The counter lives outside the record because the wipe would restart it; each reset thus gets a
// new sequence, even after a disable or shutdown.
void reset_hands(void) {
    s_hands = PSXOpenXRHands{};
    s_hands.size = sizeof(PSXOpenXRHands);
    s_hands.sequence = ++s_hands_seq;
    s_hands.age_ms = 0xFFFFFFFFu;
}

// Each slot is wiped along with its pointer, so a second call frees null, which does nothing.
// Clearing the mask makes psx_openxr_surface_get refuse.
void free_surfaces(void) {
    for (Slot& s : s_slot) {
        std::free(s.pixels);
        s = Slot{};
    }
    s_filled = 0;
}

bool in_render_pass(void) { return glr::s_pass_active != 0; }

bool finite_all(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// A unit quaternion's rotation matrix; false for a non-finite one or one far from unit length.
bool matrix(const double* q, double m[9]) {
    if (!finite_all(q, 4)) return false;
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Squared lengths from 0.5 to 1.5 pass and are normalised below; a zero quaternion stops here,
    // before the division.
    if (n2 < 0.5 || n2 > 1.5) return false;
    const double n = std::sqrt(n2), x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    std::memcpy(m, r, sizeof r);
    return true;
}

// transpose(A) B and transpose(A) v.
void at_b(const double* a, const double* b, double* out) {
    // Matrices are row-major, so a[i], a[3 + i], a[6 + i] is column i of A. A rotation's transpose
    // is its inverse, so this expresses B in A's frame.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
}
void at_v(const double* a, const double* v, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] * v[0] + a[3 + i] * v[1] + a[6 + i] * v[2];
}

constexpr double kSign[3] = {1, -1, -1};  // the guest's y and z point the other way

}  // namespace

extern "C" {

int psx_openxr_enable(int enable) {
    free_surfaces();
    s_input = PSXOpenXRInput{};
    reset_hands();
    s_stats = PSXOpenXRStats{};
    s_stats.stage = "not_compiled";
    return enable ? 0 : 1;
}

int psx_openxr_session_active(void) {
    return s_stats.compiled && s_stats.enabled && s_stats.initialized && s_stats.running ? 1 : 0;
}

void psx_openxr_stats(PSXOpenXRStats* out) {
    if (out) *out = s_stats;
}

int psx_openxr_begin(int, int, double) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_view(int, PSXOpenXRView*) { return 0; }
int psx_openxr_end(int, PsxOpenXrCopyFn) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t, uint32_t, uint32_t) {}
void psx_openxr_native_metadata(uint64_t) {}

// Hands out a blank record. The sequence is carried across the wipe and grows by one per accepted
// call; the hands record is reset along with it.
int psx_openxr_input(PSXOpenXRInput* input) {
    if (!input || input->size != sizeof(PSXOpenXRInput)) return 0;
    const uint64_t seq = s_input.sequence + 1;
    s_input = PSXOpenXRInput{};
    s_input.sequence = seq;
    s_input.size = sizeof(PSXOpenXRInput);
    reset_hands();
    *input = s_input;
    return 1;
}

void psx_openxr_input_snapshot(PSXOpenXRInput* out) {
    if (out) *out = s_input;
}

int psx_openxr_hands(PSXOpenXRHands* hands) {
    if (!hands || hands->size != sizeof(PSXOpenXRHands)) return 0;
    *hands = s_hands;
    hands->size = sizeof(PSXOpenXRHands);
    hands->age_ms = 0xFFFFFFFFu;
    return 1;
}

void psx_openxr_recenter(void) { reset_hands(); }

void psx_openxr_shutdown(void) {
    glr::xr_copy_forget();
    free_surfaces();
    s_input = PSXOpenXRInput{};
    reset_hands();
}

// psx_openxr_surface relies on these limits for its slot index and copy size: at most 1024 * 1024
// * 4 bytes, 4 MiB.
int psx_openxr_surface_valid(const PSXOpenXRSurface* s) {
    if (!s || s->size != sizeof(PSXOpenXRSurface) || s->index > 1 || !s->pixels) return 0;
    if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 || s->mode > 1) return 0;
    for (float p : s->position)
        if (!std::isfinite(p) || std::fabs(p) > 100.0f) return 0;
    double n2 = 0;
    for (float q : s->orientation) {
        if (!std::isfinite(q)) return 0;
        n2 += (double)q * q;
    }
    if (std::fabs(n2 - 1.0) > 0.01) return 0;
    auto metres_ok = [](float v) { return std::isfinite(v) && v >= 0.001f && v <= 2.0f; };
    return metres_ok(s->width_m) && metres_ok(s->height_m) ? 1 : 0;
}

int psx_openxr_surface(const PSXOpenXRSurface* s) {
    if (!psx_openxr_surface_valid(s) || !s_stats.tracking || !s_stats.frame_open) return 0;
    Slot& slot = s_slot[s->index];
    const size_t bytes = (size_t)s->width * s->height * 4;
    if (slot.bytes < bytes) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated; the slot keeps it, with its earlier surface intact.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(slot.pixels, bytes));
        if (!grown) {
            ++s_stats.surface_failures;
            return 0;
        }
        slot.pixels = grown;
        slot.bytes = bytes;
    }
    std::memcpy(slot.pixels, s->pixels, bytes);
    slot.desc = *s;
    // The copied record still points at the caller's pixels. Redirected to the slot's copy, it
    // stays usable after the caller reuses its buffer.
    slot.desc.pixels = slot.pixels;
    s_filled |= 1u << s->index;
    ++s_stats.surface_uploads;
    return 1;
}

// The returned pixels still belong to the slot: a later upload to this index overwrites or moves
// them, and free_surfaces releases them.
int psx_openxr_surface_get(uint32_t index, PSXOpenXRSurface* out) {
    if (index > 1 || !out || !s_stats.frame_open || !(s_filled & (1u << index))) return 0;
    *out = s_slot[index].desc;
    return 1;
}

int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d ? 1 : 0; }

// Any value starting with 0 means off, even "01". Words must match whole and in lower case; unset,
// empty or unknown text gives 1.
int xr_mirror_parse(const char* v) {
    if (!v || !v[0]) return 1;
    if (v[0] == '0') return 0;
    if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")) return 2;
    if (!std::strcmp(v, "right") || !std::strcmp(v, "3") || !std::strcmp(v, "r")) return 3;
    return 1;
}

int xr_mirror_mode(void) {
    // The parser returns 0 to 3, so this runs once and later changes to the variable go unseen.
    if (s_mirror < 0) s_mirror = xr_mirror_parse(std::getenv("PSX_VR_DESKTOP_MIRROR"));
    return s_mirror;
}

int xr_mirror_active(void) { return xr_mirror_mode() != 0 && s_stats.running ? 1 : 0; }

int xr_mirror_eye_for(int active, int mode) {
    if (!active) return -1;
    return mode == 1 ? 0 : mode == 3 ? 1 : -1;
}

int xr_mirror_eye(void) { return xr_mirror_eye_for(xr_mirror_active(), xr_mirror_mode()); }

int psx_mod_openxr_enable(int enable) {
    glr::rth_guard("openxr_enable");
    if (in_render_pass() || s_stats.frame_open) return 0;
    return psx_openxr_enable(enable);
}

void psx_mod_openxr_recenter(void) {
    glr::rth_guard("openxr_recenter");
    psx_openxr_recenter();
}

int psx_mod_openxr_quad(double distance_m, double width_m, double height_m) {
    glr::rth_guard("openxr_quad");
    if (in_render_pass()) return 0;
    return psx_openxr_quad(distance_m, width_m, height_m);
}

int psx_mod_openxr_surface(const PSXOpenXRSurface* surface) {
    glr::rth_guard("openxr_surface");
    if (in_render_pass()) return 0;
    return psx_openxr_surface(surface);
}

// A distance of 0 switches the native surface off and skips the range checks, though all three
// values must still be finite. While it is on, psx_mod_openxr_begin refuses.
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter) {
    glr::rth_guard("openxr_native_surface");
    if (!std::isfinite(distance_m) || !std::isfinite(width_m) || !std::isfinite(units_per_meter)) return 0;
    if (in_render_pass() || s_stats.frame_open || !s_stats.compiled) return 0;  // never compiled here
    if (distance_m != 0.0 && (units_per_meter < 1 || units_per_meter > 65536 || !(width_m > 0) || width_m > 10 ||
                              distance_m < 0.25 || distance_m > 20))
        return 0;
    s_native = {distance_m != 0.0, 0, distance_m, width_m, units_per_meter};
    return 1;
}

int psx_mod_openxr_begin(int eye_width, int eye_height, double units_per_meter) {
    glr::rth_guard("openxr_begin");
    if (s_native.enabled || in_render_pass()) return 0;
    if (eye_width < 1 || eye_width > 1024 || eye_height < 1 || eye_height > 512) return 0;
    if (gl_renderer_stereo_unavailable() != 0) return 0;
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    // Kept for psx_mod_openxr_end to compare: if pair 7 is shown now, 7 at the end is old and 8 is
    // new.
    s_begin_pair_id = d.valid ? d.pair_id : 0;
    return psx_openxr_begin(eye_width, eye_height, units_per_meter);
}

int psx_mod_openxr_end(int with_pair) {
    glr::rth_guard("openxr_end");
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    // Only a pair rendered since the frame began goes to the headset.
    if (with_pair && d.valid && !in_render_pass() && d.pair_id != s_begin_pair_id)
        psx_openxr_pair_metadata(d.pair_id, d.guest_cycle, d.width, d.height);
    return psx_openxr_end(with_pair ? 1 : 0, openxr_copy_eye);
}

int psx_mod_openxr_view(int eye, PSXOpenXRView* view) {
    glr::rth_guard("openxr_view");
    return psx_openxr_view(eye, view);
}

int psx_mod_openxr_input(PSXOpenXRInput* input) {
    glr::rth_guard("openxr_input");
    if (in_render_pass()) return 0;
    return psx_openxr_input(input);
}

// Allowed during a render pass, since it changes no stored record, whereas psx_mod_openxr_input
// resets the hands.
int psx_mod_openxr_hands(PSXOpenXRHands* hands) {
    glr::rth_guard("openxr_hands");
    return psx_openxr_hands(hands);
}

// Expresses the eye's pose in the origin's frame, then converts it to guest axes and fixed point.
// The view is built in a local, so a refused call leaves the caller's untouched.
int vr_pose_to_view(const double* origin_orientation, const double* origin_position, const double* eye_orientation,
                    const double* eye_position, const double* fov, int width, double units_per_meter, int height,
                    PSXOpenXRView* view) {
    if (!origin_orientation || !origin_position || !eye_orientation || !eye_position || !fov || !view) return 0;
    if (width < 1 || width > 1024 || height < 1 || height > 512 || !(units_per_meter >= 1 && units_per_meter <= 65536))
        return 0;
    if (!finite_all(origin_position, 3) || !finite_all(eye_position, 3)) return 0;
    double A[9], B[9], M[9], d[3];
    if (!matrix(origin_orientation, A) || !matrix(eye_orientation, B)) return 0;
    at_b(A, B, M);
    const double rel[3] = {eye_position[0] - origin_position[0], eye_position[1] - origin_position[1],
                           eye_position[2] - origin_position[2]};
    at_v(A, rel, d);
    PSXOpenXRView v{};
    v.size = sizeof(PSXOpenXRView);
    // Flipping axes on both sides multiplies each entry by two signs: entries linking x with y or
    // z are negated, the others keep theirs. Identity gives 4096 on the diagonal.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v.rotation[3 * i + j] = (int32_t)std::round(4096.0 * kSign[i] * kSign[j] * M[3 * i + j]);
    for (int i = 0; i < 3; ++i) {
        // With an unrotated origin and 1000 units per metre, an eye 0.1 m up gets y = -100.
        const double t = std::round(kSign[i] * d[i] * units_per_meter);
        // Written as a negated test so that NaN is refused too, before the cast to an integer.
        if (!(std::fabs(t) <= 65536.0)) return 0;
        v.translation[i] = (int32_t)t;
    }
    double tan_[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(fov[i]) || !(std::fabs(fov[i]) < 1.56)) return 0;
        tan_[i] = std::tan(fov[i]);
    }
    const double tl = tan_[0], tr = tan_[1], tu = tan_[2], td = tan_[3];
    // Swapped or nearly closed edges would make the scales below negative or huge.
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;
    // Pixels per unit of tangent, with offsets taken from the picture's centre. Edges at -45 and
    // 45 degrees and width 640 give sx = 640 / 2 = 320 and an x offset of 320 - 320 = 0.
    const double sx = width / (tr - tl), sy = height / (tu - td);
    const double proj[4] = {sx, sy, -tl * sx - width / 2.0, tu * sy - height / 2.0};
    for (int i = 0; i < 4; ++i) {
        // Keeps the 16.16 result within int32: 32767 * 65536 = 2147418112.
        if (!std::isfinite(proj[i]) || std::fabs(proj[i]) > 32767.0) return 0;
        v.projection[i] = (int32_t)std::lround(proj[i] * 65536.0);
    }
    v.valid = 1;
    *view = v;
    return 1;
}

// Gives a's pose in b's frame, so here the second pose is the reference; in vr_pose_to_view it is
// the first. Results stay unrounded.
int vr_pose_to_transform(const double* a_orientation, const double* a_position, const double* b_orientation,
                         const double* b_position, double* rotation_out, double* translation_out,
                         double units_per_meter) {
    if (!a_orientation || !a_position || !b_orientation || !b_position || !rotation_out || !translation_out) return 0;
    if (!finite_all(a_position, 3) || !finite_all(b_position, 3) || !std::isfinite(units_per_meter)) return 0;
    double A[9], B[9], M[9], d[3];
    if (!matrix(a_orientation, A) || !matrix(b_orientation, B)) return 0;
    at_b(B, A, M);
    const double rel[3] = {a_position[0] - b_position[0], a_position[1] - b_position[1], a_position[2] - b_position[2]};
    at_v(B, rel, d);
    double t[3];
    // All components are checked before either output is written, so a refusal changes neither.
    for (int i = 0; i < 3; ++i) {
        t[i] = kSign[i] * d[i] * units_per_meter;
        if (!std::isfinite(t[i]) || std::fabs(t[i]) > 65536.0) return 0;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation_out[3 * i + j] = kSign[i] * kSign[j] * M[3 * i + j];
    std::memcpy(translation_out, t, sizeof t);
    return 1;
}

}  // extern "C"
