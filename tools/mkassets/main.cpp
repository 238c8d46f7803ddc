// Writes the launcher's pictures into <out>/assets/img: the flag sheet (a 26 x 26 grid of cells, row
// = first letter, column = second letter, transparent where there is no flag), the disc verdict
// icons and the memory card. All are drawn here from plain shapes.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// Row-major canvas, top row first, that starts fully transparent. Drawing overwrites pixels and
// never blends, so the last shape wins and edges are hard. Each index into px relies on w and h
// staying as constructed.
struct Image {
    int w, h;
    std::vector<Rgba> px;
    Image(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), Rgba{0, 0, 0, 0}) {}
    // The rectangle is half-open: column x1 and row y1 are not painted, so neighbouring bands can
    // share a bound. Parts outside the canvas are clipped.
    void fill(int x0, int y0, int x1, int y1, Rgba c) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    // Measures from pixel centres, hence the + 0.5. With centre 32 and radius 30 the middle rows
    // run from x = 2 (centre 2.5, 29.5 away) to x = 61.
    void disc(float cx, float cy, float r, Rgba c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r)
                    px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    // A thick line from (ax, ay) to (bx, by).
    void line(float ax, float ay, float bx, float by, float t, Rgba c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float px_ = x + 0.5f, py = y + 0.5f, dx = bx - ax, dy = by - ay;
                // k is the place of the pixel's nearest point along the line, as a fraction of its
                // length. Clamping it to 0..1 gives the line round ends. The two ends must differ,
                // as the squared length is the divisor.
                float k = ((px_ - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
                k = k < 0 ? 0 : k > 1 ? 1 : k;
                const float ex = ax + k * dx - px_, ey = ay + k * dy - py;
                // t is the full width, so the squared distance is held against (t / 2) squared:
                // for t = 7 the limit is 12.25, which is 3.5 pixels to either side.
                if (ex * ex + ey * ey <= t * t * 0.25f) px[size_t(y) * size_t(w) + size_t(x)] = c;
            }
    }
};

