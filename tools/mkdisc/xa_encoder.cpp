// The XA-ADPCM encoder. Every filter and range is tried for each sound unit and the one whose
// decoded samples lie nearest the input is kept, so errors never build up in the prediction.
#include "tools/mkdisc/xa_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tools/mkdisc/disc_builder.h"

namespace QuenvarV4::mkdisc {

namespace {

constexpr int32_t kFilterPos[4] = {0, 60, 115, 98};
constexpr int32_t kFilterNeg[4] = {0, 0, -52, -55};
constexpr int kRanges = 13;  // range r scales a nibble by 2^(12 - r)
constexpr uint8_t kSubmodeAudio = 0x04, kSubmodeForm2 = 0x20, kSubmodeRealtime = 0x40, kSubmodeEof = 0x80;
constexpr uint8_t kCodingStereo = 0x01;  // 37.8 kHz, 4 bits
constexpr size_t kGroupBytes = 128;

int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// One filter and range over a unit, as the decoder computes it.
uint64_t try_unit(const int16_t* in, int stride, XaHistory h, int filter, int range, uint8_t nibbles[28],
                  XaHistory* out) {
    const int shift = 12 - range;
    const int32_t k0 = kFilterPos[filter], k1 = kFilterNeg[filter];
    uint64_t error = 0;
    for (int s = 0; s < kXaSamplesPerUnit; ++s) {
        const int32_t predicted = (h.s1 * k0 + h.s2 * k1 + 32) >> 6;
        const int32_t want = in[s * stride];
        // The nibble whose decoded sample (saturated as the decoder does) is nearest: next to
        // (want - predicted) / 2^shift, since the decoded sample grows with the nibble.
        const int32_t step = 1 << shift;
        const int32_t d = want - predicted;
        const int32_t guess = d >= 0 ? (d + step / 2) >> shift : -((-d + step / 2) >> shift);
        int32_t n = 0;
        int16_t got = 0;
        int64_t best = INT64_MAX;
        for (int32_t c = guess - 1; c <= guess + 1; ++c) {
            const int32_t nib = std::clamp(c, -8, 7);
            const int16_t v = clamp16(nib * step + predicted);
            const int64_t e = (int64_t(want) - v) * (int64_t(want) - v);
            if (e < best) best = e, n = nib, got = v;
        }
        error += uint64_t(best);
        nibbles[s] = uint8_t(n & 15);
        h.s2 = h.s1;
        h.s1 = got;
    }
    *out = h;
    return error;
}

void put_group(const int16_t* stereo, size_t frames, size_t first, XaHistory h[2], uint8_t* group) {
    int16_t unit_in[kXaSamplesPerUnit];
    for (int u = 0; u < 8; ++u) {
        const int side = u & 1;
        const size_t base = first + size_t(u / 2) * kXaSamplesPerUnit;
        for (int s = 0; s < kXaSamplesPerUnit; ++s) {
            const size_t f = base + size_t(s);
            unit_in[s] = f < frames ? stereo[2 * f + size_t(side)] : 0;
        }
        uint8_t param = 0, nibbles[kXaSamplesPerUnit];
        xa_encode_unit(unit_in, 1, h[side], &param, nibbles);
        // Units 0-3 have their parameters in bytes 0-3 and again 4-7, units 4-7 in 8-11 and 12-15.
        const int at = u < 4 ? u : u + 4;
        group[at] = group[at + 4] = param;
        for (int s = 0; s < kXaSamplesPerUnit; ++s) {
            uint8_t& byte = group[16 + 4 * s + u / 2];
            byte = uint8_t(side ? (byte & 0x0F) | (nibbles[s] << 4) : (byte & 0xF0) | nibbles[s]);
        }
    }
}

void put_subheader(uint8_t* unit, uint8_t file, uint8_t channel, uint8_t submode) {
    unit[0] = file;
    unit[1] = channel;
    unit[2] = submode;
    unit[3] = kCodingStereo;
}

}  // namespace

uint64_t xa_encode_unit(const int16_t* samples, int stride, XaHistory& h, uint8_t* param, uint8_t nibbles[28]) {
    uint64_t best = UINT64_MAX;
    XaHistory best_h;
    uint8_t trial[kXaSamplesPerUnit];
    for (int filter = 0; filter < 4; ++filter)
        for (int range = 0; range < kRanges; ++range) {
            XaHistory next;
            const uint64_t e = try_unit(samples, stride, h, filter, range, trial, &next);
            if (e < best) {
                best = e;
                best_h = next;
                *param = uint8_t(filter << 4 | range);
                std::memcpy(nibbles, trial, sizeof trial);
            }
        }
    h = best_h;
    return best;
}

std::vector<uint8_t> xa_encode_file(const std::vector<int16_t>& stereo, uint8_t file, uint8_t channel,
                                    uint32_t interleave) {
    const size_t frames = stereo.size() / 2;
    const size_t sectors = std::max<size_t>(1, (frames + kXaFramesPerSector - 1) / kXaFramesPerSector);
    if (interleave < 1) interleave = 1;
    std::vector<uint8_t> out(sectors * interleave * kForm2UnitBytes, 0);
    XaHistory h[2];
    for (size_t s = 0; s < sectors; ++s) {
        uint8_t* unit = &out[s * interleave * kForm2UnitBytes];
        const bool last = s + 1 == sectors;
        put_subheader(unit, file, channel,
                      uint8_t(kSubmodeAudio | kSubmodeForm2 | kSubmodeRealtime | (last ? kSubmodeEof : 0)));
        for (int g = 0; g < kXaGroups; ++g)
            put_group(stereo.data(), frames, s * kXaFramesPerSector + size_t(g) * 4 * kXaSamplesPerUnit, h,
                      unit + 4 + size_t(g) * kGroupBytes);
        // The sectors up to the next of this channel: silence on the next channel.
        for (uint32_t k = 1; k < interleave; ++k)
            put_subheader(unit + k * kForm2UnitBytes, file, uint8_t(channel + 1),
                          kSubmodeAudio | kSubmodeForm2 | kSubmodeRealtime);
    }
    return out;
}

}  // namespace QuenvarV4::mkdisc
