// MDEC snapshots: the section (any length; only whole sections may load) over a decoder that has
// output waiting and a decode command half fed. A refused section leaves the decoder as it was; an
// accepted one runs on as a movie player drives it: status reads, its output drained through the
// data port and DMA, its command finished, then new tables and decodes at every depth. What the
// writer then writes must load again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mdec/mdec.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kData = 0x1F801820u, kControl = 0x1F801824u;

[[noreturn]] void fail(const char* what) { fuzz_support::fail("fuzz_mdec_snapshot", what); }

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

// One run-length coded block: DC, a few AC terms, end of block.
void block(std::vector<uint16_t>& h, int seed) {
    h.push_back(uint16_t(2 << 10 | ((seed * 37) & 0x3FF)));
    h.push_back(uint16_t(0 << 10 | ((seed * 11 + 5) & 0x3FF)));
    h.push_back(uint16_t(3 << 10 | (0x3FF - seed)));
    h.push_back(0xFE00);
}

// Decode command parameters for `macroblocks` colour macroblocks (six blocks each), as words.
std::vector<uint32_t> movie(int macroblocks) {
    std::vector<uint16_t> h;
    for (int m = 0; m < macroblocks; ++m)
        for (int b = 0; b < 6; ++b) block(h, m * 6 + b);
    if (h.size() % 2) h.push_back(0xFE00);
    std::vector<uint32_t> w(h.size() / 2);
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint32_t(h[2 * i]) | uint32_t(h[2 * i + 1]) << 16;
    return w;
}

void send(uint32_t command, const std::vector<uint32_t>& params) {
    mdec_write(kData, command);
    for (uint32_t w : params) mdec_write(kData, w);
}

void tables() {
    std::vector<uint32_t> quant(32);
    for (uint32_t i = 0; i < 32; ++i) quant[i] = 0x01010101u * (1 + (i & 7));
    send(0x40000001u, quant);
    std::vector<uint32_t> scale(32);
    for (uint32_t i = 0; i < 32; ++i) scale[i] = uint32_t(0x5A82 - 0x0400 * (i & 7)) | uint32_t(0x7D8A - 0x0800 * (i % 5)) << 16;
    send(0x60000000u, scale);
}

void drain() {
    std::vector<uint32_t> out(4096);
    (void)mdec_read(kControl);
    for (int i = 0; i < 3 && mdec_dma_read_ready(); ++i) (void)mdec_read(kData);
    while (mdec_dma_read_ready()) (void)mdec_dma_read_words(out.data(), uint32_t(out.size()));
    (void)mdec_read(kControl);
}

// Feeds the waiting command the rest of its parameters, as DMA would.
void finish_command() {
    const std::vector<uint32_t> words(4096, 0xFE00FE00u);
    for (int guard = 0; guard < 64 && (mdec_read(kControl) & (1u << 29)); ++guard) {
        drain();
        if (!mdec_dma_write_ready()) break;
        (void)mdec_dma_write_words(words.data(), uint32_t(words.size()));
    }
    drain();
}

void play_on() {
    MdecDebugState st;
    mdec_debug_get_state(&st);
    (void)mdec_color_age_cycles();
    (void)mdec_recently_active(3);
    drain();
    finish_command();
    mdec_write(kControl, 0x60000000u);  // DMA in and out enabled
    tables();
    const std::vector<uint32_t> m = movie(3);
    const uint32_t n = uint32_t(m.size());
    for (uint32_t depth : {3u, 2u, 1u, 0u}) {
        for (uint32_t flags : {0u, 3u}) {  // unsigned, or signed with bit 15 set
            mdec_write(kData, 0x20000000u | depth << 27 | flags << 25 | n);
            (void)mdec_dma_write_words(m.data(), n);
            drain();
        }
    }
    mdec_write(kControl, 0x80000000u);
    send(0x20000000u | 3u << 27 | 2u, {0x0A01FE00u, 0xFE00FE00u});  // padding only
    drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool powered = (mdec_init(), true);
    (void)powered;
    if (size > (1u << 20)) return 0;
    mdec_write(kControl, 0x80000000u);
    mdec_write(kControl, 0x60000000u);
    tables();
    const std::vector<uint32_t> m = movie(2);
    send(0x20000000u | 2u << 27 | uint32_t(m.size()), m);  // 24-bit output waiting
    (void)mdec_read(kData);
    mdec_write(kData, 0x20000000u | 3u << 27 | 40u);  // a 15-bit decode, half fed
    for (int i = 0; i < 20; ++i) mdec_write(kData, m[size_t(i) % m.size()]);
    const std::vector<uint8_t> before = snap();
    if (!mdec_snapshot_read(data, uint32_t(size))) {
        if (snap() != before) fail("a refused section changed the decoder");
        return 0;
    }
    play_on();
    const std::vector<uint8_t> after = snap();
    if (!mdec_snapshot_read(after.data(), uint32_t(after.size()))) fail("the writer's section was refused");
    return 0;
}
