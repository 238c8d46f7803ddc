// On-screen display state, text and volume images, and their SDL drawing.
#include "host/osd.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
// Overlays of the rewind panel and the save-state menu, when those subsystems are linked.
int psx_rewind_needs_present(void) __attribute__((weak));
int psx_savestate_menu_needs_present(void) __attribute__((weak));
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
float psx_rewind_slide(void) __attribute__((weak));
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
}

namespace {

constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kFrame = 0xFFE0E0E0u;
// Room for three lines of 64 characters and two line feeds: 3 * 64 + 2 = 194.
constexpr int kComposedMax = 194;

uint32_t sdl_now() { return SDL_GetTicks(); }
uint32_t (*s_now)(void) = sdl_now;

char s_msg[OSD_TEXT_MAX + 1];
uint32_t s_expire_ms;
// s_img_dirty is true once the image matches the text, and the setters make it false to ask for a
// new one; s_status_dirty, s_diagnostic_dirty and s_vol_dirty work the same way. s_needs_clear
// asks for one more present after the last item has gone, so that its pixels are wiped.
bool s_active, s_needs_clear, s_img_dirty;
bool s_status_active, s_status_dirty;
char s_status_msg[OSD_TEXT_MAX + 1];
char s_diagnostic_msg[2][OSD_TEXT_MAX + 1];
bool s_diagnostic_active, s_diagnostic_dirty;
// The level drawn on the bar, kept apart from the setting in s_volume: host_osd_show_volume
// changes this one alone.
int s_vol_pct = 100;
uint32_t s_vol_expire_ms;
bool s_vol_active, s_vol_dirty;
int s_volume = 100;
uint32_t s_img[OSD_IMAGE_MAX_W * OSD_IMAGE_MAX_H];
int s_img_w, s_img_h;
uint32_t s_vol_img[OSD_VOLUME_W * OSD_VOLUME_H];

SDL_Renderer* s_sdl_ren;
SDL_Texture* s_sdl_tex;
int s_sdl_tw, s_sdl_th;
SDL_Texture* s_sdl_vol_tex;
int s_sdl_vol_tw, s_sdl_vol_th;
SDL_Texture* s_sdl_rw_tex;
int s_sdl_rw_tw, s_sdl_rw_th;
SDL_Texture* s_sdl_ssm_tex;
int s_sdl_ssm_tw, s_sdl_ssm_th;
SDL_Renderer* s_tex_owner[4];

// Takes null as empty and cuts at OSD_TEXT_MAX bytes, so dst must hold OSD_TEXT_MAX + 1.
void copy_text(char* dst, const char* src) {
    size_t n = 0;
    if (src)
        while (n < OSD_TEXT_MAX && src[n]) ++n;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

// The signed difference survives the wrap of the 32-bit clock: with expiry 0x10 and now 0xFFFFFFF0
// it is -32, not yet expired. This holds for durations under 2^31 ms, and the exact expiry moment
// counts as expired.
bool expired(uint32_t expiry) { return int32_t(s_now() - expiry) >= 0; }
uint32_t expiry_after(int duration_ms) { return s_now() + uint32_t(duration_ms > 0 ? duration_ms : OSD_DEFAULT_MS); }

void expire_message() {
    if (s_active && expired(s_expire_ms)) {
        s_active = false;
        s_msg[0] = 0;
        s_needs_clear = true;
        // Forces a rebuild, so that the next image falls back to the status text the message had
        // replaced.
        s_img_dirty = false;
    }
}

bool anything_showing() { return s_active || s_status_active || s_diagnostic_active || s_vol_active; }

void render_text_image(const char* text) {
    // Measure: lines separated by line feeds, at most three of at most 64 characters each.
    int lines = 1, longest = 0, cur = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            if (lines == OSD_LINES_MAX) break;
            ++lines;
            cur = 0;
            continue;
        }
        ++cur;
        longest = std::max(longest, std::min(cur, int(OSD_LINE_CHARS_MAX)));
    }
    // A character cell is 16 by 16 pixels and the border is 4 on each side: 5 characters on one
    // line give an 88 by 24 image.
    s_img_w = std::min(16 * longest + 8, int(OSD_IMAGE_MAX_W));
    s_img_h = std::min(16 * lines + 8, int(OSD_IMAGE_MAX_H));
    // Rows are packed at s_img_w, which changes with the text, so readers must use the returned
    // width as the stride.
    std::fill(s_img, s_img + s_img_w * s_img_h, kBackground);
    int line = 0, col = 0;
    for (const char* p = text; *p && line < OSD_LINES_MAX; ++p) {
        if (*p == '\n') {
            ++line;
            col = 0;
            continue;
        }
        if (col < OSD_LINE_CHARS_MAX) {
            unsigned ch = static_cast<unsigned char>(*p);
            // Bytes outside 32 to 126 become '?' to keep the font index in 0 to 94. A two-byte
            // UTF-8 letter therefore shows as two question marks.
            if (ch < 32 || ch > 126) ch = '?';
            const uint8_t* glyph = FONT8X8[ch - 32];
            for (int r = 0; r < 8; ++r)
                for (int b = 0; b < 8; ++b) {
                    // Bit 0 is the leftmost pixel of a glyph row, and a set bit is drawn as a 2 by
                    // 2 block.
                    if (!(glyph[r] >> b & 1)) continue;
                    const int x0 = 4 + 16 * col + 2 * b, y0 = 4 + 16 * line + 2 * r;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            const int x = x0 + dx, y = y0 + dy;
                            if (x < s_img_w && y < s_img_h) s_img[y * s_img_w + x] = kInk;
                        }
                }
        }
        ++col;
    }
}

