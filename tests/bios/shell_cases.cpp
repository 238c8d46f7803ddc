// The translated BIOS boots without a disc and runs its shell for 120 frames: the shell builds its
// screen through the ordering-table clear and the linked-list GPU DMA, one step per VBlank, and shows
// it double-buffered. The displayed pictures at frames 60 and 120 are pinned by their hashes.
// QUENVAR_SHELL_PNG_DIR=dir writes both pictures as PNG files for a look.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu_boot.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "core/idle/idle_skip.h"
#include "core/timing/cpu_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "booted_machine.h"
#include "host/present/png_writer.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"

namespace {

struct Picture {
    uint64_t hash = 0;
    GpuDisplayInfo info{};
    std::vector<uint8_t> rgb;
};

// FNV-1a over the displayed pixels as the screen shows them (8-bit RGB, row by row).
Picture capture() {
    Picture p;
    gpu_get_display_info(&p.info);
    p.hash = 1469598103934665603ull;
    for (int y = 0; y < p.info.height; ++y)
        for (int x = 0; x < p.info.width; ++x) {
            uint8_t c[3];
            gpu_display_pixel_rgb(&p.info, x, y, &c[0], &c[1], &c[2]);
            for (uint8_t b : c) {
                p.rgb.push_back(b);
                p.hash = (p.hash ^ b) * 1099511628211ull;
            }
        }
    return p;
}

std::vector<uint64_t> s_stamps;
std::vector<Picture> s_shown;  // the displayed picture at every VBlank (pixels kept for 60 and 120)
void on_vblank() {
    s_stamps.push_back(psx_cycle_count + g_psx_cyc_batch - interrupts_get_cycles_since_vblank());
    const size_t n = s_stamps.size();
    s_shown.push_back(capture());
    if (n != 60 && n != 120) s_shown.back().rgb.clear();
    if (n == 120) psx_request_return_to_lobby();
}

void write_png(const Picture& p, const char* name) {
    const char* dir = std::getenv("QUENVAR_SHELL_PNG_DIR");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        png_write_rgb(f, p.rgb.data(), uint32_t(p.info.width), uint32_t(p.info.height));
        std::fclose(f);
    }
}

TEST(BiosShell, IdleScreenAnimatesOneStepPerVBlank) {
    CPUState cpu;
    ASSERT_TRUE(boot_machine(cpu));

    s_stamps.clear();
    s_shown.clear();
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);

    ASSERT_EQ(s_stamps.size(), 120u);
    // The kernel copied into RAM matches the ROM it was translated from: every kernel key, the
    // continuations inside kernel functions too, runs compiled and nothing is interpreted.
    uint64_t bless[8];
    psx_kernel_bless_stats(bless);
    EXPECT_GT(bless[1], 0u);
    EXPECT_EQ(bless[2], 0u);
    EXPECT_EQ(g_dirty_ram_insns_run, 0u);
    for (size_t i = 1; i < s_stamps.size(); ++i)
        ASSERT_EQ(s_stamps[i] - s_stamps[i - 1], uint64_t(PSX_NTSC_VBLANK_CYCLES)) << "VBlank " << i;
    // One step per VBlank: once running, every VBlank shows the other buffer and a new picture. A frame
    // that overran its VBlank would show the same buffer twice.
    for (size_t i = 3; i < s_shown.size(); ++i) {
        EXPECT_NE(s_shown[i].info.y, s_shown[i - 1].info.y) << "VBlank " << i + 1 << " kept the buffer";
        EXPECT_NE(s_shown[i].hash, s_shown[i - 1].hash) << "VBlank " << i + 1 << " kept the picture";
    }
    const Picture& s_frame60 = s_shown[59];
    const Picture& s_frame120 = s_shown[119];
    write_png(s_frame60, "shell_frame60.png");
    write_png(s_frame120, "shell_frame120.png");

    // The screen: 320x240 of 15-bit colour, shown from one of the two buffers.
    EXPECT_EQ(s_frame60.info.width, 320);
    EXPECT_EQ(s_frame60.info.height, 240);
    EXPECT_EQ(s_frame60.info.depth24, 0);
    EXPECT_EQ(s_frame60.info.disabled, 0);
    std::printf("frame 60 at VRAM y %d hash %016llx, frame 120 at VRAM y %d hash %016llx\n", s_frame60.info.y,
                (unsigned long long)s_frame60.hash, s_frame120.info.y, (unsigned long long)s_frame120.hash);
    EXPECT_NE(s_frame60.hash, s_frame120.hash) << "the screen does not animate";
    // A changed picture is looked at (QUENVAR_SHELL_PNG_DIR) before new hashes are stored here.
    EXPECT_EQ(s_frame60.hash, 0xc10752201830245bull);
    EXPECT_EQ(s_frame120.hash, 0x783857d850ef4e33ull);
    // Both channels ended their last transfers: nothing left busy, and the walk reached the end marker
    // (an aborted walk leaves the node it stopped at in MADR).
    EXPECT_EQ(psx_read_word(0x1F8010A8u) & 0x01000000u, 0u);
    EXPECT_EQ(psx_read_word(0x1F8010E8u) & 0x01000000u, 0u);
    EXPECT_EQ(psx_read_word(0x1F8010A0u), 0x00FFFFFFu);
}

