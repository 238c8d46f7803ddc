// Draw acquisition: the texels a textured draw samples become a query, the draw is offered to the
// dumper, and the session's pack answers with decoded pixels, a texture the renderer already holds or
// an image composed from several replacements, under a lease the renderer releases.
#include <exception>
#include <new>

#include "hd_textures/session/internal.h"
#include "hd_textures/hd_renderer_calls.h"

namespace hd_session {
namespace {

// The smallest and largest texel a window maps the range lo..hi to.
void window_range(int lo, int hi, unsigned mask, unsigned offset, uint8_t& first, uint8_t& last) {
    if (mask == 0) {  // no window: every draw of a game without one comes here
        first = uint8_t(lo);
        last = uint8_t(hi);
        return;
    }
    // Each mask bit fixes one coordinate bit, from bit 3 upwards, to the matching offset bit. With
    // mask 1 and offset 0, bit 3 is cleared: 4..7 stay as they are, 8..11 become 0..3, and the
    // result is 0..7. Mapping only the ends 4 and 11 would give 4 and 3, so the loop visits each
    // texel. The result is an enclosing range and may include texels the draw does not sample.
    const unsigned clear = ~(mask * 8u), set = (offset & mask) * 8u;
    unsigned mn = 255, mx = 0;
    for (int t = lo; t <= hi; ++t) {
        const unsigned v = (unsigned(t) & clear) | set;
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
    }
    first = uint8_t(mn);
    last = uint8_t(mx);
}

// Turns raw draw state into a query, or refuses it. `bounds` is left, top, right, bottom with
// inclusive ends, and all four must lie in 0..255 because the query stores them in 8 bits. The
// query borrows native_vram, so it must not outlive that binding.
bool build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* bounds, uint32_t window,
                 HdTextureDrawQuery& q) {
    const State& s = state();
    if (!s.session || !s.native_vram || !bounds) return false;
    q = {};
    const unsigned mode = hd_texture_query_set_page(&q, texpage);
    if (mode == 3) return false;
    const int left = bounds[0], top = bounds[1], right = bounds[2], bottom = bounds[3];
    if (left < 0 || left > right || right > 255 || top < 0 || top > bottom || bottom > 255) return false;
    q.mode = uint8_t(mode);
    // The window word packs four 5-bit fields: u mask at bit 0, v mask at bit 5, u offset at bit
    // 10, v offset at bit 15.
    window_range(left, right, window & 31u, (window >> 10) & 31u, q.u_first, q.u_last);
    window_range(top, bottom, (window >> 5) & 31u, (window >> 15) & 31u, q.v_first, q.v_last);
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = s.native_vram;
    q.vram_words = kVramWords;
    return true;
}

// A negative result sets dump_failed, which turns this function into a no-op for later draws of
// the session and keeps the first error text in last_error. Other results leave dumping on.
void offer_dump(Session& session, const HdTextureDrawQuery& q, int semi_transparent) {
    if (!session.dump || session.dump_failed || state().dumps_suppressed) return;
    char scratch[kScratch] = "";
    const int rc = duck_texture_pack_dump_draw(session.duck_pack, &q, semi_transparent ? 1 : 0, scratch, sizeof scratch);
    if (rc == 1) {
        ++session.counters.dumped_textures;
    } else if (rc < 0) {
        session.dump_failed = true;
        session.last_error = scratch;
    }
}

bool beetle_image(Session& session, const HdTextureDrawQuery& q, Lease& lease, GpuHdTextureImage& image) {
    HdTextureMatch match{};
    // Only a result of 1 is usable; an ambiguous match (2) falls back to the original texture like
    // a miss.
    if (hd_texture_pack_match(session.beetle_pack, &q, &match) != 1) return false;
    ++session.counters.matched_draws;
    // The request only queues work. Until the pixels are ready the draw goes out without a
    // replacement, so matched_draws can run ahead of ready_draws.
    hd_texture_pack_request_decode(session.beetle_pack, match.crc, match.palette_crc);
    if (hd_texture_pack_acquire_decoded(session.beetle_pack, match.crc, match.palette_crc, &lease.beetle) != 1)
        return false;
    const int t = 4 >> q.mode;
    image.pixels = lease.beetle.pixels;
    image.width = lease.beetle.width;
    image.height = lease.beetle.height;
    image.stride = lease.beetle.stride;
    image.tex_width = int32_t(match.upload_width) * t;
    image.tex_height = match.upload_height;
    // Places the upload's left edge in page texels. origin_x counts words, so u_first is first
    // rounded down to a word boundary. In 8-bit mode t is 2: u_first 9 rounds to 8, an origin_x of
    // 3 words is 6 texels, and the edge lies at 2. It is negative when the upload starts left of
    // the page.
    image.origin_u = int32_t(q.u_first / t * t) - t * int32_t(match.origin_x);
    image.origin_v = int32_t(q.v_first) - int32_t(match.origin_y);
    image.key = uint64_t(match.crc) << 32 | match.palette_crc;
    image.kind = 1;
    return true;
}

// The query's ends are inclusive and the cover's end is exclusive, hence `>`: a cover at 0 with
// width 64 reaches u_last 63 but not 64.
bool covers_query(const DuckTextureMatch& m, const HdTextureDrawQuery& q) {
    return m.cover_u <= q.u_first && m.cover_v <= q.v_first && m.cover_u + m.cover_w > q.u_last &&
           m.cover_v + m.cover_h > q.v_last;
}

bool duck_image(Session& session, const HdTextureDrawQuery& q, int semi_transparent, bool gl, Lease& lease,
                GpuHdTextureImage& image) {
    DuckTextureMatch matches[kDuckTextureMaxMatches] = {};
    size_t count = 0;
    if (duck_texture_pack_match_parts(session.duck_pack, &q, semi_transparent ? 1 : 0, matches, kDuckTextureMaxMatches,
                                      &count) != 1 ||
        count == 0)
        return false;
    ++session.counters.matched_draws;
    // One replacement that spans the whole sampled range can be used directly. A single match that
    // covers only part of it takes the composition path below, as several matches do.
    if (count == 1 && covers_query(matches[0], q)) {
        const DuckTextureMatch& m = matches[0];
        int width = 0, height = 0;
        // A texture the renderer already holds needs no decode: pixels stays null and only the
        // size is reported. The lookup includes the generation, so an entry from another
        // generation does not count.
        if (gl && renderer_cached(m.entry, state().generation, &width, &height) && width > 0 &&
            height > 0) {
            image.width = uint32_t(width);
            image.height = uint32_t(height);
            image.stride = uint32_t(width) * 4;
        } else {
            duck_texture_pack_request_decode(session.duck_pack, m.entry);
            if (duck_texture_pack_acquire_decoded(session.duck_pack, m.entry, &lease.duck) != 1) return false;
            image.pixels = lease.duck.pixels;
            image.width = lease.duck.width;
            image.height = lease.duck.height;
            image.stride = lease.duck.stride;
        }
        image.origin_u = m.origin_u;
        image.origin_v = m.origin_v;
        image.tex_width = m.tex_width;
        image.tex_height = m.tex_height;
        image.key = m.entry;
        image.kind = m.key.semitransparent ? 3 : 2;
        return true;
    }
    const int linear = duck_texture_pack_linear_filter(session.duck_pack) ? 1 : 0;
    uint16_t palette[256] = {};
    std::vector<uint64_t> signature = composition_signature(q, matches, count, linear, palette);
    // One bit per part: three parts give 7. Shifting a 64-bit value by 64 is undefined, so that
    // count gets its own case.
    const uint64_t all = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    CompositionRef composition = find_composition(session, signature, all);
    if (!composition) {
        DecodedParts parts;
        bool any = false;
        // `|=` does not short-circuit, so each part is requested on the first pass even when an
        // earlier one is ready. One ready part is enough to compose.
        for (size_t i = 0; i < count; ++i) {
            duck_texture_pack_request_decode(session.duck_pack, matches[i].entry);
            any |= duck_texture_pack_acquire_decoded(session.duck_pack, matches[i].entry, &parts.parts[i]) == 1;
        }
        if (!any) return false;
        composition = compose(session, q, matches, parts, count, std::move(signature), palette, linear);
    }
    if (!composition) return false;
    // image.pixels points into the composition, so the lease has to hold the reference for as long
    // as the renderer uses the image.
    lease.composition = composition;
    image.pixels = composition->pixels.data();
    image.width = composition->width;
    image.height = composition->height;
    image.stride = composition->width * 4;
    image.origin_u = q.u_first;
    image.origin_v = q.v_first;
    // The composition spans exactly the sampled range, ends included: u_first 16 and u_last 47
    // give a width of 32.
    image.tex_width = int32_t(q.u_last) - q.u_first + 1;
    image.tex_height = int32_t(q.v_last) - q.v_first + 1;
    image.key = composition->key;
    image.kind = 4;
    return true;
}

// Clears `image` first and fills it only at the end, so each return of 0 leaves it empty and the
// caller has no lease to give back.
int acquire(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* bounds, uint32_t window,
            int semi_transparent, GpuHdTextureImage* image, bool gl) {
    if (image) *image = {};
    Session* session = state().session.get();
    if (!session || !image) return 0;
    ++session->counters.draw_queries;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, bounds, window, q)) return 0;
    // Offered before the `replace` test, so dumping works while replacement is switched off.
    offer_dump(*session, q, semi_transparent);
    if (!session->replace) return 0;
    Lease* lease = new (std::nothrow) Lease();
    if (!lease) return 0;
    GpuHdTextureImage found{};
    bool ok = false;
    if (session->beetle_pack) {
        ok = beetle_image(*session, q, *lease, found);
    } else {
        // Matching and composing allocate. An exception must not cross the C interface, so it ends
        // as a draw without a replacement.
        try {
            ok = duck_image(*session, q, semi_transparent, gl, *lease, found);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok) {
        // A failed attempt may already have stored something in the lease, so it goes through
        // release_lease like a finished one.
        release_lease(lease);
        return 0;
    }
    found.generation = state().generation;
    found.lease = lease;
    *image = found;
    ++session->counters.ready_draws;
    return 1;
}

}  // namespace
}  // namespace hd_session

using namespace hd_session;

extern "C" {

int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* bounds,
                                    uint32_t window, int semi_transparent, GpuHdTextureImage* image) {
    return acquire(texpage, clut_x, clut_y, bounds, window, semi_transparent, image, true);
}

int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* bounds,
                                 uint32_t window, int semi_transparent, GpuHdTextureImage* image) {
    // With gl false the renderer-held shortcut is skipped, so the image comes from decoded or
    // composed pixels.
    return acquire(texpage, clut_x, clut_y, bounds, window, semi_transparent, image, false);
}

void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    release_lease(static_cast<Lease*>(image->lease));
    *image = {};
}

// Dump-only counterpart of acquire: it builds the same query from the footprint but looks up no
// replacement and creates no lease.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const HdTexFootprint* footprint,
                                  uint32_t window, int semi) {
    Session* session = state().session.get();
    if (!session || !session->dump || session->dump_failed || !footprint) return;
    const int bounds[4] = {footprint->u_lo, footprint->v_lo, footprint->u_hi, footprint->v_hi};
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, bounds, window, q)) return;
    ++session->counters.draw_queries;
    offer_dump(*session, q, semi);
}

}  // extern "C"
