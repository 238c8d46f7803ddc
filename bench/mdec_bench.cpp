// MDEC throughput: whole 320x240 frames of 24-bit colour, from run-length coded input to drained
// output, as a movie player feeds them (input by DMA-sized bulk writes, output read back in full).
// Prints frames per second and the ratio to the target of twenty times a 30 fps movie.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mdec/mdec.h"
#include "tests/cdrom/mdec_encoder.h"

namespace {

constexpr double kTargetFps = 20.0 * 30.0;
constexpr int kWidth = 320, kHeight = 240;

// A frame with detail everywhere (so blocks carry AC coefficients, like real movie frames).
mdec_test::Picture frame() {
    mdec_test::Picture p{kWidth, kHeight, {}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double a = std::sin(x * 0.07) * std::cos(y * 0.05), b = std::sin((x + y) * 0.13);
            p.px.push_back({int(128 + 100 * a), int(128 + 90 * b), int(128 + 60 * a * b + 30 * std::sin(x * 0.9))});
        }
    return p;
}

// Input and output side by side, as the two DMA channels move them: the decoder takes input while
// its output is read. Returns the output words read.
uint32_t send_words(const std::vector<uint32_t>& words, std::vector<uint32_t>& out) {
    size_t at = 0;
    uint32_t got = 0;
    while (at < words.size() || mdec_dma_read_ready()) {
        const uint32_t taken = mdec_dma_write_words(words.data() + at, uint32_t(words.size() - at));
        const uint32_t read = out.empty() ? 0 : mdec_dma_read_words(out.data() + got, uint32_t(out.size() - got));
        at += taken;
        got += read;
        if (!taken && !read) break;
    }
    return got;
}

}  // namespace

int main() {
    mdec_init();
    const mdec_test::Encoder enc;
    const std::vector<uint16_t> stream = enc.color(frame());
    std::vector<uint32_t> tables = {0x40000001u};
    std::vector<uint8_t> q = enc.quant_table();
    const std::vector<uint8_t> colour = q;
    q.insert(q.end(), colour.begin(), colour.end());
    for (size_t i = 0; i < q.size(); i += 4) tables.push_back(q[i] | q[i + 1] << 8 | q[i + 2] << 16 | uint32_t(q[i + 3]) << 24);
    tables.push_back(0x60000000u);
    const std::vector<uint16_t> scale = mdec_test::scale_table_halfwords();
    for (size_t i = 0; i < 64; i += 2) tables.push_back(scale[i] | uint32_t(scale[i + 1]) << 16);
    std::vector<uint32_t> none;
    send_words(tables, none);

    std::vector<uint32_t> input = {0x30000000u | uint32_t(stream.size() / 2)};  // decode, 24-bit
    for (size_t i = 0; i < stream.size(); i += 2) input.push_back(stream[i] | uint32_t(stream[i + 1]) << 16);
    std::vector<uint32_t> out(kWidth * kHeight * 3 / 4);

    double best = 0;
    uint32_t check = 0;
    for (int run = 0; run < 5; ++run) {
        const int frames = 300;
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            const uint32_t n = send_words(input, out);
            check += n + out[n / 2];
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (frames / s > best) best = frames / s;
    }
    std::printf("mdec: %d x %d 24-bit frames: %.0f frames/s (%u halfwords per frame, check %u)\n", kWidth, kHeight,
                best, unsigned(stream.size()), check & 0xFF);
    std::printf("mdec: ratio to target (%.0f frames/s): %.2f\n", kTargetFps, best / kTargetFps);
    return 0;
}
