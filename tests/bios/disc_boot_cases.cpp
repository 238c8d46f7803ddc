// Disc boot through our BIOS, headless: discs made with the mkdisc builder go into the drive, the
// translated BIOS runs from its reset vector, reads SYSTEM.CNF and the EXE through the CD-ROM
// registers and enters the program. The program (bios_services.c) makes a table of kernel calls and
// runs interrupt, counter and pad handlers; bad discs must each give their own message and the shell.
#include <unistd.h>

#include "core/bios/kernel_report.h"
#include "core/guest_threads.h"
#include "disc_machine.h"
#include "gpu/dma/dma.h"
#include "sio/sio.h"

namespace {

using namespace disc_machine;

constexpr uint32_t kOut = 0x1C0000;  // the program's record (physical)
enum { kMagic = 0, kSp, kGp, kCases, kDone, kVblankChain, kRcntEvents, kWaits, kPad1 = 8, kPad2 = 12,
       kPadFills = 16, kResults = 32 };
constexpr uint32_t kHeaderGp = 0x80123450u;
constexpr uint32_t kCnfStack = 0x801FF800u;

class DiscBoot : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("quenvar_disc_boot_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        exe = read_file(BIOS_SERVICES_EXE);
        ASSERT_GT(exe.size(), 2048u);
        put32(exe, 0x14, kHeaderGp);
    }
    void TearDown() override {
        cdrom_init(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    QuenvarV4::mkdisc::DiscLayout standard_layout(const std::string& cnf) const {
        QuenvarV4::mkdisc::DiscLayout layout;
        if (!cnf.empty() || with_empty_cnf) layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
        layout.files.push_back({"", "BOOT.EXE", exe});
        std::vector<uint8_t> data(3000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
        layout.files.push_back({"DATA", "FILE.BIN", data});
        layout.files.push_back({"DATA", "GAME.BIN", {1, 2, 3, 4, 5}});
        return layout;
    }

    // Runs the BIOS from reset with the disc for at most `frames` VBlanks (START held on the pad).
    void boot(const QuenvarV4::mkdisc::DiscLayout& layout, int frames, bool call_tier = false) {
        disc_machine::boot(cpu, layout, dir, frames, kOut + 4 * kDone, call_tier, [] {
            sio_connect_pad(0);
            sio_set_pad_state(0xFFFF & ~0x0008u);  // START held (active low)
        });
        tty = tty_text();
    }

    std::filesystem::path dir;
    std::vector<uint8_t> exe;
    bool with_empty_cnf = false;
    CPUState cpu{};
    std::string tty;
};

const std::string kCnf = "BOOT = cdrom:\\BOOT.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FF800\r\n";

enum class Kernel { Translated, CallTier, Fibers };
class DiscBootTier : public DiscBoot, public ::testing::WithParamInterface<Kernel> {};

// Run three ways: all in the translated kernel; with the event services answered by the host's call
// tier over the same kernel tables (our image's anchor makes that possible); and with guest threads
// on host fibers (the scheduler is chosen once per process: ctest runs each case in its own).
TEST_P(DiscBootTier, ProgramRunsWithTheStackAndGpOfItsHeaderAndSystemCnfAndKernelCallsAnswer) {
    const bool call_tier = GetParam() == Kernel::CallTier;
    if (GetParam() == Kernel::Fibers) {
        psx_hle_scheduler_set_default(0);
        if (psx_hle_scheduler_enabled() != 0) GTEST_SKIP() << "the scheduler was chosen earlier in this process";
    } else if (psx_hle_scheduler_enabled() != 1) {
        GTEST_SKIP() << "fibers were chosen earlier in this process";
    }
    const uint64_t ring_before = psx_hle_ring_seq();
    boot(standard_layout(kCnf), 240, call_tier);
    ASSERT_EQ(ram_word(kOut + 4 * kMagic), 0x51564E52u) << tty;
    EXPECT_NE(tty.find("guest: running from the disc\n"), std::string::npos) << tty;
    EXPECT_EQ(ram_word(kOut + 4 * kSp), kCnfStack) << "STACK of SYSTEM.CNF";
    EXPECT_EQ(ram_word(kOut + 4 * kGp), kHeaderGp) << "gp of the EXE header";

    // The kernel calls, in the program's order, with the console kernel's results.
    const uint32_t expected[] = {
        5, 0xFFFFFFFF, 0, 1, 1, 'q', 16838, 5758, 10113, 'Q', uint32_t(-123), 7, 1, 3, 1, 1, 31, 1, 1, 0, 7,
        0xF100, 1, 0, 1, 0, 2, 0, 16, 0xFFFFFFFF, 1,
        0xFF000001, 1, 1, 2, 1, 1, 0,
        0,
        1, 3000, 1, 2050, 4, 1, 946, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 3000, 1, 5, 0,
    };
    ASSERT_EQ(ram_word(kOut + 4 * kCases), std::size(expected)) << tty;
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(ram_word(kOut + 4 * (kResults + i)), expected[i]) << "kernel call case " << i;

    // The program's text came from the drive by DMA channel 3, a sector a transfer, straight to
    // its load address.
    uint32_t t_addr, t_size;
    std::memcpy(&t_addr, exe.data() + 0x18, 4);
    std::memcpy(&t_size, exe.data() + 0x1C, 4);
    uint32_t text_sectors = 0;
    for (uint32_t i = 0; i < cd_dma_log_get_total(); ++i) {
        int32_t lba;
        uint32_t dest, size;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        if (lba >= 0 && size == 2048 && dest >= (t_addr & 0x1FFFFF) && dest < (t_addr & 0x1FFFFF) + t_size) ++text_sectors;
    }
    EXPECT_GE(text_sectors, t_size / 2048);

    // B0:5F, called twice: reported once on the TTY, counted twice, and the count reaches the
    // diagnostics through the image's anchor.
    EXPECT_EQ(ram_word(layout_word(11)), 2u);
    uint32_t unimplemented = 0;
    EXPECT_EQ(psx_bios_unimplemented_calls(&unimplemented), 1);
    EXPECT_EQ(unimplemented, 2u);
    const size_t at = tty.find("quenvar bios: B0:5F is not implemented\n");
    EXPECT_NE(at, std::string::npos) << tty;
    EXPECT_EQ(tty.find("B0:5F", at + 20), std::string::npos) << tty;
    EXPECT_NE(tty.find("guest: printf ok -5 ff 002A\n"), std::string::npos) << tty;

    // The handlers over 30 waited VBlanks.
    ASSERT_EQ(ram_word(kOut + 4 * kDone), 1u) << tty;
    EXPECT_EQ(ram_word(kOut + 4 * kWaits), 30u);
    // The element reads I_STAT itself: a VBlank that comes up while a counter interrupt is being
    // served is counted then, and once more when its own interrupt is taken.
    const uint32_t vblanks = ram_word(kOut + 4 * kVblankChain);
    EXPECT_GE(vblanks, 30u);
    EXPECT_LE(vblanks, 32u);
    // Counter 2 at the system clock / 8 reaching 0x8000: 33868800 / 8 / 32769 per second, over the
    // frames between the first and the last VBlank waited for.
    const double expected_rcnt = (vblanks - 1) * (33868800.0 / 8 / 32769) / 60.0;
    EXPECT_NEAR(double(ram_word(kOut + 4 * kRcntEvents)), expected_rcnt, 3.0);
    // Pads: the first buffer holds the digital pad's answer (START held), every VBlank; port 2 is empty.
    EXPECT_GE(ram_word(kOut + 4 * kPadFills), 29u);
    EXPECT_EQ(ram_word(kOut + 4 * kPad1) & 0xFFFF00FFu, 0xFFF70000u);
    EXPECT_EQ(ram_word(kOut + 4 * kPad2) & 0xFFu, 0xFFu);
    if (GetParam() == Kernel::Fibers) {
        EXPECT_GE(psx_find_host_thread(ram_word(0x110) + 192), 0) << "the second thread ran on a fiber";
    }
    if (!call_tier) return;
    // The ring saw the program's calls, the event services among them answered in the host.
    int answered = 0, printf_calls = 0;
    for (uint64_t s = ring_before; s < psx_hle_ring_seq(); ++s) {
        const PsxHleCallRecord* r = psx_hle_ring_entry(s);
        if (!r) continue;
        if (r->vector == 0xB0 && r->handled == 1) answered += 1;
        if (r->vector == 0xA0 && r->fn == 0x3F) printf_calls += 1;
    }
    EXPECT_GE(answered, 10);
    EXPECT_GE(printf_calls, 2);
}

INSTANTIATE_TEST_SUITE_P(Kernel, DiscBootTier, ::testing::Values(Kernel::Translated, Kernel::CallTier, Kernel::Fibers),
                         [](const ::testing::TestParamInfo<Kernel>& i) {
                             return i.param == Kernel::Translated ? "Translated" : i.param == Kernel::CallTier ? "CallTier" : "Fibers";
                         });

struct BadDisc {
    const char* name;
    std::string cnf;    // "" with no SYSTEM.CNF
    bool empty_cnf;
    int exe_change;     // 0 none, 1 truncated, 2 load address outside RAM, 3 not an EXE, 4 named file missing
    const char* message;
};

class DiscBootFailure : public DiscBoot, public ::testing::WithParamInterface<BadDisc> {};

TEST_P(DiscBootFailure, GivesItsOwnMessageAndTheShellWithNothingLoaded) {
    const BadDisc& c = GetParam();
    with_empty_cnf = c.empty_cnf;
    auto layout = standard_layout(c.cnf);
    for (auto& f : layout.files) {
        if (f.name != "BOOT.EXE") continue;
        if (c.exe_change == 1) f.data.resize(f.data.size() - 8);
        if (c.exe_change == 2) put32(f.data, 0x18, 0x80280000u);
        if (c.exe_change == 3) std::memcpy(f.data.data(), "NOT AN X", 8);
    }
    boot(layout, 40);
    EXPECT_NE(tty.find(std::string("quenvar bios: boot: ") + c.message + "\n"), std::string::npos) << tty;
    EXPECT_NE(tty.find("shell: the disc did not start"), std::string::npos) << tty;
    EXPECT_NE(ram_word(kOut + 4 * kMagic), 0x51564E52u) << "the program must not run";
    // Nothing of the program was loaded: its text range (and the mirror of the outside one) is empty.
    uint32_t t_size;
    std::memcpy(&t_size, exe.data() + 0x1C, 4);
    for (uint32_t base : {0x10000u, 0x80000u})
        for (uint32_t a = base; a < base + t_size; a += 4) ASSERT_EQ(ram_word(a), 0u) << std::hex << a;
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscBootFailure, ::testing::Values(
    BadDisc{"NoSystemCnf", "", false, 0, "no SYSTEM.CNF or PSX.EXE on the disc"},
    BadDisc{"EmptySystemCnf", "", true, 0, "SYSTEM.CNF is empty"},
    BadDisc{"GarbledSystemCnf", std::string("\x01\x02garbage\xff\xfe", 11), false, 0,
            "SYSTEM.CNF is garbled (no valid BOOT line)"},
    BadDisc{"NoBootLine", "TCB = 4\r\nEVENT = 10\r\n", false, 0, "SYSTEM.CNF is garbled (no valid BOOT line)"},
    BadDisc{"MissingExe", "BOOT = cdrom:\\NONE.EXE;1\r\n", false, 0,
            "the program named by SYSTEM.CNF is not on the disc"},
    BadDisc{"TruncatedExe", kCnf, false, 1, "the program file is truncated"},
    BadDisc{"LoadAddressOutsideRam", kCnf, false, 2, "the program loads outside RAM"},
    BadDisc{"NotAnExe", kCnf, false, 3, "the program is not a valid PS-X EXE"}),
    [](const ::testing::TestParamInfo<BadDisc>& i) { return std::string(i.param.name); });

}  // namespace
