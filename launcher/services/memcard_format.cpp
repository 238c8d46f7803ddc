#include "launcher/services/memcard_format.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "config/safe_file.h"

namespace {

constexpr size_t kFrame = 128;
constexpr size_t kCardBytes = 1024 * kFrame;

void seal(uint8_t* frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

}  // namespace

extern "C" int vozovido_memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> card(kCardBytes, 0xFF);
    uint8_t* f = card.data();
    std::memset(f, 0, kFrame);
    f[0] = 'M';
    f[1] = 'C';
    seal(f);
    for (int i = 1; i <= 15; ++i) {
        uint8_t* d = f + i * kFrame;
        std::memset(d, 0, kFrame);
        d[0] = 0xA0;  // free
        d[8] = d[9] = 0xFF;  // no next block
        seal(d);
    }
    for (int i = 16; i <= 35; ++i) {
        uint8_t* b = f + i * kFrame;
        std::memset(b, 0, kFrame);
        std::memset(b, 0xFF, 4);  // no bad sector recorded
        b[8] = b[9] = 0xFF;
        seal(b);
    }
    std::memset(f + 36 * kFrame, 0, 27 * kFrame);
    std::memcpy(f + 63 * kFrame, f, kFrame);
    // Through a temporary and a rename: a write that fails keeps the card already at the path.
    return QuenvarV4::write_file_replacing(path, std::string_view(reinterpret_cast<const char*>(card.data()), card.size()))
               ? 0
               : -1;
}
