// The VBlank presenter and the software present path through the SDL renderer.
#include "host/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "debug/present_shot.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/frame_counter.h"
#include "host/frame_pacing.h"
#include "host/host_services.h"
#include "host/osd.h"
#include "host/gpu_timeline.h"
#include "host/latency_ring.h"
#include "host/png_writer.h"
#include "host/present_image_ring.h"
#include "host/screen_color.h"
#include "host/presenter_neighbours.h"
#include "host/present_smoothing.h"
#include "host/presenter_diag.h"
#include "host/present_state.h"

extern "C" {
// Runs one host frame for each guest VBlank: counts it, polls the window, samples the pads, waits
// for the pacer, then converts the display area to ARGB and shows it through SDL.
// sdl_vblank_present enters through sdl_vblank_present_body; present_step picks the picture source
// and fills sdl_pixel_buf, and sdl_draw uploads that buffer to the shared texture and presents it.
// The renderer, texture and buffer are made on first use, and the last two only grow here, so a
// frame must ask for capacity before it writes. A ring records the committed frames, blank ones
// included, for reading by index.
void shutdown_runtime(void);
}

namespace {

constexpr int kBaseWidth = 640;
constexpr int kBaseHeight = 576;
constexpr int kLogicalHeight = 480;
constexpr uint32_t kSlowPresentMs = 250;
constexpr int kSlowPresentsToDisableVsync = 3;

bool s_disabled_frame_presented = false;
bool s_force_present_after_load = false;
// -1 until a filter has been set, then 1 for nearest and 0 for linear. It mirrors the mode of the
// current sdl_texture, so code that replaces the texture must update it, or sdl_draw will skip a
// needed change.
int s_sw_scale_nearest = -1;
std::vector<uint32_t> s_black_pad;
uint64_t s_presented = 0;

PresentRingRecord s_pres_ring[PRESENT_RING_SIZE];
// Counts commits and is not reset with the session. The slot is this count modulo
// PRESENT_RING_SIZE, so an index stays unique after the ring wraps.
uint64_t s_pres_ring_total = 0;

// The presenter's own test and automation switches, read once.
struct PresenterSwitches {
    bool read = false;
    uint64_t exit_after_frames = 0;  // PSX_EXIT_AFTER_FRAMES: end the run after this VBlank
    uint64_t shot_frame = 0;         // PSX_SHOT_FRAME with PSX_SHOT_PATH: one screenshot at that VBlank
    std::string shot_path;
};
PresenterSwitches s_switches;

const PresenterSwitches& switches() {
    if (!s_switches.read) {
        s_switches.read = true;
        // Text that strtoull cannot read as a number gives 0, which the code testing these fields
        // takes as off.
        if (const char* v = std::getenv("PSX_EXIT_AFTER_FRAMES")) s_switches.exit_after_frames = std::strtoull(v, nullptr, 10);
        const char* f = std::getenv("PSX_SHOT_FRAME");
        const char* p = std::getenv("PSX_SHOT_PATH");
        if (f && p && p[0]) {
            s_switches.shot_frame = std::strtoull(f, nullptr, 10);
            s_switches.shot_path = p;
        }
    }
    return s_switches;
}

// The rasterizer's own display output beside a screenshot, for comparing the two.
void write_display_reference(const std::string& path, const GpuDisplayInfo& info) {
    if (info.width <= 0 || info.height <= 0) return;
    std::vector<uint32_t> argb(size_t(info.width) * info.height);
    // A result of zero or less leads to the per-pixel route, so the picture is filled either way.
    // The pitch is in bytes, hence width * 4.
    if (gr_render_display(argb.data(), info.width * 4, info.x, info.y, info.width, info.height) <= 0) {
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x) argb[size_t(y) * info.width + x] = gpu_display_pixel_argb(&info, x, y);
    }
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[i * 3] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        png_write_rgb(f, rgb.data(), uint32_t(info.width), uint32_t(info.height));
        std::fclose(f);
    }
}

// True when no screen colour model is in force (configured or by PSX_SCREEN), so displayed pixels are
// the stored colours.
bool screen_model_raw() {
    // -2 means PSX_SCREEN has not been read yet, -1 that it is unset or names no known model. A
    // known name overrides g_video_screen; kind 0 is the raw one in both.
    static int env_kind = -2;
    if (env_kind == -2) {
        env_kind = -1;
        int k = 0;
        if (const char* v = std::getenv("PSX_SCREEN"); v && screen_kind_from_name(v, &k)) env_kind = k;
    }
    return env_kind >= 0 ? env_kind == 0 : g_video_screen == 0;
}

