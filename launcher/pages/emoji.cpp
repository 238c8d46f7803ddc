/*
 * Finds emoji sequences in UTF-8 text and turns them into glyphs of the ImGui font atlas; the
 * pictures come from a flag sheet of 26 by 26 cells. tessor_emoji_scan finds a sequence, and
 * emoji_sprite_code renders it, gives it a code point and marks the atlas dirty. When the atlas is
 * rebuilt, emoji_register_sprites has to run first to reserve the rectangles, then
 * emoji_copy_sprites fills in the pixels and clears the mark. The sheet and the sprite cache are
 * file-level state without a lock, so the calls must not overlap.
 */
#include "launcher/pages/emoji.h"

#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// RGBA pixels in malloc memory owned by this file; null until a sheet has loaded. g_sheet_w is the
// row stride in pixels.
uint8_t* g_sheet = nullptr;
int32_t g_sheet_w = 0, g_cell_w = 0, g_cell_h = 0;
// Indexed by first letter * 26 + second letter, counted from A: D and E give 3 * 26 + 4 = 82.
bool g_present[26 * 26];
bool g_probed = false;

// One cached sequence. Its place in g_emoji_sprites equals code_point - kEmojiSpriteBase, so
// entries must not be reordered or removed one by one. pixels holds width * height * 4 bytes when
// ready; rect is -1 while no atlas rectangle is held.
struct EmojiSprite {
    std::string text;
    uint32_t code_point;
    int32_t width, height;
    std::vector<uint8_t> pixels;
    bool ready;
    int32_t rect;
};
std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, size_t> g_emoji_lookup;
bool g_emoji_atlas_dirty = false;
// The pixel height sprites are rendered at. While it is 0, emoji_sprite_code gives out no codes.
int32_t g_emoji_px = 0;
int64_t g_emoji_sprite_bytes = 0;

struct Decoded {
    size_t length;
    uint32_t cp;
};

// Decodes one character. Empty input gives length 0; a malformed or cut-off one gives length 1 and
// U+FFFD, so a scan can still step on. F0 9F 98 80 builds up 0, 0x1F, 0x7D8 and then 0x1F600, with
// length 4.
Decoded utf8_decode(const uint8_t* s, size_t n) {
    if (!n) return {0, 0};
    const uint8_t b = s[0];
    if (b < 0x80) return {1, b};
    size_t need = 0;
    uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0) need = 1, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) need = 2, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) need = 3, cp = b & 0x07;
    else return {1, 0xFFFD};
    // Checks that the whole sequence is present before the loop reads its following bytes.
    if (n < need + 1) return {1, 0xFFFD};
    for (size_t i = 1; i <= need; ++i) {
        if ((s[i] & 0xC0) != 0x80) return {1, 0xFFFD};
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    return {need + 1, cp};
}

struct Range {
    uint32_t lo, hi;
};
// Code points that scan_element takes as emoji on their own. Both ends of a range are included.
const Range kSetE[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A},
    {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}};
// Code points taken only when U+FE0F follows. Some, such as U+26A1, stand in both tables; kSetE is
// tested first, so they need no U+FE0F.
const Range kSetT[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},   {0x2139, 0x2139},
    {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},
    {0x2600, 0x2604},   {0x260E, 0x260E},   {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},   {0x26A0, 0x26A1},   {0x26A2, 0x26A7},
    {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26EA},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},   {0x270F, 0x270F},
    {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},
    {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237}};

