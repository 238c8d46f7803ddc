// Composition: one image over a draw's whole texel range, the game's own texels (through the draw's
// palette) as the base and each decoded replacement painted over what it covers, at the largest scale
// among them. Composed images are cached in the session by everything they were built from.
#include <algorithm>
#include <cmath>

#include "hd_textures/session/internal.h"

namespace hd_session {
namespace {

uint64_t s_composition_serial = 0;  // never reset: keys stay unique across sessions

// Going through uint32_t avoids sign extension: -1 becomes 0xFFFFFFFF with the upper half zero.
uint64_t bits32(int32_t v) { return uint64_t(uint32_t(v)); }

// Widens 5-bit channels to 8 bits with rounding: 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives
// 255. The word 0 is fully transparent, while 0x8000 is black with alpha 128.
void convert_base(uint16_t c, uint8_t* px) {
    px[0] = uint8_t(((c & 31u) * 255u + 15u) / 31u);
    px[1] = uint8_t((((c >> 5) & 31u) * 255u + 15u) / 31u);
    px[2] = uint8_t((((c >> 10) & 31u) * 255u + 15u) / 31u);
    px[3] = c == 0 ? 0 : (c & 0x8000u) ? 128 : 255;
}

// The alpha class of one replacement sample: 255 or 128, or 0 for a pixel that is not drawn.
int alpha_class(const uint8_t* s, bool st) {
    if (!st) return s[3] >= 128 ? 255 : 0;
    // The all-zero test has to come first, or the next line would class such a pixel as 128. With
    // st set, {0,0,0,200} gives 128, {0,0,0,255} gives 0 and {10,0,0,255} gives 255.
    if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) return 0;
    if (s[3] < 243) return 128;
    return (s[0] | s[1] | s[2]) ? 255 : 0;
}

// Removes the least recently used compositions until one more image of the given size fits both
// limits. A caller that still holds a reference keeps its image alive; only the cache forgets it.
void make_room(Session& session, uint64_t bytes) {
    auto& cache = session.compositions;
    while (!cache.empty() &&
           (cache.size() >= kCompositionLimit || session.composition_bytes + bytes > kCompositionByteLimit)) {
        auto oldest = cache.begin();
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if ((*it)->last_use < (*oldest)->last_use) oldest = it;
        session.composition_bytes -= (*oldest)->pixels.size();
        cache.erase(oldest);
    }
}

void paint(Composition& out, const HdTextureDrawQuery& q, const DuckTextureMatch& m, const DuckTexturePixels& part,
           int linear) {
    if (!m.tex_width || !m.tex_height || !part.width || !part.height) return;
    const double W = double(q.u_last) - q.u_first + 1, H = double(q.v_last) - q.v_first + 1;
    const double w = out.width, h = out.height;
    // Clamping is done in double, before the cast to int, because a cover rectangle may reach
    // outside the draw and converting an out-of-range double is undefined.
    auto clamp_to = [](double v, double hi) { return v < 0 ? 0.0 : v > hi ? hi : v; };
    // The bounds are rounded outward and the centre tests in the loops decide exactly. For 64
    // texels drawn at 128 pixels, a cover 8 texels in and 16 wide gives columns 16 to 47.
    const int x0 = int(clamp_to(std::floor((m.cover_u - q.u_first) * w / W), w));
    const int x1 = int(clamp_to(std::ceil((m.cover_u + m.cover_w - q.u_first) * w / W), w));
    const int y0 = int(clamp_to(std::floor((m.cover_v - q.v_first) * h / H), h));
    const int y1 = int(clamp_to(std::ceil((m.cover_v + m.cover_h - q.v_first) * h / H), h));
    if (x0 >= x1 || y0 >= y1) return;
    const bool st = m.key.semitransparent != 0;
    const int pw = int(part.width), ph = int(part.height);
    auto sample = [&](int x, int y) {
        // Coordinates are clamped to the edge, so the linear filter repeats border pixels instead
        // of reading outside the image.
        x = std::clamp(x, 0, pw - 1);
        y = std::clamp(y, 0, ph - 1);
        return part.pixels + size_t(y) * part.stride + size_t(x) * 4;
    };
    for (int y = y0; y < y1; ++y) {
        const double sv = q.v_first + (y + 0.5) * H / h;
        if (sv < m.cover_v || sv >= m.cover_v + m.cover_h) continue;
        // The position is measured from the origin of the texture, not from the cover, which may
        // be only a part of it. With tex_height 64 and a 512-pixel image, 8.25 texels below the
        // origin is row 66.
        const double pv = (sv - m.origin_v) * ph / m.tex_height;
        for (int x = x0; x < x1; ++x) {
            const double su = q.u_first + (x + 0.5) * W / w;
            if (su < m.cover_u || su >= m.cover_u + m.cover_w) continue;
            const double pu = (su - m.origin_u) * pw / m.tex_width;
            uint8_t* px = out.pixels.data() + (size_t(y) * out.width + x) * 4;
            const uint8_t* nearest = sample(int(std::floor(pu)), int(std::floor(pv)));
            const int cls = alpha_class(nearest, st);
            if (cls == 0) {
                // An undrawn replacement pixel also erases the game's texel below it, so the old
                // shape does not show through the replacement's holes.
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            uint8_t rgb[3] = {nearest[0], nearest[1], nearest[2]};
            if (linear) {
                // Pixel centres lie at half positions, hence the shift by 0.5: pu 66.0 gives sx 65
                // and fx 0.5, an even mix of columns 65 and 66.
                const int sx = int(std::floor(pu - 0.5)), sy = int(std::floor(pv - 0.5));
                const double fx = pu - 0.5 - sx, fy = pv - 0.5 - sy;
                const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                double sum[3] = {0, 0, 0}, total = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint8_t* s = sample(sx + (k & 1), sy + (k >> 1));
                    // Neighbours of another alpha class are left out and the sum is divided by the
                    // weight that remains, so colours of undrawn pixels do not bleed into the
                    // edges. Three equal neighbours out of four give a total of 0.75.
                    if (alpha_class(s, st) != cls) continue;
                    total += weights[k];
                    for (int c = 0; c < 3; ++c) sum[c] += weights[k] * s[c];
                }
                if (total > 0)
                    for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(std::clamp(int(sum[c] / total + 0.5), 0, 255));
            }
            px[0] = rgb[0];
            px[1] = rgb[1];
            px[2] = rgb[2];
            // Alpha is the class of the nearest pixel and is not filtered, so edges stay hard even
            // with linear colours.
            px[3] = uint8_t(cls);
        }
    }
}

}  // namespace

