// Software present path. The staging buffer and the texture only grow, so a steady run allocates
// nothing; the texture is larger than the picture and the row below the picture is painted black so
// linear filtering never pulls in stale rows.
#include "host/present/paths/path.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/recorders/present_shot.h"
#include "gpu/gr_backend.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/pacing/gpu_timeline.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/osd/osd.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/png_writer.h"
#include "host/present/paths/image_ring.h"
#include "host/present/pacing/present_smoothing.h"
#include "host/present/presenter_neighbours.h"
#include "host/present/screen_color.h"
#include "host/sdl_compat.h"
#include "host/present/video_state.h"
#include "netplay/present/netplay_present.h"

extern "C" {
// Widescreen engine debug snapshot (not built yet; referenced weakly).
struct GpuWsDebug;
int gpu_ws_get_debug(GpuWsDebug* out) __attribute__((weak));
}

namespace {

constexpr int kBaseW = 640, kBaseH = 480, kTexBaseH = 576;

// Record n sits at n % 4096, so s_pres_ring_total both counts commits and picks the next place to
// write.
PresentRingRecord s_pres_ring[PRESENT_RING_RECORDS];
uint64_t s_pres_ring_total = 0;
int s_sw_scale_nearest = -1;
std::vector<uint32_t> s_black_pad;
SDL_Rect s_sw_hold_src, s_sw_hold_dst;
bool s_sw_hold_valid = false;
std::atomic<uint32_t> s_present_shot_seq{0};

// Reads the renderer's output back, so it must run after everything is drawn and before
// SDL_RenderPresent, which leaves the back buffer undefined. Once a path has been taken,
// present_shot_done() is called on failure too, with 0.
void take_screenshot(SDL_Renderer* r) {
    char path[PRESENT_SHOT_PATH_MAX];
    if (!present_shot_take(path, sizeof path)) return;
    int ok = 0;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(r, &w, &h) == 0 && w > 0 && h > 0) {
        SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (shot && SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0) {
            SDL_Surface* rgb = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGB24, 0);
            if (rgb) {
                std::vector<uint8_t> packed((size_t)w * h * 3);
                // Surface rows may carry padding, but the PNG writer expects packed ones: at width
                // 641 a row has 1,923 bytes of pixels and a pitch of 1,924.
                for (int y = 0; y < h; ++y)
                    std::memcpy(packed.data() + (size_t)y * w * 3, (const uint8_t*)rgb->pixels + (size_t)y * rgb->pitch,
                                (size_t)w * 3);
                if (FILE* f = std::fopen(path, "wb")) {
                    ok = png_write_rgb(f, packed.data(), (uint32_t)w, (uint32_t)h);
                    if (std::fclose(f) != 0) ok = 0;
                }
                SDL_FreeSurface(rgb);
            }
        }
        if (shot) SDL_FreeSurface(shot);
    }
    // The result is stored before the counter moves, so that a reader who sees a new number finds
    // this shot's result.
    s_present_shot_ok = ok;
    s_present_shot_seq.fetch_add(1);
    present_shot_done(ok);
}

// Presents the renderer, marking the latency ring around it, and turns vsync off after the third slow
// present rather than stalling the game.
void timed_present(SDL_Renderer* r) {
    latency_ring_mark(2);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    SDL_RenderPresent(r);
    const uint64_t t1 = SDL_GetPerformanceCounter();
    latency_ring_mark(3);
    const uint64_t f = SDL_GetPerformanceFrequency();
    present_note_duration(r, f ? (t1 - t0) * 1000 / f : 0);
}

