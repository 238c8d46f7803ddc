// Makes the demo game's data files at build time: TILE.TEX (the floor tile, 64x64 15-bit pixels),
// LEVEL.DAT (the play state's numbers) and SOUNDS.BNK (SPU ADPCM samples: three effects). Each file:
// a magic word, the payload, then a checksum word over every word before it, which the game checks
// (demo/data.c). Beside them the raw material of three more: INTRO.RGB, the intro movie's frames
// (quenvar-mkmovie encodes them into INTRO.MOV), MUSIC.PCM, the title music's CD-DA track, and
// PLAY.PCM, the play music (quenvar-mkdisc encodes it into the XA-ADPCM file MUSIC.XA).
#include <algorithm>
#include <cmath>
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

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool write_words(const std::string& path, std::vector<uint32_t> words) {
    words.push_back(checksum(words));
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    return write_bytes(path, bytes);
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

constexpr double kRate = 22050.0;
constexpr double kPi = 3.14159265358979323846;

// SPU ADPCM with the plain filter: per 28 samples a shift that fits the block's peak into 4 bits.
// Flags: the first block starts the loop; the last ends the sample, looping back when `loop`.
std::vector<uint8_t> adpcm(const std::vector<int16_t>& pcm, bool loop) {
    std::vector<uint8_t> out;
    const size_t blocks = (pcm.size() + 27) / 28;
    for (size_t b = 0; b < blocks; ++b) {
        int peak = 0;
        for (size_t i = 0; i < 28 && b * 28 + i < pcm.size(); ++i) peak = std::max(peak, std::abs(int(pcm[b * 28 + i])));
        int shift = 12;
        while (shift > 0 && (7 << (12 - shift)) < peak) --shift;
        uint8_t flags = b == 0 ? 0x04 : 0x00;
        if (b + 1 == blocks) flags |= loop ? 0x03 : 0x01;
        out.push_back(uint8_t(shift));
        out.push_back(flags);
        for (size_t i = 0; i < 28; i += 2) {
            uint8_t byte = 0;
            for (size_t k = 0; k < 2; ++k) {
                const size_t at = b * 28 + i + k;
                const int s = at < pcm.size() ? pcm[at] : 0;
                const int n = std::clamp(int(std::lround(s / double(1 << (12 - shift)))), -8, 7);
                byte |= uint8_t((n & 15) << (4 * k));
            }
            out.push_back(byte);
        }
    }
    return out;
}

// A tone of `seconds` at `hz`, decaying by `decay` a second, with a touch of its octave.
std::vector<int16_t> tone(double hz, double seconds, double decay, double level) {
    std::vector<int16_t> pcm(size_t(seconds * kRate));
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = double(i) / kRate;
        const double v = (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t)) * std::exp(-decay * t);
        pcm[i] = int16_t(std::lround(v * level * 24000.0));
    }
    return pcm;
}

std::vector<uint32_t> sounds() {
    const std::vector<std::vector<uint8_t>> samples{adpcm(tone(1320, 0.3, 10, 0.9), false),
                                                    adpcm(tone(660, 0.5, 5, 0.9), false),
                                                    adpcm(tone(880, 0.1, 20, 0.7), false)};
    std::vector<uint32_t> words{0x444E5351u, uint32_t(samples.size())};  // "QSND", the count
    std::vector<uint8_t> data;
    for (const auto& s : samples) {
        words.push_back(uint32_t(data.size()));
        data.insert(data.end(), s.begin(), s.end());
    }
    data.resize((data.size() + 63) / 64 * 64);  // whole DMA blocks
    for (size_t i = 0; i < data.size(); i += 4)
        words.push_back(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | uint32_t(data[i + 3]) << 24);
    return words;
}

// The music: an arpeggio of plucked notes over a soft bass, 16-bit stereo at 44,100 Hz, the notes
// panned from side to side. Six seconds; the game starts it again when the drive stops.
bool write_music(const std::string& path) {
    constexpr double kCdRate = 44100.0, kNote = 0.25;
    const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 293.66,
                            196.0, 246.94, 293.66, 392.0, 293.66, 246.94, 220.0, 261.63};
    std::vector<uint8_t> bytes;
    const size_t frames = size_t(6.0 * kCdRate);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kCdRate;
        const size_t n = size_t(t / kNote) % std::size(notes);
        const double in_note = t - std::floor(t / kNote) * kNote, hz = notes[n];
        const double pluck = (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t)) * std::exp(-6.0 * in_note);
        const double bass = 0.35 * std::sin(2 * kPi * notes[(n / 8) * 8] / 2 * t);
        const double pan = 0.5 + 0.4 * std::sin(2 * kPi * t / 3.0);
        const int16_t side[2] = {int16_t(std::lround((pluck * (1 - pan) + bass) * 12000.0)),
                                 int16_t(std::lround((pluck * pan + bass) * 12000.0))};
        for (int16_t s : side) {
            bytes.push_back(uint8_t(s));
            bytes.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return write_bytes(path, bytes);
}

// The play music: a held chord, A on the left and E on the right, swelling gently; 16-bit stereo at
// 37,800 Hz, four seconds.
bool write_play_music(const std::string& path) {
    constexpr double kXaRate = 37800.0;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < size_t(4 * kXaRate); ++i) {
        const double t = double(i) / kXaRate, swell = 0.8 + 0.2 * std::sin(2 * kPi * 0.5 * t);
        const int16_t side[2] = {int16_t(std::lround(std::sin(2 * kPi * 440.0 * t) * swell * 9000.0)),
                                 int16_t(std::lround(std::sin(2 * kPi * 659.25 * t) * swell * 9000.0))};
        for (int16_t s : side) {
            bytes.push_back(uint8_t(s));
            bytes.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return write_bytes(path, bytes);
}

// The intro movie's frames, 160x112 at 15 a second for two seconds: colour waves that fade in, a
// bright orb circling through them and rings spreading from the centre.
bool write_intro_frames(const std::string& path) {
    constexpr int kW = 160, kH = 112, kFrames = 30;
    std::vector<uint8_t> bytes;
    for (int f = 0; f < kFrames; ++f) {
        const double t = f / 15.0, fade = std::min(1.0, t * 1.5);
        const double ox = kW / 2 + 50 * std::cos(t * 3.0), oy = kH / 2 + 30 * std::sin(t * 3.0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double wave = std::sin(x * 0.06 + t * 2) + std::sin(y * 0.08 - t * 3) + std::sin((x + y) * 0.04 + t);
                const double d = std::hypot(x - ox, y - oy), r = std::hypot(x - kW / 2.0, y - kH / 2.0);
                const double orb = std::exp(-d * d / 120.0), ring = std::max(0.0, std::cos((r - t * 40) * 0.3)) * 0.3;
                const double c[3] = {(0.45 + 0.25 * std::sin(wave)) * fade + orb + ring,
                                     (0.25 + 0.2 * std::sin(wave + 2)) * fade + orb * 0.9 + ring * 0.5,
                                     (0.55 + 0.3 * std::cos(wave)) * fade + orb * 0.6};
                for (double v : c) bytes.push_back(uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
            }
    }
    return write_bytes(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenvar-demo-data <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!write_words(dir + "/TILE.TEX", tile()) || !write_words(dir + "/LEVEL.DAT", level()) ||
        !write_words(dir + "/SOUNDS.BNK", sounds()) || !write_music(dir + "/MUSIC.PCM") ||
        !write_play_music(dir + "/PLAY.PCM") ||
        !write_intro_frames(dir + "/INTRO.RGB")) {
        std::fprintf(stderr, "quenvar-demo-data: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
