// GLSL sources of the renderer's programs. VRAM space maps straight onto framebuffer space: VRAM line
// y is framebuffer row y (row 0 at the bottom in GL terms), so nothing inside VRAM is ever flipped;
// only the present program turns the picture upright for the window.
#include <string>

#include "render_gl/gl_internal.h"

namespace glr {

// A full-viewport triangle from the vertex index; texture coordinates from u_uv_rect.
const char* const k_present_vs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

namespace {

// The full present program; its plain variant (PRESENT_PLAIN) samples once and nothing else, for the
// presents that need no filter, chroma, scanlines or gamma.
const char k_present_fs_body[] = R"(
in vec2 v_uv;
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
uniform float u_gamma;
uniform int u_chroma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
out vec4 frag;
#ifdef PRESENT_PLAIN
void main() { frag = texture(u_tex, v_uv); }
#else
vec2 clamp_rect(vec2 uv) {
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw), hi = max(u_uv_rect.xy, u_uv_rect.zw);
    return clamp(uv, lo, hi);
}
vec4 sample_mode(vec2 uv) {
    vec2 T = max(u_tex_size, vec2(1.0));
    if (u_sharp == 1) {
        vec2 s = max(u_sharp_scale, vec2(1.0));
        vec2 t = uv * T;
        vec2 tf = floor(t);
        vec2 c = (t - tf) - 0.5;
        vec2 band = 0.5 - 0.5 / s;
        vec2 f = (c - clamp(c, -band, band)) * s + 0.5;
        return texture(u_tex, clamp_rect((tf + f) / T));
    }
    if (u_sharp == 2) {
        vec2 sp = uv * T;
        vec2 t1 = floor(sp - 0.5) + 0.5;
        vec2 f = sp - t1;
        vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
        vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
        vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
        vec2 w3 = f * f * (-0.5 + 0.5 * f);
        vec2 w12 = w1 + w2;
        vec2 t0 = (t1 - 1.0) / T, t3 = (t1 + 2.0) / T, t12 = (t1 + w2 / w12) / T;
        vec4 r = vec4(0.0);
        r += texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y;
        r += texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y;
        r += texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y;
        r += texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y;
        r += texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y;
        r += texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y;
        r += texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y;
        r += texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y;
        r += texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;
        return r;
    }
    if (u_sharp == 3) {
        vec2 fp = 1.0 / max(u_sharp_scale, vec2(0.000001));
        ivec2 n = clamp(ivec2(ceil(fp / 2.0)), ivec2(1), ivec2(8));
        vec2 stp = fp / vec2(n);
        vec2 base = uv * T - 0.5 * fp + 0.5 * stp;
        vec4 sum = vec4(0.0);
        for (int j = 0; j < n.y; ++j)
            for (int i = 0; i < n.x; ++i) sum += texture(u_tex, clamp_rect((base + vec2(i, j) * stp) / T));
        return sum / float(n.x * n.y);
    }
    return texture(u_tex, uv);
}
void main() {
    vec4 c = sample_mode(v_uv);
    if (u_chroma != 0) {
        vec2 T = max(u_tex_size, vec2(1.0));
        vec2 centre = (floor(v_uv * T) + 0.5) / T;
        float cb = 0.0, cr = 0.0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                vec3 n = texture(u_tex, clamp_rect(centre + vec2(i, j) / T)).rgb;
                float w = float((2 - abs(i)) * (2 - abs(j)));
                cb += w * dot(n, vec3(-0.168736, -0.331264, 0.5));
                cr += w * dot(n, vec3(0.5, -0.418688, -0.081312));
            }
        cb /= 16.0;
        cr /= 16.0;
        float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
        c.rgb = clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
    }
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float p = fract(v_uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * p);
            c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
        }
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    frag = c;
}
#endif
)";
// The version directive has to come before everything else in a GLSL source, so the shared body
// carries none and each variant puts its own head in front. Both strings are built when the
// program starts, so no static initializer in another file may rely on them.
const std::string k_present_full_source = std::string("#version 330\n") + k_present_fs_body;
// The define must stand between the version line and the body, whose #ifdef then keeps only the
// one-sample main.
const std::string k_present_plain_source = std::string("#version 330\n#define PRESENT_PLAIN 1\n") + k_present_fs_body;

}  // namespace

// The pointer belongs to a string that lives as long as the program, so the caller must not free
// it. The plain build declares the same uniforms but uses only u_tex; a driver may drop the
// others, whose locations then read -1, and GL ignores a write to location -1.
const char* present_fs_source(bool plain) { return plain ? k_present_plain_source.c_str() : k_present_full_source.c_str(); }

