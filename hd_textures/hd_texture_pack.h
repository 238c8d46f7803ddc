// first-layout texture pack: a directory of PNGs named by the CRC-32 of a VRAM upload and of the
// palette a draw samples it with. Loading, upload tracking, the "HDT1" tracking blob, draw matching
// and the background decode cache. Every function accepts a null pack. Results: 1 done or found, 0 not
// (yet), -1 invalid or failed, 2 ambiguous.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hd_textures/hd_texture_query.h"

extern "C" {

struct HdTexturePack;

struct HdTexturePackInfo {
    const char* root;
    const char* replacement_dir;
    uint64_t png_files;
    uint64_t replacements;  // usable keys
    uint64_t ambiguous;
    uint64_t aliases;
};

struct HdTextureEntryView {
    uint32_t crc;
    uint32_t palette_crc;
    const char* path;
    const char* alias;
};

struct HdTextureMatch {
    uint32_t crc;
    uint32_t palette_crc;
    const char* path;
    const char* alias;
    uint64_t upload_id;
    uint16_t upload_width;
    uint16_t upload_height;
    uint16_t origin_x;  // position inside the upload of the draw's first texel
    uint16_t origin_y;
};

struct HdTexturePixels {
    const uint8_t* pixels;  // RGBA8
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t reserved;
    void* lease;  // keeps the pixels alive until hd_texture_pixels_release
};

// Loading. root null or empty: QUENVAR_HD_TEXTURE_ROOT.
int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size);
void hd_texture_pack_destroy(HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out);
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t crc);
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t crc, uint32_t palette_crc, HdTextureEntryView* out);

// Upload tracking (VRAM 1024 x 512 words; coordinates wrap).
int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const uint16_t* words, size_t word_count, uint32_t* out_crc);
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
// Empties the cell index but keeps the uploads.
void upload_index_clear(HdTexturePack* pack);

// Tracking blob "HDT1". Saved buffers are released with free.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** out_data, size_t* out_size);
int hd_texture_pack_tracking_state_check(const void* data, size_t size);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* data, size_t size);

// Keys and matching.
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint32_t clut_x, uint32_t clut_y, uint8_t mode);
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out);
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint8_t u_first, uint8_t u_last, uint8_t v_first, uint8_t v_last,
                               const uint16_t* vram, size_t vram_words, HdTextureMatch* out);

// Decode cache: request, then acquire on a later draw.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t crc, uint32_t palette_crc);
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t crc, uint32_t palette_crc, HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* pixels);
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);

}  // extern "C"
