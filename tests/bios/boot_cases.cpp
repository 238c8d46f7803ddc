// The translated BIOS runs from 0xBFC00000 for 60 frames with this test standing in for main: its
// exception handler counts the VBlank interrupts and its TTY text reaches the guest TTY capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "booted_machine.h"
#include "common/checksum.h"
#include "core/bios/kernel_report.h"
#include "core/cpu_boot.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "gpu/gpu.h"

extern "C" const PsxBiosBackend QuenvarBIOS_psx_bios_backend;

namespace {

uint32_t bios_symbol(const std::string& name) {
    std::ifstream f(QUENVAR_BIOS_SYM_PATH);
    std::string addr, type, n;
    while (f >> addr >> type >> n)
        if (n == name) return static_cast<uint32_t>(std::stoull(addr, nullptr, 16));
    ADD_FAILURE() << "no BIOS symbol " << name;
    return 0;
}

uint32_t ram_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFF), 4);
    return v;
}

int s_frames = 0;
int s_stop_after = 0;
void on_vblank() {
    if (++s_frames >= s_stop_after) psx_request_return_to_lobby();
}

TEST(BiosBoot, SixtyFramesOfVBlankInterruptsAndTtyText) {
    CPUState cpu;
    ASSERT_TRUE(boot_machine(cpu));
    // The image descriptor describes the bytes the bus loaded.
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->size, 524288u);
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->crc32, uint32_t(crc32(0L, memory_get_bios_ptr(), 524288)));
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->image_wordsum, memory_get_bios_checksum());
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->kbless_ram_lo, 0x500u);
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->shell_entry_phys, 0x30000u);
    // The event handlers' return anchor is the kernel's k_event_return, named after "ANCH" in the layout.
    EXPECT_EQ(std::memcmp(memory_get_bios_ptr() + 0x12C, "ANCH", 4), 0);
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->deliver_event_ret, bios_symbol("k_event_return"));
    // The kernel's range and ROM offset are those of the layout record at ROM offset 0x100.
    uint32_t rom_layout[5];
    std::memcpy(rom_layout, memory_get_bios_ptr() + 0x108, sizeof rom_layout);
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->kbless_ram_hi, rom_layout[1]);
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->kbless_rom_off, rom_layout[2]);
    EXPECT_STREQ(QuenvarBIOS_psx_bios_backend.image->image_id, "QUENVARBIOS");
    EXPECT_EQ(QuenvarBIOS_psx_bios_backend.image->bundled, 1u);
    uint8_t digest[32];
    psx_sha256_compute(memory_get_bios_ptr(), 524288, digest);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(QuenvarBIOS_psx_bios_backend.image->sha256, hex);

    // The 61st VBlank stops the run before its interrupt is taken: 60 delivered.
    psx_guest_tty_reset();
    s_frames = 0;
    s_stop_after = 61;
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);

    EXPECT_EQ(s_frames, 61);
    EXPECT_EQ(ram_word(bios_symbol("k_vblank_count")), 60u);
    // The TTY ring, as the layout record at ROM offset 0x100 describes it (words 6 to 8), and the
    // word the host writes its read position to (after "ANCH", the fourth anchor).
    uint32_t layout[14];
    std::memcpy(layout, memory_get_bios_ptr() + 0x108, sizeof layout);
    ASSERT_EQ(layout[6], bios_symbol("k_tty_ring"));
    ASSERT_EQ(layout[7], 1024u);
    ASSERT_EQ(layout[8], bios_symbol("k_tty_head"));
    ASSERT_EQ(layout[13], bios_symbol("k_tty_read"));
    // The VBlanks drained it into the capture; the rest comes at the end of the run.
    const uint32_t head = ram_word(layout[8]);
    const uint32_t read_at_last_vblank = ram_word(layout[13]);
    EXPECT_LE(read_at_last_vblank, head);
    EXPECT_EQ(psx_bios_kernel_tty_drain(), head - read_at_last_vblank);
    EXPECT_EQ(ram_word(layout[13]), head);
    std::vector<uint8_t> bytes(PSX_GUEST_TTY_RING_BYTES);
    uint64_t total = 0;
    const std::string tty(bytes.begin(), bytes.begin() + long(psx_guest_tty_snapshot(bytes.data(), bytes.size(), &total)));
    EXPECT_EQ(total, head) << "every byte once";
    std::fputs(tty.c_str(), stdout);
    std::fflush(stdout);
    EXPECT_EQ(tty.rfind("Quenvar BIOS\n", 0), 0u) << tty;
    EXPECT_NE(tty.find("shell: frame 60\n"), std::string::npos) << tty;
    // The shell turned the display on (its picture is pinned by the shell test).
    EXPECT_EQ(gpu_read_gpustat() & 0x00800000u, 0u);

    // The TTY input ring after "TTYI" at ROM offset 0x140: the ring, its size, the word the host moves
    // on as it writes and the one the kernel moves on as it reads.
    ASSERT_EQ(std::memcmp(memory_get_bios_ptr() + 0x140, "TTYI", 4), 0);
    uint32_t input[4];
    std::memcpy(input, memory_get_bios_ptr() + 0x144, sizeof input);
    EXPECT_EQ(input[0], bios_symbol("k_tty_in_ring"));
    EXPECT_EQ(input[1], 256u);
    EXPECT_EQ(input[2], bios_symbol("k_tty_in_head"));
    EXPECT_EQ(input[3], bios_symbol("k_tty_in_read"));

    // The memory control as the console's boot leaves it, read back through the I/O decode.
    const uint32_t words[][2] = {{0x1F801000u, 0x1F000000u}, {0x1F801004u, 0x1F802000u}, {0x1F801008u, 0x0013243Fu},
                                 {0x1F80100Cu, 0x00003022u}, {0x1F801010u, 0x0013243Fu}, {0x1F801014u, 0x200931E1u},
                                 {0x1F801018u, 0x00020943u}, {0x1F80101Cu, 0x00070777u}, {0x1F801020u, 0x0000132Cu},
                                 {0x1F801060u, 0x00000B88u}};
    for (const auto& w : words) EXPECT_EQ(psx_read_word(w[0]), w[1]) << std::hex << w[0];
}

}  // namespace
