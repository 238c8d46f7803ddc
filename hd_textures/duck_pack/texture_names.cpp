// Replacement names of a replacements-folder pack: the grammar, the consistency rules of a key and the
// writer that turns a key back into its canonical name.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>

#include "hd_textures/duck_pack/internal.h"

namespace duck_pack {

namespace {

// Indexed by key.kind and key.mode, so the order must agree with the numbers parse assigns to
// these words.
const char* const kKindText[] = {"texupload", "texpage"};
const char* const kModeText[] = {"P4", "P8", "C16"};

// Gives -1 for a character that is not a digit of the base, which also makes number refuse signs
// and spaces.
int digit_value(char c, unsigned base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v;
}

// Every character a digit of the base, at least one, the value within max.
std::optional<uint64_t> number(std::string_view text, unsigned base, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        const int d = digit_value(c, base);
        if (d < 0) return std::nullopt;
        // Tests for overflow before multiplying. With base 10, max 65535 and v 6553, a digit 5
        // gives a limit of 6553 and passes, while 6 gives 6552 and is refused.
        if (v > (max - uint64_t(d)) / base) return std::nullopt;
        v = v * base + uint64_t(d);
    }
    return v;
}

std::optional<uint64_t> hash_field(std::string_view text) {
    // The length is fixed, so a hash with its leading zeros dropped is refused. Both letter cases
    // are read, whereas the writer uses upper case.
    if (text.size() != 16) return std::nullopt;
    return number(text, 16, UINT64_MAX);
}

// "WxH": split at the first "x"; both sides non-zero 16-bit decimals.
bool dimensions(std::string_view text, uint16_t& w, uint16_t& h) {
    // In "64x32x2" the second part is "32x2", which fails as a number, so extra sides are refused.
    // w and h are written only when both parts are good.
    const size_t at = text.find('x');
    if (at == std::string_view::npos) return false;
    const auto a = number16(text.substr(0, at)), b = number16(text.substr(at + 1));
    if (!a || !b || *a == 0 || *b == 0) return false;
    w = *a;
    h = *b;
    return true;
}

bool parse(std::string_view name, DuckTextureKey& key) {
    if (name.size() > kDuckTextureNameMax || name.find_first_of("/\\") != std::string_view::npos) return false;
    std::string_view stem_text = name;
    // The stem ends at the first dot, but image_extension looks at the last one. "name.tmp.png" is
    // read as "name" with a .png extension, and text without a dot is taken as a bare stem.
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        if (!image_extension(name)) return false;
        stem_text = name.substr(0, dot);
    }

