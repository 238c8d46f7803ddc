// HD replacement textures of the textured draw path: the image HD texture replacement hands out for a
// draw is looked up by its key and generation in a 256-entry table of GL textures, or uploaded into
// it, evicting the least recently used; a draw uses the texture only when it is in the table.
#include <cstring>

#include "render_gl/hd/cache.h"
#include "render_gl/hd/hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"

namespace glr {
namespace {

constexpr int kEntries = 256;
constexpr uint64_t kByteLimit = 0x8000000;  // 128 MiB

struct HdCacheEntry {
    uint64_t key_a, key_b, last_use;
    GLuint tex;
    uint64_t bytes;
    int width, height;
};
HdCacheEntry s_hd_gl_cache[kEntries];
uint64_t s_hd_gl_cache_bytes = 0;
uint64_t s_hd_clock = 0;

HdCacheEntry* s_hd_last_found = nullptr;

// Keys are unique in the table; the last one found is asked first, as draws of one texture come in runs.
HdCacheEntry* find(uint64_t a, uint64_t b) {
    HdCacheEntry* last = s_hd_last_found;
    if (last && last->tex && last->key_a == a && last->key_b == b) return last;
    for (HdCacheEntry& e : s_hd_gl_cache)
        if (e.tex && e.key_a == a && e.key_b == b) return s_hd_last_found = &e;
    return nullptr;
}

void evict_oldest(void) {
    HdCacheEntry* oldest = nullptr;
    for (HdCacheEntry& e : s_hd_gl_cache)
        if (e.tex && (!oldest || e.last_use < oldest->last_use)) oldest = &e;
    if (!oldest) return;
    // Pending draws may sample the texture.
    flush_batches(3506, 3506);
    glDeleteTextures(1, &oldest->tex);
    s_hd_gl_cache_bytes -= oldest->bytes;
    *oldest = {};
    gpu_hd_textures_note_gl_cache(1);
}

HdCacheEntry* free_entry(void) {
    for (HdCacheEntry& e : s_hd_gl_cache)
        if (!e.tex) return &e;
    return nullptr;
}

HdCacheEntry* upload(const GpuHdTextureImage& img) {
    if (!img.pixels || !img.width || !img.height || !img.tex_width || !img.tex_height) return nullptr;
    if (uint64_t(img.stride) != uint64_t(img.width) * 4) return nullptr;
    if (img.width > uint32_t(s_gl_max_dim) || img.height > uint32_t(s_gl_max_dim)) return nullptr;
    const uint64_t bytes = uint64_t(img.height) * img.stride;
    if (bytes > kByteLimit) return nullptr;
    while (!free_entry() || s_hd_gl_cache_bytes + bytes > kByteLimit) {
        const uint64_t before = s_hd_gl_cache_bytes;
        HdCacheEntry* spare = free_entry();
        evict_oldest();
        if (spare && before == s_hd_gl_cache_bytes) return nullptr;  // nothing left to evict
    }
    HdCacheEntry* e = free_entry();
    drain_gl_errors();
    GLint align = 4, row = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
    p_glActiveTexture(GL_TEXTURE2);
    GLuint t = make_tex(GL_RGBA8, int(img.width), int(img.height), GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, int(img.width), int(img.height), GL_RGBA, GL_UNSIGNED_BYTE, img.pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t);
        return nullptr;
    }
    gpu_hd_textures_note_gl_cache(0);
    *e = {img.key, img.generation, ++s_hd_clock, t, bytes, int(img.width), int(img.height)};
    s_hd_gl_cache_bytes += bytes;
    return e;
}

}  // namespace

GLuint hd_replacement_texture(uint16_t page, uint16_t clut_x, uint16_t clut_y, const int* bounds, int semi,
                              float source[4], int* kind) {
    *kind = 0;
    if (!s_hd_native_authority) return 0;
    GpuHdTextureImage img{};
    if (!gpu_hd_textures_acquire_gl_draw(page, clut_x, clut_y, bounds, s_twin_word, semi >= 0 ? 1 : 0, &img)) return 0;
    HdCacheEntry* e = find(img.key, img.generation);
    if (e)
        e->last_use = ++s_hd_clock;
    else
        e = upload(img);
    GLuint tex = 0;
    if (e) {
        gpu_hd_textures_note_applied();
        tex = e->tex;
        source[0] = float(img.origin_u);
        source[1] = float(img.origin_v);
        source[2] = float(img.tex_width);
        source[3] = float(img.tex_height);
        *kind = img.kind;
    }
    gpu_hd_textures_release_image(&img);
    return tex;
}

void hd_cache_forget(void) {
    std::memset(s_hd_gl_cache, 0, sizeof s_hd_gl_cache);
    s_hd_gl_cache_bytes = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_clear_hd_texture_cache(void) {
    rth_guard("clear_hd_texture_cache");
    if (s_ctx && s_raster_ok) flush_batches(3505, 3505);
    for (HdCacheEntry& e : s_hd_gl_cache)
        if (s_ctx && e.tex) glDeleteTextures(1, &e.tex);
    hd_cache_forget();
}

int gl_renderer_hd_texture_cached(uint64_t key_a, uint64_t key_b, int* width, int* height) {
    const HdCacheEntry* e = find(key_a, key_b);
    if (!e) return 0;
    if (width) *width = e->width;
    if (height) *height = e->height;
    return 1;
}

}  // extern "C"