namespace {

// The textured program's source with `defines` after its version line.
std::string tex_fs_with(const char* defines) {
    // `version` has to equal the first 13 characters of k_tex_fs exactly, newline included.
    // Nothing checks this: if the head of the shader changes, the cut below falls in the wrong
    // place and the variants no longer compile.
    const std::string full = k_tex_fs, version = "#version 330\n";
    // For TEX_PLAIN this gives the version line, the define, then the #extension line of the row
    // table code. That order is legal because #extension has only to come before ordinary,
    // non-preprocessor text. `defines` must end with a newline, or its last line would run into
    // the #extension line.
    return version + defines + full.substr(version.size());
}

}  // namespace

// TEX_PLAIN turns the filter mode, replacement and level-of-detail switches into constants (0,
// false, false), so v_filter and v_hd_mode are ignored. It suits only batches where both are 0 on
// every primitive: a bilinear or replaced triangle in such a batch would come out with nearest
// native texels and no error.
const char* tex_plain_fs_source(void) {
    // The same program with the filters and replacement textures compiled out: a software driver runs
    // every branch of a fragment program, and most batches use neither.
    static const std::string source = tex_fs_with("#define TEX_PLAIN 1\n");
    // The string is built on the first call and kept, so the pointer stays valid and later calls
    // cost nothing.
    return source.c_str();
}

// With TEX_HD, `hd` is constantly true, so a primitive with v_hd_mode 0 would also sample
// u_hd_texture. Without the native check, a mode 1 primitive falls through to the last alpha rule:
// an opaque replacement texel then gets STP 0, where the checked build takes the bit from the
// native texel and discards the pixel if that texel is 0. Pass true if even one primitive of the
// batch has mode 1.
const char* tex_hd_fs_source(bool native_check) {
    // For batches whose every primitive draws with a replacement texture: those never reach the
    // filters, so the build has none of their branches. Only the first layout's replacements check
    // the native texel under them; without one in the batch its fetch goes too.
    static const std::string sources[2] = {tex_fs_with("#define TEX_HD 1\n"),
                                           tex_fs_with("#define TEX_HD 1\n#define TEX_HD_NATIVE 1\n")};
    // Index 1 is the build with the native check. Both sources are put together on the first call,
    // whichever one is asked for.
    return sources[native_check ? 1 : 0].c_str();
}


// Blends two finished pictures: u_alpha 0 shows u_prev, 1 shows u_curr. In mode 1 the largest
// channel change decides per pixel: up to 0.08 blends fully, from 0.20 on takes the nearer frame.
// With u_alpha 0.3, a change of 0.5 gives t = 0 (all u_prev), while 0.14 lies halfway and gives t
// = 0.15. Scanlines fade in between scales 1 and 2, so 1.5 gives half strength. Gamma comes last,
// after blending and scanlines, and is skipped at 1 or when not positive.
const char* const k_interp_fs = R"(#version 330
in vec2 v_uv;
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
out vec4 frag;
void main() {
    vec4 a = texture(u_prev, v_uv), b = texture(u_curr, v_uv);
    float t = u_alpha;
    if (u_blend_mode == 1) {
        // Change-adaptive: pixels that changed much snap to the nearer frame instead of ghosting.
        vec4 d = abs(b - a);
        float safe = 1.0 - smoothstep(0.08, 0.20, max(max(d.r, d.g), max(d.b, d.a)));
        t = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    vec4 c = mix(a, b, t);
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - sin(3.14159265 * fract(v_uv.y * u_scanline_lines)));
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    frag = c;
}
)";

// xform has two modes, chosen by the sign of u_xscale. Positive scales all columns about
// u_xcenter. Negative keeps the middle as it is and stretches only the sides: with scale -2,
// u_xhalf 200 and u_xcenter 160, columns 60 to 260 stay, 40 moves to 20 and 300 to 340, with no
// jump at 60 or 260. depth_of grows with sz and stays inside -1 to 1 for 1 to 65535: 256 gives 0,
// 768 gives 0.5. Values up to 0.5 mean no depth and also give 0. A positive u_zbias lowers the
// result.
#define GLR_XFORM_GLSL                                                                        \
    "uniform float u_shift;\nuniform float u_xoff;\nuniform float u_xhalf;\n"                \
    "uniform float u_xscale;\nuniform float u_xcenter;\nuniform float u_zbias;\n"            \
    "float xform(float xb) {\n"                                                               \
    "    if (u_xscale < 0.0) {\n"                                                             \
    "        float s = -u_xscale, h = u_xhalf / s, l = u_xcenter - h, r = u_xcenter + h;\n" \
    "        if (xb < l) return l + (xb - l) * s;\n"                                          \
    "        if (xb > r) return r + (xb - r) * s;\n"                                          \
    "        return xb;\n"                                                                    \
    "    }\n"                                                                                 \
    "    return (xb - u_xcenter) * u_xscale + u_xcenter;\n"                                   \
    "}\n"                                                                                     \
    "float depth_of(float sz) {\n"                                                            \
    "    if (sz <= 0.5) return 0.0;\n"                                                        \
    "    float b = u_zbias > 0.0 ? 48.0 : 0.0;\n"                                             \
    "    return 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - b, 1.0) + 256.0);\n"               \
    "}\n"                                                                                     \
    "// Columns are sampled 1/64 pixel right of the pixel's point (u_shift), lines on the point itself:\n" \
    "// the rasterizer's rule for samples on an edge then keeps top and left edges, as the console does.\n" \
    "vec2 to_ndc(vec2 p) {\n"                                                                 \
    "    return vec2((xform(p.x) + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift + 0.015625) / 256.0 - 1.0);\n" \
    "}\n"

