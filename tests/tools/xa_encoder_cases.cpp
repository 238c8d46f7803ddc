// The XA-ADPCM encoder: files laid out as the drive reads them (subheaders, interleave, the end
// flag), sound decoded by a reference decoder written here from the format and by the drive's own
// decoder, each close to the source; every unit's parameters are the best of all 52.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cdrom/drive/internal.h"
#include "tools/mkdisc/disc_builder.h"
#include "tools/mkdisc/xa_encoder.h"

namespace {

using namespace QuenvarV4::mkdisc;

// A chord on the left, a sweep on the right, and a burst of noise: smooth and rough sound alike.
std::vector<int16_t> source(size_t frames) {
    std::vector<int16_t> pcm(2 * frames);
    uint32_t seed = 99;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kXaRate;
        seed = seed * 1103515245u + 12345u;
        const double noise = i > frames / 2 && i < frames / 2 + 500 ? double(int32_t(seed >> 16) - 32768) / 3 : 0;
        pcm[2 * i] = int16_t(std::lround(9000 * std::sin(2 * M_PI * 440 * t) + 5000 * std::sin(2 * M_PI * 554 * t)));
        pcm[2 * i + 1] = int16_t(std::lround(12000 * std::sin(2 * M_PI * (200 + 2000 * t) * t) + noise));
    }
    return pcm;
}

// The format's decoder for one unit: the nibble scaled by 2^(12 - range) plus the filter's prediction.
int16_t decode_sample(int nibble, uint8_t param, int32_t& s1, int32_t& s2) {
    static const int k0[4] = {0, 60, 115, 98}, k1[4] = {0, 0, -52, -55};
    const int f = (param >> 4) & 3, shift = 12 - (param & 15);
    const int32_t v = std::clamp(int32_t(int8_t(uint8_t(nibble << 4)) >> 4) * (1 << shift) +
                                     ((s1 * k0[f] + s2 * k1[f] + 32) >> 6),
                                 -32768, 32767);
    s2 = s1;
    s1 = v;
    return int16_t(v);
}

std::vector<int16_t> reference_decode(const std::vector<uint8_t>& file, uint8_t channel) {
    std::vector<int16_t> out;
    int32_t h[2][2] = {};
    for (size_t at = 0; at + kForm2UnitBytes <= file.size(); at += kForm2UnitBytes) {
        const uint8_t* unit = &file[at];
        if (unit[1] != channel) continue;
        for (int g = 0; g < kXaGroups; ++g) {
            const uint8_t* group = unit + 4 + 128 * g;
            for (int pair = 0; pair < 4; ++pair) {
                int16_t block[2][28];
                for (int side = 0; side < 2; ++side) {
                    const int u = 2 * pair + side;
                    for (int s = 0; s < 28; ++s) {
                        const uint8_t byte = group[16 + 4 * s + u / 2];
                        block[side][s] = decode_sample(side ? byte >> 4 : byte & 15, group[4 + u], h[side][0], h[side][1]);
                    }
                }
                for (int s = 0; s < 28; ++s) {
                    out.push_back(block[0][s]);
                    out.push_back(block[1][s]);
                }
            }
        }
    }
    return out;
}

double snr_db(const std::vector<int16_t>& want, const std::vector<int16_t>& got) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        signal += double(want[i]) * want[i];
        noise += std::pow(double(want[i]) - got[i], 2);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(XaEncoder, FileLayoutIsOneAudioSectorInEveryEightEndingWithTheEofFlag) {
    const std::vector<uint8_t> file = xa_encode_file(source(3 * kXaFramesPerSector - 100), 1, 0);
    ASSERT_EQ(file.size(), 3u * kXaInterleave * kForm2UnitBytes) << "three sectors of sound, each with its seven";
    for (size_t s = 0; s < 3 * kXaInterleave; ++s) {
        const uint8_t* sub = &file[s * kForm2UnitBytes];
        const bool ours = s % kXaInterleave == 0;
        EXPECT_EQ(sub[0], 1) << s;
        EXPECT_EQ(sub[1], ours ? 0 : 1) << s;
        EXPECT_EQ(sub[2], ours && s == 2 * kXaInterleave ? 0xE4 : 0x64) << "real-time Form 2 audio, EOF at the end: " << s;
        EXPECT_EQ(sub[3], 0x01) << "stereo, 37.8 kHz, 4 bits";
    }
}

