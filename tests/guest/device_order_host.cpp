// End to end: device_order.c booted from a disc through our BIOS, once with its translated code in
// force and once wholly interpreted. DMA started before its enable, word stores to the SPU, GTE
// transfers and a 4-bit MDEC decode read by DMA give the console's results both ways.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "booted_machine.h"
#include "core/cpu_state.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "gte/pgxp.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"
#include "spu/spu.h"
#include "tools/mkdisc/disc_builder.h"

namespace {

constexpr int kFrameCap = 900;
constexpr unsigned kSlots = 40;

struct Outcome {
    uint32_t done;
    uint32_t res[kSlots];
    uint8_t spu[64];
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
    std::memcpy(s_out.spu, spu_get_ram_ptr() + 0x2000, sizeof s_out.spu);
    s_out.interpreted = g_dirty_ram_insns_run;
    psx_request_return_to_lobby();
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

Outcome boot_in_child(const std::string& cue, bool translated, bool precise = false) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::vector<uint8_t> exe = read_file(DEVICE_ORDER_EXE);
        CPUState cpu;
        if (!boot_machine(cpu, cue.c_str())) _exit(2);
        guard_exe_text(exe, translated);
        if (precise) {
            pgxp_set_enabled(1);
            pgxp_set_cpu_mode(1);
        }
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

void expect_console_results(const Outcome& o, const char* how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(o.done, 0xD0D0D0D0u) << "the program ran to its end";
    // OTC started through CHCR while channel 6 was off: nothing until DPCR enabled it, then the list.
    EXPECT_EQ(o.res[0], 0xAAAAAAAAu);
    EXPECT_EQ(o.res[1], 0x00FFFFFFu) << "end marker in the last entry";
    EXPECT_EQ(o.res[2] & 3u, 0u) << "entry 1 links to entry 0";
    for (unsigned i = 3; i <= 8; ++i) EXPECT_EQ(o.res[i], o.res[i - 1] + 4) << "entry " << i - 1;
    // SPU DMA started the same way: done, and the words are in SPU RAM.
    EXPECT_EQ(o.res[9] & 0x01000000u, 0u);
    for (unsigned i = 0; i < 16; ++i) {
        uint32_t w;
        std::memcpy(&w, o.spu + 4 * i, 4);
        EXPECT_EQ(w, 0x01020304u * (i + 1)) << "SPU RAM word " << i;
    }
    // Word stores to the SPU: both halves.
    EXPECT_EQ(o.res[10], 0x0100u);
    EXPECT_EQ(o.res[11], 0x1234u);
    EXPECT_EQ(o.res[12], 0x80FFu);
    EXPECT_EQ(o.res[13], 0x9FC0u);
    EXPECT_EQ(o.res[14], 0x3000u);
    EXPECT_EQ(o.res[15], 0x2000u);
    // GTE transfers.
    EXPECT_EQ(o.res[16], 0x00100020u) << "lwc2/mfc2 VXY0";
    EXPECT_EQ(o.res[17], 0x300u) << "lwc2/mfc2 VZ0";
    EXPECT_EQ(o.res[18], 0xFFFF8001u) << "lwc2/mfc2 IR0 sign-extends";
    EXPECT_EQ(o.res[19], 1u) << "an address through ctc2/cfc2";
    EXPECT_EQ(o.res[20], 0x12345678u) << "a load from that address";
    EXPECT_EQ(o.res[21], 0x00100020u) << "mfc2 in a delay slot";
    // 4-bit MDEC output by DMA: 32 bytes for the block, none left afterwards.
    bool any = false;
    for (unsigned i = 24; i < 32; ++i) any = any || o.res[i] != 0;
    EXPECT_TRUE(any);
    EXPECT_NE(o.res[32] & 0x80000000u, 0u) << "no output left waiting";
    EXPECT_EQ(o.res[34], 0u) << "GTE round trips that saw a wrong word under interrupts";
    EXPECT_EQ(o.res[35], 60000u);
    // The GPU list: over when the starting store returns, its pixels drawn, one cycle a word read.
    EXPECT_EQ(o.res[36], 0u) << "CHCR busy after the store that started the list";
    EXPECT_EQ(o.res[37], 0x001F001Fu) << "the fill";
    EXPECT_EQ(o.res[38], 0x03E003E0u) << "the triangle split across two nodes";
    constexpr uint32_t kListWords = 5 + 4 + 4 + 1 + 2;  // headers and payload of the five nodes
    EXPECT_GE(o.res[39], kListWords);
    EXPECT_LT(o.res[39], kListWords + 40);
}

TEST(DeviceOrder, DiscProgramGetsTheConsoleResultsTranslatedAndInterpreted) {
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_device_order_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("PSX.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back({"", "PSX.EXE", read_file(DEVICE_ORDER_EXE)});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Order", &error)) << error;
    const std::string cue = (dir / "Order.cue").string();

    const Outcome translated = boot_in_child(cue, true);
    const Outcome interpreted = boot_in_child(cue, false);
    const Outcome precise = boot_in_child(cue, false, true);
    std::filesystem::remove_all(dir);

    expect_console_results(translated, "translated");
    expect_console_results(interpreted, "interpreted");
    expect_console_results(precise, "interpreted with precise geometry");
    for (unsigned i = 0; i < kSlots; ++i) EXPECT_EQ(interpreted.res[i], translated.res[i]) << "slot " << i;
    EXPECT_GT(interpreted.interpreted, translated.interpreted + 1000u) << "the game's code was interpreted";
}

}  // namespace
