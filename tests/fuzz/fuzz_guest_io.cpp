// Guest I/O registers: every device as a session starts them (a small disc in the drive, the software
// rasterizer), then a script of bus operations through the CPU's own memory callbacks: register reads
// and writes of every width in 0x1F801000-0x1F802FFF, RAM words for DMA to walk, and guest time for the
// devices and DMA to run in (see guest_io_script.h).
//
// The runtime halts on purpose for a few register values no game can mean; the script never makes
// them, by the runtime's own tests: GP0 words are kept off the halting command codes (CPU writes, RAM
// words and the words devices put in RAM, so DMA never feeds one either), GP1 commands off the unknown
// ones, and a channel start whose length fails the DMA controller's check is left out. With
// QUENVAR_FUZZ_HALTS=1 each left-out value is printed.
//
// Time per input is bounded: guest time, the device steps it is cut into (a timer that interrupts
// every few cycles costs a step each), the words DMA channels move at their start (a longer start
// is left out), the words one GPU block transfer or linked-list walk may feed GP0, and the pixels an
// input may draw (the rasterizer's drawing calls are charged against a budget and dropped once it is
// spent) are capped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gr_backend.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/guest_io_script.h"
#include "tools/mkdisc/disc_builder.h"
#include "tools/mkdisc/xa_encoder.h"

namespace {

using namespace guest_io_script;

constexpr size_t kMaxOps = 1024;               // word-level operations per input
constexpr uint64_t kMaxCycles = 16000000;      // about half a second
constexpr int64_t kMaxPixels = 4 << 20;        // drawn per input
constexpr uint32_t kMaxGpuFeedWords = 0x8000;  // a block transfer or a linked-list walk into GP0
constexpr uint64_t kMaxDmaWords = 0x100000;    // moved by the channels that run at their start
constexpr uint64_t kMaxDeviceSteps = 60000;
constexpr uint32_t kStepChunk = 16384;

constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;
constexpr uint32_t kDmaBase = 0x1F801080u, kDpcr = 0x1F8010F0u;
constexpr uint32_t kChcrBusy = 1u << 24;

bool s_report = false;
std::vector<uint8_t> s_mdec_power_on;

void report_gp(const char* port, uint32_t word) {
    if (s_report) std::fprintf(stderr, "fuzz_guest_io: left out %s word %08X\n", port, word);
}
void report_dma(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr, uint32_t dpcr) {
    if (s_report)
        std::fprintf(stderr, "fuzz_guest_io: left out DMA ch%d start MADR=%08X BCR=%08X CHCR=%08X DPCR=%08X\n", ch, madr,
                     bcr, chcr, dpcr);
}

// ---- the runtime's halting tests ----

// A GP0 command word the port halts on when it starts a command.
bool gp0_halts(uint32_t word) {
    const uint8_t cmd = uint8_t(word >> 24);
    return gpu_gp0_command_word_count(cmd) == 0 || cmd == 0x1F;
}
// Bit 28 off turns each halting code into a plain one (F0-FE into E0-EE, 1F into 0F) and keeps the
// fields of parameter words (colours, the 11-bit coordinates) as they were.
uint32_t gp0_safe(uint32_t word) { return gp0_halts(word) ? word & ~0x10000000u : word; }

bool gp1_halts(uint32_t word) {
    const uint32_t cmd = (word >> 24) & 0x3F;
    return cmd > 0x08 && (cmd < 0x10 || cmd > 0x1F);
}

// ---- devices, their words to RAM kept off the halting GP0 codes ----

DmaDeviceOps s_linked;
DmaDeviceOps s_ops;
uint32_t mdec_out_word() { return gp0_safe(s_linked.mdec_read_word()); }
uint32_t cdrom_word() { return gp0_safe(s_linked.cdrom_read_word()); }
uint32_t spu_word() { return gp0_safe(s_linked.spu_read()); }

// The words a GPU-to-RAM block left, from `madr` on in the channel's direction.
void scrub_ram(uint32_t madr, uint64_t words, bool down) {
    uint8_t* ram = memory_get_ram_ptr();
    uint32_t a = madr & 0x1FFFFC;
    for (uint64_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, ram + a, 4);
        if (gp0_halts(w)) {
            w = gp0_safe(w);
            std::memcpy(ram + a, &w, 4);
        }
        a = (down ? a - 4 : a + 4) & 0x1FFFFC;
    }
}