template <size_t N>
bool in(const Range (&set)[N], uint32_t c) {
    for (const Range& r : set)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

bool regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Measures the one emoji that starts at s, without joiners, and returns its length in bytes, or 0
// when there is none.
size_t scan_element(const uint8_t* s, size_t n) {
    const Decoded c = utf8_decode(s, n);
    if (!c.length) return 0;
    size_t len = c.length;
    // Decodes at the current len, which it captures by reference, so len must be advanced before
    // the next call. At the end of the text it gives length 0.
    auto next = [&]() { return utf8_decode(s + len, n - len); };
    if (regional(c.cp)) {
        const Decoded d = next();
        // A pair of regional indicators forms one flag of 8 bytes. A lone one is still taken, at 4
        // bytes.
        if (d.length && regional(d.cp)) len += d.length;
        return len;
    }
    // The characters #, * and the digits are ordinary text unless U+20E3 follows, with or without
    // U+FE0F between. "1" with both is 1 + 3 + 3 = 7 bytes; "1" alone gives 0.
    if (c.cp == 0x23 || c.cp == 0x2A || (c.cp >= 0x30 && c.cp <= 0x39)) {
        Decoded d = next();
        if (d.length && d.cp == 0xFE0F) len += d.length, d = next();
        return d.length && d.cp == 0x20E3 ? len + d.length : 0;
    }
    if (in(kSetE, c.cp)) {
        Decoded d = next();
        if (d.length && d.cp == 0xFE0F) len += d.length, d = next();
        // The skin tones lie within kSetE's ranges themselves, so the second test keeps one tone
        // from absorbing another as its modifier.
        if (d.length && skin(d.cp) && !skin(c.cp)) len += d.length, d = next();
        // Tag characters are read ahead with a separate position. They join the emoji only if
        // there is at least one and U+E007F closes the run; otherwise len stays where it was
        // before them.
        size_t tags = 0;
        for (size_t at = len;;) {
            const Decoded t = utf8_decode(s + at, n - at);
            if (t.length && t.cp >= 0xE0020 && t.cp <= 0xE007E) {
                at += t.length;
                ++tags;
                continue;
            }
            if (tags && t.length && t.cp == 0xE007F) len = at + t.length;
            break;
        }
        return len;
    }
    if (in(kSetT, c.cp)) {
        Decoded d = next();
        // U+2764 alone returns 0 and stays text; with U+FE0F it is an emoji of 3 + 3 = 6 bytes.
        if (!(d.length && d.cp == 0xFE0F)) return 0;
        len += d.length;
        d = next();
        if (d.length && skin(d.cp)) len += d.length;
        return len;
    }
    return 0;
}

// Renders at the current g_emoji_px and copies the pixels into the sprite, so the image is freed
// here. On failure the sprite is left not ready and nothing is added to the byte count.
bool render_sprite(EmojiSprite& s) {
    TessorEmojiImage out;
    if (!tessor_emoji_render(s.text.data(), s.text.size(), g_emoji_px, &out)) return false;
    s.width = out.width;
    s.height = out.height;
    s.pixels.assign(out.pixels, out.pixels + size_t(out.width) * size_t(out.height) * 4);
    s.ready = true;
    tessor_emoji_free(&out);
    g_emoji_sprite_bytes += int64_t(s.width) * s.height * 4;
    return true;
}

}  // namespace

extern "C" {

// Reports the first emoji at or after start. The offset is counted from the beginning of text, not
// from start, and the outputs are written only when 1 is returned.
int tessor_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length) {
    if (!text || !out_offset || !out_length) return 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    for (size_t pos = start; pos < length;) {
        size_t len = scan_element(s + pos, length - pos);
        if (len) {
            // Extends the match over U+200D joiners. Two 4-byte emoji with a joiner make one
            // sequence of 4 + 3 + 4 = 11 bytes; a joiner with no emoji after it is left out.
            while (pos + len < length) {
                const Decoded j = utf8_decode(s + pos + len, length - pos - len);
                if (j.cp != 0x200D) break;
                const size_t more = scan_element(s + pos + len + j.length, length - pos - len - j.length);
                if (!more) break;
                len += j.length + more;
            }
            *out_offset = pos;
            *out_length = len;
            return 1;
        }
        // Steps by a whole character. The length is at least 1 here, even for malformed bytes, so
        // the loop comes to an end.
        pos += utf8_decode(s + pos, length - pos).length;
    }
    return 0;
}

// Clears the output before trying, so a failure past the argument checks leaves no stale pixel
// pointer. Flags present in the sheet are the one kind it draws; on success the caller owns the
// pixels and releases them with tessor_emoji_free.
int tessor_emoji_render(const char* seq, size_t n, int px, TessorEmojiImage* out) {
    if (!out || !seq || !n || px <= 0) return 0;
    *out = TessorEmojiImage{};
    int a = 0, b = 0;
    if (tessor_emoji_flags_code(seq, n, &a, &b) && tessor_emoji_flags_has(a, b)) return tessor_emoji_flags_render(a, b, px, out);
    g_probed = true;
    return 0;
}

// Resets the image after freeing it, so a second call on the same image does nothing harmful.
void tessor_emoji_free(TessorEmojiImage* image) {
    if (!image) return;
    std::free(image->pixels);
    *image = TessorEmojiImage{};
}

const char* tessor_emoji_backend_name(void) { return "none"; }
int tessor_emoji_backend_available(void) { return 0; }