TEST(XaEncoder, SoundDecodesCloseToTheSourceByTheFormatAndByTheDrive) {
    const std::vector<int16_t> pcm = source(4 * kXaFramesPerSector);
    const std::vector<uint8_t> file = xa_encode_file(pcm, 1, 0);
    const std::vector<int16_t> decoded = reference_decode(file, 0);
    ASSERT_EQ(decoded.size(), pcm.size());
    EXPECT_GT(snr_db(pcm, decoded), 25.0);
    // The drive's decoder on the same sectors (its output resampled to 44.1 kHz) gives the same
    // samples at the instants both rates share.
    int32_t hl[2] = {}, hr[2] = {};
    std::vector<int16_t> drive;
    for (size_t s = 0; s < 4; ++s) {
        std::vector<uint8_t> raw(24 + kForm2UnitBytes, 0);
        const uint8_t* unit = &file[s * kXaInterleave * kForm2UnitBytes];
        for (int i = 0; i < 4; ++i) raw[16 + i] = raw[20 + i] = unit[i];
        std::copy(unit + 4, unit + kForm2UnitBytes, raw.begin() + 24);
        int16_t out[2 * cdrom_core::kMaxXaFrames];
        const int n = cdrom_core::xa_decode_sector(raw.data(), unit[3], hl, hr, out, -1);
        ASSERT_GT(n, 2300);
        // 44.1 kHz frame 7k is 37.8 kHz frame 6k exactly.
        for (int k = 0; 7 * k < n; ++k) {
            ASSERT_EQ(out[2 * 7 * k], decoded[2 * (s * kXaFramesPerSector + 6 * size_t(k))]) << s << " " << k;
            ASSERT_EQ(out[2 * 7 * k + 1], decoded[2 * (s * kXaFramesPerSector + 6 * size_t(k)) + 1]) << s << " " << k;
        }
    }
}

TEST(XaEncoder, EachUnitTakesTheParametersOfLeastError) {
    const std::vector<int16_t> pcm = source(kXaFramesPerSector);
    XaHistory h;
    for (size_t u = 0; u < 40; ++u) {
        const int16_t* in = &pcm[2 * (u * 28 + 300)];
        XaHistory chosen = h;
        uint8_t param = 0, nibbles[28];
        const uint64_t error = xa_encode_unit(in, 2, chosen, &param, nibbles);
        // No single filter and range does better with any nibbles the decoder could be given: the
        // nearest nibble per sample, through the format's decoder.
        for (int p = 0; p < 64; ++p) {
            if ((p & 15) > 12) continue;
            int32_t s1 = h.s1, s2 = h.s2;
            uint64_t e = 0;
            for (int s = 0; s < 28; ++s) {
                uint64_t best = UINT64_MAX;
                int32_t best_s1 = 0, best_s2 = 0;
                for (int n = 0; n < 16; ++n) {
                    int32_t a = s1, b = s2;
                    const int16_t v = decode_sample(n, uint8_t(p), a, b);
                    const uint64_t d = uint64_t(std::pow(double(in[2 * s]) - v, 2));
                    if (d < best) best = d, best_s1 = a, best_s2 = b;
                }
                e += best;
                s1 = best_s1;
                s2 = best_s2;
            }
            EXPECT_LE(error, e) << "unit " << u << " parameter " << p;
        }
        h = chosen;
    }
}

}  // namespace
