// The built-in post-processing shaders (fragment bodies; the runner prepends v_uv, o, u_rcp, u_size,
// u_org and the samplers) and the built-in presets built from them.
#include <cstring>

#include "render_gl/post/builtin_presets.h"
#include "render_gl/post/preset.h"

namespace {

// Edge anti-aliasing: local contrast, edge orientation, an end search along the edge and a sub-pixel
// term; one final sample offset across the edge.
const char* const k_fxaa = R"(uniform float u_quality;
float pfx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float pfx_at(vec2 p) { return pfx_luma(texture(u_tex, p).rgb); }
void main() {
    vec2 r = u_rcp;
    vec3 cm = texture(u_tex, v_uv).rgb;
    float m = pfx_luma(cm);
    float n = pfx_at(v_uv + vec2(0.0, r.y)), s = pfx_at(v_uv - vec2(0.0, r.y));
    float e = pfx_at(v_uv + vec2(r.x, 0.0)), w = pfx_at(v_uv - vec2(r.x, 0.0));
    float hi = max(m, max(max(n, s), max(e, w))), lo = min(m, min(min(n, s), min(e, w)));
    float range = hi - lo;
    bool hq = u_quality > 0.5;
    if (range < max(hq ? 0.0417 : 0.0625, 0.125 * hi)) { o = vec4(cm, 1.0); return; }
    float nw = pfx_at(v_uv + vec2(-r.x, r.y)), ne = pfx_at(v_uv + r);
    float sw = pfx_at(v_uv - r), se = pfx_at(v_uv + vec2(r.x, -r.y));
    float eh = abs(nw + ne - 2.0 * n) + 2.0 * abs(w + e - 2.0 * m) + abs(sw + se - 2.0 * s);
    float ev = abs(nw + sw - 2.0 * w) + 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e);
    bool hor = eh >= ev;
    float l1 = hor ? s : w, l2 = hor ? n : e;
    float g1 = abs(l1 - m), g2 = abs(l2 - m);
    bool neg = g1 >= g2;
    float across = (hor ? r.y : r.x) * (neg ? -1.0 : 1.0);
    float avg = 0.5 * (m + (neg ? l1 : l2));
    float lim = 0.25 * max(g1, g2);
    vec2 along = hor ? vec2(r.x, 0.0) : vec2(0.0, r.y);
    vec2 c0 = v_uv + (hor ? vec2(0.0, 0.5 * across) : vec2(0.5 * across, 0.0));
    vec2 p1 = c0 - along, p2 = c0 + along;
    float d1 = pfx_at(p1) - avg, d2 = pfx_at(p2) - avg;
    bool f1 = abs(d1) >= lim, f2 = abs(d2) >= lim;
    int steps = hq ? 11 : 7;
    for (int i = 0; i < 11; ++i) {
        if (i >= steps || (f1 && f2)) break;
        float q = i == 0 ? 1.0 : (i < 4 ? 1.5 : (i < 7 ? 2.0 : 4.0));
        if (!f1) { p1 -= along * q; d1 = pfx_at(p1) - avg; f1 = abs(d1) >= lim; }
        if (!f2) { p2 += along * q; d2 = pfx_at(p2) - avg; f2 = abs(d2) >= lim; }
    }
    float t1 = hor ? v_uv.x - p1.x : v_uv.y - p1.y;
    float t2 = hor ? p2.x - v_uv.x : p2.y - v_uv.y;
    float near = min(t1, t2);
    float dn = t1 < t2 ? d1 : d2;
    float edge = ((dn < 0.0) != (m - avg < 0.0)) ? 0.5 - near / (t1 + t2) : 0.0;
    float a = (2.0 * (n + s + e + w) + ne + nw + se + sw) / 12.0;
    float sp = clamp(abs(a - m) / range, 0.0, 1.0);
    sp = (3.0 - 2.0 * sp) * sp * sp;
    float f = max(edge, sp * sp * 0.75);
    vec2 uv = v_uv + (hor ? vec2(0.0, f * across) : vec2(f * across, 0.0));
    o = vec4(texture(u_tex, uv).rgb, 1.0);
}
)";