// The 1x row tables (gl_rows.cpp): a row-table triangle is drawn over a cover polygon, and each fragment
// takes its row's entry and its parameter t = (x - left) / length across the row, with the software
// rasterizer's float operations (precise keeps a driver from fusing them). Pixels the console leaves
// out are discarded first, whatever the pass.
#define GLR_ROWS_GLSL                                                                         \
    "#extension GL_ARB_gpu_shader5 : enable\n"                                                \
    "#ifdef GL_ARB_gpu_shader5\n#define ROW_PRECISE precise\n#else\n#define ROW_PRECISE\n#endif\n" \
    "uniform samplerBuffer u_rows;\nuniform int u_rows_base;\nflat in int v_rowmode;\nflat in int v_row0;\n" \
    "float row_t(int stride, out vec4 r0, out vec4 r1, out vec4 r2) {\n"                     \
    "    int i = u_rows_base + v_row0 + int(gl_FragCoord.y) * stride;\n"                     \
    "    r0 = texelFetch(u_rows, i);\n"                                                       \
    "    r1 = texelFetch(u_rows, i + 1);\n"                                                   \
    "    r2 = stride > 2 ? texelFetch(u_rows, i + 2) : vec4(0.0);\n"                          \
    "    float k = floor(gl_FragCoord.x) - r0.x;\n"                                           \
    "    if (k < 0.0 || k >= r0.y) discard;\n"                                                \
    "    ROW_PRECISE float t = k / r0.y;\n"                                                   \
    "    return t;\n"                                                                         \
    "}\n"

// Colours are handled as 5-bit steps 0 to 31. basis turns a step into an output value, 31 becoming
// 248/255 when u_accurate is 1 and 1.0 otherwise, and steps3 is its inverse, so both must follow
// the same switch. dither expects its input on the 8-bit scale whatever the switch: 102/255 with
// offset -4 gives 98 and step 12, with offset 2 it gives 104 and step 13. Mode 2 takes the pattern
// from output pixels; mode 1 takes it from VRAM positions, so at higher scales all output pixels
// of one VRAM pixel share an offset.
#define GLR_COLOUR_GLSL                                                                       \
    "uniform int u_dither;\nuniform int u_accurate;\nuniform int u_bcls;\n"                 \
    "float basis(float k) { return u_accurate == 1 ? k * 8.0 / 255.0 : k / 31.0; }\n"        \
    "vec3 basis3(vec3 k) { return u_accurate == 1 ? k * 8.0 / 255.0 : k / 31.0; }\n"         \
    "vec3 steps3(vec3 c) { return u_accurate == 1 ? c * 255.0 / 8.0 : c * 31.0; }\n"         \
    "const float k_dither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,\n"    \
    "                                      -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);\n"   \
    "vec3 dither(vec3 c, vec2 vram_pos) {\n"                                                  \
    "    ivec2 p = u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(vram_pos));\n"       \
    "    p &= 3;\n"                                                                           \
    "    float m = k_dither[p.y * 4 + p.x];\n"                                                \
    "    vec3 k = clamp(floor((c * 255.0 + m) / 8.0), 0.0, 31.0);\n"                          \
    "    return basis3(k);\n"                                                                 \
    "}\n"

// Colour alpha packs mask bit + 2 x code, where code is the depth plus 65536 for perspective
// colour plus 131072 for dithering. 395217 unpacks to mask 1, dithering, perspective colour and
// depth 1000. The larger flag has to come off first, as it would also pass the smaller test.
// Negative alpha means no depth or flags and places the vertex at 0.9999. Multiplying the position
// by w leaves it in place on screen after the divide, but makes the smooth colour
// perspective-correct; the noperspective copy is unaffected, and v_cp picks between them.
const char* const k_geo_vs = "#version 330\n"
                             "layout(location = 0) in vec2 a_pos;\n"
                             "layout(location = 1) in vec4 a_col;\n"
                             "layout(location = 2) in vec2 a_rows;\n" GLR_XFORM_GLSL R"(