std::string make_disc() {
    namespace mk = QuenvarV4::mkdisc;
    mk::DiscLayout layout;
    const std::string cnf = mk::system_cnf_for("MAIN.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end()), false});
    std::vector<uint8_t> data(3 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 8));
    layout.files.push_back({"", "MAIN.EXE", data, false});
    std::vector<int16_t> pcm(2 * 2016 * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i % 64) * 512 - 16384);
    layout.files.push_back({"", "MUSIC.XA", mk::xa_encode_file(pcm, 1, 0, 4), true});
    mk::AudioTrack audio;
    audio.pcm.assign(2352 * 8, 0x30);
    audio.pregap_sectors = 2;
    layout.audio.push_back(audio);
    std::string error;
    if (!mk::write_disc(layout, fuzz_support::scratch().string(), "disc", &error)) {
        std::fprintf(stderr, "fuzz_guest_io: no disc: %s\n", error.c_str());
        std::abort();
    }
    return (fuzz_support::scratch() / "disc.cue").string();
}

// ---- the linked devices, their steps counted ----

PsxDeviceTable s_devices;
uint64_t s_steps = 0;
void (*s_timers_advance)(uint32_t) = nullptr;
void counted_timers_advance(uint32_t k) {
    ++s_steps;
    s_timers_advance(k);
}

void start_machine() {
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_2MB);
    std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_BYTES);
    psx_cycles_reset_for_boot();
    g_psx_gcs_recip_q16 = 0x10000;
    g_event_step_conservative = 0;
    g_psx_guest_time_frozen = 0;
    psx_devices_set_table(&s_devices);
    io_decode_reset_registers();
    psx_video_timing_set_pal(0);
    gpu_init();
    dma_set_device_ops(&s_ops);
    dma_init();
    mdec_snapshot_read(s_mdec_power_on.data(), uint32_t(s_mdec_power_on.size()));  // mdec_init less its self-check
    timers_init();
    interrupts_init();
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_analog(0, 1, 128, 128, 128, 128);
    spu_init();
    cdrom_init(nullptr);  // the disc mounted at start-up stays in the drive
    psx_devices_reset_deadlines();
}

// ---- the software rasterizer behind a pixel budget ----

int64_t s_pixels_left = 0;
GrBackend s_table;


// Charges the bounding box (inclusive corners) as the rasterizer clips it; false once spent.
bool charge(int x0, int y0, int x1, int y1) {
    int left, top, right, bottom, ox, oy;
    gpu_get_draw_area(&left, &top, &right, &bottom, &ox, &oy);
    const int64_t l = std::max({x0, left, 0}), t = std::max({y0, top, 0});
    const int64_t r = std::min({x1, right, 1023}), b = std::min({y1, bottom, 511});
    const int64_t px = (r >= l && b >= t) ? (r - l + 1) * (b - t + 1) : 0;
    if (px > s_pixels_left) {
        s_pixels_left = 0;
        return false;
    }
    s_pixels_left -= px;
    return true;
}
bool charge_area(int64_t w, int64_t h) {
    const int64_t px = std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0);
    if (px > s_pixels_left) {
        s_pixels_left = 0;
        return false;
    }
    s_pixels_left -= px;
    return true;
}
bool charge_tri(int x0, int y0, int x1, int y1, int x2, int y2) {
    return charge(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}
bool charge_line(int x0, int y0, int x1, int y1) {
    return charge_area(std::max(std::abs(int64_t(x1) - x0), std::abs(int64_t(y1) - y0)) + 1, 1);
}

void fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (charge_area(w, h)) SW_BACKEND.fill_rect(x, y, w, h, c);
}
void copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (charge_area(w, h)) SW_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
}
void flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (charge_tri(x0, y0, x1, y1, x2, y2)) SW_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    if (charge_tri(x0, y0, x1, y1, x2, y2)) SW_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void textured_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                  uint16_t cx, uint16_t cy, uint16_t page) {
    if (charge_tri(x0, y0, x1, y1, x2, y2))
        SW_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
}
void shaded_textured_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                         int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t page,
                         int raw) {
    if (charge_tri(x0, y0, x1, y1, x2, y2))
        SW_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy,
                                                 page, raw);
}
void flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (charge(x, y, x + w - 1, y + h - 1)) SW_BACKEND.draw_flat_rect(x, y, w, h, c);
}
void textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t page) {
    if (charge(x, y, x + w - 1, y + h - 1)) SW_BACKEND.draw_textured_rect(x, y, w, h, u, v, cx, cy, page);
}
void textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                          uint16_t page) {
    if (charge(x, y, x + w - 1, y + h - 1))
        SW_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page);
}
void line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (charge_line(x0, y0, x1, y1)) SW_BACKEND.draw_line(x0, y0, x1, y1, c);
}
void shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (charge_line(x0, y0, x1, y1)) SW_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