// Makes whatever is still absent and keeps what exists, so it can run on every frame. False means
// the caller must drop the frame. A first call at scale 2 makes a 1280x1152 texture and reserves
// 1,474,560 pixels.
bool ensure_sw_sdl_present() {
    if (!sdl_window) return false;
    if (!sdl_renderer) {
        // psx_sdl_create_renderer asks for vsync from flag value 2 upwards, so 3 turns it on and 1
        // leaves it off.
        sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() != 0 ? 3 : 1, 0);
        if (!sdl_renderer) return false;
        SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, kLogicalHeight * std::max(1, g_video_scale));
    }
    const int s = std::max(1, g_video_scale);
    if (!sdl_texture && ensure_sdl_present_texture(kBaseWidth * s, kBaseHeight * s) != 0) return false;
    return ensure_sdl_pixel_buf_capacity(uint64_t(kBaseWidth) * kBaseHeight * std::min(s, 4) * std::min(s, 4));
}

// Must run after the last draw and before SDL_RenderPresent, because the back buffer's content is
// undefined after a present. Once present_shot_take has given a path, present_shot_done follows on
// every route, with ok 0 if reading, opening, encoding or closing failed.
void take_screenshot(SDL_Renderer* r) {
    char path[PRESENT_SHOT_PATH_MAX];
    if (!present_shot_take(path, sizeof path)) return;
    int ok = 0;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(r, &w, &h) == 0 && w > 0 && h > 0) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) == 0) {
            if (FILE* f = std::fopen(path, "wb")) {
                ok = png_write_rgb(f, rgb.data(), uint32_t(w), uint32_t(h));
                if (std::fclose(f) != 0) ok = 0;
            }
        }
    }
    present_shot_done(ok);
}

void sdl_present_now() {
    latency_ring_mark(2);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    SDL_RenderPresent(sdl_renderer);
    latency_ring_mark(3);
    const uint64_t dt_ms = (SDL_GetPerformanceCounter() - t0) * 1000 / SDL_GetPerformanceFrequency();
    // A present of 250 ms does not count, one of 251 ms does. Fast presents in between do not
    // clear the count here. If SDL refuses to change vsync, the flag stays 0 and the next slow
    // present tries again.
    if (dt_ms > kSlowPresentMs && !g_present_vsync_disabled) {
        if (++g_present_slow_count >= kSlowPresentsToDisableVsync && SDL_RenderSetVSync(sdl_renderer, 0) == 0)
            g_present_vsync_disabled = 1;
    }
}

// Clears to black but still draws the OSD, so its messages can be seen while there is no picture.
void present_blank() {
    if (!ensure_sw_sdl_present()) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    take_screenshot(sdl_renderer);
    sdl_present_now();
}

// pw and ph give the filled part of sdl_pixel_buf, with rows packed pw * 4 bytes apart; h is the
// unscaled line count. s_presented rises only at the end, so a frame dropped for want of a
// renderer or texture is not counted.
void sdl_draw(const GpuDisplayInfo& info, int pw, int ph, int h, bool pillarbox) {
    if (!ensure_sw_sdl_present()) return;
    if (ensure_sdl_present_texture(std::max(pw, 1), std::max(ph, 1)) != 0) return;
    const SDL_Rect up{0, 0, pw, ph};
    SDL_UpdateTexture(sdl_texture, &up, sdl_pixel_buf, pw * 4);
    gpu_timeline_note(GPU_TL_PRESENT, 3, (info.y << 16) | (info.x & 0xFFFF));
    const int s2 = std::max(1, g_video_scale);
    // The texture can be taller than the picture and still hold rows of an earlier frame. One
    // black row just below the picture keeps linear filtering from blending those into the bottom
    // edge.
    if (ph < s2 * kBaseHeight && ph < sdl_texture_height) {
        if (int(s_black_pad.size()) != sdl_texture_width) s_black_pad.assign(size_t(sdl_texture_width), 0xFF000000u);
        const SDL_Rect row{0, ph, sdl_texture_width, 1};
        SDL_UpdateTexture(sdl_texture, &row, s_black_pad.data(), sdl_texture_width * 4);
    }
    const int H = s2 * kLogicalHeight;
    const int W2 = pillarbox ? s2 * kBaseWidth : g_logical_w;
    // Centred across the logical canvas: at scale 1 with a logical width of 854, a pillarboxed
    // picture is 640 wide from x 107. Without the pillarbox it fills the whole width.
    SDL_Rect dst{(g_logical_w - W2) / 2, 0, W2, H};
    // A short picture keeps its share of 240 lines instead of being stretched: at scale 1, h 224
    // gives 224 * 480 / 240 = 448 rows, starting at y 16.
    if (pillarbox && h >= 1 && h <= 239) {
        const int dh = std::max(h * H / 240, 1);
        dst.y = (H - dh) / 2;
        dst.h = dh;
    }
    const int nearest = (info.depth24 || !g_video_aa) ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        s_sw_scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderCopy(sdl_renderer, sdl_texture, &up, &dst);
    host_osd_draw_sdl(sdl_renderer);
    take_screenshot(sdl_renderer);
    sdl_present_now();
    ++s_presented;
}