flat out int v_rowmode;
flat out int v_row0;
noperspective out vec4 v_col;
smooth out vec3 v_col_p;
flat out int v_cp;
flat out int v_dither;
noperspective out float v_b3d;
noperspective out vec2 v_vpos;
void main() {
    float a = a_col.a;
    float code = floor(a / 2.0);
    float m = a - 2.0 * code;
    int dith = 0;
    if (a >= 0.0 && code >= 131072.0) { dith = 1; code -= 131072.0; }
    int cp = 0;
    if (code >= 65536.0) { cp = 1; code -= 65536.0; }
    float sz = code;
    float zn = depth_of(sz);
    if (a < 0.0) { m = 0.0; zn = 0.9999; sz = 0.0; cp = 0; dith = 0; }
    float w = (cp == 1 && sz > 0.5) ? sz / 1024.0 : 1.0;
    v_col = vec4(a_col.rgb, m);
    v_col_p = a_col.rgb;
    v_cp = cp;
    v_dither = dith;
    v_b3d = (a >= 0.0 && sz > 0.5) ? 1.0 : 0.0;
    v_vpos = a_pos;
    v_rowmode = a_rows.x > 0.5 ? 1 : 0;
    v_row0 = int(floor(a_rows.y + 0.5));
    gl_Position = vec4(to_ndc(a_pos) * w, zn * w, w);
}
)";

// The small 0.001 lifts products that float error left just under a whole step, which floor would
// otherwise cut one step too low. In row mode the change from the left end is truncated toward
// zero before it is added: 10 + trunc(-1.875) gives 9, where flooring the sum would give 8. `c`
// keeps the fraction, because dithering must offset the colour before it is cut. v_b3d passes
// 0.999 only if all three vertices have a depth. The u_bcls pass writes zeros, and its value 1
// drops fragments that have neither depth nor u_badd.
const char* const k_geo_fs = "#version 330\n" GLR_ROWS_GLSL GLR_COLOUR_GLSL R"(
uniform int u_badd;
noperspective in vec4 v_col;
smooth in vec3 v_col_p;
flat in int v_cp;
flat in int v_dither;
noperspective in float v_b3d;
noperspective in vec2 v_vpos;
out vec4 frag;
void main() {
    vec3 c = v_cp == 1 ? v_col_p : v_col.rgb;
    // Interpolated colours are truncated to whole 5-bit steps, as the console does.
    vec3 k5 = clamp(floor(c * 255.0 / 8.0 + 0.001), 0.0, 31.0);
    if (v_rowmode != 0) {
        // A row's colours: the left end's integer colour plus trunc(t * (right - left)).
        vec4 r0, r1, r2;
        float t = row_t(2, r0, r1, r2);
        ROW_PRECISE vec3 e = r1.yzw * t;
        vec3 l = vec3(r0.zw, r1.x);
        k5 = clamp(l + trunc(e), 0.0, 31.0);
        c = (l + e + 0.0005) * 8.0 / 255.0;
    }
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_b3d > 0.999 || u_badd != 0)) discard;
        frag = vec4(0.0);
        return;
    }
    if (v_dither == 1 && u_dither != 0)
        c = dither(c, v_vpos);
    else
        c = basis3(k5);
    frag = vec4(c, v_col.a);
}
)";

// A positive a_q sets w to 1/q and takes precedence over the w made from depth, for the colours
// too. Colour alpha holds the negated depth, plus 65536 for perspective colour: -66536 means depth
// 1000 with the flag. a_semi carries the dither flag above its three low bits, so 10 is dithering
// with semi mode 2. Whole numbers that arrive as floats are rounded; v_row0 needs floor because a
// table origin may be negative: int(-4 + 0.5) would give -3. Flat outputs come from one vertex, so
// all three must carry the same values.
const char* const k_tex_vs = "#version 330\n"
                             "layout(location = 0) in vec2 a_pos;\n"
                             "layout(location = 1) in vec2 a_uv;\n"
                             "layout(location = 2) in vec4 a_col;\n"
                             "layout(location = 3) in vec2 a_tpage;\n"
                             "layout(location = 4) in vec2 a_clut;\n"
                             "layout(location = 5) in float a_depth;\n"
                             "layout(location = 6) in float a_raw;\n"
                             "layout(location = 7) in vec4 a_limits;\n"
                             "layout(location = 8) in float a_semi;\n"
                             "layout(location = 9) in float a_q;\n"
                             "layout(location = 10) in float a_twin;\n"
                             "layout(location = 11) in vec4 a_hd_source;\n"
                             "layout(location = 12) in float a_hd_mode;\n"
                             "layout(location = 13) in float a_filter;\n"
                             "layout(location = 14) in vec2 a_rows;\n" GLR_XFORM_GLSL R"(