    std::vector<std::string_view> fields;
    // Empty fields are kept, so a doubled dash shifts the count or leaves a field that fails
    // later. The fields are views into name and copy no text.
    for (size_t start = 0;;) {
        const size_t dash = stem_text.find('-', start);
        fields.push_back(stem_text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    // Seven fields are kind, mode, texture hash, size, x, y and region size. Palette modes add
    // three: the palette hash after the texture hash, and the first and last palette index at the
    // end.
    if (fields.size() != 7 && fields.size() != 10) return false;

    key = {};
    if (fields[0] == "texupload") key.kind = 0;
    else if (fields[0] == "texpage") key.kind = 1;
    else return false;

    std::string_view mode = fields[1];
    // "STP4" sets the flag and leaves "P4". The length test keeps a lone "ST" from becoming an
    // empty mode; it fails the comparisons below instead.
    if (mode.size() > 2 && mode.substr(0, 2) == "ST") {
        key.semitransparent = 1;
        mode.remove_prefix(2);
    }
    if (mode == "P4") key.mode = 0;
    else if (mode == "P8") key.mode = 1;
    else if (mode == "C16") key.mode = 2;
    else return false;

    const auto texture_hash = hash_field(fields[2]);
    if (!texture_hash) return false;
    key.texture_hash = *texture_hash;

    // Position of the size field: 3 without a palette hash, 4 with one. The fields after it are
    // read relative to this.
    size_t at = 3;
    if (key.mode < 2) {
        if (fields.size() != 10) return false;
        const auto palette_hash = hash_field(fields[3]);
        if (!palette_hash) return false;
        key.palette_hash = *palette_hash;
        at = 4;
    } else if (fields.size() != 7) {
        return false;
    }

    const auto x = number16(fields[at + 1]), y = number16(fields[at + 2]);
    if (!dimensions(fields[at], key.width, key.height) || !x || !y ||
        !dimensions(fields[at + 3], key.region_width, key.region_height))
        return false;
    key.x = *x;
    key.y = *y;

    if (key.mode < 2) {
        const std::string_view first_field = fields[at + 4];
        if (first_field.empty() || first_field[0] != 'P') return false;
        const auto first = number32(first_field.substr(1)), last = number32(fields[at + 5]);
        // Checked before the casts, as 256 would otherwise wrap to 0 in eight bits.
        if (!first || !last || *first > 255 || *last > 255) return false;
        key.palette_first = uint8_t(*first);
        key.palette_last = uint8_t(*last);
    }
    return valid_key(key);
}

}  // namespace

std::optional<uint16_t> number16(std::string_view text) {
    const auto v = number(text, 10, UINT16_MAX);
    return v ? std::optional<uint16_t>(uint16_t(*v)) : std::nullopt;
}

std::optional<uint32_t> number32(std::string_view text) {
    const auto v = number(text, 10, UINT32_MAX);
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
}

std::string lower_ascii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool image_extension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = lower_ascii(path.substr(dot));
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

// Shared by the parser and the writer, so a key that one accepts can be written by the other.
bool valid_key(const DuckTextureKey& k) {
    if (k.kind > 1 || k.mode > 2 || k.semitransparent > 1) return false;
    if (k.width < 1 || k.width > kVramWidth || k.height < 1 || k.height > kVramHeight) return false;
    if (k.region_width == 0 || k.region_height == 0) return false;
    const unsigned shift = mode_shift(k.mode);
    const unsigned align = 1u << shift;
    // A region must begin and end on whole VRAM words, because matching divides x and width by the
    // texels per word. With align 4, x 6 is refused and x 8 passes.
    if (k.x % align || k.region_width % align) return false;
    // width is in words and the region in texels. With width 64 and shift 2 there are 256 texels:
    // x 192 plus 64 just fits, x 196 plus 64 does not.
    if (uint32_t(k.x) + k.region_width > uint32_t(k.width) << shift || uint32_t(k.y) + k.region_height > k.height)
        return false;
    if (k.kind == 1) {
        static const uint16_t page_width[] = {64, 128, 256};
        // A page key spans one full texture page: 256 rows and the page width of its mode in
        // words.
        if (k.height != 256 || k.width != page_width[k.mode] || uint32_t(k.x) + k.region_width > 256) return false;
    }
    if (k.mode < 2) {
        // Mode 1 needs no upper test, since the index is kept in eight bits and cannot pass 255.
        if (k.palette_first > k.palette_last || (k.mode == 0 && k.palette_last >= 16)) return false;
    } else if (k.palette_hash || k.palette_first || k.palette_last) {
        return false;
    }
    return true;
}

// Returns an empty string for a key that valid_key refuses.
std::string stem(const DuckTextureKey& key) {
    char buf[kDuckTextureNameMax];
    return duck_texture_format_name(&key, buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace duck_pack

using namespace duck_pack;

extern "C" {

int duck_texture_parse_name(const char* name, DuckTextureKey* out) {
    if (!name || !out) return 0;
    try {
        // Parsed into a local, so a name that fails halfway leaves *out untouched.
        DuckTextureKey key;
        if (!parse(name, key)) return 0;
        *out = key;
        return 1;
    } catch (...) {
        return 0;
    }
}

int duck_texture_format_name(const DuckTextureKey* key, char* buf, size_t size) {
    if (!key || !buf || size == 0) return 0;
    if (!valid_key(*key)) return 0;
    const DuckTextureKey& k = *key;
    const char* st = k.semitransparent ? "ST" : "";
    int n;
    // Hashes are padded to 16 digits, the length hash_field demands, so the name reads back to the
    // same key: 0x1A becomes 000000000000001A.
    if (k.mode < 2)
        n = std::snprintf(buf, size, "%s-%s%s-%016" PRIX64 "-%016" PRIX64 "-%ux%u-%u-%u-%ux%u-P%u-%u", kKindText[k.kind],
                          st, kModeText[k.mode], k.texture_hash, k.palette_hash, k.width, k.height, k.x, k.y,
                          k.region_width, k.region_height, k.palette_first, k.palette_last);
    else
        n = std::snprintf(buf, size, "%s-%s%s-%016" PRIX64 "-%ux%u-%u-%u-%ux%u", kKindText[k.kind], st,
                          kModeText[k.mode], k.texture_hash, k.width, k.height, k.x, k.y, k.region_width,
                          k.region_height);
    // snprintf returns the length the full name needs. A result equal to size means the terminator
    // did not fit, so a cut-off name is reported as failure.
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

}  // extern "C"
