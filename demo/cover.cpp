// Draws the demo's cover for the launcher's game card (<out>/assets/img/boxart.tga): the demo's title
// over its grid floor and cubes, in the demo's own colours, from plain shapes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

constexpr int kW = 240, kH = 300;

// The pixels lie row by row from the top, the order in which write_tga puts them in the file.
struct Image {
    std::vector<Rgba> px = std::vector<Rgba>(size_t(kW) * kH, Rgba{0, 0, 0, 255});
    // Clips to the picture, so the shapes may reach past its edges.
    void set(int x, int y, Rgba c) {
        if (x >= 0 && y >= 0 && x < kW && y < kH) px[size_t(y) * kW + size_t(x)] = c;
    }
    // x1 and y1 are exclusive: fill(0, y, kW, y + 1, c) paints exactly one row.
    void fill(int x0, int y0, int x1, int y1, Rgba c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c);
    }
    void line(float ax, float ay, float bx, float by, Rgba c) {
        // One step more than the longer side's whole pixels keeps each step under a pixel, so the
        // line has no gaps; it also keeps n above zero when both ends coincide.
        const int n = int(std::max(std::fabs(bx - ax), std::fabs(by - ay))) + 1;
        for (int i = 0; i <= n; ++i) set(int(ax + (bx - ax) * i / n), int(ay + (by - ay) * i / n), c);
    }
    // A convex quad, corners in order.
    void quad(const float (&x)[4], const float (&y)[4], Rgba c) {
        // Tests each pixel's centre against the four edges. The corners must run clockwise as seen
        // on the screen (y grows downwards); in the other order the inside fails the test.
        for (int py = 0; py < kH; ++py)
            for (int px_ = 0; px_ < kW; ++px_) {
                bool inside = true;
                for (int i = 0; i < 4 && inside; ++i) {
                    const int j = (i + 1) % 4;
                    inside = (x[j] - x[i]) * (py + 0.5f - y[i]) - (y[j] - y[i]) * (px_ + 0.5f - x[i]) >= 0;
                }
                if (inside) set(px_, py, c);
            }
    }
};

// 5 x 7 letters of the title, one row a byte (bit 4 the leftmost column).
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
};

// A letter takes 6 * scale pixels, five columns and one of gap. A character without a glyph leaves
// a blank of that width.
void text(Image& img, const char* s, int x, int y, int scale, Rgba c) {
    for (; *s; ++s, x += 6 * scale)
        for (const Glyph& g : kGlyphs)
            if (g.c == *s)
                for (int r = 0; r < 7; ++r)
                    for (int b = 0; b < 5; ++b)
                        if (g.rows[r] >> (4 - b) & 1) img.fill(x + b * scale, y + r * scale, x + (b + 1) * scale, y + (r + 1) * scale, c);
}

// A cube seen from above and to the side: its top, front and side faces.
void cube(Image& img, float cx, float cy, float s, Rgba top, Rgba front, Rgba side) {
    // (cx, cy) is the corner where all three faces meet. The top is a rhombus 2 * s wide and 2 * d
    // high above it, and the upright edges are 1.4 * s long.
    const float d = s * 0.45f;
    img.quad({cx - s, cx, cx + s, cx}, {cy - d, cy - 2 * d, cy - d, cy}, top);
    img.quad({cx - s, cx, cx, cx - s}, {cy - d, cy, cy + 1.4f * s, cy + 1.4f * s - d}, front);
    img.quad({cx, cx + s, cx + s, cx}, {cy, cy - d, cy + 1.4f * s - d, cy + 1.4f * s}, side);
}

bool write_tga(const std::string& path, const Image& img) {
    uint8_t h[18] = {};
    h[2] = 2;  // uncompressed true colour
    // Sizes are stored low byte first: the height 300 becomes 0x2C, 0x01.
    h[12] = uint8_t(kW), h[13] = uint8_t(kW >> 8), h[14] = uint8_t(kH), h[15] = uint8_t(kH >> 8);
    h[16] = 32;
    h[17] = 0x28;  // 8 alpha bits, top-left origin
    // The picture is written under a temporary name and renamed only once complete, so a failed
    // write does not replace an existing cover.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(h, 1, 18, f) == 18;
    for (const Rgba& p : img.px) {
        const uint8_t bgra[4] = {p.b, p.g, p.r, p.a};
        ok = std::fwrite(bgra, 1, 4, f) == 4 && ok;
    }
    // fclose comes first in the test so that it runs even after a failed write; it also flushes
    // the buffered bytes, which can itself fail.
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

// Paints back to front, as there is no depth test: sky, grid, cubes, then the title panel and its
// text. Returns 2 for wrong arguments and 1 when the picture cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenvar-demo-cover OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "assets" / "img";
    std::error_code ec;
    // The error_code form does not throw; if the directory is missing, opening the file in
    // write_tga fails and is reported below.
    std::filesystem::create_directories(dir, ec);
    Image img;
    for (int y = 0; y < kH; ++y)  // night sky to the floor's dark blue
        img.fill(0, y, kW, y + 1, Rgba{uint8_t(8 + y / 30), uint8_t(6 + y / 40), uint8_t(24 + y / 8), 255});
    const Rgba grid{170, 50, 170, 255};
    const float horizon = 150, vx = kW / 2.0f;
    // The lines fan out from 10 pixels apart at the horizon to 60 at the bottom edge; the
    // outermost end at x = -360 and 600, and set drops what lies outside.
    for (int i = -8; i <= 8; ++i) img.line(vx + i * 10.0f, horizon, vx + i * 60.0f, kH, grid);
    for (int k = 1; k < 9; ++k) {
        // Squaring k widens the gaps towards the viewer: k = 1 lies 2.3 pixels below the horizon,
        // k = 4 37.5 and k = 7 114.8.
        const float y = horizon + (kH - horizon) * (k * k) / 64.0f;
        img.line(0, y, kW, y, grid);
    }
    cube(img, 118, 150, 34, Rgba{60, 170, 230, 255}, Rgba{10, 48, 72, 255}, Rgba{18, 70, 100, 255});
    cube(img, 52, 212, 18, Rgba{200, 70, 230, 255}, Rgba{60, 16, 70, 255}, Rgba{86, 24, 100, 255});
    cube(img, 186, 228, 20, Rgba{220, 100, 40, 255}, Rgba{80, 30, 12, 255}, Rgba{110, 44, 18, 255});
    img.fill(14, 22, kW - 14, 92, Rgba{12, 8, 40, 255});
    text(img, "QUENVAR", 22, 32, 5, Rgba{250, 240, 200, 255});
    text(img, "DEMO", 136, 72, 3, Rgba{110, 200, 250, 255});
    if (!write_tga((dir / "boxart.tga").string(), img)) {
        std::fprintf(stderr, "quenvar-demo-cover: cannot write %s\n", (dir / "boxart.tga").string().c_str());
        return 1;
    }
    return 0;
}
