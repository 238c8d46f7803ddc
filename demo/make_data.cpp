// Makes the demo game's data files at build time: TILE.TEX (the floor tile, 64x64 15-bit pixels) and
// LEVEL.DAT (the play state's numbers). Each file: a magic word, the payload, then a checksum word over
// every word before it, which the game checks (demo/data.c).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

uint32_t checksum(const std::vector<uint32_t>& words) {
    uint32_t c = 0x51564E52u;
    for (uint32_t w : words) c = (c << 5 | c >> 27) ^ w;
    return c;
}

bool write_words(const std::string& path, std::vector<uint32_t> words) {
    words.push_back(checksum(words));
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A glowing frame around a dark centre with a diagonal sheen.
std::vector<uint32_t> tile() {
    std::vector<uint32_t> words{0x58455451u};  // "QTEX"
    uint16_t px[64 * 64];
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool edge = x < 3 || y < 3 || x > 60 || y > 60;
            const bool sheen = ((x + y) & 31u) < 4;
            const uint32_t r = edge ? 31 : sheen ? 10 : 3, g = edge ? 10 : sheen ? 6 : 2, b = edge ? 28 : 9;
            px[y * 64 + x] = uint16_t(r | (g << 5) | (b << 10));
        }
    for (int i = 0; i < 64 * 64; i += 2) words.push_back(px[i] | uint32_t(px[i + 1]) << 16);
    return words;
}

std::vector<uint32_t> level() {
    return {0x4C564C51u,  // "QLVL"
            4,            // gems
            6,            // gem speed
            0xFF3030u, 0x3090FFu, 0x60FF40u, 0xE040FFu,
            0xE0E0E0u,    // ship
            8};           // ship speed
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenvar-demo-data <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!write_words(dir + "/TILE.TEX", tile()) || !write_words(dir + "/LEVEL.DAT", level())) {
        std::fprintf(stderr, "quenvar-demo-data: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
