// GPU register snapshots: the 288-byte section as a save-state or checkpoint holds it, then the
// primitives a game draws next (line, polyline, rectangle, triangle) with vertices from the input, so
// that any register the reader lets through reaches the drawing arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"

namespace {

uint32_t word_at(const uint8_t* data, size_t size, size_t& pos, uint32_t fallback) {
    if (pos + 4 > size) return fallback;
    uint32_t w;
    std::memcpy(&w, data + pos, 4);
    pos += 4;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        gpu_init();
        gr_set_backend(GR_KIND_SOFTWARE);
        return true;
    }();
    (void)ready;
    const uint32_t bytes = gpu_snapshot_bytes();
    if (size < bytes) return 0;
    gpu_reset_state(1);
    if (!gpu_snapshot_read(data, bytes)) return 0;
    gpu_write_gp1(0x01000000u);  // drop any half-sent command: the primitives below start fresh
    size_t pos = bytes;
    auto v = [&](uint32_t fallback) { return word_at(data, size, pos, fallback) & 0x07FF07FFu; };
    const uint32_t color = 0x00808080u;
    const uint32_t line[] = {0x40000000u | color, v(0x00100010u), v(0x00200030u)};
    const uint32_t polyline[] = {0x48000000u | color, v(0x00000000u), v(0x00400040u), v(0x00100070u), 0x55555555u};
    const uint32_t rect[] = {0x60000000u | color, v(0x00080008u), word_at(data, size, pos, 0x00100010u) & 0x01FF03FFu};
    const uint32_t triangle[] = {0x20000000u | color, v(0x00000000u), v(0x00000040u), v(0x00400000u)};
    for (uint32_t w : line) gpu_write_gp0(w);
    for (uint32_t w : polyline) gpu_write_gp0(w);
    for (uint32_t w : rect) gpu_write_gp0(w);
    for (uint32_t w : triangle) gpu_write_gp0(w);
    (void)gpu_read_gpustat();
    return 0;
}