void render_volume_image() {
    std::fill(std::begin(s_vol_img), std::end(s_vol_img), kBackground);
    for (int y = 0; y < OSD_VOLUME_H; ++y)
        for (int x = 0; x < OSD_VOLUME_W; ++x) {
            const bool frame = y < 4 || y >= OSD_VOLUME_H - 4 || x < 4 || x >= OSD_VOLUME_W - 4;
            if (frame) s_vol_img[y * OSD_VOLUME_W + x] = kFrame;
        }
    // Adding 50 rounds to the nearest of the 232 pixel rows inside the frame: 50 percent gives
    // 116, 1 percent gives 2. The bar grows upward from row 235.
    const int filled = (std::min(s_vol_pct, 100) * 232 + 50) / 100;
    if (s_vol_pct > 0)
        for (int y = 236 - filled; y < 236; ++y)
            for (int x = 4; x < 28; ++x) s_vol_img[y * OSD_VOLUME_W + x] = kInk;
    s_vol_dirty = true;
}

// A logical size, when set, is the coordinate space SDL draws in, so it takes precedence over the
// output size; 640 by 480 is the last resort.
void output_size(SDL_Renderer* r, int* w, int* h) {
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    if (lw <= 0 || lh <= 0) {
        if (SDL_GetRendererOutputSize(r, &lw, &lh) != 0) lw = lh = 0;
    }
    *w = lw > 0 ? lw : 640;
    *h = lh > 0 ? lh : 480;
}

}  // namespace

