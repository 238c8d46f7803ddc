// The launcher's digests over 256 MiB each and a 1 MiB BPS patch applied to a 32 MiB image, in MB/s
// (targets: SHA-256 150 MB/s, CRC-32 300 MB/s or more).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/services/digests.h"
#include "launcher/services/rom_patch.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of one call of f on the steady clock. The lambdas in main capture by reference, so
// each result outlives the timing and can be printed or checked afterwards.
template <typename F>
double seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Appends v as a BPS variable-length number: seven bits a byte, lowest first, the top bit marking
// the last byte. The --v after each continuing byte leaves one encoding per value: 128 becomes 00
// 80 and 300 becomes 2C 81.
void number(std::vector<uint8_t>& out, uint64_t v) {
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (!v) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        --v;
    }
}

void le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int main() {
    constexpr size_t kHashBytes = size_t(256) << 20;
    std::vector<uint8_t> data(kHashBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 2654435761u >> 13);
    const double mb = double(kHashBytes) / 1e6;
    uint32_t crc = 0;
    uint8_t d256[32], d1[20];
    const double t_crc = seconds([&] { crc = vozovido_crc32_compute(data.data(), data.size()); });
    const double t_256 = seconds([&] { vozovido_sha256_compute(data.data(), data.size(), d256); });
    const double t_1 = seconds([&] { vozovido_sha1_compute(data.data(), data.size(), d1); });
    std::printf("CRC-32   %8.1f MB/s (target 300, ratio %.2f)  [%08x]\n", mb / t_crc, mb / t_crc / 300.0, crc);
    std::printf("SHA-256  %8.1f MB/s (target 150, ratio %.2f)\n", mb / t_256, mb / t_256 / 150.0);
    std::printf("SHA-1    %8.1f MB/s\n", mb / t_1);

    // A 32 MiB source; the patch keeps it in 4 KiB source reads and rewrites 1 MiB as 64-byte target reads.
    constexpr size_t kImage = size_t(32) << 20;
    std::vector<uint8_t> source(data.begin(), data.begin() + kImage), target = source;
    std::vector<uint8_t> patch = {'B', 'P', 'S', '1'};
    number(patch, kImage);
    number(patch, kImage);
    number(patch, 0);
    size_t p = 0, rewritten = 0;
    // Only every 32nd 4 KiB page is rewritten: 256 of the image's 8192 pages, which is exactly 1
    // MiB spread over the whole image. Both branches advance p by the length they encode, so the
    // commands cover the target without gaps.
    while (p < kImage) {
        if (rewritten < (size_t(1) << 20) && (p / 4096) % 32 == 0) {
            number(patch, ((64 - 1) << 2) | 1);
            for (size_t i = 0; i < 64; ++i) target[p + i] = uint8_t(~source[p + i]), patch.push_back(target[p + i]);
            p += 64;
            rewritten += 64;
        } else {
            const size_t n = std::min<size_t>(4096 - p % 4096, kImage - p);
            number(patch, ((n - 1) << 2) | 0);
            p += n;
        }
    }
    // The format fixes this order: source, target, then the patch itself. The last CRC is computed
    // before le32 appends it, so it covers the first two as well.
    le32(patch, vozovido_crc32_compute(source.data(), source.size()));
    le32(patch, vozovido_crc32_compute(target.data(), target.size()));
    le32(patch, vozovido_crc32_compute(patch.data(), patch.size()));
    uint8_t* out = nullptr;
    size_t out_length = 0;
    int ok = 0;
    const double t_bps = seconds([&] { ok = bps_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &out_length); });
    // Checked outside the timed call; a failed patch or wrong length stops the test before memcmp
    // reads out. Only this result sets the exit code, not the speeds.
    const bool same = ok && out_length == target.size() && std::memcmp(out, target.data(), target.size()) == 0;
    std::printf("BPS      %8.1f MB/s of output (%zu-byte patch, %s)\n", double(kImage) / 1e6 / t_bps, patch.size(),
                same ? "output verified" : "OUTPUT WRONG");
    std::free(out);
    return same ? 0 : 1;
}