// Builds the cache key of a composition and fills palette on the way; compose needs that same
// palette. The mode must be 0 to 2. Decoded parts are not included, so they are told apart by the
// part mask.
std::vector<uint64_t> composition_signature(const HdTextureDrawQuery& q, const DuckTextureMatch* matches, size_t count,
                                            int linear_filter, uint16_t palette[256]) {
    const unsigned s = 2 - q.mode;
    std::vector<uint64_t> sig;
    sig.reserve(5 + 10 * count);
    sig.push_back(uint64_t(q.page_x) | uint64_t(q.page_y) << 16 | uint64_t(q.mode) << 32);
    sig.push_back(uint64_t(q.u_first) | uint64_t(q.v_first) << 8 | uint64_t(q.u_last) << 16 | uint64_t(q.v_last) << 24);
    // Hashing the texels makes a change in VRAM produce a new key. The range is in whole words: in
    // mode 0, u 5 to 18 covers words 1 to 4, so 4 words are hashed.
    sig.push_back(duck_texture_hash_rect(q.vram, q.vram_words, q.page_x + (q.u_first >> s), q.page_y + q.v_first,
                                         (q.u_last >> s) - (q.u_first >> s) + 1, uint32_t(q.v_last) - q.v_first + 1));
    const size_t entries = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    const uint16_t* row = q.vram + size_t(q.clut_y & (kVramHeight - 1)) * kVramWidth;
    // Row and column wrap at the edges of VRAM. Mode 2 has no entries, so palette is left as it
    // was.
    for (size_t i = 0; i < entries; ++i) palette[i] = row[(q.clut_x + i) & (kVramWidth - 1)];
    sig.push_back(duck_texture_hash_words_le(palette, entries));
    sig.push_back(linear_filter ? 1 : 0);
    for (size_t i = 0; i < count; ++i) {
        const DuckTextureMatch& m = matches[i];
        // Ten values go in for a match, which is what the reserve above counts on.
        for (uint64_t v : {m.entry, bits32(m.origin_u), bits32(m.origin_v), uint64_t(m.tex_width), uint64_t(m.tex_height),
                           bits32(m.cover_u), bits32(m.cover_v), uint64_t(m.cover_w), uint64_t(m.cover_h),
                           uint64_t(m.key.semitransparent ? 1 : 0)})
            sig.push_back(v);
    }
    return sig;
}