GrBackend budgeted_software() {
    GrBackend t = SW_BACKEND;
    t.fill_rect = fill_rect;
    t.copy_rect = copy_rect;
    t.draw_flat_triangle = flat_tri;
    t.draw_gouraud_triangle = gouraud_tri;
    t.draw_textured_triangle = textured_tri;
    t.draw_shaded_textured_triangle = shaded_textured_tri;
    t.draw_flat_rect = flat_rect;
    t.draw_textured_rect = textured_rect;
    t.draw_textured_rect_scaled = textured_rect_scaled;
    t.draw_line = line;
    t.draw_shaded_line = shaded_line;
    return t;
}

// Words a linked-list walk from `madr` reads, read ahead as the walker will (stops past `cap`).
uint32_t walk_words(uint32_t madr, uint32_t cap) {
    uint32_t words = 0, nodes = 0, addr = madr & 0x1FFFFC;
    while (words <= cap && nodes < DMA_LL_NODE_LIMIT) {
        uint32_t header;
        std::memcpy(&header, memory_get_ram_ptr() + addr, 4);
        ++nodes;
        words += 1 + (header >> 24);
        if ((header & 0xFFFFFF) == 0xFFFFFF) break;
        addr = header & 0x1FFFFC;
    }
    return words;
}

// ---- one run ----

struct Run {
    const uint8_t* p;
    size_t left;
    uint64_t cycles = 0;
    uint64_t dma_words_left = kMaxDmaWords;
    size_t ops = 0;

    bool take(void* out, size_t n) {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool over_budget() const { return ops > kMaxOps; }

    // Whether a store of `value` (already at its lane) under `mask` would start a DMA transfer the
    // controller halts on, or one longer than this harness allows: a CHCR store that sets the start bit
    // of an enabled channel, or a DPCR store that enables channels whose CHCR was set up first (the
    // controller starts those on the enable).
    bool dma_store_left_out(uint32_t a4, uint32_t value, uint32_t mask) {
        DmaDebugState s;
        if (a4 == kDpcr) {
            dma_debug_get_state(&s);
            const uint32_t dpcr = (s.dpcr & ~mask) | (value & mask);
            for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
                const uint32_t bit = 1u << (4 * ch + 3);
                if ((s.dpcr & bit) || !(dpcr & bit) || !(s.ch[ch].chcr & kChcrBusy)) continue;
                if (channel_start_left_out(ch, s.ch[ch].chcr, dpcr, s)) return true;
            }
            return false;
        }
        if (a4 < kDmaBase || a4 >= kDpcr || (a4 & 0xF) != 0x8 || !(mask & kChcrBusy)) return false;
        const int ch = int((a4 - kDmaBase) / 16);
        dma_debug_get_state(&s);
        const uint32_t chcr = (s.ch[ch].chcr & ~mask) | (value & mask);
        if (!(chcr & kChcrBusy) || !((s.dpcr >> (4 * ch + 3)) & 1)) return false;
        return channel_start_left_out(ch, chcr, s.dpcr, s);
    }