flat out int v_rowmode;
flat out int v_row0;
noperspective out vec2 v_uv;
smooth out vec2 v_uv_p;
noperspective out vec3 v_col;
smooth out vec3 v_col_p;
flat out int v_persp;
flat out ivec2 v_tpage;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out int v_dither;
flat out int v_semi;
flat out int v_twin;
flat out int v_filter;
flat out int v_hd_mode;
flat out ivec4 v_limits;
flat out vec4 v_hd_source;
flat out int v_cp;
noperspective out float v_b3d;
noperspective out vec2 v_vpos;
void main() {
    v_uv = a_uv;
    v_uv_p = a_uv;
    v_persp = a_q > 0.0 ? 1 : 0;
    v_tpage = ivec2(floor(a_tpage + 0.5));
    v_clut = ivec2(floor(a_clut + 0.5));
    v_depth = int(a_depth + 0.5);
    v_raw = int(a_raw + 0.5);
    int semi = int(a_semi + 0.5);
    v_dither = semi >> 3;
    v_semi = semi & 7;
    v_twin = int(a_twin + 0.5);
    v_filter = int(a_filter + 0.5);
    v_hd_mode = int(a_hd_mode + 0.5);
    v_limits = ivec4(floor(a_limits + 0.5));
    v_hd_source = a_hd_source;
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    float pz = a_col.a < 0.0 ? -a_col.a : 0.0;
    int cp = 0;
    if (pz >= 65536.0) { cp = 1; pz -= 65536.0; }
    float sz = pz;
    float zn = depth_of(sz);
    if (a_q <= 0.0 && cp == 1 && sz > 0.5) w = sz / 1024.0;
    v_col = a_col.rgb;
    v_col_p = a_col.rgb;
    v_cp = cp;
    v_b3d = sz > 0.5 ? 1.0 : 0.0;
    v_vpos = a_pos;
    v_rowmode = a_rows.x > 0.5 ? 1 : 0;
    v_row0 = int(floor(a_rows.y + 0.5));
    gl_Position = vec4(to_ndc(a_pos) * w, zn * w, w);
}
)";

// Gets a texel and its STP bit, then applies passes, shading and blending in that order. Native
// texel 0 is transparent and discarded. u_semipass 1 keeps texels without STP and 2 those with it,
// so two passes cover a triangle once. Shading multiplies steps and divides by 16: texel 20 stays
// 20 at modulation 16 and reaches 38.75, clamped to 31, at 31. With u_semimode 4 the second output
// carries the destination factor per pixel, so different semi modes share a batch: mode 1 halves
// both sides, mode 4 adds a quarter of the colour to the full destination.
const char* const k_tex_fs = "#version 330\n" GLR_ROWS_GLSL GLR_COLOUR_GLSL R"(
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_aniso;
uniform float u_shift;
noperspective in vec2 v_uv;
smooth in vec2 v_uv_p;
noperspective in vec3 v_col;
smooth in vec3 v_col_p;
flat in int v_persp;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in int v_dither;
flat in int v_semi;
flat in int v_twin;
flat in int v_filter;
flat in int v_hd_mode;
flat in ivec4 v_limits;
flat in vec4 v_hd_source;
flat in int v_cp;
noperspective in float v_b3d;
noperspective in vec2 v_vpos;
layout(location = 0, index = 0) out vec4 frag;
layout(location = 0, index = 1) out vec4 blend_factor;

uint word_at(usampler2D s, ivec2 p) {
    p.x &= 1023;
    p.y &= 511;
    ivec2 sz = textureSize(s, 0);
    if (p.x >= sz.x || p.y >= sz.y) return 0u;
    return texelFetch(s, p, 0).r;
}
ivec2 window_or_clamp(ivec2 uv) {
    int u = uv.x & 255, v = uv.y & 255;
    int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
    if (mx != 0 || my != 0) {
        u = (u & ~(mx * 8)) | ((ox & mx) * 8);
        v = (v & ~(my * 8)) | ((oy & my) * 8);
    } else {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    return ivec2(u, v);
}
uint fetch_at(ivec2 p) {
    int u = p.x, v = p.y;
    if (v_depth == 0) {
        uint w = word_at(u_vram, v_tpage + ivec2(u >> 2, v));
        uint idx = (w >> uint((u & 3) * 4)) & 15u;
        return word_at(u_palette, v_clut + ivec2(int(idx), 0));
    }
    if (v_depth == 1) {
        uint w = word_at(u_vram, v_tpage + ivec2(u >> 1, v));
        uint idx = (w >> uint((u & 1) * 8)) & 255u;
        return word_at(u_palette, v_clut + ivec2(int(idx), 0));
    }
    return word_at(u_vram, v_tpage + ivec2(u, v));
}
uint texel(ivec2 uv) { return fetch_at(window_or_clamp(uv)); }
// The stable fetch clamps to the bounds before the wrap when no window applies.
uint stable_texel(ivec2 uv) {
    if ((v_twin & 1023) == 0) uv = clamp(uv, v_limits.xy, v_limits.zw);
    return texel(uv);
}
vec3 rgb_of(uint t) { return basis3(vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u))); }
float stp_of(uint t) { return float((t >> 15) & 1u); }