// Uploads the staged picture, scales it into the letterbox and presents it. width and height are
// the staged size, while h is the unscaled height that decides how tall the destination is.
bool sdl_draw(const GpuDisplayInfo* info, int width, int height, int h, bool pillarbox) {
    if (!ensure_sw_sdl_present()) return false;
    if (ensure_sdl_present_texture(std::max(width, 1), std::max(height, 1)) != 0) return false;
    SDL_Rect up{0, 0, width, height};
    SDL_UpdateTexture(sdl_texture, &up, sdl_pixel_buf, width * 4);
    gpu_timeline_note(GPU_TL_PRESENT, 3, (info->y << 16) | (info->x & 0xFFFF));
    const int s2 = std::max(1, (int)g_video_scale);
    // Blackens the one row under the picture, which linear filtering of the bottom edge could
    // reach. A picture that fills the texture has no such row.
    if (height < s2 * kTexBaseH && height < sdl_texture_height) {
        if ((int)s_black_pad.size() != sdl_texture_width) s_black_pad.assign((size_t)sdl_texture_width, 0xFF000000u);
        SDL_Rect row{0, height, std::min(sdl_texture_width, std::max(width, 1)), 1};
        SDL_UpdateTexture(sdl_texture, &row, s_black_pad.data(), sdl_texture_width * 4);
    }
    const SDL_Rect src{0, 0, width, height};
    const PresentDest d = present_sdl_dest(g_logical_w, s2, pillarbox, h);
    const SDL_Rect dst{d.x, d.y, d.w, d.h};
    // 24-bit pictures are always drawn with nearest sampling, others only when g_video_aa is off.
    const int nearest = (info->depth24 || !g_video_aa) ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        sdlc::set_texture_scale_nearest(sdl_texture, nearest != 0);
        s_sw_scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    psx_sdl_render_copy(sdl_renderer, sdl_texture, &src, &dst);
    host_osd_draw_sdl(sdl_renderer);
    take_screenshot(sdl_renderer);
    // The texture keeps the picture, so saving the two rectangles is enough for present_sdl_held()
    // to draw it again.
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = true;
    timed_present(sdl_renderer);
    return true;
}

}  // namespace

extern "C" {

int32_t s_present_shot_ok = 0;

// Turns vsync on after creation when flags is 2 or more; ensure_sw_sdl_present() passes 3 for
// vsync and 1 for none.
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags, unsigned ignored) {
    (void)ignored;
    if (!window) return nullptr;
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    if (r && flags >= 2) sdlc::set_render_vsync(r, 1);
    return r;
}

// Counts pixels of four bytes, not bytes. Growing may move the buffer, so do not keep a copy of
// sdl_pixel_buf across a call; on failure the old buffer and capacity stay in force.
bool ensure_sdl_pixel_buf_capacity(uint64_t pixels) {
    if (pixels <= sdl_pixel_buf_capacity) return true;
    void* p = std::realloc(sdl_pixel_buf, (size_t)pixels * 4);
    if (!p) {
        std::fprintf(stderr, "quenvar: failed to allocate %zu present pixels\n", (size_t)pixels);
        return false;
    }
    sdl_pixel_buf = (uint32_t*)p;
    sdl_pixel_buf_capacity = pixels;
    return true;
}

// Returns 0 when the texture is big enough, -1 on failure. Each side grows by itself: a 640 x 576
// texture asked for 1280 x 480 becomes 1280 x 576. The old texture is destroyed only once the new
// one exists.
int ensure_sdl_present_texture(int w, int h) {
    if (sdl_texture && w <= sdl_texture_width && h <= sdl_texture_height) return 0;
    if (!sdl_renderer) return -1;
    const int nw = std::max(w, (int)sdl_texture_width), nh = std::max(h, (int)sdl_texture_height);
    SDL_Texture* t = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh);
    if (!t) {
        std::fprintf(stderr, "quenvar: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, SDL_GetError());
        return -1;
    }
    sdlc::set_texture_scale_nearest(t, !g_video_aa);
    // A fresh texture has its own filter, so the remembered one must be updated with it, or
    // sdl_draw() could skip a needed change.
    s_sw_scale_nearest = g_video_aa ? 0 : 1;
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = t;
    sdl_texture_width = nw;
    sdl_texture_height = nh;
    return 0;
}

