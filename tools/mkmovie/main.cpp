// quenvar-mkmovie: encodes raw RGB frames (8-bit R, G, B, frame after frame) into a movie file the
// MDEC decodes (the format: movie_encoder.h).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/mkmovie/movie_encoder.h"

using namespace QuenvarV4::mkmovie;

namespace {

// Cuts the raw frame file into Picture values, has encode_movie turn them into 32-bit words, and
// writes those out low byte first. Usage errors return 2, file and encoding errors 1. The output
// is opened only after encoding has succeeded, so a failed encode leaves an existing file as it
// was.
int usage() {
    std::fprintf(stderr,
                 "usage: quenvar-mkmovie [options] WIDTHxHEIGHT frames.rgb out.mov\n"
                 "  --q N        quantiser scale, 1 (finest) to 63 (default 2)\n"
                 "  --vblanks N  VBlanks each frame is shown (default 4: 15 frames a second)\n");
    return 2;
}

bool parse_number(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // The whole string must be a number: an empty one leaves end at s, and "12a" stops at the a.
    // *out is set only on success.
    if (end == s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    MovieOptions options;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long v = 0;
        // An option without a value fails this test and ends in the usage through the branch
        // below.
        if ((a == "--q" || a == "--vblanks") && i + 1 < argc) {
            if (!parse_number(argv[++i], 1, a == "--q" ? 63 : 255, &v)) return usage();
            if (a == "--q") options.q = int(v);
            else options.vblanks_per_frame = uint32_t(v);
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 3) return usage();
    long w = 0, h = 0;
    const size_t x = operands[0].find('x');
    if (x == std::string::npos || !parse_number(operands[0].substr(0, x).c_str(), 1, kMaxDimension, &w) ||
        !parse_number(operands[0].substr(x + 1).c_str(), 1, kMaxDimension, &h))
        return usage();
    std::ifstream in(operands[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quenvar-mkmovie: cannot read %s\n", operands[1].c_str());
        return 1;
    }
    // Braces keep this a variable; with parentheses the line would declare a function.
    const std::vector<uint8_t> rgb{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t frame_bytes = size_t(w) * size_t(h) * 3;
    // Both sides are at least 1, so the divisor is never 0. A 16x16 frame takes 768 bytes.
    if (rgb.empty() || rgb.size() % frame_bytes) {
        std::fprintf(stderr, "quenvar-mkmovie: %s does not hold whole %ldx%ld RGB frames\n", operands[1].c_str(), w, h);
        return 1;
    }
    std::vector<Picture> frames;
    for (size_t at = 0; at < rgb.size(); at += frame_bytes)
        frames.push_back({int(w), int(h), std::vector<uint8_t>(rgb.begin() + long(at), rgb.begin() + long(at + frame_bytes))});
    std::vector<uint32_t> words;
    std::string error;
    if (!encode_movie(frames, options, &words, &error)) {
        std::fprintf(stderr, "quenvar-mkmovie: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    // Shifting fixes the byte order whatever the host's: 0x11223344 is stored as 44 33 22 11.
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(word >> (8 * i)));
    FILE* f = std::fopen(operands[2].c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so its failure counts as a failed write. It also
    // runs after a short fwrite, which closes the file in that case too.
    if (!f || std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "quenvar-mkmovie: cannot write %s\n", operands[2].c_str());
        return 1;
    }
    return 0;
}
