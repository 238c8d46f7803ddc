// The instruction set the software rasterizer draws textured triangles with: AVX2 where the processor
// has it, else the SSE2 baseline. Both give the same pixels; tests draw with each.
#pragma once

namespace sw {

enum class TriangleSimd { Sse2, Avx2 };

bool triangle_simd_available(TriangleSimd s);
TriangleSimd triangle_simd();
// Selects s, or the baseline when the processor lacks it.
void set_triangle_simd(TriangleSimd s);

}  // namespace sw