    // A start of channel ch with this CHCR under this DPCR, from the channel's MADR and BCR in s.
    bool channel_start_left_out(int ch, uint32_t chcr, uint32_t dpcr, const DmaDebugState& s) {
        const uint32_t bcr = s.ch[ch].bcr, madr = s.ch[ch].madr;
        const uint32_t mode = (chcr >> 9) & 3;
        if (ch == DMA_CH_GPU && mode == 2) {
            if (!(chcr & 1)) return false;
            const uint32_t words = walk_words(madr, kMaxGpuFeedWords);
            return words > kMaxGpuFeedWords || !spend(words);
        }
        uint64_t bs = bcr & 0xFFFF, bc = bcr >> 16;
        uint64_t words;
        if (ch == DMA_CH_CDROM && bs == 0) {
            words = cdrom_dma_sector_word_count();
        } else {
            if (bs == 0) bs = 0x10000;
            if (bc == 0) bc = 1;
            words = mode == 1 ? bs * bc : bs;
        }
        if ((mode == 1 || (ch == DMA_CH_CDROM && (bcr & 0xFFFF) == 0)) && words > DMA_MAX_TRANSFER_WORDS) {
            report_dma(ch, madr, bcr, chcr, dpcr);
            return true;
        }
        if (ch == DMA_CH_GPU && (chcr & 1) && gpu_block_words(bcr, mode) > kMaxGpuFeedWords) return true;
        // MDEC and CD-ROM transfers move with guest time; the others all at once.
        if (ch == DMA_CH_GPU) return !spend(gpu_block_words(bcr, mode));
        if (ch == DMA_CH_SPU || ch == DMA_CH_PIO || ch == DMA_CH_OTC) return !spend(ch == DMA_CH_OTC ? bs : words);
        return false;
    }

    // The GPU channel's block length: mode 1 takes the product as it is (a zero field moves nothing).
    static uint64_t gpu_block_words(uint32_t bcr, uint32_t mode) {
        if (mode == 1) return uint64_t(bcr & 0xFFFF) * (bcr >> 16);
        return (bcr & 0xFFFF) ? (bcr & 0xFFFF) : 0x10000;
    }
    bool spend(uint64_t words) {
        if (words > dma_words_left) return false;
        dma_words_left -= words;
        return true;
    }

    // The GPU's words to RAM (a VRAM read) are the one device path not wrapped above: a block that
    // the store started is scrubbed after it.
    struct GpuToRam {
        bool started;
        uint32_t madr;
        uint64_t words;
        bool down;
    };
    GpuToRam gpu_to_ram_start(uint32_t a4, uint32_t value, uint32_t mask) {
        DmaDebugState s;
        uint32_t chcr, dpcr;
        if (a4 == kDpcr) {
            // An enable that starts the channel set up CHCR-first.
            const uint32_t bit = 1u << (4 * DMA_CH_GPU + 3);
            if (!(mask & value & bit)) return {};
            dma_debug_get_state(&s);
            if (s.dpcr & bit) return {};
            chcr = s.ch[DMA_CH_GPU].chcr;
            if (!(chcr & kChcrBusy)) return {};
            dpcr = (s.dpcr & ~mask) | (value & mask);
        } else {
            if (a4 != kDmaBase + 16 * DMA_CH_GPU + 8 || !(mask & value & kChcrBusy)) return {};
            dma_debug_get_state(&s);
            chcr = (s.ch[DMA_CH_GPU].chcr & ~mask) | (value & mask);
            dpcr = s.dpcr;
        }
        const uint32_t mode = (chcr >> 9) & 3;
        if ((chcr & 1) || mode == 2 || !((dpcr >> (4 * DMA_CH_GPU + 3)) & 1)) return {};
        return {true, s.ch[DMA_CH_GPU].madr, gpu_block_words(s.ch[DMA_CH_GPU].bcr, mode), (chcr & 2) != 0};
    }

    void write(uint32_t addr, uint32_t value, uint32_t width) {
        ++ops;
        const uint32_t a4 = addr & ~3u;
        uint32_t lane = 0, mask = 0xFFFFFFFFu;
        if (width == 16) {
            lane = value << (8 * (addr & 2));
            mask = 0xFFFFu << (8 * (addr & 2));
        } else if (width == 8) {
            lane = value << (8 * (addr & 3));
            mask = 0xFFu << (8 * (addr & 3));
        } else {
            lane = value;
        }
        if (width == 32 && addr == kGp0) {
            if (gp0_halts(value)) report_gp("GP0", value);
            psx_write_word(addr, gp0_safe(value));
            return;
        }
        if (width == 32 && addr == kGp1 && gp1_halts(value)) {
            report_gp("GP1", value);
            return;
        }
        if (dma_store_left_out(a4, lane, mask)) return;
        const GpuToRam to_ram = gpu_to_ram_start(a4, lane, mask);
        if (width == 32) psx_write_word(addr, value);
        else if (width == 16) psx_write_half(addr, value);
        else psx_write_byte(addr, value);
        if (to_ram.started) scrub_ram(to_ram.madr, to_ram.words, to_ram.down);
    }