// Bright pass over the scaled-down picture, gated by the mask, with a soft knee at the threshold.
const char* const k_bloom_bright = R"(uniform float u_thr;
void main() {
    vec2 d = 0.25 / u_size;
    float mk = 0.25 * (texture(u_mask, v_uv + d).r + texture(u_mask, v_uv - d).r +
                       texture(u_mask, v_uv + vec2(d.x, -d.y)).r + texture(u_mask, v_uv + vec2(-d.x, d.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * mk;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float wt = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * wt, 1.0);
}
)";

// Separable 9-tap Gaussian folded into five linear samples.
const char* const k_blur = R"(uniform vec2 u_dir;
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = texture(u_tex, v_uv).rgb * 0.2270270 +
             (texture(u_tex, v_uv + 1.3846154 * d).rgb + texture(u_tex, v_uv - 1.3846154 * d).rgb) * 0.3162162 +
             (texture(u_tex, v_uv + 3.2307692 * d).rgb + texture(u_tex, v_uv - 3.2307692 * d).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)";

// The glow onto marked window pixels; the screen blend combines it with the picture.
const char* const k_bloom_composite = R"(uniform float u_strength;
void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// Both pointers refer to string literals, so an entry owns nothing and stays valid for the whole
// run. The name is the part after "builtin:" in the preset texts below.
struct NamedText {
    const char* name;
    const char* text;
};

// marks_form_of in post_fx.cpp looks up "bloom_bright" and "bloom_composite" here and compares a
// pass's shader text with the result. A rename would make it find no match, and the bloom stage
// would then sample a window mask that its present path does not prepare. Because the bloom stage
// swaps these two bodies for its own marks-reading forms, an edit to either body has to be
// repeated in k_bright_marks or k_composite_marks to show there.
const NamedText k_shaders[] = {
    {"fxaa", k_fxaa}, {"bloom_bright", k_bloom_bright}, {"blur", k_blur}, {"bloom_composite", k_bloom_composite}};

}  // namespace

const char* const FXAA_PFX = "pfx 1\npass fxaa\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 0\n";
// Up to 11 steps extend the search to 12.5 + 4 * 4 = 28.5 texels, and the contrast floor drops to
// 0.0417. With hi = 0.4 and a range of 0.055 the threshold is max(0.0417, 0.05) = 0.05, so this
// preset filters the pixel, while FXAA_PFX with its 0.0625 leaves it alone.
const char* const FXAA_HQ_PFX = "pfx 1\npass fxaa\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 1\n";
// The order of the passes matters, because each blur reads "previous", the target of the pass
// before it. The lengths 1, 2 and 3 in u_dir spread the same five samples further apart: the outer
// tap of h1 lies 3.23 texels out, that of h3 about 9.69, which at scale 0.25 is roughly 39 window
// pixels. postfx_present sets u_thr and u_strength before it runs the bloom stage, so the values
// written here are just starting values.
const char* const BLOOM_PFX =
    "pfx 1\n"
    "# Glow only from 3D and additive primitives: the mask holds their marks.\n"
    "# Generated frames reuse the real frame's bright and blur passes and run only the composite.\n"
    "# The bright pass reads the picture already scaled down (source_down).\n"
    "# Six blur passes widen the glow step by step.\n"
    "# The composite blends onto the window (screen).\n"
    "pass bright\nshader builtin:bloom_bright\ninput u_tex source_down\ninput u_mask mask\nscale 0.25\n"
    "format rgba16f\nuniform u_thr 0.55\ngenerated reuse\n"
    "pass h1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\ngenerated reuse\nuniform u_dir 1 0\n"
    "pass v1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\ngenerated reuse\nuniform u_dir 0 1\n"
    "pass h2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\ngenerated reuse\nuniform u_dir 2 0\n"
    "pass v2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\ngenerated reuse\nuniform u_dir 0 2\n"
    "pass h3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\ngenerated reuse\nuniform u_dir 3 0\n"
    "pass v3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\ngenerated reuse\nuniform u_dir 0 3\n"
    "pass composite\nshader builtin:bloom_composite\ninput u_bloom previous\ninput u_mask mask\nformat rgba8\n"
    "generated run\nuniform u_strength 1.0\nblend screen\n";

// The match is exact, including case: "blur" finds its body, "Blur" gives null. The result points
// at static text that the caller must not free or change.
extern "C" const char* pfx_builtin_shader(const char* name) {
    // strcmp needs two real strings, so a null name has to be turned away first.
    if (!name) return nullptr;
    for (const NamedText& s : k_shaders)
        if (std::strcmp(s.name, name) == 0) return s.text;
    return nullptr;
}
