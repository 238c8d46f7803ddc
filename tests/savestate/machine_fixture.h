// A whole machine running the translated BIOS shell, headless, for snapshot and slot tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <functional>
#include <vector>

#include "booted_machine.h"
#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/timing/cpu_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "savestate/slots/slots.h"
#include "savestate/snapshot/snapshot.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace savestate_test {

// Boots and drives an emulated machine for tests and takes its snapshots. A test boots into a
// CPUState, then run() installs a hook, starts the scheduler and returns once the hook has asked
// for the lobby. The hook and the frame number are function-local statics because the VBlank
// callback is a bare function that carries no captures, so one run must not be started inside
// another. Snapshots come back as byte vectors, which Parsed splits and rebuilds, and scramble()
// disturbs state that a later load has to restore.
inline std::function<void(int)>& frame_hook() {
    static std::function<void(int)> hook;
    return hook;
}
inline int& frame_number() {
    static int n = 0;
    return n;
}
inline void on_vblank() {
    // Incremented before use, so the first VBlank of a run is number 1.
    const int n = ++frame_number();
    if (frame_hook()) frame_hook()(n);
}

// FNV-1a over the displayed picture (8-bit RGB, row by row).
inline uint64_t displayed_hash() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
            uint8_t c[3];
            gpu_display_pixel_rgb(&info, x, y, &c[0], &c[1], &c[2]);
            for (uint8_t b : c) h = (h ^ b) * 1099511628211ull;
        }
    return h;
}

// A fresh folder named after the running test, and the machine booted with its slots configured there
// (our own BIOS's folder, no disc token, entry PC 0x80010000).
inline std::filesystem::path boot_with_slots(CPUState& cpu, const char* prefix) {
    // The process id keeps test programs running side by side apart; a folder left under the same
    // name is removed first.
    const auto root = std::filesystem::temp_directory_path() /
                      (std::string(prefix) + std::to_string(::getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    // A function that returns a value cannot use ASSERT_TRUE, so a failed boot is recorded and the
    // set-up goes on.
    EXPECT_TRUE(boot_machine(cpu));
    savestate_set_disc_scope(0);
    savestate_configure(root.c_str(), memory_get_bios_checksum(), 0x80010000u, SAVESTATE_OWN_BIOS_TOKEN, 0);
    return root;
}

// Runs the guest until the hook asks for the lobby; the hook sees every VBlank's number.
inline void run(CPUState& cpu, std::function<void(int)> hook) {
    frame_number() = 0;
    frame_hook() = std::move(hook);
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    // Dropped before returning, because a hook may hold references to the caller's locals.
    frame_hook() = nullptr;
    // The request that ended this run must not still stand when the next one starts.
    psx_clear_return_to_lobby();
}

inline void run_frames(CPUState& cpu, int frames) {
    run(cpu, [frames](int n) {
        // Needs frames to be at least 1: numbering starts at 1, so 0 would never match and the run
        // would not end here.
        if (n == frames) psx_request_return_to_lobby();
    });
}

inline std::vector<uint8_t> snapshot_of(CPUState& cpu, bool raw, uint32_t bios, uint32_t entry) {
    // The save hands over a malloc'd buffer that is freed below. If it leaves these two untouched,
    // the result is an empty vector and free(nullptr) does nothing.
    uint8_t* data = nullptr;
    size_t len = 0;
    EXPECT_TRUE(raw ? boot_state_save_buffer_raw(&cpu, bios, entry, &data, &len)
                    : boot_state_save_buffer(&cpu, bios, entry, &data, &len));
    std::vector<uint8_t> out(data, data + len);
    std::free(data);
    return out;
}
inline std::vector<uint8_t> raw_snapshot(CPUState& cpu, uint32_t bios = 0x1234, uint32_t entry = 0x80010000u) {
    return snapshot_of(cpu, true, bios, entry);
}
inline std::vector<uint8_t> compressed_snapshot(CPUState& cpu, uint32_t bios = 0x1234,
                                                uint32_t entry = 0x80010000u) {
    return snapshot_of(cpu, false, bios, entry);
}

inline uint32_t u32_at(const std::vector<uint8_t>& v, size_t off) {
    uint32_t x;
    // Copied because the offset may be unaligned; the caller must make sure four bytes are there.
    std::memcpy(&x, v.data() + off, 4);
    return x;
}
inline void put_u32(std::vector<uint8_t>& v, size_t off, uint32_t x) { std::memcpy(v.data() + off, &x, 4); }

// A snapshot taken apart into its sections and put back together, for building damaged inputs.
struct Parsed {
    std::vector<uint8_t> header;
    struct Sec {
        uint32_t id, flags;
        std::vector<uint8_t> payload;
    };
    std::vector<Sec> sections;

    static Parsed of(const std::vector<uint8_t>& v) {
        Parsed p;
        // The first 36 bytes are kept as they are, so the input must be at least that long.
        p.header.assign(v.begin(), v.begin() + 36);
        size_t off = 36;
        // A section is id, flags, a 64-bit length at offset 8 and the payload from 16. One with 20
        // payload bytes at offset 36 puts the next at 72. The length is not checked against the
        // input, so pass whole snapshots.
        while (off + 16 <= v.size()) {
            uint64_t len;
            std::memcpy(&len, v.data() + off + 8, 8);
            p.sections.push_back({u32_at(v, off), u32_at(v, off + 4),
                                  std::vector<uint8_t>(v.begin() + off + 16, v.begin() + off + 16 + len)});
            off += 16 + len;
        }
        return p;
    }
    // Returns the first match or null; the pointer goes stale once sections are added or removed.
    Sec* find(uint32_t id) {
        for (Sec& s : sections)
            if (s.id == id) return &s;
        return nullptr;
    }
    std::vector<uint8_t> bytes(bool fix_count = true) const {
        std::vector<uint8_t> out = header;
        // The header holds the section count at offset 28. Passing false keeps the old count,
        // which builds a snapshot whose count disagrees with its sections.
        if (fix_count) put_u32(out, 28, uint32_t(sections.size()));
        for (const Sec& s : sections) {
            const size_t off = out.size();
            out.resize(off + 16);
            put_u32(out, off, s.id);
            put_u32(out, off + 4, s.flags);
            const uint64_t len = s.payload.size();
            std::memcpy(out.data() + off + 8, &len, 8);
            out.insert(out.end(), s.payload.begin(), s.payload.end());
        }
        return out;
    }
};

// Changes every part of the machine a load must put back.
inline void scramble(CPUState& cpu) {
    // Register 0 is left alone, as it always reads zero on MIPS. The mask is never zero, so each
    // of the others changes; a second scramble would undo the XORs.
    for (int i = 1; i < 32; ++i) cpu.gpr[i] ^= 0x5A5A0000u + i;
    cpu.pc ^= 0x40;
    cpu.gte_data[30] ^= 0x00F0F000u;
    std::memset(memory_get_ram_ptr() + 0x10000, 0xCD, 4096);
    memory_get_scratchpad_ptr()[5] ^= 0xFF;
    for (int x = 0; x < 64; ++x) gr_vram_write(x, 100, 0x7C1F);
    i_mask ^= 0x4;
    psx_cycle_count += 12345;
    spu_get_ram_ptr()[1000] ^= 0x55;
    g_psx_icache_tv[3] ^= 0x10;
}

}  // namespace savestate_test
