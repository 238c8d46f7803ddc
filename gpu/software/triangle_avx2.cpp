// Software rasterizer: the triangle raster loop built for AVX2, for textured triangles without the
// bilinear filter (sw_triangle.cpp picks it when the processor has AVX2 and the triangle's reads fit).
// The 4-bit pages' copies of the loop are built in triangle_avx2_4bit.cpp.
#define SW_TRIANGLE_AVX2 1
#include "gpu/software/triangle_raster.h"

namespace sw::tri {

namespace {

template <Kind K>
void wide_kind(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    switch (P.tp.depth) {
        case 0: raster_textured_avx2_4bit(tg, v, P, K); break;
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
