// A headless console for tests that boot a disc through our translated BIOS: a disc made with the
// mkdisc builder goes into the drive, the BIOS runs from its reset vector and enters the disc's
// program; the run ends when the program sets its done word or after a number of VBlanks.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "booted_machine.h"
#include "cdrom/cdrom.h"
#include "core/bios/hle.h"
#include "core/bios/kernel_report.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "tools/mkdisc/disc_builder.h"

namespace disc_machine {

inline uint32_t ram_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFF), 4);
    return v;
}

// Word i of the BIOS image's layout record (at 0x108 in the ROM).
inline uint32_t layout_word(int i) {
    uint32_t v;
    std::memcpy(&v, memory_get_bios_ptr() + 0x108 + 4 * i, 4);
    return v;
}

// What the kernel has printed on its TTY since the boot, as the guest TTY capture holds it once the
// rest of the kernel's ring is drained (as the program does when a run ends).
inline std::string tty_text() {
    psx_bios_kernel_tty_drain();
    std::vector<uint8_t> bytes(PSX_GUEST_TTY_RING_BYTES);
    const uint64_t n = psx_guest_tty_snapshot(bytes.data(), bytes.size(), nullptr);
    return std::string(bytes.begin(), bytes.begin() + long(n));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

struct RunLimit {
    int frames = 0, max_frames = 0;
    uint32_t done_addr = 0;  // the program's done word (physical); 1 ends the run
};
inline RunLimit s_limit;

inline void on_vblank() {
    ++s_limit.frames;
    if (s_limit.frames >= s_limit.max_frames || ram_word(s_limit.done_addr) == 1) psx_request_return_to_lobby();
}

// Writes the disc into `dir`, puts it in the drive and runs the BIOS from reset for at most `frames`
// VBlanks or until the word at `done_addr` is 1. `before_run` sets up devices (pads, cards) after the
// machine's reset.
template <typename Setup>
void boot(CPUState& cpu, const QuenvarV4::mkdisc::DiscLayout& layout, const std::filesystem::path& dir, int frames,
          uint32_t done_addr, bool call_tier, Setup before_run) {
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Disc", &error)) << error;
    cpu = CPUState{};
    ASSERT_TRUE(boot_machine(cpu, (dir / "Disc.cue").string().c_str()));
    ASSERT_EQ(cdrom_has_disc(), 1);
    before_run();
    psx_guest_tty_reset();
    ASSERT_EQ(psx_bios_hle_configure(call_tier, 0), call_tier ? 1 : 0);
    s_limit = {0, frames, done_addr};
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    psx_bios_hle_configure(0, 0);
}

}  // namespace disc_machine