int tessor_emoji_flags_load(const char* path) {
    if (!path || !path[0]) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    unsigned char sig[8] = {};
    const size_t got = std::fread(sig, 1, 8, f);
    std::fclose(f);
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The signature is checked first because stbi_load would also accept other image formats.
    if (got != 8 || std::memcmp(sig, kPng, 8) != 0) return 0;
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(path, &w, &h, &n, 4);
    if (!px) return 0;
    // Both sides must divide evenly into 26 cells: 832 by 624 gives cells of 32 by 24.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    // The old sheet is dropped only now, after the new one has decoded and passed the size test,
    // so a bad file leaves the earlier flags in use.
    std::free(g_sheet);
    g_sheet = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (!g_sheet) {
        stbi_image_free(px);
        g_sheet_w = 0;
        return 0;
    }
    std::memcpy(g_sheet, px, size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    g_sheet_w = w;
    g_cell_w = w / 26;
    g_cell_h = h / 26;
    // The row is the first letter and the column the second. A cell counts as present as soon as
    // one of its pixels has some alpha, so blank cells are reported as missing flags.
    for (int i = 0; i < 26; ++i)
        for (int j = 0; j < 26; ++j) {
            bool any = false;
            for (int y = 0; y < g_cell_h && !any; ++y)
                for (int x = 0; x < g_cell_w && !any; ++x)
                    any = g_sheet[(size_t(i * g_cell_h + y) * size_t(w) + size_t(j * g_cell_w + x)) * 4 + 3] != 0;
            g_present[i * 26 + j] = any;
        }
    return 1;
}

int tessor_emoji_flags_available(void) { return g_sheet != nullptr; }

int tessor_emoji_flags_has(int a, int b) {
    if (!g_sheet) return 0;
    // Lower-case letters lie 32 above the capitals, so either case is accepted.
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return 0;
    return g_present[(a - 'A') * 26 + (b - 'A')];
}

// Accepts exactly two regional indicators. Each is F0 9F 87 followed by A6 to BF, so the last byte
// gives the letter: A6 is A, and BF is 25 further on, Z. Either output pointer may be null.
int tessor_emoji_flags_code(const char* seq, size_t n, int* a, int* b) {
    if (!seq || n != 8) return 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(seq);
    if (s[0] != 0xF0 || s[1] != 0x9F || s[2] != 0x87 || s[4] != 0xF0 || s[5] != 0x9F || s[6] != 0x87) return 0;
    if (s[3] < 0xA6 || s[3] > 0xBF || s[7] < 0xA6 || s[7] > 0xBF) return 0;
    if (a) *a = 'A' + (s[3] - 0xA6);
    if (b) *b = 'A' + (s[7] - 0xA6);
    return 1;
}

int tessor_emoji_flags_render(int a, int b, int px, TessorEmojiImage* out) {
    if (!out) return 0;
    *out = TessorEmojiImage{};
    if (!g_sheet || px <= 0 || !tessor_emoji_flags_has(a, b)) return 0;
    // Clearing bit 32 turns a letter into its capital; the check above has already ensured that
    // both are letters.
    const int i = (a & ~32) - 'A', j = (b & ~32) - 'A';
    // Keeps the cell's proportions, rounded: a 32 by 24 cell at a height of 20 gives 26.67, so 27.
    const int w = int(double(px) * g_cell_w / g_cell_h + 0.5);
    if (w <= 0) return 0;
    // Zeroed memory matters: pixels skipped below are never written and must stay transparent.
    uint8_t* dst = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(px), 4));
    if (!dst) return 0;
    const float sy = float(g_cell_h) / float(px), sx = float(g_cell_w) / float(w);
    for (int r = 0; r < px; ++r) {
        const int y0 = int(float(r) * sy);
        // Covers at least one source row, even when enlarging. For a 24 high cell drawn 48 high,
        // rows 0 and 1 both read source row 0; drawn 12 high, row 1 averages source rows 2 and 3.
        int y1 = std::max(y0 + 1, int(float(r + 1) * sy));
        if (y1 > g_cell_h) y1 = g_cell_h;
        for (int c = 0; c < w; ++c) {
            const int x0 = int(float(c) * sx);
            int x1 = std::max(x0 + 1, int(float(c + 1) * sx));
            if (x1 > g_cell_w) x1 = g_cell_w;
            double sa = 0, sr = 0, sg = 0, sb = 0;
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = g_sheet + (size_t(i * g_cell_h + y) * size_t(g_sheet_w) + size_t(j * g_cell_w + x)) * 4;
                    const double al = p[3] / 255.0;
                    // Colours are weighted by alpha so that transparent pixels do not tint the
                    // edge. An opaque red pixel averaged with a transparent one keeps red at 255
                    // and gets alpha 128.
                    sa += al, sr += al * p[0], sg += al * p[1], sb += al * p[2];
                    ++n;
                }
            uint8_t* o = dst + (size_t(r) * size_t(w) + size_t(c)) * 4;
            if (!n || sa <= 0) continue;
            auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            o[0] = clamp(sr / sa + 0.5);
            o[1] = clamp(sg / sa + 0.5);
            o[2] = clamp(sb / sa + 0.5);
            o[3] = clamp(255.0 * sa / n + 0.5);
        }
    }
    *out = TessorEmojiImage{w, px, dst};
    return 1;
}

}  // extern "C"

