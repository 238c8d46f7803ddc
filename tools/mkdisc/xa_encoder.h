// Encodes 16-bit stereo PCM at 37,800 Hz into an XA-ADPCM audio file: 4-bit samples in sound units
// of 28, each unit given the prediction filter and range that decode closest to it. The file is a
// run of Form 2 units (see DiscFile): real-time audio sectors of one channel, one sector in every
// `interleave`, the sectors between them silent audio of the next channel, which a drive filtering
// on the first never plays. The last audio sector carries the end-of-file flag.
#pragma once
#include <cstdint>
#include <vector>

namespace QuenvarV4::mkdisc {

constexpr uint32_t kXaRate = 37800;
constexpr int kXaSamplesPerUnit = 28;
constexpr int kXaGroups = 18;                                         // sound groups a sector
constexpr int kXaFramesPerSector = kXaGroups * 4 * kXaSamplesPerUnit;  // stereo frames: 2016
constexpr uint32_t kXaInterleave = 8;  // 37.8 kHz stereo at double speed fills one sector in eight

// One channel's prediction state: the last two decoded samples.
struct XaHistory {
    int32_t s1 = 0, s2 = 0;
};

// One sound unit: the parameter byte (range in the low four bits, filter above) and 28 nibbles,
// chosen by least squared error against `samples` (28, at a stride) through the decoder's own
// arithmetic; `h` moves on as the decoder's will. Returns the squared error.
uint64_t xa_encode_unit(const int16_t* samples, int stride, XaHistory& h, uint8_t* param, uint8_t nibbles[28]);

// The Form 2 units of the whole file.
std::vector<uint8_t> xa_encode_file(const std::vector<int16_t>& stereo, uint8_t file, uint8_t channel,
                                    uint32_t interleave = kXaInterleave);

}  // namespace QuenvarV4::mkdisc
