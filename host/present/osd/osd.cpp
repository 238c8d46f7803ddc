// On-screen display. Texts live in fixed 64-byte buffers and images in static arrays: nothing is
// allocated while presenting. Times are SDL milliseconds in 32 bits; "expired" is a signed difference.
#include "host/present/osd/osd.h"

#include <algorithm>
#include <cstring>

#include "host/present/presenter_neighbours.h"
#include "host/sdl_compat.h"

extern "C" {
// Rewind panel and save-state menu images (not built yet; referenced weakly).
bool psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
float psx_rewind_slide(void) __attribute__((weak));
bool psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
}

namespace {

constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kFrame = 0xFFE0E0E0u;

uint32_t default_now() { return SDL_GetTicks(); }
uint32_t (*s_now)() = default_now;

char s_msg[OSD_TEXT_MAX + 1];
uint32_t s_expire_ms = 0;
bool s_active = false;
bool s_needs_clear = false;
bool s_img_dirty = false;
bool s_status_active = false;
char s_status_msg[OSD_TEXT_MAX + 1];
bool s_status_dirty = false;
char s_diagnostic_msg[2][OSD_TEXT_MAX + 1];
bool s_diagnostic_active = false;
bool s_diagnostic_dirty = false;
int s_vol_pct = 100;
uint32_t s_vol_expire_ms = 0;
bool s_vol_active = false;
bool s_vol_dirty = false;
int s_volume = 100;
uint32_t s_img[OSD_IMAGE_MAX_W * OSD_IMAGE_MAX_H];
int s_img_w = 0, s_img_h = 0;
uint32_t s_vol_img[OSD_VOLUME_W * OSD_VOLUME_H];

SDL_Renderer* s_sdl_ren = nullptr;
struct TexSlot {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
};
TexSlot s_sdl_text, s_sdl_vol, s_sdl_rw, s_sdl_ssm;

bool expired(uint32_t now, uint32_t expiry) { return (int32_t)(now - expiry) >= 0; }

void copy_text(char* dst, const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > OSD_TEXT_MAX) n = OSD_TEXT_MAX;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

void expire_message() {
    if (s_active && expired(s_now(), s_expire_ms)) {
        s_active = false;
        s_msg[0] = 0;
        s_needs_clear = true;
        s_img_dirty = false;
    }
}

bool anything_showing() { return s_active || s_status_active || s_diagnostic_active || s_vol_active; }

void render_text(const char* text) {
    // Measure: at most 3 lines of at most 64 bytes, drawn a character (not a byte) a cell.
    int lines = 0, longest = 0;
    const char* line_start[OSD_LINES_MAX];
    int line_len[OSD_LINES_MAX];
    if (*text) {
        const char* p = text;
        while (lines < OSD_LINES_MAX) {
            const char* nl = std::strchr(p, '\n');
            const int len = nl ? (int)(nl - p) : (int)std::strlen(p);
            line_start[lines] = p;
            line_len[lines] = std::min(len, (int)OSD_LINE_CHARS_MAX);
            longest = std::max(longest, osd_text_cells(p, line_len[lines]));
            ++lines;
            if (!nl) break;
            p = nl + 1;
        }
    }
    s_img_w = lines ? std::min(16 * longest + 8, (int)OSD_IMAGE_MAX_W) : 8;
    s_img_h = lines ? std::min(16 * lines + 8, (int)OSD_IMAGE_MAX_H) : 24;
    std::fill(s_img, s_img + s_img_w * s_img_h, kBackground);
    for (int l = 0; l < lines; ++l)
        for (int at = 0, c = 0; at < line_len[l]; ++c) {
            uint32_t code = 0;
            at += osd_utf8_next(line_start[l] + at, line_len[l] - at, &code);
            const uint8_t* g = osd_font_glyph(code);
            if (!g) g = osd_font_glyph('?');
            for (int r = 0; r < 8; ++r)
                for (int b = 0; b < 8; ++b) {
                    if (!(g[r] >> b & 1)) continue;
                    const int x = 4 + 16 * c + 2 * b, y = 4 + 16 * l + 2 * r;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            if (x + dx < s_img_w && y + dy < s_img_h) s_img[(y + dy) * s_img_w + x + dx] = kWhite;
                }
        }
}

void render_volume() {
    std::fill(s_vol_img, s_vol_img + OSD_VOLUME_W * OSD_VOLUME_H, kBackground);
    for (int y = 0; y < OSD_VOLUME_H; ++y)
        for (int x = 0; x < OSD_VOLUME_W; ++x)
            if (y < 4 || y >= 236 || x < 4 || x >= 28) s_vol_img[y * OSD_VOLUME_W + x] = kFrame;
    const int filled = (std::min(s_vol_pct, 100) * 232 + 50) / 100;
    if (s_vol_pct > 0)
        for (int y = 236 - filled; y < 236; ++y)
            for (int x = 4; x < 28; ++x) s_vol_img[y * OSD_VOLUME_W + x] = kWhite;
    s_vol_dirty = true;
}

void show_volume(int pct, int duration_ms) {
    s_vol_pct = std::clamp(pct, 0, 100);
    s_vol_expire_ms = s_now() + (uint32_t)(duration_ms > 0 ? duration_ms : OSD_DEFAULT_MS);
    s_vol_active = true;
    s_needs_clear = false;
    s_vol_dirty = false;
}

void output_size(SDL_Renderer* r, int* w, int* h) {
    if (!sdlc::logical_size(r, w, h)) {
        if (SDL_GetRendererOutputSize(r, w, h) != 0) *w = *h = 0;
    }
    if (*w <= 0) *w = 640;
    if (*h <= 0) *h = 480;
}

}  // namespace