// Creates only what is missing. The staging size is checked on each call, so a raised
// g_video_scale enlarges it: scale 2 needs 1280 x 1152 = 1,474,560 pixels. An existing texture is
// left to sdl_draw() to enlarge.
bool ensure_sw_sdl_present(void) {
    if (!sdl_window) return false;
    const int s = std::max(1, (int)g_video_scale);
    if (!sdl_renderer) {
        sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() ? 3 : 1, 0);
        if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
        if (!sdl_renderer) return false;
        sdlc::set_logical_presentation(sdl_renderer, g_logical_w, s * kBaseH);
    }
    if (!sdl_texture && ensure_sdl_present_texture(s * kBaseW, s * kTexBaseH) != 0) return false;
    return ensure_sdl_pixel_buf_capacity((uint64_t)s * kBaseW * s * kTexBaseH);
}

int psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst) {
    return sdlc::render_texture(renderer, texture, src, dst);
}

// Centres the picture. At scale 2 and logical width 1708, a pillarboxed picture gets 1280 columns
// from x = 214; with h = 224 it gets 224 x 960 / 240 = 896 rows from y = 32. Without pillarbox the
// full height is used.
PresentDest present_sdl_dest(int logical_w, int scale, bool pillarbox, int h) {
    const int H = scale * kBaseH;
    const int W2 = pillarbox ? scale * kBaseW : logical_w;
    PresentDest d{(logical_w - W2) / 2, 0, W2, H};
    if (pillarbox && h >= 1 && h <= 239) {
        const int dh = std::max(h * H / 240, 1);
        d.y = (H - dh) / 2;
        d.h = dh;
    }
    return d;
}