// The same boot, with the CPU record (all but the six bus callbacks), the clock and all of RAM at
// every VBlank compared with a stored run: the kernel copy into RAM (stores over translated code),
// the VBlank interrupt and the shell's DMA all lie on the way. QUENVAR_GOLDEN_PRINT=1 prints the table.
struct RecordStamp {
    uint64_t cycle;
    uint64_t record;
    uint64_t ram;
};
constexpr RecordStamp kShellGolden[] = {
#include "shell_record_golden.inc"
};
constexpr size_t kShellRecordFrames = 40;

CPUState* s_record_cpu = nullptr;
std::vector<RecordStamp> s_records;

uint64_t fnv_bytes(uint64_t h, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

void on_vblank_record() {
    const CPUState& c = *s_record_cpu;
    uint64_t h = 1469598103934665603ull;
    h = fnv_bytes(h, &c, offsetof(CPUState, read_word));
    h = fnv_bytes(h, &c.muldiv_ready, sizeof(CPUState) - offsetof(CPUState, muldiv_ready));
    h = fnv_bytes(h, &i_stat, 4);
    h = fnv_bytes(h, &i_mask, 4);
    uint64_t r = 1469598103934665603ull;
    for (uint32_t i = 0; i + 8 <= memory_get_ram_bytes(); i += 8) {
        uint64_t w;
        std::memcpy(&w, g_psx_ram + i, 8);
        r = (r ^ w) * 1099511628211ull;
        r ^= r >> 29;
    }
    s_records.push_back({psx_get_cycle_count(), h, r});
    if (s_records.size() == kShellRecordFrames) psx_request_return_to_lobby();
}

TEST(BiosShell, IdleSkipLeavesTheShownPicturesAsTheyWere) {
    // The shell waits for each VBlank in a loop that only reads the kernel's counter: with the idle
    // skip on, that wait is skipped, and the screen shows the same pictures at the same VBlanks.
    CPUState cpu;
    ASSERT_TRUE(boot_machine(cpu));
    s_stamps.clear();
    s_shown.clear();
    g_idle_skip_enabled = 1;
    const uint64_t skips_before = g_idle_skip_count;
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    g_idle_skip_enabled = 0;
    ASSERT_EQ(s_shown.size(), 120u);
    EXPECT_GT(g_idle_skip_count, skips_before);
    EXPECT_EQ(s_shown[59].hash, 0xc10752201830245bull);
    EXPECT_EQ(s_shown[119].hash, 0x783857d850ef4e33ull);
}

TEST(BiosShell, RecordAndRamAtEveryVBlankMatchTheStoredRun) {
    CPUState cpu;
    ASSERT_TRUE(boot_machine(cpu));
    s_record_cpu = &cpu;
    s_records.clear();
    gpu_set_vblank_callback(on_vblank_record);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    ASSERT_EQ(s_records.size(), kShellRecordFrames);
    if (std::getenv("QUENVAR_GOLDEN_PRINT")) {
        for (const RecordStamp& s : s_records)
            std::printf("    {%lluull, 0x%016llxull, 0x%016llxull},\n", (unsigned long long)s.cycle,
                        (unsigned long long)s.record, (unsigned long long)s.ram);
        return;
    }
    ASSERT_EQ(s_records.size(), std::size(kShellGolden));
    for (size_t i = 0; i < s_records.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "VBlank " << i + 1);
        ASSERT_EQ(s_records[i].cycle, kShellGolden[i].cycle);
        ASSERT_EQ(s_records[i].record, kShellGolden[i].record);
        ASSERT_EQ(s_records[i].ram, kShellGolden[i].ram);
    }
}

}  // namespace
