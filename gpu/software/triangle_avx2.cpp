// Software rasterizer: the triangle raster loop built for AVX2, for textured triangles without the
// bilinear filter (sw_triangle.cpp picks it when the processor has AVX2 and the triangle's reads fit).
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
void wide_kind(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    switch (P.tp.depth) {
        case 0: clut_stays(tg, v, P) ? raster_unfiltered<K, 3>(tg, v, P) : raster_unfiltered<K, 0>(tg, v, P); break;
        case 1: raster_unfiltered<K, 1>(tg, v, P); break;
        default: raster_unfiltered<K, 2>(tg, v, P); break;
    }
}

}  // namespace

void raster_textured_avx2(const RasterTarget& tg, const Vert* v, const TriParams& P, Kind k) {
    if (k == Kind::ShadedTextured)
        wide_kind<Kind::ShadedTextured>(tg, v, P);
    else
        wide_kind<Kind::Textured>(tg, v, P);
}

}  // namespace sw::tri
