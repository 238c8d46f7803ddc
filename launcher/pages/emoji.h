// Emoji in launcher texts: finding sequences in UTF-8, rendering country flags from the flag sheet,
// and the sprite cache the fonts carry as extra glyphs (this ImGui has 16-bit glyph codes, so the
// sprites sit at U+E000 + index).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct ImFontAtlas;
struct ImFont;

extern "C" {

struct TessorEmojiImage {
    int32_t width, height;
    uint8_t* pixels;  // RGBA, rows top first; malloc'd
};

int tessor_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length);
int tessor_emoji_render(const char* seq, size_t length, int px, TessorEmojiImage* out);
void tessor_emoji_free(TessorEmojiImage* image);
const char* tessor_emoji_backend_name(void);
int tessor_emoji_backend_available(void);
int tessor_emoji_flags_load(const char* path);
int tessor_emoji_flags_available(void);
int tessor_emoji_flags_has(int a, int b);
int tessor_emoji_flags_code(const char* seq, size_t length, int* a, int* b);
int tessor_emoji_flags_render(int a, int b, int px, TessorEmojiImage* out);
}

enum { kEmojiSpriteMax = 1024, kEmojiSpriteBase = 0xE000 };
constexpr int64_t kEmojiSpriteBytesMax = 0x7FFFFF;

// The glyph code of a sequence's sprite (added to the cache when new), 0 when none can be had.
uint32_t emoji_sprite_code(const std::string& sequence);
// The sequence a sprite's glyph code stands for (any sprite made, also one that failed to draw).
const std::string* emoji_sprite_sequence(uint32_t code);
size_t emoji_sprite_count();
// Forgets every sprite and sets the sprite size (tests; the font setup sets the size itself).
void emoji_cache_reset(int px);
bool emoji_atlas_dirty();
// During a font build: re-render at the new size when it changed and add the ready sprites as
// glyphs of the main font; then copy their pixels into the built atlas.
void emoji_register_sprites(ImFontAtlas* atlas, ImFont* main, float size_px, float scale);
void emoji_copy_sprites(ImFontAtlas* atlas);
