// The kernel's services as games call them: a guest program (one per family of services) booted
// from a disc through our BIOS, with a memory card in the first slot and none in the second. It runs
// once with its translated code in force and once with no compiled form trusted (the interpreter
// runs all of it, as for a disc given without its translation); both must check out the same. Each
// program compares the kernel's answers with the console's documented ones and leaves its record,
// the host looks at the record, the TTY, the count of calls to unknown numbers and what the program
// left in VRAM.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bios/kernel_report.h"
#include "core/bios/kernel_tty_input.h"
#include "core/idle/idle_skip.h"
#include "disc_machine.h"
#include "gpu/gpu.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "tests/support/child_value.h"

namespace {

using namespace disc_machine;

constexpr uint32_t kOut = 0x1C0000;
enum { kMagic = 0, kDone, kChecks, kFails, kFailed = 4, kNotes = 64 };
constexpr uint32_t kMagicWord = 0x4B53564Bu;
constexpr int kFrameCap = 900;
constexpr int kSettleFrames = 3;  // frames run after the program said it was done
constexpr uint32_t kVramX = 512, kVramY = 256, kVramW = 64, kVramH = 32;

struct Outcome {
    uint32_t out[128];
    uint32_t unimplemented;
    uint32_t unimplemented_known;
    uint64_t interpreted;
    uint16_t vram[kVramW * kVramH];
    uint16_t screen_pixel;
    uint32_t tty_len;
    char tty[16384];
    uint64_t idle_skips;
    uint32_t idle_pc_when_fed;  // the last loop the idle skip took before the TTY source last gave bytes
};

int s_frame = 0, s_done_frame = -1;

void on_vblank() {
    ++s_frame;
    if (s_done_frame < 0 && ram_word(kOut + 4 * kDone) == 1) s_done_frame = s_frame;
    if (s_frame >= kFrameCap || (s_done_frame >= 0 && s_frame >= s_done_frame + kSettleFrames))
        psx_request_return_to_lobby();
}

// What this family's program leaves besides its own checks: expect_side_effects(outcome, tty), and
// kVerdictStays, false when the program leaves the screen to the kernel after its verdict. A family
// may also name a TTY input source (PROGRAM_TTY_SOURCE) and run with the idle skip on
// (PROGRAM_IDLE_SKIP).
#include PROGRAM_SIDE_EFFECTS

#ifdef PROGRAM_TTY_SOURCE
uint32_t s_idle_pc_when_fed = 0;
size_t noted_tty_source(uint8_t* buf, size_t cap) {
    const size_t n = PROGRAM_TTY_SOURCE(buf, cap);
    if (n) s_idle_pc_when_fed = g_idle_skip_last_pc;
    return n;
}
#endif

// Boots the program's disc in a child process and hands back what it left.
const Outcome& boot_in_child(const std::filesystem::path& dir, bool translated) {
    static Outcome result;
    child_value::run(&result, [&](Outcome& out) {
        const std::vector<uint8_t> exe = read_file(PROGRAM_EXE);
        CPUState cpu;
        if (!boot_machine(cpu, (dir / "Disc.cue").string().c_str())) return false;
        const std::string cards = (dir / "cards").string();
        const MemcardSlotConfig slots = {nullptr, 1, nullptr, 0};
        memcard_init_slots(cards.c_str(), &slots);
#ifdef PROGRAM_WORN_SECTOR
        memcard_set_worn_sector(0, PROGRAM_WORN_SECTOR);
#endif
        sio_connect_pad(0);
        sio_set_pad_state(0xFFFF);
        guard_exe_text(exe, translated);
#ifdef PROGRAM_TTY_SOURCE
        psx_bios_kernel_tty_set_input(noted_tty_source);
#endif
#ifdef PROGRAM_IDLE_SKIP
        g_idle_skip_enabled = 1;
#endif
        const uint64_t skips_before = g_idle_skip_count;
        gpu_set_vblank_callback(on_vblank);
        psx_scheduler_run(&cpu);
        gpu_set_vblank_callback(nullptr);
        out.idle_skips = g_idle_skip_count - skips_before;
#ifdef PROGRAM_TTY_SOURCE
        out.idle_pc_when_fed = s_idle_pc_when_fed;
#endif
        for (uint32_t i = 0; i < 128; ++i) out.out[i] = ram_word(kOut + 4 * i);
        out.unimplemented_known = uint32_t(psx_bios_unimplemented_calls(&out.unimplemented));
        out.interpreted = g_dirty_ram_insns_run;
        for (uint32_t y = 0; y < kVramH; ++y)
            for (uint32_t x = 0; x < kVramW; ++x) out.vram[y * kVramW + x] = gpu_vram_peek(kVramX + x, kVramY + y);
        out.screen_pixel = gpu_vram_peek(160, 120);
        const std::string tty = tty_text();
        out.tty_len = uint32_t(std::min(tty.size(), sizeof(out.tty)));
        std::memcpy(out.tty, tty.data(), out.tty_len);
        memcard_flush_all();
        return true;
    });
    return result;
}

class KernelServices : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("quenvar_kernel_" PROGRAM_NAME "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = "BOOT = cdrom:\\PROG.EXE;1\r\nTCB = 4\r\nEVENT = 24\r\n";
        layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
        layout.files.push_back({"", "PROG.EXE", read_file(PROGRAM_EXE)});
        std::vector<uint8_t> data(3000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
        layout.files.push_back({"DATA", "FILE.BIN", data});
        std::vector<uint8_t> big(5 * 2048);
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i / 2048 + 0x40);
        layout.files.push_back({"DATA", "SECTORS.BIN", big});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Disc", &error)) << error;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A fresh card folder for each run: the second run starts from the same card as the first.
    Outcome run(bool translated) {
        std::filesystem::remove_all(dir / "cards");
        std::filesystem::create_directories(dir / "cards");
        return boot_in_child(dir, translated);
    }
    std::filesystem::path dir;
};

std::string failures(const Outcome& o) {
    std::string s;
    for (uint32_t i = 0; i < o.out[kFails] && i < 16; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "  check %u: got 0x%X, wanted 0x%X\n", o.out[kFailed + 3 * i],
                      o.out[kFailed + 3 * i + 1], o.out[kFailed + 3 * i + 2]);
        s += line;
    }
    return s;
}

