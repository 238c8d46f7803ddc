// replacements-folder texture pack: a "replacements" folder of images whose names say which VRAM
// upload or texture page they replace (kind, colour mode, XXH3 hashes of texels and palette, source
// size, used rectangle, palette range), an optional "config.yaml", upload tracking, draw matching,
// background decoding and texture dumping.
// Every function accepts a null pack. Results: 1 done or found, 0 not (yet), -1 invalid or failed,
// 2 ambiguous.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hd_textures/hd_texture_query.h"

extern "C" {

struct DuckTexturePack;

// The parsed form of a replacement name. 40 bytes; the tail is zero.
struct DuckTextureKey {
    uint64_t texture_hash;
    uint64_t palette_hash;  // 0 for C16
    uint16_t width;         // hashed VRAM source in words, 1..1024
    uint16_t height;        // rows, 1..512
    uint16_t x;             // used rectangle inside the source, in texels
    uint16_t y;
    uint16_t region_width;
    uint16_t region_height;
    uint8_t kind;  // 0 "texupload", 1 "texpage"
    uint8_t mode;  // 0 "P4", 1 "P8", 2 "C16"
    uint8_t semitransparent;
    uint8_t palette_first;
    uint8_t palette_last;
    uint8_t reserved[7];
};
static_assert(sizeof(DuckTextureKey) == 40, "DuckTextureKey is 40 bytes");

constexpr size_t kDuckTextureNameMax = 192;

struct DuckTexturePackConfig {
    uint16_t max_vram_write_splits;
    uint16_t max_vram_write_coalesce_width;
    uint16_t max_vram_write_coalesce_height;
    uint16_t dump_texture_width_threshold;
    uint16_t dump_texture_height_threshold;
    uint16_t dump_vram_write_width_threshold;
    uint16_t dump_vram_write_height_threshold;
    bool dump_texture_pages;
    bool dump_full_texture_pages;
    bool dump_texture_force_alpha_channel;
    bool dump_vram_write_force_alpha_channel;
    bool dump_c16_textures;
    bool reduce_palette_range;
    bool convert_copies_to_writes;
    bool replacement_scale_linear_filter;
};

// One replacement that applies to a draw, in page texel coordinates.
struct DuckTextureMatch {
    DuckTextureKey key;
    uint64_t entry;    // index in the pack + 1
    const char* name;  // image path, owned by the pack
    int32_t origin_u;  // where the replacement's rectangle starts
    int32_t origin_v;
    uint16_t tex_width;  // the key's region size
    uint16_t tex_height;
    int32_t cover_u;  // the part of the draw's texel range it covers
    int32_t cover_v;
    uint16_t cover_w;
    uint16_t cover_h;
};

constexpr size_t kDuckTextureMaxMatches = 64;

// Names. The name may carry an image extension (".png", ".jpg", ".jpeg", ".webp") or none; the stem
// written has none.
int duck_texture_parse_name(const char* name, DuckTextureKey* out);
int duck_texture_format_name(const DuckTextureKey* key, char* buf, size_t size);

// XXH3-64, seed 0, over 16-bit words low byte first; 0 for arguments out of range.
uint64_t duck_texture_hash_words_le(const uint16_t* words, size_t count);
uint64_t duck_texture_hash_rect(const uint16_t* vram, size_t vram_words, uint32_t x, uint32_t y, uint32_t w,
                                uint32_t h);

// Loading. The root is the pack folder or its "replacements" folder (any letter case).
int duck_texture_pack_create(const char* root_path, DuckTexturePack** out, char* error_buffer, size_t error_size);
void duck_texture_pack_destroy(DuckTexturePack* pack);
void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* out);
int duck_texture_pack_linear_filter(const DuckTexturePack* pack);
uint64_t duck_texture_pack_revision(const DuckTexturePack* pack);

// Tracking of VRAM uploads (1024 x 512 words). vram_words below 524,288 is refused.
int duck_texture_pack_track_upload(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                   const uint16_t* vram, size_t vram_words);
void duck_texture_pack_invalidate(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void duck_texture_pack_reset_tracking(DuckTexturePack* pack);
// Before a VRAM-to-VRAM copy; on 1 the caller calls end_copy once the copy is done.
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t w, uint16_t h, const uint16_t* vram, size_t vram_words);
int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, size_t vram_words);
// A reloaded pack takes over what the old one tracked.
int duck_texture_pack_copy_tracking(DuckTexturePack* dst, const DuckTexturePack* src);

// Summary of an open pack. The texts point into the pack: root until it is destroyed, diagnostic
// (notes, dump error, writer error) until the next get_info. A null pack gives all zeros.
struct DuckTexturePackInfo {
    const char* root;
    const char* diagnostic;
    uint64_t replacement_count;
    uint64_t ambiguous_count;
    uint64_t ignored_count;
    uint64_t dumped_textures;
    uint64_t pending_dump_sources;
    uint64_t pending_observations;
    uint64_t source_bytes;
    uint64_t decoded_images;
    uint64_t decode_evictions;
    uint64_t decoded_bytes;
};
void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info);

// Decoded replacement pixels under a lease: valid until duck_texture_pixels_release, even when the
// pack's cache drops the image meanwhile.
struct DuckTexturePixels {
    const uint8_t* pixels;  // RGBA8
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // width * 4
    void* lease;
};

// Background decoding of entry number `entry` (index + 1): 1 ready, 0 queued or decoding (ask again),
// -1 no such entry, ambiguous, failed or no budget.
int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t entry);
// 1 with a new lease in `out`; 0 not requested or not ready; -1 failed.
int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t entry, DuckTexturePixels* out);
void duck_texture_pixels_release(DuckTexturePixels* pixels);
void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes);

// Dumping: every textured draw is offered; the textures it used are written once each as PNG files
// under the pack's "dumps" folder, named so that the same file placed in "replacements" replaces them.
// dump_draw: 1 a new or larger use recorded, 0 nothing new, -1 failed (message in the buffer).
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* error, size_t error_size);
// Hands the uses recorded since the last checkpoint to the writer (keeping them): 1 or -1.
int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* error, size_t error_size);
// Hands every pending use to the writer and waits until every queued file is written: 1 or -1.
int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* error, size_t error_size);
// Flushes, forgets which names were dumped and clears both error texts.
void duck_texture_pack_reset_dump(DuckTexturePack* pack);

// Draw matching. match_parts ranks every candidate (at most 64); the single-match forms return the one
// candidate that covers the whole draw.
int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  DuckTextureMatch* out, size_t capacity, size_t* out_count);
int duck_texture_pack_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, DuckTextureMatch* out);
int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 DuckTextureMatch* out);

}  // extern "C"