// Most significant byte first, as PNG wants its numbers: 520, the width of the flag sheet, becomes
// 00 00 02 08.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone while the
// checksum covers type and data, so those two share one buffer. With empty data, as for IEND, the
// length is 0 and the checksum covers just the type.
void chunk(FILE* f, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    std::vector<uint8_t> head;
    put32(head, uint32_t(data.size()));
    std::fwrite(head.data(), 1, 4, f);
    std::fwrite(body.data(), 1, body.size(), f);
    std::vector<uint8_t> crc;
    put32(crc, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    std::fwrite(crc.data(), 1, 4, f);
}

bool write_png(const std::string& path, const Image& img) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < img.h; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < img.w; ++x) {
            const Rgba& p = img.px[size_t(y) * size_t(img.w) + size_t(x)];
            raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
        }
    }
    // size goes in as the capacity of z and comes back as the compressed length, so z must be cut
    // to it before it becomes a chunk.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(size);
    if (compress2(z.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
    z.resize(size);
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(kSig, 1, 8, f);
    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(img.w));
    put32(ihdr, uint32_t(img.h));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk(f, "IHDR", ihdr);
    chunk(f, "IDAT", z);
    chunk(f, "IEND", {});
    // fclose writes out what is still buffered, so its result can show a late failure. The rename
    // runs only if it succeeds, which leaves an earlier picture at path in place otherwise.
    const bool ok = std::fclose(f) == 0;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Uncompressed 32-bit TGA, rows top first.
bool write_tga(const std::string& path, const Image& img) {
    uint8_t h[18] = {};
    h[2] = 2;
    // Width and height are 16-bit with the low byte first, so a side may not exceed 65535.
    h[12] = uint8_t(img.w), h[13] = uint8_t(img.w >> 8), h[14] = uint8_t(img.h), h[15] = uint8_t(img.h >> 8);
    h[16] = 32;
    h[17] = 0x28;  // 8 alpha bits, top-left origin
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    std::fwrite(h, 1, 18, f);
    for (const Rgba& p : img.px) {
        // TGA stores blue first, unlike the PNG rows above.
        const uint8_t bgra[4] = {p.b, p.g, p.r, p.a};
        std::fwrite(bgra, 1, 4, f);
    }
    const bool ok = std::fclose(f) == 0;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// The sheet comes to 520 x 364 pixels. draw_flag has offsets written for a 20 x 14 cell, so they
// must change along with these.
constexpr int kCellW = 20, kCellH = 14;
const Rgba kWhite{255, 255, 255, 255}, kRed{206, 17, 38, 255}, kBlue{0, 56, 168, 255}, kGreen{0, 140, 69, 255},
    kBlack{0, 0, 0, 255}, kGold{255, 204, 0, 255}, kOrange{255, 130, 0, 255}, kSky{90, 170, 230, 255},
    kDarkRed{160, 20, 40, 255};

// The two capitals of code choose the cell. Stripes use a, b, c in order; the other kinds take a
// as the ground and b as the figure. Equal colours carry meaning: a == b in kRows asks for two
// bands, and c == b in kNordic for a cross without an inner one. kDisc and kCentreCross ignore c.
struct Flag {
    const char* code;
    enum Kind { kRows, kColumns, kDisc, kNordic, kCentreCross } kind;
    Rgba a, b, c;
};

// Flags made of stripes, a disc or a cross.
const Flag kFlags[] = {
    {"DE", Flag::kRows, kBlack, kRed, kGold},       {"NL", Flag::kRows, kRed, kWhite, kBlue},
    {"RU", Flag::kRows, kWhite, kBlue, kRed},       {"AT", Flag::kRows, kRed, kWhite, kRed},
    {"HU", Flag::kRows, kRed, kWhite, kGreen},      {"LU", Flag::kRows, kRed, kWhite, kSky},
    {"BG", Flag::kRows, kWhite, kGreen, kRed},      {"LT", Flag::kRows, kGold, kGreen, kRed},
    {"EE", Flag::kRows, kBlue, kBlack, kWhite},     {"YE", Flag::kRows, kRed, kWhite, kBlack},
    {"PL", Flag::kRows, kWhite, kWhite, kRed},      {"UA", Flag::kRows, kBlue, kBlue, kGold},
    {"ID", Flag::kRows, kRed, kRed, kWhite},        {"MC", Flag::kRows, kRed, kRed, kWhite},
    {"FR", Flag::kColumns, kBlue, kWhite, kRed},    {"IT", Flag::kColumns, kGreen, kWhite, kRed},
    {"BE", Flag::kColumns, kBlack, kGold, kRed},    {"IE", Flag::kColumns, kGreen, kWhite, kOrange},
    {"RO", Flag::kColumns, kBlue, kGold, kRed},     {"NG", Flag::kColumns, kGreen, kWhite, kGreen},
    {"ML", Flag::kColumns, kGreen, kGold, kRed},    {"TD", Flag::kColumns, kBlue, kGold, kRed},
    {"CI", Flag::kColumns, kOrange, kWhite, kGreen}, {"GN", Flag::kColumns, kRed, kGold, kGreen},
    {"JP", Flag::kDisc, kWhite, kRed, kRed},        {"BD", Flag::kDisc, kGreen, kRed, kRed},
    {"PW", Flag::kDisc, kSky, kGold, kGold},        {"SE", Flag::kNordic, kBlue, kGold, kGold},
    {"FI", Flag::kNordic, kWhite, kBlue, kBlue},    {"DK", Flag::kNordic, kRed, kWhite, kWhite},
    {"NO", Flag::kNordic, kRed, kWhite, kBlue},     {"IS", Flag::kNordic, kBlue, kWhite, kRed},
    {"CH", Flag::kCentreCross, kRed, kWhite, kWhite}, {"LV", Flag::kRows, kDarkRed, kWhite, kDarkRed},
};

// Paints one cell: "DE" is row 3, column 4, so its corner is x0 = 80, y0 = 42. Both characters
// must be A to Z, because the disc case writes px directly, without the clipping that fill does.
void draw_flag(Image& sheet, const Flag& f) {
    const int x0 = (f.code[1] - 'A') * kCellW, y0 = (f.code[0] - 'A') * kCellH;
    const int x1 = x0 + kCellW, y1 = y0 + kCellH;
    switch (f.kind) {
    case Flag::kRows:
        // Thirds in whole pixels: i * 3 < 14 holds for rows 0 to 4 and i * 3 < 28 up to row 9, so
        // the bands are 5, 5 and 4 rows high.
        for (int i = 0; i < kCellH; ++i) sheet.fill(x0, y0 + i, x1, y0 + i + 1, i * 3 < kCellH ? f.a : i * 3 < 2 * kCellH ? f.b : f.c);
        // The thirds are painted over with two halves of 7 rows each; b plays no part.
        if (f.a.r == f.b.r && f.a.g == f.b.g && f.a.b == f.b.b) {  // two bands
            sheet.fill(x0, y0, x1, y0 + kCellH / 2, f.a);
            sheet.fill(x0, y0 + kCellH / 2, x1, y1, f.c);
        }
        // A narrow middle band, 2 rows of 14, replaces the even thirds.
        if (std::strcmp(f.code, "LV") == 0) {
            sheet.fill(x0, y0, x1, y1, f.a);
            sheet.fill(x0, y0 + 6, x1, y0 + 8, f.b);
        }
        break;
    case Flag::kColumns:
        // The same rule across 20 columns gives bands 7, 7 and 6 wide.
        for (int i = 0; i < kCellW; ++i) sheet.fill(x0 + i, y0, x0 + i + 1, y1, i * 3 < kCellW ? f.a : i * 3 < 2 * kCellW ? f.b : f.c);
        break;
    case Flag::kDisc: {
        sheet.fill(x0, y0, x1, y1, f.a);
        // The disc is drawn on a scratch cell that starts transparent, so non-zero alpha marks the
        // pixels to copy. Its radius is 4.2; the centre is x = 10 for JP and x = 9, a little left,
        // for the rest.
        Image cell(kCellW, kCellH);
        cell.disc(kCellW * (std::strcmp(f.code, "JP") == 0 ? 0.5f : 0.45f), kCellH * 0.5f, kCellH * 0.3f, f.b);
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x)
                if (cell.px[size_t(y) * kCellW + size_t(x)].a) sheet.px[size_t(y0 + y) * size_t(sheet.w) + size_t(x0 + x)] = f.b;
        break;
    }
    case Flag::kNordic:
        sheet.fill(x0, y0, x1, y1, f.a);
        sheet.fill(x0 + 5, y0, x0 + 9, y1, f.b);
        sheet.fill(x0, y0 + 5, x1, y0 + 9, f.b);
        // A different third colour adds a cross 2 pixels wide inside the 4-pixel one, leaving a
        // 1-pixel border of b on either side.
        if (f.c.r != f.b.r || f.c.g != f.b.g || f.c.b != f.b.b) {
            sheet.fill(x0 + 6, y0, x0 + 8, y1, f.c);
            sheet.fill(x0, y0 + 6, x1, y0 + 8, f.c);
        }
        break;
    case Flag::kCentreCross:
        sheet.fill(x0, y0, x1, y1, f.a);
        // Both bars are centred in the cell: the upright covers x 8 to 11 and y 3 to 10, the
        // crossbar x 5 to 14 and y 5 to 8.
        sheet.fill(x0 + 8, y0 + 3, x0 + 12, y1 - 3, f.b);
        sheet.fill(x0 + 5, y0 + 5, x1 - 5, y0 + 9, f.b);
        break;
    }
}

// The second disc, at a third of the colour's strength, covers the first but for a ring 6 pixels
// wide. The mark goes on top in full colour; a value other than 1, 2 or 3 gives the question mark.
Image verdict_icon(Rgba colour, int mark) {
    Image img(64, 64);
    img.disc(32, 32, 30, colour);
    img.disc(32, 32, 24, Rgba{uint8_t(colour.r / 3), uint8_t(colour.g / 3), uint8_t(colour.b / 3), 255});
    const Rgba ink = colour;
    if (mark == 1) {  // check
        img.line(19, 33, 28, 42, 7, ink);
        img.line(28, 42, 46, 22, 7, ink);
    } else if (mark == 2) {  // exclamation
        img.line(32, 17, 32, 36, 7, ink);
        img.disc(32, 45, 4, ink);
    } else if (mark == 3) {  // cross
        img.line(21, 21, 43, 43, 7, ink);
        img.line(43, 21, 21, 43, 7, ink);
    } else {  // question: a ring and a dot
        // The strokes share end points, so the round ends of line close the joints.
        img.line(24, 24, 32, 18, 6, ink);
        img.line(32, 18, 40, 24, 6, ink);
        img.line(40, 24, 32, 34, 6, ink);
        img.disc(32, 45, 4, ink);
    }
    return img;
}

Image memory_card() {
    Image img(74, 82);
    img.fill(4, 2, 70, 80, Rgba{120, 124, 136, 255});
    img.fill(8, 6, 66, 48, Rgba{40, 44, 60, 255});      // the label
    img.fill(12, 10, 62, 22, Rgba{70, 110, 220, 255});  // its stripe
    // Each contact is 4 wide with 3 between: the first covers x 10 to 13, the last 59 to 62.
    for (int i = 0; i < 8; ++i) img.fill(10 + i * 7, 64, 14 + i * 7, 80, Rgba{200, 170, 60, 255});  // contacts
    return img;
}

}  // namespace