void expect_all_checks_held(const Outcome& o, const char* how) {
    SCOPED_TRACE(how);
    const std::string tty(o.tty, o.tty_len);
    ASSERT_EQ(o.out[kMagic], kMagicWord) << tty;
    ASSERT_EQ(o.out[kDone], 1u) << tty;
    EXPECT_GT(o.out[kChecks], 0u);
    EXPECT_EQ(o.out[kFails], 0u) << failures(o) << tty;
    // Every number the program called is known to the kernel.
    ASSERT_EQ(o.unimplemented_known, 1u);
    EXPECT_EQ(o.unimplemented, 0u) << tty;
    EXPECT_EQ(tty.find("is not implemented"), std::string::npos) << tty;
    // The verdict on the screen: green.
    if (kVerdictStays) {
        EXPECT_EQ(o.screen_pixel, 0x03E0u) << tty;
    }
    expect_side_effects(o, tty);
}

TEST_F(KernelServices, EveryCallAnswersAsTheConsolesKernelDoesTranslatedAndInterpreted) {
    static Outcome translated;
    translated = run(true);
    const Outcome& interpreted = run(false);
    expect_all_checks_held(translated, "translated");
    expect_all_checks_held(interpreted, "interpreted");
    EXPECT_EQ(interpreted.out[kChecks], translated.out[kChecks]);
    EXPECT_GT(interpreted.interpreted, translated.interpreted + 500) << "the program's own code was interpreted";
}

}  // namespace