// The mask must match too: an image built before some replacement was decoded has the same
// signature but lacks that part. A hit also refreshes last_use, which protects the image longest
// from make_room.
CompositionRef find_composition(Session& session, const std::vector<uint64_t>& signature, uint64_t mask) {
    for (const CompositionRef& c : session.compositions)
        if (c->part_mask == mask && c->signature == signature) {
            ++session.counters.composition_hits;
            c->last_use = ++session.composition_clock;
            return c;
        }
    return nullptr;
}

// Returns a cached or newly built image, or nothing if the texel range leaves VRAM or the result
// would be too large. The palette must be the one filled by composition_signature for the same
// draw.
CompositionRef compose(Session& session, const HdTextureDrawQuery& q, const DuckTextureMatch* matches,
                       const DecodedParts& parts, size_t count, std::vector<uint64_t>&& signature,
                       const uint16_t* palette, int linear_filter) {
    const unsigned s = 2 - q.mode;
    if (uint32_t(q.page_x) + (uint32_t(q.u_last) >> s) > kVramWidth - 1 || uint32_t(q.page_y) + q.v_last > kVramHeight - 1)
        return nullptr;
    double sx = 1.0, sy = 1.0;
    uint64_t mask = 0;
    for (size_t i = 0; i < count && i < kDuckTextureMaxMatches; ++i) {
        const DuckTexturePixels& p = parts.parts[i];
        if (!p.pixels) continue;
        mask |= uint64_t(1) << i;
        // The scale starts at 1 and only grows, so game texels are not reduced. A 512-pixel part
        // for a 64-texel texture asks for 8; a width of 0 is skipped to avoid the division.
        if (matches[i].tex_width) sx = std::max(sx, double(p.width) / matches[i].tex_width);
        if (matches[i].tex_height) sy = std::max(sy, double(p.height) / matches[i].tex_height);
    }
    // The lookup has to wait until the mask is known, and must come before the signature is moved
    // into the new composition.
    if (CompositionRef cached = find_composition(session, signature, mask)) return cached;
    const uint32_t W = uint32_t(q.u_last) - q.u_first + 1, H = uint32_t(q.v_last) - q.v_first + 1;
    const double wd = std::ceil(W * sx), hd = std::ceil(H * sy);
    // The limits are tested in double, before the conversion to uint32_t, so a huge scale cannot
    // overflow the sizes. It also ensures that make_room can always fit the image.
    if (wd > kCompositionMaxSide || hd > kCompositionMaxSide || wd * hd * 4 > double(kCompositionByteLimit)) return nullptr;
    const uint32_t w = uint32_t(wd), h = uint32_t(hd);
    const uint64_t bytes = uint64_t(w) * h * 4;
    make_room(session, bytes);

    auto c = std::make_shared<Composition>();
    c->signature = std::move(signature);
    c->width = w;
    c->height = h;
    c->part_mask = mask;
    c->pixels.assign(bytes, 0);
    ++session.counters.composition_builds;
    session.counters.composition_pixels += uint64_t(w) * h;

    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t v = q.v_first + uint32_t((uint64_t(2 * y + 1) * H) / (2 * uint64_t(h)));
        const uint16_t* row = q.vram + size_t(q.page_y + v) * kVramWidth + q.page_x;
        for (uint32_t x = 0; x < w; ++x) {
            // Takes the texel below the centre of the output pixel in integer arithmetic. With W
            // 64 and w 128, x 2 and x 3 both give texel 1; the product is 64 bits wide so it does
            // not overflow.
            const uint32_t u = q.u_first + uint32_t((uint64_t(2 * x + 1) * W) / (2 * uint64_t(w)));
            uint16_t word = row[u >> s];
            // A VRAM word packs four 4-bit or two 8-bit indices, lowest first. In mode 0, u 6
            // reads bits 8 to 11 of word 1; in mode 1, u 5 reads the high byte of word 2.
            if (q.mode == 0)
                word = palette[(word >> ((u & 3) * 4)) & 15];
            else if (q.mode == 1)
                word = palette[(word >> ((u & 1) * 8)) & 255];
            convert_base(word, c->pixels.data() + (size_t(y) * w + x) * 4);
        }
    }
    // Parts are painted in match order, so where two covers overlap the later match wins.
    for (size_t i = 0; i < count && i < kDuckTextureMaxMatches; ++i)
        if (parts.parts[i].pixels) paint(*c, q, matches[i], parts.parts[i], linear_filter);

    // The top bit is set in all composition keys, so they cannot equal a key below 2^63.
    c->key = ++s_composition_serial | (uint64_t(1) << 63);
    c->last_use = ++session.composition_clock;
    session.compositions.push_back(c);
    session.composition_bytes += bytes;
    return c;
}

}  // namespace hd_session