    void advance(uint64_t want) {
        if (cycles + want > kMaxCycles) want = kMaxCycles - cycles;
        while (want > 0 && s_steps < kMaxDeviceSteps) {
            const uint32_t k = want < kStepChunk ? uint32_t(want) : kStepChunk;
            psx_advance_cycles(k);
            cycles += k;
            want -= k;
        }
    }

    void run() {
        volatile uint32_t sink = 0;
        uint8_t op;
        while (!over_budget() && take(&op, 1)) {
            uint16_t reg = 0;
            switch (op & 7) {
                case kWrite32: {
                    uint32_t v;
                    if (!take(&reg, 2) || !take(&v, 4)) return;
                    write(io_address(reg), v, 32);
                    break;
                }
                case kWrite16: {
                    uint16_t v;
                    if (!take(&reg, 2) || !take(&v, 2)) return;
                    write(io_address(reg), v, 16);
                    break;
                }
                case kWrite8: {
                    uint8_t v;
                    if (!take(&reg, 2) || !take(&v, 1)) return;
                    write(io_address(reg), v, 8);
                    break;
                }
                case kRead: {
                    if (!take(&reg, 2)) return;
                    ++ops;
                    const uint32_t a = io_address(reg);
                    switch ((op >> 3) & 3) {
                        case 0: sink = sink + psx_read_word(a); break;
                        case 1: sink = sink + psx_read_half(a); break;
                        default: sink = sink + psx_read_byte(a); break;
                    }
                    break;
                }
                case kRam: {
                    uint32_t a, v;
                    if (!take(&a, 4) || !take(&v, 4)) return;
                    ++ops;
                    psx_write_word(0x80000000u | (a & (PSX_RAM_2MB - 4)), gp0_safe(v));
                    break;
                }
                case kStep: {
                    uint16_t n;
                    if (!take(&n, 2)) return;
                    ++ops;
                    advance(step_cycles(op, n));
                    break;
                }
                case kBurst: {
                    uint8_t count;
                    if (!take(&reg, 2) || !take(&count, 1)) return;
                    for (uint8_t i = 0; i < count && !over_budget(); ++i) {
                        uint32_t v;
                        if (!take(&v, 4)) return;
                        write(io_address(reg), v, 32);
                    }
                    break;
                }
                default: {
                    uint32_t a;
                    uint8_t count;
                    if (!take(&a, 4) || !take(&count, 1)) return;
                    for (uint8_t i = 0; i < count; ++i) {
                        uint32_t v;
                        if (!take(&v, 4)) return;
                        ++ops;
                        psx_write_word(0x80000000u | ((a + 4u * i) & (PSX_RAM_2MB - 4)), gp0_safe(v));
                    }
                    break;
                }
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* halts = std::getenv("QUENVAR_FUZZ_HALTS");
    s_report = halts && halts[0] == '1';
    const std::vector<uint8_t> rom(PSX_BIOS_ROM_BYTES, 0);
    const std::string bios = fuzz_support::write_file("bios.bin", rom.data(), rom.size());
    psx_ram_reset_size_request();
    memory_init(bios.c_str());
    gr_set_backend(GR_KIND_SOFTWARE);
    s_table = budgeted_software();
    gr_install_table(&s_table, GR_KIND_SOFTWARE);
    s_linked = dma_linked_device_ops();
    s_ops = s_linked;
    s_ops.mdec_read_word = mdec_out_word;
    s_ops.cdrom_read_word = cdrom_word;
    s_ops.spu_read = spu_word;
    dma_set_device_ops(&s_ops);
    dma_init();
    cdrom_init(make_disc().c_str());
    s_devices = psx_devices_linked_table();
    s_timers_advance = s_devices.timers_advance;
    s_devices.timers_advance = counted_timers_advance;
    mdec_init();
    s_mdec_power_on.resize(mdec_snapshot_bytes());
    mdec_snapshot_write(s_mdec_power_on.data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_machine();
    s_pixels_left = kMaxPixels;
    s_steps = 0;
    Run run{data, size};
    run.run();
    return 0;
}
