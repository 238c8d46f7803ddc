// GP0 command assembly and the GPU linked-list walk, measured against the console's own pace.
// Prints ratios: above 1 means the host keeps ahead of a console feeding the GPU one word per cycle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/bus/memory.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"

namespace {

// Both benchmarks divide by this, one a rate of words and the other a rate of guest cycles, so a
// ratio of 1.0 is the console's own speed either way.
constexpr double kGuestHz = 33868800.0;

// Set by n_init and dereferenced unchecked by n_vw and n_vr, so n_init has to run before either of
// them.
uint16_t* s_vram = nullptr;
void n_init(uint16_t* v) { s_vram = v; }
void n_i(int) {}
int n_r() { return 1; }
void n_ii(int, int) {}
void n_u(uint32_t) {}
void n_iiii(int, int, int, int) {}
void n_prec(int, int, int, int, int, int, int) {}
void n_persp(int, float, float, float) {}
void n_fill(int, int, int, int, uint16_t) {}
void n_copy(int, int, int, int, int, int) {}
void n_ftri(int, int, int, int, int, int, uint16_t) {}
void n_gtri(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
void n_ttri(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_sttri(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int, int, uint32_t, uint16_t,
             uint16_t, uint16_t, int) {}
void n_trect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_trects(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_line(int, int, int, int, uint16_t) {}
void n_sline(int, int, uint16_t, int, int, uint16_t) {}
int n_disp(uint32_t*, int, int, int, int, int) { return 0; }
// The masks wrap coordinates into the 1024 x 512 VRAM instead of rejecting them: x 1030, y 513
// lands on column 6 of row 1, index 1030, and x -1 becomes 1023.
void n_vw(int x, int y, uint16_t c) { s_vram[(y & 511) * 1024 + (x & 1023)] = c; }
uint16_t n_vr(int x, int y) { return s_vram[(y & 511) * 1024 + (x & 1023)]; }
void n_tin(int, int, int, int, const uint16_t*) {}
void n_tout(int, int, int, int, uint16_t*) {}
void n_garea(int* a, int* b, int* c, int* d) { *a = *b = 0, *c = 1023, *d = 511; }

// The initializers are positional, so their order has to follow the fields of GrBackend. A stub
// may fill several slots of the same signature, as n_fill and n_disp do; two such slots swapped by
// mistake would still compile.
const GrBackend kNullBackend = {
    "null", n_init, n_i, n_r, n_i, n_r, n_ii, n_ii, n_u, n_iiii, n_prec, n_persp, nullptr, n_fill, n_copy, n_ftri,
    n_gtri, n_ttri, n_sttri, n_fill, n_trect, n_trects, n_line, n_sline, n_disp, n_disp, n_vw, n_vr, n_tin, n_tout,
    n_iiii, n_garea, n_ii, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A frame's worth of typical traffic: environment, shaded and textured polygons, sprites, a small upload.
std::vector<uint32_t> command_stream() {
    // One frame is 4 setup words, 200 x (6 + 9 + 3) for the triangle, textured quad and sprite,
    // then 3 + 128 for the upload: 3735 words.
    std::vector<uint32_t> w;
    w.insert(w.end(), {0xE1000600u, 0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u});
    for (int i = 0; i < 200; ++i) {
        // Since i stays below 200, x and y both equal i and the primitives move down a diagonal. A
        // vertex packs y above x, so i = 5 gives 0x00050005.
        const uint32_t x = (uint32_t)(i % 300), y = (uint32_t)(i % 200);
        w.insert(w.end(), {0x30102030u, y << 16 | x, 0x00405060u, y << 16 | (x + 20), 0x00708090u, (y + 20) << 16 | x});
        w.insert(w.end(), {0x2C808080u, y << 16 | x, 0x7FC00000u, y << 16 | (x + 16), 0x00950010u, (y + 16) << 16 | x,
                           0x00001000u, (y + 17) << 16 | (x + 16), 0x00001010u});
        w.insert(w.end(), {0x74808080u, y << 16 | x, 0x7FC00000u});
    }
    w.insert(w.end(), {0xA0000000u, 0x01000200u, 0x00100010u});
    // The upload is 16 x 16 pixels at two per word, hence 128 words. This count must match the
    // size word above: with too few, the next frame's first commands would be taken as pixel data.
    for (int i = 0; i < 128; ++i) w.push_back(0x7FFF7FFFu);
    return w;
}

void bench_assembly() {
    // With the empty stubs installed, the time goes to taking in words and dispatching commands,
    // not to filling pixels.
    gr_install_table(&kNullBackend, GR_KIND_SOFTWARE);
    gpu_init();
    // Built before the clock starts, so that growing the vector is not measured.
    const std::vector<uint32_t> frame = command_stream();
    const int frames = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f)
        for (uint32_t word : frame) gpu_write_gp0(word);
    const double s = seconds_since(t0);
    const double words = (double)frame.size() * frames;
    std::printf("gp0_assembly: %.1f Mwords/s, ratio %.2f (vs one word per guest cycle)\n", words / s / 1e6,
                words / s / kGuestHz);
}

void bench_linked_list() {
    // Static storage keeps the table valid after this function returns, and the empty initializer
    // leaves every callback other than the three DMA ones zeroed.
    static PsxDeviceTable dma_only{};
    dma_only.dma_advance = dma_advance;
    dma_only.dma_cycles_to_internal_event = dma_cycles_to_internal_event;
    dma_only.dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq;
    psx_devices_set_table(&dma_only);
    psx_cycles_reset_for_boot();
    dma_init();
    gr_install_table(&kNullBackend, GR_KIND_SOFTWARE);
    gpu_init();
    // An ordering table of 1024 slots, each holding one 4-word flat triangle.
    const uint32_t ot = 0x100000, pkt = 0x10000;
    // Slot i links to packet i, whose header carries a length of 4 words and the address of slot i
    // + 1. For i = 0, slot 0x100000 holds 0x010000 and the header there is 0x04100004. The last
    // slot holds the end marker 0xFFFFFF itself. A packet takes 20 of its 32 bytes, and the
    // packets end at 0x18000, well below the table.
    for (uint32_t i = 0; i < 1024; ++i) {
        const uint32_t slot = ot + 4 * i, p = pkt + 32 * i;
        psx_write_word(slot, i + 1 < 1024 ? (p & 0xFFFFFF) : 0xFFFFFFu);
        psx_write_word(p, 0x04000000u | ((i + 1 < 1024 ? ot + 4 * (i + 1) : 0xFFFFFFu) & 0xFFFFFF));
        psx_write_word(p + 4, 0x20FFFFFFu);
        psx_write_word(p + 8, 0x00000000u);
        psx_write_word(p + 12, 0x00000010u);
        psx_write_word(p + 16, 0x00100000u);
    }
    // Sets the enable bits of the DMA channels in the control register, which has to precede the
    // transfers started below.
    dma_write(0x1F8010F0u, 0x0FFFFFFFu);
    // Rounds of 500 lists; the median keeps a busy machine's stalls out of the figure.
    const int lists = 500, rounds = 7;
    std::vector<double> rates;
    for (int r = 0; r < rounds; ++r) {
        const uint64_t c0 = psx_cycle_count;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < lists; ++i) {
            // Address and block registers come first because the control word starts the transfer:
            // bit 24 is start, 0x400 selects linked-list mode and bit 0 the direction from RAM to
            // the device. Writing the address again makes each pass begin at the head of the
            // table.
            dma_write(0x1F8010A0u, ot);
            dma_write(0x1F8010A4u, 0);
            dma_write(0x1F8010A8u, 0x01000401u);
        }
        // Guest cycles that passed during the round over host seconds, so the result depends on
        // the cycles charged for the walk as well as on host speed.
        rates.push_back((double)(psx_cycle_count - c0) / seconds_since(t0));
    }
    std::sort(rates.begin(), rates.end());
    // The round count is odd, so after sorting index 3 of 7 is the exact median; an even count
    // would need the two middle rates averaged.
    const double rate = rates[rounds / 2];
    std::printf("gpu_linked_list: %.1f M guest cycles/s walked, ratio %.2f (vs real time; median of %d, target >= 1.5)\n",
                rate / 1e6, rate / kGuestHz, rounds);
}

}  // namespace

// The exit code is 0 whatever the ratios are, so a missed target shows only in the printed text.
int main() {
    bench_assembly();
    bench_linked_list();
    return 0;
}