// Edge-directed magnification: near a texel's corner, blend toward the neighbour across the edge that
// runs through it, when the surrounding texels say an edge (not a corner of a flat area) passes there.
float edge_distance(uint a, uint b) {
    vec3 d = rgb_of(a) - rgb_of(b);
    float y = dot(d, vec3(0.299, 0.587, 0.114));
    float u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + (((a == 0u) != (b == 0u)) ? 64.0 : 0.0);
}
vec3 edge_directed(vec2 uv, uint E) {
    vec2 fw = abs(dFdx(uv)) + abs(dFdy(uv));
    if (max(fw.x, fw.y) >= 0.5) return rgb_of(E);
    ivec2 base = ivec2(floor(uv));
    vec2 fr = fract(uv);
    ivec2 s = ivec2(fr.x < 0.5 ? -1 : 1, fr.y < 0.5 ? -1 : 1);
    vec2 l = vec2(s.x > 0 ? fr.x : 1.0 - fr.x, s.y > 0 ? fr.y : 1.0 - fr.y);
#define EDGE_AT(a, b) stable_texel(base + ivec2((a) * s.x, (b) * s.y))
    uint F = EDGE_AT(1, 0), H = EDGE_AT(0, 1);
    if (E == F || E == H) return rgb_of(E);
    uint I = EDGE_AT(1, 1), B = EDGE_AT(0, -1), C = EDGE_AT(1, -1), D = EDGE_AT(-1, 0), G = EDGE_AT(-1, 1);
    uint F4 = EDGE_AT(2, 0), I4 = EDGE_AT(2, 1), H5 = EDGE_AT(0, 2), I5 = EDGE_AT(1, 2);
#undef EDGE_AT
    float we = edge_distance(E, C) + edge_distance(E, G) + edge_distance(I, H5) + edge_distance(I, F4) +
               4.0 * edge_distance(H, F);
    float wi = edge_distance(H, D) + edge_distance(H, I5) + edge_distance(F, I4) + edge_distance(F, B) +
               4.0 * edge_distance(E, I);
    if (!(we < wi)) return rgb_of(E);
    uint partner = edge_distance(E, F) <= edge_distance(E, H) ? F : H;
    if (partner == 0u) return rgb_of(E);
    float k = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
    return mix(rgb_of(E), rgb_of(partner), k);
}

// Texture level of detail for minified 3D surfaces: the mean of the texels under the pixel's footprint
// (up to u_aniso points along its long axis, each a box of up to 8 x 8 samples), counting only texels
// that are drawn and share the base texel's STP bit. Returns false when nothing changes.
bool texture_lod(vec2 uv, float stp, inout vec3 colour) {
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    float lx = length(dx), ly = length(dy);
    vec2 major_v = lx >= ly ? dx : dy;
    float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
    if (major <= 1.0) return false;
    int n = clamp(int(ceil(major / minor)), 1, max(u_aniso, 1));
    float box = max(minor, major / float(n));
    int k = clamp(int(ceil(box)), 1, 8);
    while (k > 1 && n * k * k > 64) --k;
    vec2 ax = lx < 0.000001 ? vec2(box, 0.0) : normalize(dx) * box;
    vec2 ay = ly < 0.000001 ? vec2(0.0, box) : normalize(dy) * box;
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int t = 0; t < n; ++t) {
        vec2 along = uv + major_v * ((float(t) + 0.5) / float(n) - 0.5);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
                vec2 q = along + ax * ((float(i) + 0.5) / float(k) - 0.5) + ay * ((float(j) + 0.5) / float(k) - 0.5);
                uint tx = stable_texel(ivec2(floor(q)));
                if (tx != 0u && stp_of(tx) == stp) {
                    sum += rgb_of(tx);
                    count += 1.0;
                }
            }
    }
    if (count == 0.0) return false;
    colour = sum / count;
    return true;
}