extern "C" {

void host_osd_push(const char* text, int duration_ms) {
    if (!text || !*text) return;
    copy_text(s_msg, text);
    s_expire_ms = s_now() + (uint32_t)(duration_ms > 0 ? duration_ms : OSD_DEFAULT_MS);
    s_active = true;
    s_needs_clear = false;
    s_img_dirty = false;
}

void host_osd_set_status(const char* text) {
    if (text && *text) {
        copy_text(s_status_msg, text);
        s_status_active = true;
        s_status_dirty = false;
        s_needs_clear = false;
        return;
    }
    if (s_status_active) s_needs_clear = true;
    s_status_active = false;
    s_status_msg[0] = 0;
    s_status_dirty = false;
}

void host_osd_set_diagnostics(const char* line1, const char* line2) {
    char a[OSD_TEXT_MAX + 1], b[OSD_TEXT_MAX + 1];
    copy_text(a, line1);
    copy_text(b, line2);
    if (!std::strcmp(a, s_diagnostic_msg[0]) && !std::strcmp(b, s_diagnostic_msg[1])) return;
    std::memcpy(s_diagnostic_msg[0], a, sizeof a);
    std::memcpy(s_diagnostic_msg[1], b, sizeof b);
    const bool any = a[0] || b[0];
    if (!any && s_diagnostic_active) s_needs_clear = true;
    s_diagnostic_active = any;
    s_diagnostic_dirty = false;
}

void host_osd_show_volume(int percent, int duration_ms) { show_volume(percent, duration_ms); }

int host_volume_get(void) { return s_volume; }
void host_volume_set(int value) { s_volume = std::clamp(value, 0, 100); }
int host_volume_adjust(int delta) {
    s_volume = std::clamp(s_volume + delta, 0, 100);
    show_volume(s_volume, OSD_DEFAULT_MS);
    return s_volume;
}

bool host_osd_needs_present(void) {
    if ((psx_rewind_needs_present && psx_rewind_needs_present()) ||
        (psx_savestate_menu_needs_present && psx_savestate_menu_needs_present()))
        return true;
    if (s_active) {
        if (!expired(s_now(), s_expire_ms)) return true;
        expire_message();
    }
    if (s_status_active || s_diagnostic_active) return true;
    if (!s_vol_active) return s_needs_clear;
    if (!expired(s_now(), s_vol_expire_ms)) return true;
    s_vol_active = false;
    s_needs_clear = true;
    s_vol_dirty = false;
    return true;
}

bool host_osd_image(const uint32_t** pixels, int* width, int* height) {
    expire_message();
    if (!s_active && !s_status_active && !s_diagnostic_active) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return false;
    }
    if (!s_img_dirty || !s_status_dirty || !s_diagnostic_dirty) {
        const char* head = s_active ? s_msg : s_status_active ? s_status_msg : "";
        const char* d1 = s_diagnostic_msg[0];
        const char* d2 = s_diagnostic_msg[1];
        char text[OSD_COMPOSED_MAX + 1];
        size_t n = 0;
        auto put = [&](const char* s) {
            while (*s && n < OSD_COMPOSED_MAX) text[n++] = *s++;
        };
        put(head);
        if (head[0] && d1[0]) put("\n");
        put(d1);
        if (d2[0] && (head[0] || d1[0])) put("\n");
        put(d2);
        text[n] = 0;
        render_text(text);
        s_img_dirty = s_status_dirty = s_diagnostic_dirty = true;
    }
    if (pixels) *pixels = s_img;
    if (width) *width = s_img_w;
    if (height) *height = s_img_h;
    return true;
}

bool host_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    if (s_vol_active && !expired(s_now(), s_vol_expire_ms)) {
        if (!s_vol_dirty) render_volume();
        if (pixels) *pixels = s_vol_img;
        if (width) *width = OSD_VOLUME_W;
        if (height) *height = OSD_VOLUME_H;
        return true;
    }
    if (s_vol_active) {
        s_vol_active = false;
        s_vol_dirty = false;
        s_needs_clear = true;
    }
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
}