// Clears the place before filling it, so fields not set here read 0 until the caller writes them
// through the returned pointer. That pointer refers to this record only until 4,096 further
// commits reuse the place.
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width) {
    PresentRingRecord& r = s_pres_ring[s_pres_ring_total % PRESENT_RING_RECORDS];
    r = PresentRingRecord{};
    r.kind = kind;
    r.width = width;
    r.height = height;
    r.present_width = present_width;
    r.wide_extra = present_width > width ? (uint16_t)(present_width - width) : 0;
    ++s_pres_ring_total;
    return &r;
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

// Reads a record by its absolute number: after 5,000 commits, 904 to 4,999 are available. A null
// out only tests for presence.
bool present_ring_get(uint64_t n, PresentRingRecord* out) {
    if (n >= s_pres_ring_total || s_pres_ring_total - n > PRESENT_RING_RECORDS) return false;
    if (out) *out = s_pres_ring[n % PRESENT_RING_RECORDS];
    return true;
}

// Builds the picture in sdl_pixel_buf by one of four routes (wide, scaled, 24-bit, plain), then
// crops, smooths and blends it there before handing it to OpenGL or SDL. pic_w and pic_h follow
// the picture's size through these steps, with rows packed at pic_w.
bool present_cpu_staged(const GpuDisplayInfo* info, int h, bool wide, int present_width, bool native43,
                        bool pillarbox, PresentRingRecord* record) {
    const bool is24 = info->depth24 != 0;
    if (g_gl_active && !is24 && gl_renderer_sync_cpu) gl_renderer_sync_cpu();
    int s = 1;
    if (!g_gl_active && !is24 && g_video_scale >= 2) s = std::min((int)g_video_scale, 4);
    // The high-resolution picture exists only at the backend's own scale.
    if (s > 1 && gr_scale() != s) s = 1;
    const int width = info->width;
    int pic_w = 0, pic_h = 0;
    bool staged = false;
    if (wide) {
        const int bs = std::max(1, gr_scale());
        const uint64_t need = (uint64_t)bs * bs * present_width * info->height;
        // The wide picture must fit the staging buffer: at scale 2, 428 x 240 needs 4 x 428 x 240
        // = 410,880 pixels. If it does not fit or nothing is rendered, the record is changed to
        // plain and the normal routes below run.
        if (need <= sdl_pixel_buf_capacity &&
            gr_render_wide_display(sdl_pixel_buf, bs * present_width * 4, info->x, info->y, info->height) > 0) {
            pic_w = bs * present_width;
            pic_h = bs * h;
            pillarbox = false;
            staged = true;
        } else if (record) {
            record->kind = PRESENT_KIND_PLAIN;
            record->flags = 1;
            record->present_width = (uint16_t)width;
        }
    }
    if (!staged) {
        if (s >= 2) {
            gr_render_display_hires(sdl_pixel_buf, width * s * 4, info->x, info->y, width, info->height);
        } else if (is24) {
            depth24_stage_scanout(info, sdl_pixel_buf, (uint32_t)width);
        } else {
            // Every displayed pixel goes through the GPU's readout (the colour model's table, or
            // the plain 5-to-8-bit shift), so the picture equals the readout at any model.
            for (int y = 0; y < info->height; ++y) {
                uint32_t* row = sdl_pixel_buf + (size_t)y * width;
                for (int x = 0; x < width; ++x) row[x] = gpu_display_pixel_argb(info, x, y);
            }
        }
        pic_w = s * width;
        pic_h = s * h;
        pillarbox = pillarbox || native43 || is24;
    }
    // A split-screen netplay title shows each player only their own half.
    if (crop_present_to_netplay_local_viewport(sdl_pixel_buf, &pic_w, pic_h)) pillarbox = false;
    smooth_60_present(sdl_pixel_buf, (uint32_t)pic_w, (uint32_t)pic_h, !g_gl_active && !is24 && !native43);
    if (!g_gl_active && !wide && !is24 && s == 1 && !g_smooth_60fps)
        frame_blend_apply(sdl_pixel_buf, (uint32_t)pic_w * (uint32_t)pic_h);
    // Comes after the last change to the pixels, so the thumbnail matches the presented picture,
    // without the on-screen display.
    if (present_image_ring_accepting())
        present_image_ring_push_argb((int32_t)s_frame_count, sdl_pixel_buf, pic_w, pic_h, pic_w);
    if (g_gl_active && gl_renderer_present) {
        if (gl_renderer_set_fmv_filter) gl_renderer_set_fmv_filter(g_video_fmv_filter);
        if (gl_renderer_note_present_depth24) gl_renderer_note_present_depth24(is24);
        gl_renderer_present(sdl_pixel_buf, pic_w, pic_h, g_video_aa, pillarbox, 0);
        return true;
    }
    return sdl_draw(info, pic_w, pic_h, h, pillarbox);
}

// Leaves the texture and the saved rectangles alone, so present_sdl_held() can still show the last
// picture after a blank frame.
bool present_sdl_blank(void) {
    if (!ensure_sw_sdl_present()) return false;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    timed_present(sdl_renderer);
    return true;
}

bool present_sdl_held(void) {
    if (!ensure_sw_sdl_present()) return false;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    if (s_sw_hold_valid && sdl_texture) psx_sdl_render_copy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    timed_present(sdl_renderer);
    return true;
}

uint32_t present_shot_sequence(void) { return s_present_shot_seq.load(); }

// A present of exactly 250 ms does not count. Slow presents need not be consecutive, as the count
// is not reset here. The flag is set only when the vsync change succeeds, so a refusal is tried
// again at the next slow one.
void present_note_duration(SDL_Renderer* renderer, uint64_t ms) {
    if (ms <= PRESENT_SLOW_MS || g_present_vsync_disabled) return;
    if (++g_present_slow_count >= PRESENT_SLOW_LIMIT && renderer && sdlc::set_render_vsync(renderer, 0) == 0)
        g_present_vsync_disabled = 1;
}

}  // extern "C"