void main() {
    vec2 uv = v_persp == 1 ? v_uv_p : v_uv;
    vec3 m5 = floor((v_cp == 1 ? v_col_p : v_col) * 255.0 / 8.0 + 0.001);
    if (v_rowmode != 0) {
        // A row's texture coordinates and shading: (right - left) * t + left, the shading truncated.
        vec4 r0, r1, r2;
        float t = row_t(3, r0, r1, r2);
        ROW_PRECISE vec2 ruv = vec2(r1.w, r2.x) * t + r0.zw;
        ROW_PRECISE vec3 rm = r2.yzw * t + r1.xyz;
        uv = ruv;
        m5 = clamp(trunc(rm), 0.0, 31.0);
    }
    vec3 colour;
    float stp;
#ifdef TEX_PLAIN
    const int mode = 0;
    const bool hd = false, lod = false;
#elif defined(TEX_HD)
    const int mode = 0;
    const bool hd = true, lod = false;
#else
    int mode = v_filter & 15;
    bool hd = v_hd_mode != 0, lod = (v_filter & 16) != 0 && v_hd_mode == 0;
#endif
#if defined(TEX_HD) && !defined(TEX_HD_NATIVE)
    const bool native_check = false;
#else
    const bool native_check = true;
#endif
    if (hd) {
        ivec2 p = window_or_clamp(ivec2(floor(uv)));
        vec2 t = (vec2(p) + fract(uv) - v_hd_source.xy) / max(v_hd_source.zw, vec2(1.0));
        ivec2 size = textureSize(u_hd_texture, 0);
        vec4 hd = texelFetch(u_hd_texture, clamp(ivec2(floor(t * vec2(size))), ivec2(0), size - 1), 0);
        colour = hd.rgb;
        if (native_check && v_hd_mode == 1) {
            uint native = fetch_at(p);  // texel(): p is its windowed coordinate already
            if (hd.a == 0.0 || native == 0u) discard;
            stp = stp_of(native);
        } else if (v_hd_mode == 2) {
            if (hd.a < 128.0 / 255.0) discard;
            stp = 0.0;
        } else if (v_hd_mode == 4) {
            if (hd.a == 0.0) discard;
            stp = hd.a < 1.0 ? 1.0 : 0.0;
        } else {
            stp = hd.a <= 242.0 / 255.0 ? 1.0 : 0.0;
            if (hd == vec4(0.0) || (stp == 0.0 && hd.rgb == vec3(0.0))) discard;
        }
    } else if (mode == 0) {
        uint t = texel(ivec2(floor(uv)));
        if (t == 0u) discard;
        colour = rgb_of(t);
        stp = stp_of(t);
    } else if (mode == 3) {
        uint base = stable_texel(ivec2(floor(uv)));
        if (base == 0u) discard;
        stp = stp_of(base);
        colour = edge_directed(uv, base);
    } else if (mode == 2) {
        vec2 s = uv + u_shift;
        uint base = stable_texel(ivec2(floor(s)));
        if (base == 0u) discard;
        stp = stp_of(base);
        vec2 dx = dFdx(uv), dy = dFdy(uv);
        if (length(dx) > 8.0) dx = normalize(dx) * 8.0;
        if (length(dy) > 8.0) dy = normalize(dy) * 8.0;
        int nx = clamp(int(ceil(length(dx))), 1, 4), ny = clamp(int(ceil(length(dy))), 1, 4);
        vec3 sum = vec3(0.0);
        float wsum = 0.0;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                vec2 q = s + dx * ((float(i) + 0.5) / float(nx) - 0.5) + dy * ((float(j) + 0.5) / float(ny) - 0.5);
                ivec2 iq = ivec2(floor(q - 0.5));
                vec2 f = fract(q - 0.5);
                for (int k = 0; k < 4; ++k) {
                    ivec2 o = ivec2(k & 1, k >> 1);
                    uint t = stable_texel(iq + o);
                    float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
                    if (t != 0u && stp_of(t) == stp) {
                        sum += rgb_of(t) * w;
                        wsum += w;
                    }
                }
            }
        colour = wsum < 0.00001 ? rgb_of(base) : sum / wsum;
    } else {
        vec2 s = uv + u_shift;
        ivec2 iuv = ivec2(floor(s));
        vec2 fr = fract(s) - 0.5;
        uint base = texel(iuv);
        if (base == 0u) discard;
        ivec2 step_dir = ivec2(fr.x < 0.0 ? -1 : 1, fr.y < 0.0 ? -1 : 1);
        vec2 a = abs(fr);
        uint t00 = base, t10 = texel(iuv + ivec2(step_dir.x, 0)), t01 = texel(iuv + ivec2(0, step_dir.y)),
             t11 = texel(iuv + step_dir);
        float w00 = (1.0 - a.x) * (1.0 - a.y), w10 = a.x * (1.0 - a.y), w01 = (1.0 - a.x) * a.y, w11 = a.x * a.y;
        if (t10 == 0u) w10 = 0.0;
        if (t01 == 0u) w01 = 0.0;
        if (t11 == 0u) w11 = 0.0;
        float wsum = w00 + w10 + w01 + w11;
        colour = (rgb_of(t00) * w00 + rgb_of(t10) * w10 + rgb_of(t01) * w01 + rgb_of(t11) * w11) / wsum;
        float stpm = (stp_of(t00) * w00 + stp_of(t10) * w10 + stp_of(t01) * w01 + stp_of(t11) * w11) / wsum;
        stp = stpm >= 0.5 ? 1.0 : 0.0;
    }
    if (lod) texture_lod(uv, stp, colour);
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_b3d > 0.999 || ((v_semi == 2 || v_semi == 4) && stp == 1.0))) discard;
        if (u_bcls == 2 && v_semi != 0 && stp == 1.0) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
    if (u_semipass == 1 && stp == 1.0) discard;
    if (u_semipass == 2 && stp == 0.0) discard;
    if (v_raw == 0) {
        // The console modulates in whole 5-bit steps: texel x (modulation >> 3) >> 4, clamped. A
        // dithered pixel offsets the product before it is cut to a step, not the cut value (which
        // could only ever come out darker).
        vec3 product = steps3(colour) * m5 / 16.0;
        if (v_dither == 1 && u_dither != 0)
            colour = dither(product * 8.0 / 255.0 + 0.001 / 255.0, v_vpos);
        else
            colour = basis3(clamp(floor(product + 0.001), 0.0, 31.0));
    }
    float dst = 0.0;
    if (u_semimode == 4 && v_semi != 0 && stp == 1.0) {
        dst = v_semi == 1 ? 0.5 : 1.0;
        if (v_semi == 1) colour *= 0.5;
        else if (v_semi == 4) colour *= 0.25;
    }
    frag = vec4(colour, (stp == 1.0 || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, dst);
}
)";