void host_osd_present_done(void) {
    if (!anything_showing()) s_needs_clear = false;
}

OsdLayout host_osd_layout(int out_w, int out_h) {
    OsdLayout l{};
    l.scale = std::clamp(out_h / 480, 1, 8);
    l.margin = 8 * l.scale;
    l.text_x = l.text_y = l.margin;
    l.vol_w = 32 * l.scale;
    l.vol_h = 240 * l.scale;
    l.vol_x = out_w - 40 * l.scale;
    if (l.vol_x <= 0) l.vol_x = l.margin;
    l.vol_y = l.vol_h < out_h ? (out_h - l.vol_h) / 2 : l.margin;
    return l;
}

void sdl_blit_argb(SDL_Renderer* renderer, SDL_Texture** texture_slot, int* width_slot, int* height_slot,
                   const uint32_t* pixels, int width, int height, int x, int y, int draw_width, int draw_height) {
    if (!renderer || !texture_slot || !pixels || width <= 0 || height <= 0) return;
    if (!*texture_slot || *width_slot != width || *height_slot != height || s_sdl_ren != renderer) {
        if (*texture_slot) SDL_DestroyTexture(*texture_slot);
        *texture_slot = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        *width_slot = width;
        *height_slot = height;
        if (!*texture_slot) return;
        SDL_SetTextureBlendMode(*texture_slot, SDL_BLENDMODE_BLEND);
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(*texture_slot, nullptr, &dst, &pitch) == 0) {
        for (int row = 0; row < height; ++row)
            std::memcpy((uint8_t*)dst + (size_t)row * pitch, pixels + (size_t)row * width, (size_t)width * 4);
        SDL_UnlockTexture(*texture_slot);
    }
    SDL_FRect d{(float)x, (float)y, (float)(draw_width > 0 ? draw_width : width),
                (float)(draw_height > 0 ? draw_height : height)};
    SDL_RenderCopyF(renderer, *texture_slot, nullptr, &d);
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (!renderer) return;
    if (s_sdl_ren != renderer) {
        // Textures belong to the renderer they were made for.
        for (TexSlot* t : {&s_sdl_text, &s_sdl_vol, &s_sdl_rw, &s_sdl_ssm}) *t = TexSlot{};
    }
    int w = 0, h = 0;
    output_size(renderer, &w, &h);
    const OsdLayout l = host_osd_layout(w, h);
    const uint32_t* px = nullptr;
    int iw = 0, ih = 0;
    SDL_Renderer* prev = s_sdl_ren;
    s_sdl_ren = prev ? prev : renderer;
    if (host_osd_image(&px, &iw, &ih))
        sdl_blit_argb(renderer, &s_sdl_text.tex, &s_sdl_text.w, &s_sdl_text.h, px, iw, ih, l.text_x, l.text_y,
                      iw * l.scale, ih * l.scale);
    if (host_osd_volume_image(&px, &iw, &ih))
        sdl_blit_argb(renderer, &s_sdl_vol.tex, &s_sdl_vol.w, &s_sdl_vol.h, px, iw, ih, l.vol_x, l.vol_y, l.vol_w,
                      l.vol_h);
    if (!anything_showing()) s_needs_clear = false;
    if (psx_rewind_overlay_image && psx_rewind_overlay_image(&px, &iw, &ih)) {
        output_size(renderer, &w, &h);
        const int a = (long long)ih * h < 3840 ? ih : (int)((long long)ih * h / 480);
        const float slide = psx_rewind_slide ? psx_rewind_slide() : 1.0f;
        sdl_blit_argb(renderer, &s_sdl_rw.tex, &s_sdl_rw.w, &s_sdl_rw.h, px, iw, ih, 0,
                      h - (int)(slide * (float)a + 0.5f), w, a);
    }
    if (psx_savestate_menu_overlay_image && psx_savestate_menu_overlay_image(&px, &iw, &ih)) {
        output_size(renderer, &w, &h);
        sdl_blit_argb(renderer, &s_sdl_ssm.tex, &s_sdl_ssm.w, &s_sdl_ssm.h, px, iw, ih, 0, 0, w, h);
    }
    s_sdl_ren = renderer;
}

void host_osd_set_clock(uint32_t (*now_ms)(void)) { s_now = now_ms ? now_ms : default_now; }

void host_osd_reset(void) {
    s_msg[0] = s_status_msg[0] = 0;
    s_diagnostic_msg[0][0] = s_diagnostic_msg[1][0] = 0;
    s_active = s_needs_clear = s_img_dirty = s_status_active = s_status_dirty = false;
    s_diagnostic_active = s_diagnostic_dirty = s_vol_active = s_vol_dirty = false;
    s_vol_pct = 100;
    s_volume = 100;
    s_img_w = s_img_h = 0;
}

}  // extern "C"