extern "C" {

void host_osd_set_clock(uint32_t (*now_ms)(void)) { s_now = now_ms ? now_ms : sdl_now; }

void host_osd_reset(void) {
    s_msg[0] = s_status_msg[0] = s_diagnostic_msg[0][0] = s_diagnostic_msg[1][0] = 0;
    s_active = s_needs_clear = s_img_dirty = false;
    s_status_active = s_status_dirty = s_diagnostic_active = s_diagnostic_dirty = false;
    s_vol_pct = 100;
    s_vol_active = s_vol_dirty = false;
    s_volume = 100;
    s_img_w = s_img_h = 0;
}

void host_osd_push(const char* text, int duration_ms) {
    if (!text || !text[0]) return;
    copy_text(s_msg, text);
    s_expire_ms = expiry_after(duration_ms);
    s_active = true;
    s_needs_clear = false;
    s_img_dirty = false;
}

void host_osd_set_status(const char* text) {
    if (text && text[0]) {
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
    // Setting the same lines again returns early and keeps the built image. The comparison uses
    // the cut copies, so text that differs only beyond OSD_TEXT_MAX counts as unchanged.
    if (std::strcmp(a, s_diagnostic_msg[0]) == 0 && std::strcmp(b, s_diagnostic_msg[1]) == 0) return;
    std::memcpy(s_diagnostic_msg[0], a, sizeof a);
    std::memcpy(s_diagnostic_msg[1], b, sizeof b);
    if (!a[0] && !b[0] && s_diagnostic_active) s_needs_clear = true;
    s_diagnostic_active = a[0] || b[0];
    s_diagnostic_dirty = false;
}

void host_osd_show_volume(int percent, int duration_ms) {
    s_vol_pct = std::clamp(percent, 0, 100);
    s_vol_expire_ms = expiry_after(duration_ms);
    s_vol_active = true;
    s_needs_clear = false;
    s_vol_dirty = false;
}

int host_volume_get(void) { return s_volume; }
void host_volume_set(int value) { s_volume = std::clamp(value, 0, 100); }

int host_volume_adjust(int delta) {
    s_volume = std::clamp(s_volume + delta, 0, 100);
    host_osd_show_volume(s_volume, OSD_DEFAULT_MS);
    return s_volume;
}

// More than a query: it retires the message and the volume bar when their time is up. It then
// stays true through s_needs_clear until a present with nothing showing has erased the old pixels.
bool host_osd_needs_present(void) {
    if ((psx_rewind_needs_present && psx_rewind_needs_present()) ||
        (psx_savestate_menu_needs_present && psx_savestate_menu_needs_present()))
        return true;
    if (s_active) {
        if (!expired(s_expire_ms)) return true;
        expire_message();
    }
    if (s_status_active || s_diagnostic_active) return true;
    if (!s_vol_active) return s_needs_clear;
    if (!expired(s_vol_expire_ms)) return true;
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
    // One image serves the three texts, so a change in one rebuilds the whole.
    if (!s_img_dirty || !s_status_dirty || !s_diagnostic_dirty) {
        char text[kComposedMax + 1];
        // A message takes the place of the status text while it lasts, and the diagnostics follow
        // on their own lines: "Saved" with "a" and "b" gives three lines. Line feeds go only
        // between non-empty parts, so diagnostics alone start on the first line.
        const char* head = s_active ? s_msg : (s_status_active ? s_status_msg : "");
        const char* d1 = s_diagnostic_msg[0];
        const char* d2 = s_diagnostic_msg[1];
        std::string composed = head;
        if (head[0] && d1[0]) composed += '\n';
        composed += d1;
        if (d2[0] && (head[0] || d1[0])) composed += '\n';
        composed += d2;
        const size_t n = std::min(composed.size(), size_t(kComposedMax));
        std::memcpy(text, composed.data(), n);
        text[n] = 0;
        render_text_image(text);
        s_img_dirty = s_status_dirty = s_diagnostic_dirty = true;
    }
    if (pixels) *pixels = s_img;
    if (width) *width = s_img_w;
    if (height) *height = s_img_h;
    return true;
}

bool host_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    if (s_vol_active && !expired(s_vol_expire_ms)) {
        if (!s_vol_dirty) render_volume_image();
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

void sdl_blit_argb(SDL_Renderer* renderer, SDL_Texture** texture_slot, int* width_slot, int* height_slot,
                   const uint32_t* pixels, int width, int height, int x, int y, int draw_width, int draw_height) {
    if (!renderer || !pixels || width <= 0 || height <= 0) return;
    // Finds the owner entry from the address of the texture pointer; an address other than the
    // first three uses entry 3.
    const int slot = texture_slot == &s_sdl_tex ? 0 : texture_slot == &s_sdl_vol_tex ? 1 : texture_slot == &s_sdl_rw_tex ? 2 : 3;
    // A texture has a fixed size and belongs to the renderer that made it, so a change in either
    // needs a new one. If creation fails the pointer stays null and the next call tries again.
    if (!*texture_slot || *width_slot != width || *height_slot != height || s_tex_owner[slot] != renderer) {
        if (*texture_slot) SDL_DestroyTexture(*texture_slot);
        *texture_slot = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        *width_slot = width;
        *height_slot = height;
        s_tex_owner[slot] = renderer;
        if (!*texture_slot) return;
        SDL_SetTextureBlendMode(*texture_slot, SDL_BLENDMODE_BLEND);
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(*texture_slot, nullptr, &dst, &pitch) == 0) {
        // The locked pitch can be wider than width * 4, so rows are copied one by one.
        for (int row = 0; row < height; ++row)
            std::memcpy(static_cast<uint8_t*>(dst) + size_t(row) * pitch, pixels + size_t(row) * width, size_t(width) * 4);
        SDL_UnlockTexture(*texture_slot);
    }
    const SDL_FRect rect{float(x), float(y), float(draw_width > 0 ? draw_width : width),
                         float(draw_height > 0 ? draw_height : height)};
    SDL_RenderCopyF(renderer, *texture_slot, nullptr, &rect);
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (!renderer) return;
    s_sdl_ren = renderer;
    int w, h;
    output_size(renderer, &w, &h);
    // Whole-number scale from the height, held to 1 to 8: a height of 1080 gives 2 and a margin of
    // 16. At a width of 1920 the volume bar then starts at 1920 - 80 = 1840, is 64 wide and leaves
    // 16 at the right.
    const int f = std::clamp(h / 480, 1, 8);
    const int m = 8 * f;
    const uint32_t* px;
    int iw, ih;
    if (host_osd_image(&px, &iw, &ih)) sdl_blit_argb(renderer, &s_sdl_tex, &s_sdl_tw, &s_sdl_th, px, iw, ih, m, m, iw * f, ih * f);
    if (host_osd_volume_image(&px, &iw, &ih)) {
        const int bx = w - 40 * f > 0 ? w - 40 * f : m;
        const int by = 240 * f < h ? (h - 240 * f) / 2 : m;
        sdl_blit_argb(renderer, &s_sdl_vol_tex, &s_sdl_vol_tw, &s_sdl_vol_th, px, iw, ih, bx, by, 32 * f, 240 * f);
    }
    if (!anything_showing()) s_needs_clear = false;
    if (psx_rewind_overlay_image && psx_rewind_overlay_image(&px, &iw, &ih)) {
        output_size(renderer, &w, &h);
        // The panel height is scaled from a 480-line screen: 160 at h = 960 gives 320. If the
        // result would be under 8 pixels (3840 / 480), the unscaled height is used.
        const int a = ih * h < 3840 ? ih : ih * h / 480;
        const float slide = psx_rewind_slide ? psx_rewind_slide() : 1.0f;
        // A slide of 0 puts the panel just below the bottom edge and 1 shows it fully: with h =
        // 960 and a = 320, a slide of 0.5 puts its top at 800.
        sdl_blit_argb(renderer, &s_sdl_rw_tex, &s_sdl_rw_tw, &s_sdl_rw_th, px, iw, ih, 0, h - int(slide * a + 0.5f), w, a);
    }
    if (psx_savestate_menu_overlay_image && psx_savestate_menu_overlay_image(&px, &iw, &ih)) {
        output_size(renderer, &w, &h);
        sdl_blit_argb(renderer, &s_sdl_ssm_tex, &s_sdl_ssm_tw, &s_sdl_ssm_th, px, iw, ih, 0, 0, w, h);
    }
}

}  // extern "C"