// Returns the code point that stands for the sequence, or 0 when it has no sprite.
uint32_t emoji_sprite_code(const std::string& seq) {
    if (g_emoji_px <= 0) return 0;
    if (auto it = g_emoji_lookup.find(seq); it != g_emoji_lookup.end()) {
        const EmojiSprite& s = g_emoji_sprites[it->second];
        return s.ready ? s.code_point : 0;
    }
    // Beyond the count or byte limit nothing is stored, so such a sequence can be tried again
    // after the cache is reset.
    if (g_emoji_sprites.size() >= kEmojiSpriteMax || g_emoji_sprite_bytes > kEmojiSpriteBytesMax) return 0;
    EmojiSprite s{seq, uint32_t(kEmojiSpriteBase + g_emoji_sprites.size()), 0, 0, {}, false, -1};
    // A sequence that cannot be drawn keeps its place too, so it is never tried again.
    const bool ready = render_sprite(s);
    // The index must be taken before push_back, while the size still equals the new entry's place.
    g_emoji_lookup[seq] = g_emoji_sprites.size();
    g_emoji_sprites.push_back(std::move(s));
    if (!ready) return 0;
    g_emoji_atlas_dirty = true;
    return g_emoji_sprites.back().code_point;
}

// Turns a sprite code back into its text. The pointer goes into the vector, so it may dangle once
// another sprite is added or the cache is reset.
const std::string* emoji_sprite_sequence(uint32_t code) {
    if (code < kEmojiSpriteBase || code - kEmojiSpriteBase >= g_emoji_sprites.size()) return nullptr;
    return &g_emoji_sprites[code - kEmojiSpriteBase].text;
}

size_t emoji_sprite_count() { return g_emoji_sprites.size(); }

// Empties the cache and starts the codes again from kEmojiSpriteBase, so codes handed out earlier
// must not be used any more.
void emoji_cache_reset(int px) {
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_sprite_bytes = 0;
    g_emoji_atlas_dirty = false;
    g_emoji_px = px;
}

bool emoji_atlas_dirty() { return g_emoji_atlas_dirty; }

void emoji_register_sprites(ImFontAtlas* atlas, ImFont* main, float size_px, float scale) {
    const int P = int(size_px + 0.5f);
    // At a new size the sprites are rendered again in place, including those that failed before.
    // Their codes stay the same, so text already holding them remains valid.
    if (P != g_emoji_px) {
        g_emoji_px = P;
        g_emoji_sprite_bytes = 0;
        for (EmojiSprite& s : g_emoji_sprites) {
            s.ready = false;
            s.pixels.clear();
            // Once the byte budget is passed, the remaining sprites stay not ready and get no
            // glyph.
            if (g_emoji_sprite_bytes <= kEmojiSpriteBytesMax) render_sprite(s);
        }
    }
    for (EmojiSprite& s : g_emoji_sprites) {
        // Rectangle numbers from an earlier registration mean nothing now, so each is cleared
        // before a new one is requested.
        s.rect = -1;
        if (main && s.ready)
            s.rect = atlas->AddCustomRectFontGlyph(main, ImWchar(s.code_point), s.width, s.height, float(s.width + 1),
                                                   ImVec2(0, (size_px - float(s.height)) * 0.5f));
    }
    (void)scale;
}

void emoji_copy_sprites(ImFontAtlas* atlas) {
    g_emoji_atlas_dirty = false;
    bool any = false;
    // Leaves early when no sprite has a rectangle, without asking for the RGBA texture.
    for (const EmojiSprite& s : g_emoji_sprites) any |= s.ready && s.rect >= 0;
    if (!any) return;
    unsigned char* px = nullptr;
    int W = 0, H = 0;
    atlas->GetTexDataAsRGBA32(&px, &W, &H);
    if (!px) return;
    for (const EmojiSprite& s : g_emoji_sprites) {
        if (!s.ready || s.rect < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.rect);
        // ImGui leaves X at 0xFFFF for a rectangle that it could not pack; there is no place to
        // copy to.
        if (!r || r->X == 0xFFFF) continue;
        // Copies row by row, because an atlas row is W pixels wide and a sprite row only its own
        // width. Both directions are clamped to the rectangle.
        for (int i = 0; i < s.height && i < r->Height; ++i)
            std::memcpy(px + (size_t(r->Y + i) * size_t(W) + r->X) * 4, s.pixels.data() + size_t(i) * size_t(s.width) * 4,
                        size_t(std::min<int>(s.width, r->Width)) * 4);
    }
}