// Exits with 2 for wrong usage, 1 if a picture could not be written and 0 otherwise. A folder that
// cannot be created shows up as failed opens in the writers.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenvar-mkassets OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path img = std::filesystem::path(argv[1]) / "assets" / "img";
    std::error_code ec;
    std::filesystem::create_directories(img, ec);
    Image sheet(26 * kCellW, 26 * kCellH);
    for (const Flag& f : kFlags) draw_flag(sheet, f);
    bool ok = write_png((img / "flags.png").string(), sheet);
    // With &= each picture is still attempted after an earlier one failed.
    ok &= write_tga((img / "verdict_ok.tga").string(), verdict_icon(Rgba{60, 200, 120, 255}, 1));
    ok &= write_tga((img / "verdict_warn.tga").string(), verdict_icon(Rgba{240, 180, 40, 255}, 2));
    ok &= write_tga((img / "verdict_bad.tga").string(), verdict_icon(Rgba{241, 82, 82, 255}, 3));
    ok &= write_tga((img / "verdict_none.tga").string(), verdict_icon(Rgba{150, 156, 170, 255}, 0));
    ok &= write_tga((img / "memcard.tga").string(), memory_card());
    if (!ok) {
        std::fprintf(stderr, "quenvar-mkassets: cannot write the pictures under %s\n", img.string().c_str());
        return 1;
    }
    return 0;
}
