// Software rasterizer: the AVX2 triangle raster loop for 4-bit texture pages (see
// triangle_avx2.cpp), in a file of its own so that neither file's compile grows too large.
#define SW_TRIANGLE_AVX2 1
#include "gpu/software/triangle_raster.h"

namespace sw::tri {

namespace {

// Whether the triangle leaves its 4-bit CLUT as it is: it draws outside VRAM, or on no line of it
// (its lines lie from its top vertex to the line above its bottom one).
bool clut_stays(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    if (tg.pixels != g_vram) return true;
    const int cy = P.clut_y & (kVramH - 1);
    return cy < std::min({v[0].y, v[1].y, v[2].y}) || cy >= std::max({v[0].y, v[1].y, v[2].y});
}

template <Kind K>
void four_bit(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    clut_stays(tg, v, P) ? raster_unfiltered<K, 3>(tg, v, P) : raster_unfiltered<K, 0>(tg, v, P);
}

}  // namespace

void raster_textured_avx2_4bit(const RasterTarget& tg, const Vert* v, const TriParams& P, Kind k) {
    if (k == Kind::ShadedTextured)
        four_bit<Kind::ShadedTextured>(tg, v, P);
    else
        four_bit<Kind::Textured>(tg, v, P);
}

}  // namespace sw::tri
