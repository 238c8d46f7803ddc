// The CD-ROM drive and its DMA channel as console programs drive them: a guest program of our own
// (PROGRAM_EXE) on a disc, booted through our BIOS once with its translated code in force, and once
// through the program's --disc as a player starts a disc it holds no translation of (interpreted).
// Each run must check out with no failed check, and both must print the same lines: the same
// cycle counts and answers translated and interpreted.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_machine.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"
#include "tests/support/child_run.h"
#include "tests/support/child_value.h"
#include "tools/mkdisc/xa_encoder.h"

namespace {

namespace fs = std::filesystem;
using namespace disc_machine;

constexpr uint32_t kOut = 0x1C0000;
enum { kMagic = 0, kDone, kChecks, kFails, kFailed = 4 };
constexpr uint32_t kMagicWord = 0x4B53564Bu;
constexpr int kFrameCap = 900;
constexpr int kSettleFrames = 2;
constexpr int kDiscFrames = 700;  // the --disc run: boot, the program, its verdict
constexpr uint32_t kStreamSectors = 64;

// The stream: an XA audio sector (file 1, channel 1, a loud tone) in every eight, data sectors of
// the same file and channel between them. A data sector starts 0x5A, its index in the file; its last
// byte is index * 7 + 1 and the byte at 0x7F8 (the FIFO's padding) 0xC0 + index.
std::vector<uint8_t> stream_file() {
    std::vector<int16_t> pcm(size_t(kStreamSectors / QuenvarV4::mkdisc::kXaInterleave) *
                             QuenvarV4::mkdisc::kXaFramesPerSector * 2);
    for (size_t f = 0; f < pcm.size() / 2; ++f) {
        const int16_t v = int16_t(12000.0 * std::sin(double(f) * 2.0 * M_PI * 440.0 / 37800.0));
        pcm[2 * f] = pcm[2 * f + 1] = v;
    }
    std::vector<uint8_t> units = QuenvarV4::mkdisc::xa_encode_file(pcm, 1, 1);
    const size_t n = units.size() / QuenvarV4::mkdisc::kForm2UnitBytes;
    for (size_t i = 0; i < n; ++i) {
        if (i % QuenvarV4::mkdisc::kXaInterleave == 0) continue;
        uint8_t* u = units.data() + i * QuenvarV4::mkdisc::kForm2UnitBytes;
        std::fill(u, u + QuenvarV4::mkdisc::kForm2UnitBytes, uint8_t(0));
        u[0] = 1;     // file
        u[1] = 1;     // channel
        u[2] = 0x08;  // data
        u[3] = 0;
        uint8_t* data = u + 4;
        for (size_t k = 0; k < 2048; ++k) data[k] = uint8_t(k * 3 + i);
        data[0] = 0x5A;
        data[1] = uint8_t(i);
        data[0x7F8] = uint8_t(0xC0 + i);
        data[2047] = uint8_t(i * 7 + 1);
    }
    return units;
}

QuenvarV4::mkdisc::DiscLayout disc_layout() {
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = "BOOT = cdrom:\\PROG.EXE;1\r\nTCB = 4\r\nEVENT = 24\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
    layout.files.push_back({"", "PROG.EXE", read_file(PROGRAM_EXE)});
    std::vector<uint8_t> sectors(5 * 2048);
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = uint8_t(i / 2048 + 0x40);
    layout.files.push_back({"DATA", "SECTORS.BIN", sectors});
    QuenvarV4::mkdisc::DiscFile stream;
    stream.name = "STREAM.STR";
    stream.form2 = true;
    stream.data = stream_file();
    layout.files.push_back(stream);
    layout.min_sectors = 2000;  // room for far seeks inside the disc
    return layout;
}

struct Outcome {
    uint32_t out[128];
    uint64_t interpreted;
    uint32_t tty_len;
    char tty[8192];
};

int s_frame = 0, s_done_frame = -1;

void on_vblank() {
    ++s_frame;
    if (s_done_frame < 0 && ram_word(kOut + 4 * kDone) == 1) s_done_frame = s_frame;
    if (s_frame >= kFrameCap || (s_done_frame >= 0 && s_frame >= s_done_frame + kSettleFrames))
        psx_request_return_to_lobby();
}

// Boots the disc with the program's translated code in force, in a child process.
Outcome boot_translated(const fs::path& cue) {
    Outcome result;
    child_value::run(&result, [&](Outcome& out) {
        CPUState cpu;
        if (!boot_machine(cpu, cue.string().c_str())) return false;
        guard_exe_text(read_file(PROGRAM_EXE), true);
        gpu_set_vblank_callback(on_vblank);
        psx_scheduler_run(&cpu);
        gpu_set_vblank_callback(nullptr);
        for (uint32_t i = 0; i < 128; ++i) out.out[i] = ram_word(kOut + 4 * i);
        out.interpreted = g_dirty_ram_insns_run;
        const std::string tty = tty_text();
        out.tty_len = uint32_t(std::min(tty.size(), sizeof(out.tty)));
        std::memcpy(out.tty, tty.data(), out.tty_len);
        return true;
    });
    return result;
}

// The program's own lines ("NAME: ..."), in order, from a TTY text or a run's output ("tty: NAME: ...").
std::vector<std::string> program_lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    const std::string key = prefix + PROGRAM_NAME ": ";
    for (size_t at = 0; (at = text.find(key, at)) != std::string::npos;) {
        if (at != 0 && text[at - 1] != '\n') {
            at += key.size();
            continue;
        }
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size()));
        at = end == std::string::npos ? text.size() : end;
    }
    return lines;
}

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

class DriveProgram : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quenvar_drive_" PROGRAM_NAME "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(disc_layout(), root.string(), "Drive", &error)) << error;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

TEST_F(DriveProgram, ChecksOutTranslatedAndThroughDiscInterpreted) {
    const Outcome translated = boot_translated(root / "Drive.cue");
    const std::string tty(translated.tty, translated.tty_len);
    ASSERT_EQ(translated.out[kMagic], kMagicWord) << tty;
    ASSERT_EQ(translated.out[kDone], 1u) << tty;
    EXPECT_GT(translated.out[kChecks], 0u);
    EXPECT_EQ(translated.out[kFails], 0u) << failures(translated) << tty;

    // The program as a player starts it: the disc given to the program, which holds no translation of
    // it, headless, in a runtime folder of its own.
    fs::create_symlink(QUENVAR_PROGRAM_PATH, root / "bin" / "quenvar");
    fs::create_symlink(QUENVAR_BIOS_ROM_PATH, root / "bin" / "QuenvarBIOS.rom");
    const child_run::Result r = child_run::run(
        root, {(root / "bin" / "quenvar").string(), "--headless", "--disc", (root / "Drive.cue").string()},
        child_run::clean_environment({"PSX_EXIT_AFTER_FRAMES=" + std::to_string(kDiscFrames)}), std::chrono::seconds(240));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("the game runs interpreted"), std::string::npos) << r.output;
    const std::string verdict = std::string(PROGRAM_NAME ": ") + std::to_string(translated.out[kChecks]) + " checks, 0 failed";
    const std::vector<std::string> ours = program_lines(tty, ""), played = program_lines(r.output, "tty: ");
    ASSERT_FALSE(ours.empty()) << tty;
    EXPECT_EQ(ours.back(), verdict) << tty;
    EXPECT_EQ(played, ours) << r.output;
}

}  // namespace
