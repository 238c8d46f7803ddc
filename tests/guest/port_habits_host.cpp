// End to end: port_habits.c booted from a disc through our BIOS, once with its translated code in
// force and once wholly interpreted. GP1 and GP0 words the console takes without stopping, VRAM
// reads of odd sizes, DMA register reads, an SPU upload waited for through SPUSTAT and quads of every
// width give the console's results both ways.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "booted_machine.h"
#include "port_habits_expect.h"
#include "core/cpu_state.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"
#include "tools/mkdisc/disc_builder.h"

namespace {

constexpr int kFrameCap = 900;
constexpr unsigned kSlots = 48;
constexpr int kQuads = 256;       // widths 0 to 255, one every second line from line 0
constexpr int kQuadColumns = 260;

struct Outcome {
    uint32_t done;
    uint32_t res[kSlots];
    uint16_t quads[2 * kQuads][kQuadColumns];
    uint64_t interpreted;
};

Outcome s_out{};
int s_frame = 0;

uint32_t ram_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFF), 4);
    return v;
}

void on_vblank() {
    ++s_frame;
    if (s_frame < kFrameCap && ram_word(0x100000) != 0xD0D0D0D0u) return;
    s_out.done = ram_word(0x100000);
    for (unsigned i = 0; i < kSlots; ++i) s_out.res[i] = ram_word(0x100100 + 4 * i);
    for (int y = 0; y < 2 * kQuads; ++y) std::memcpy(s_out.quads[y], gpu_get_vram() + y * 1024, sizeof s_out.quads[y]);
    s_out.interpreted = g_dirty_ram_insns_run;
    psx_request_return_to_lobby();
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The outcome is large: it comes back through a file rather than a pipe's buffer.
Outcome boot_in_child(const std::string& cue, const std::filesystem::path& out_path, bool translated) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::vector<uint8_t> exe = read_file(PORT_HABITS_EXE);
        CPUState cpu;
        if (!boot_machine(cpu, cue.c_str())) _exit(2);
        guard_exe_text(exe, translated);
        gpu_set_vblank_callback(on_vblank);
        psx_scheduler_run(&cpu);
        std::ofstream f(out_path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(&s_out), sizeof s_out);
        _exit(f ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    Outcome out{};
    std::ifstream f(out_path, std::ios::binary);
    f.read(reinterpret_cast<char*>(&out), sizeof out);
    EXPECT_EQ(f.gcount(), std::streamsize(sizeof out));
    return out;
}

void expect_console_results(const Outcome& o, const char* how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(o.done, 0xD0D0D0D0u) << "the program ran to its end";
    for (const PortSlot& s : kPortSlots) EXPECT_EQ(o.res[s.at], s.console) << "slot " << s.at << ": " << s.what;
    // Each quad covers its whole box, both of its triangles: columns 0 to width - 1 of its two lines.
    for (int w = 0; w < kQuads; ++w)
        for (int line = 2 * w; line < 2 * w + 2; ++line) {
            int lit = 0, outside = 0;
            for (int x = 0; x < kQuadColumns; ++x) (x < w ? lit : outside) += o.quads[line][x] != 0;
            EXPECT_EQ(lit, w) << "quad of width " << w << ", line " << line;
            EXPECT_EQ(outside, 0) << "quad of width " << w << ", line " << line;
        }
}

TEST(PortHabits, DiscProgramGetsTheConsoleResultsTranslatedAndInterpreted) {
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_port_habits_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("PSX.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back({"", "PSX.EXE", read_file(PORT_HABITS_EXE)});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Ports", &error)) << error;
    const std::string cue = (dir / "Ports.cue").string();

    static Outcome translated, interpreted;
    translated = boot_in_child(cue, dir / "translated.bin", true);
    interpreted = boot_in_child(cue, dir / "interpreted.bin", false);
    std::filesystem::remove_all(dir);

    expect_console_results(translated, "translated");
    expect_console_results(interpreted, "interpreted");
    for (unsigned i = 0; i < kSlots; ++i) EXPECT_EQ(interpreted.res[i], translated.res[i]) << "slot " << i;
    EXPECT_EQ(std::memcmp(interpreted.quads, translated.quads, sizeof translated.quads), 0);
    EXPECT_GT(interpreted.interpreted, translated.interpreted + 1000u) << "the game's code was interpreted";
}

}  // namespace
