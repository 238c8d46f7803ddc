// End to end: a PS-X EXE on a mkdisc image boots through our BIOS from the reset vector. Run once
// with its translated code in force (the text guard armed with the EXE) and once with no compiled
// form trusted (no guard: the interpreter runs all of the game's code), it shows the same picture.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "booted_machine.h"
#include "cdrom/cdrom.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"
#include "tools/mkdisc/disc_builder.h"

namespace {

constexpr int kFrameCap = 600;   // the boot and the drawing take far fewer
constexpr int kSettleFrames = 2; // frames shown after the EXE marked its picture done

struct Outcome {
    uint64_t picture;
    uint32_t done;
    uint32_t width, height;
    uint64_t interpreted;
};

Outcome s_out{};
int s_frame = 0, s_done_frame = -1;

uint32_t done_mark() {
    uint32_t done;
    std::memcpy(&done, g_psx_ram + 0x100000, 4);
    return done;
}

void on_vblank() {
    ++s_frame;
    if (s_done_frame < 0 && done_mark() == 0xD0D0D0D0u) s_done_frame = s_frame;
    if (s_frame < kFrameCap && (s_done_frame < 0 || s_frame < s_done_frame + kSettleFrames)) return;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
            uint8_t c[3];
            gpu_display_pixel_rgb(&info, x, y, &c[0], &c[1], &c[2]);
            for (uint8_t b : c) h = (h ^ b) * 1099511628211ull;
        }
    s_out = {h, done_mark(), uint32_t(info.width), uint32_t(info.height), g_dirty_ram_insns_run};
    psx_request_return_to_lobby();
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Boots the disc in a child process and hands back what it showed.
Outcome boot_in_child(const std::string& cue, bool translated) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::vector<uint8_t> exe = read_file(DRAW_EXE);
        CPUState cpu;
        if (!boot_machine(cpu, cue.c_str())) _exit(2);
        guard_exe_text(exe, translated);
        gpu_set_vblank_callback(on_vblank);
        psx_scheduler_run(&cpu);
        const ssize_t n = write(fds[1], &s_out, sizeof s_out);
        _exit(n == ssize_t(sizeof s_out) ? 0 : 3);
    }
    close(fds[1]);
    Outcome out{};
    EXPECT_EQ(read(fds[0], &out, sizeof out), ssize_t(sizeof out));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return out;
}

TEST(DiscBoot, AnUntranslatedExeBootsInterpretedAndDrawsWhatItsTranslatedBuildDraws) {
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_disc_boot_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("PSX.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back({"", "PSX.EXE", read_file(DRAW_EXE)});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Draw", &error)) << error;
    const std::string cue = (dir / "Draw.cue").string();

    const Outcome translated = boot_in_child(cue, true);
    const Outcome interpreted = boot_in_child(cue, false);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(translated.done, 0xD0D0D0D0u) << "the translated EXE ran to its end";
    EXPECT_EQ(interpreted.done, 0xD0D0D0D0u) << "the interpreted EXE ran to its end";
    EXPECT_EQ(translated.width, 320u);
    EXPECT_EQ(interpreted.width, translated.width);
    EXPECT_EQ(interpreted.height, translated.height);
    EXPECT_EQ(interpreted.picture, translated.picture);
    EXPECT_GT(interpreted.interpreted, translated.interpreted + 10000u) << "the game's code was interpreted";
}

}  // namespace