// An empty display leads to a black frame. Otherwise the picture passes through conversion,
// smoothing, blending, the image ring and sdl_draw in that order, all working on the same
// sdl_pixel_buf.
void present_step() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    depth24_cutover_tick(info.depth24);
    const int h = (info.depth24 && info.frame_height > 0) ? info.frame_height : info.height;
    const PresenterSwitches& sw = switches();
    // Tested here, so a headless or held VBlank with this number requests nothing.
    if (sw.shot_frame != 0 && s_frame_count == sw.shot_frame) {
        present_shot_request(sw.shot_path.c_str());
        write_display_reference(sw.shot_path + ".display.png", info);
    }
    if (info.disabled || info.width <= 0 || info.height <= 0) {
        smooth_60_reset();
        // Committed on every VBlank without a picture, even when no black frame is shown. Negative
        // sizes are raised to 0 first, since -1 would become 65535 in uint16_t.
        present_ring_commit(0, uint16_t(std::max(info.width, 0)), uint16_t(std::max(info.height, 0)), 0);
        if (!s_disabled_frame_presented || s_force_present_after_load) {
            s_disabled_frame_presented = true;
            s_force_present_after_load = false;
            present_blank();
        }
        return;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    const bool native43 = info.depth24 != 0;
    const int cap_scale = std::clamp(std::max(gr_scale(), g_video_scale), 1, 4);
    // In 24-bit mode h can come from frame_height and differ from info.height, so the larger one
    // counts. A 320x240 picture at scale 2 asks for 307,200 pixels.
    const uint64_t need = uint64_t(info.width) * std::max(h, info.height) * cap_scale * cap_scale;
    if (!ensure_sdl_pixel_buf_capacity(need)) return;
    // Recorded before drawing, so an entry shows that a frame was prepared, not that it reached
    // the screen.
    present_ring_commit(native43 ? 1 : 3, uint16_t(info.width), uint16_t(h), uint16_t(info.width));

    const int s = (info.depth24 || g_video_scale < 2) ? 1 : g_video_scale;
    if (s >= 2) {
        gr_render_display_hires(sdl_pixel_buf, info.width * s * 4, info.x, info.y, info.width, info.height);
    } else if (info.depth24) {
        depth24_stage_scanout(&info, sdl_pixel_buf, uint32_t(info.width));
    } else if (screen_model_raw() &&
               gr_render_display(sdl_pixel_buf, info.width * 4, info.x, info.y, info.width, info.height) > 0) {
        // Raw colours: the rasterizer's own display output, in one call.
    } else {
        // Reached when a screen model is in force or when gr_render_display gave no output.
        for (int y = 0; y < info.height; ++y) {
            uint32_t* row = sdl_pixel_buf + size_t(y) * info.width;
            for (int x = 0; x < info.width; ++x) row[x] = gpu_display_pixel_argb(&info, x, y);
        }
    }
    const int pw = info.width * s, ph = h * s;
    const bool pillarbox = native43 || info.depth24;
    smooth_60_present(sdl_pixel_buf, uint32_t(pw), uint32_t(ph), !g_gl_active && !info.depth24 && !native43);
    // Blending follows smooth_60_present, which thus gets the unblended picture, and precedes the
    // image ring, which thus stores what sdl_draw shows.
    if (!g_gl_active && s == 1 && !info.depth24 && !g_smooth_60fps) frame_blend_apply(sdl_pixel_buf, uint32_t(pw * ph));
    if (present_image_ring_accepting())
        present_image_ring_push_argb(int32_t(s_frame_count), sdl_pixel_buf, pw, ph, pw);
    sdl_draw(info, pw, ph, h, pillarbox);
}

// The input sink sees each event first, and one that it accepts is not tested for closing the
// window.
void drain_host_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (psx_host_input_sink_dispatch(&e)) continue;
        const bool close = e.type == SDL_QUIT ||
                           (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
        if (close) {
            shutdown_runtime();
            SDL_Quit();
            std::exit(0);
        }
    }
}

// The hooks can be null, so each is tested before its call. env_pad_hold_apply comes last to act
// on the pad state just written, in headless runs too.
void sample_input(bool headless) {
    if (headless) {
        if (sio_set_pad_state_slot) {
            sio_set_pad_state_slot(0, 0xFFFF);
            sio_set_pad_state_slot(1, 0xFFFF);
        }
    } else if (sample_pad_into_sio) {
        sample_pad_into_sio();
    }
    if (env_pad_hold_apply) env_pad_hold_apply();
}

}  // namespace