const char* const k_blit_vs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() { gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }
)";

// The same mapping for a target with its own width: u_xhalf is half that width in VRAM columns and
// u_xoff moves the picture sideways. With u_xoff 20 and u_xhalf 200, column 180 lands at 0, the
// centre; with 0 and 512 the result equals k_blit_vs. The wide scaling of xform is not applied, so
// rectangles drawn through this shader are moved but not stretched.
const char* const k_blit_hi_vs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// Finds its source texel from the output pixel, not from a varying: with u_src_div 4 and u_src_off
// 100, the pixel at 10.5 reads column 2 + 100 = 102. The offset is added after the floor, so it
// should be whole, and the sum must stay inside the source, since texelFetch does not clamp. Pass
// 1 copies pixels without the STP bit, pass 2 those with it, any other value copies all. The test
// looks at the source's bit; u_maskset only forces the bit that is written.
const char* const k_blit_fs = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform float u_src_div;
uniform vec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 p = ivec2(floor(gl_FragCoord.xy / u_src_div) + u_src_off);
    vec4 t = texelFetch(u_src, p, 0);
    bool stp = t.a >= 0.5;
    if (u_stp_pass == 1 && stp) discard;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(t.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Draw three vertices with no attributes: indices 0, 1 and 2 give the corners (-1, -1), (3, -1)
// and (-1, 3), one triangle that covers the whole viewport without a diagonal seam. It passes no
// texture coordinates, so the fragment shader paired with it has to work from gl_FragCoord.
const char* const k_fullscreen_vs = R"(#version 330
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Turns a scaled picture back into 16-bit console pixels. Each output pixel reads the first texel
// of its u_scale x u_scale block, without averaging, so that no colours are mixed: pixel 5 at
// scale 4 reads column 20. Adding 0.5 rounds to the 8-bit value before the shift drops three bits,
// which returns the original step for both colour scales of basis. Red 248, green 0, blue 8 with
// alpha 1 packs to 31 + 1024 + 32768 = 0x841F. The output is an unsigned integer, so the target
// needs an integer format.
const char* const k_pack_fs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_scale, 0);
    uvec4 b = uvec4(c * 255.0 + 0.5) >> 3u;
    o_pix = b.r | (b.g << 5) | (b.b << 10) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// Only texels whose alpha, the mask bit, is at least 0.5 survive. A discarded fragment leaves the
// stencil buffer untouched, so a stencil write during this draw marks exactly the masked pixels.
// The colour output is a plain zero and carries no picture, so colour writes must be off if the
// target's contents are to be kept. u_off is where the source starts in the target: with offset
// 20, output column 30 reads source column 10.
const char* const k_stencil_fs = R"(#version 330
uniform sampler2D u_src;
uniform vec2 u_off;
out vec4 frag;
void main() {
    vec4 t = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy - u_off)), 0);
    if (t.a < 0.5) discard;
    frag = vec4(0.0);
}
)";

}  // namespace glr