extern "C" {

uint32_t s_presentation_fast_forward = 0;

uint64_t presenter_presented_frames(void) { return s_presented; }

// Leaves the frame count, the present ring and the environment switches alone. Zeroing
// s_frame_pacer drops the pacing state of the session before.
void presenter_reset_session_state(void) {
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    s_frame_pacer = 0;
    smooth_60_reset();
    depth24_cutover_reset(0);
    s_presented = 0;
}

// Clears the slot first, so fields not set here read 0 instead of values from 4096 commits ago.
// The caller may fill in more through the returned pointer, but the slot is reused after 4096
// further commits.
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width) {
    PresentRingRecord& r = s_pres_ring[s_pres_ring_total % PRESENT_RING_SIZE];
    r = PresentRingRecord{};
    r.frame = uint32_t(s_frame_count);
    r.width = width;
    r.height = height;
    r.present_width = present_width;
    r.kind = kind;
    ++s_pres_ring_total;
    return &r;
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

int present_ring_get(uint64_t index, PresentRingRecord* out) {
    // With a total of 5000 the readable indices are 904 to 4999; 903 lies 4097 back and has been
    // overwritten. Testing index against the total first keeps the unsigned subtraction from
    // wrapping.
    if (!out || index >= s_pres_ring_total || s_pres_ring_total - index > PRESENT_RING_SIZE) return 0;
    *out = s_pres_ring[index % PRESENT_RING_SIZE];
    return 1;
}

// Counts 32-bit pixels, not bytes. Growth may move the block, so read sdl_pixel_buf again after a
// call. On failure the old block and its capacity stay valid.
bool ensure_sdl_pixel_buf_capacity(uint64_t pixels) {
    if (pixels <= sdl_pixel_buf_capacity) return true;
    void* p = std::realloc(sdl_pixel_buf, size_t(pixels) * 4);
    if (!p) {
        std::fprintf(stderr, "quenvar: failed to allocate %zu present pixels\n", size_t(pixels));
        return false;
    }
    sdl_pixel_buf = static_cast<uint32_t*>(p);
    sdl_pixel_buf_capacity = pixels;
    return true;
}

// Returns 0 for success, unlike the bool helper above. Each side grows on its own: a 640x576
// texture asked for 320x1152 becomes 640x1152, so switching between modes does not recreate it
// each time.
int ensure_sdl_present_texture(int w, int h) {
    if (!sdl_renderer) return -1;
    if (sdl_texture && w <= sdl_texture_width && h <= sdl_texture_height) return 0;
    const int nw = std::max(w, sdl_texture_width), nh = std::max(h, sdl_texture_height);
    SDL_Texture* t = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh);
    if (!t) {
        std::fprintf(stderr, "quenvar: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, SDL_GetError());
        return -1;
    }
    SDL_SetTextureScaleMode(t, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    s_sw_scale_nearest = g_video_aa ? 0 : 1;
    // The old texture goes only after the new one exists, so a failed creation leaves a usable
    // texture behind.
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = t;
    sdl_texture_width = nw;
    sdl_texture_height = nh;
    return 0;
}

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags, unsigned) {
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, flags >= 2 ? SDL_RENDERER_PRESENTVSYNC : 0);
    return r;
}

// Returns 0, or a value with bit 32 set for a headless run. Each return follows a
// runtime_perf_body_end call; a new early return must keep that pairing.
uint64_t sdl_vblank_present_body(void) {
    psx_scheduler_top_level_resume_clear();
    ++s_frame_count;
    runtime_perf_body_begin();
    const PresenterSwitches& sw = switches();
    if (sw.exit_after_frames != 0 && s_frame_count >= sw.exit_after_frames) psx_request_return_to_lobby();
    runtime_perf_tick(s_frame_count);
    uint64_t result = 0;
    if (!g_headless) drain_host_events();
    sample_input(g_headless);
    if (g_headless) {
        runtime_perf_body_end();
        return result | (1ull << PRESENT_SKIPPED_BIT_SHIFT);
    }
    latency_ring_frame_begin();
    refresh_host_display_cadence(0, 0);
    // The wait comes before present_step, so the display state is read after it and the picture is
    // not aged by the wait.
    if (present_should_wall_pace()) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
        runtime_perf_add_pacer(SDL_GetPerformanceCounter() - t0);
    }
    latency_ring_mark(1);
    // A held VBlank has been counted, sampled and paced, but presents nothing. It returns 0 just
    // as a shown one does.
    if (gpu_depth24_present_hold_tick()) {
        runtime_perf_body_end();
        return result;
    }
    present_step();
    runtime_perf_body_end();
    return result;
}

// The cadence sync comes first because the body paces by g_frame_period_ms. Code that calls the
// body directly goes without this sync.
void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    sdl_vblank_present_body();
}

}  // extern "C"
