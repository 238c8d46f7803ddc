// A program written as console programs are (kernel_habits.c), on a disc booted through our translated
// BIOS with its own code translated. Everything it reports comes through the guest TTY capture, as the
// kernel's TTY ring is drained at VBlanks and at the end of the run: each line once, in order, also
// when it prints far more than the ring holds in one go; the debug server's "guest_tty_dump" shows
// the same bytes.
#include <unistd.h>

#include <sstream>

#include "core/bios/kernel_report.h"
#include "debug/server/debug_server.h"
#include "disc_machine.h"
#include "runtime_code/code/tracking.h"
#include "sio/sio.h"

namespace {

using namespace disc_machine;

constexpr uint32_t kDone = 0x1C0000;
constexpr uint16_t kStart = 0x0008, kCross = 0x4000;  // active low on the pad

int s_frames = 0;

// Holds START on even VBlanks and CROSS on odd ones, and ends the run once the program is done.
void on_vblank() {
    ++s_frames;
    sio_set_pad_state(uint16_t(0xFFFF & ~(s_frames % 2 ? kCross : kStart)));
    if (s_frames >= 900 || ram_word(kDone) == 1) psx_request_return_to_lobby();
}

std::string capture() {
    std::vector<uint8_t> bytes(PSX_GUEST_TTY_RING_BYTES);
    const uint64_t n = psx_guest_tty_snapshot(bytes.data(), bytes.size(), nullptr);
    return std::string(bytes.begin(), bytes.begin() + long(n));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The index of the only line that begins with `prefix`; -1 when none or more than one does.
int only_line(const std::vector<std::string>& lines, const std::string& prefix) {
    int at = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) {
            if (at >= 0) return -1;
            at = int(i);
        }
    return at;
}

std::string hex_of(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += kHex[c >> 4];
        h += kHex[c & 15];
    }
    return h;
}

TEST(KernelHabits, TtyPadWordAndTheProgramsOwnInterruptHandlerBootedFromADisc) {
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_kernel_habits_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("HABITS.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
    layout.files.push_back({"", "HABITS.EXE", read_file(KERNEL_HABITS_EXE)});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Disc", &error)) << error;

    // The EXE's text as translated guards its compiled code, as a session with the game built in does.
    const std::vector<uint8_t> exe = read_file(KERNEL_HABITS_EXE);
    uint32_t load, size;
    std::memcpy(&load, &exe[0x18], 4);
    std::memcpy(&size, &exe[0x1C], 4);
    CPUState cpu{};
    ASSERT_TRUE(boot_machine(cpu, (dir / "Disc.cue").string().c_str()));
    dirty_ram_configure_text_window(load, size, 0);
    static std::vector<uint8_t> text;
    text.assign(exe.begin() + 2048, exe.end());
    dirty_ram_register_text_image(load & 0x1FFFFFFFu, text.data(), size);
    sio_connect_pad(0);
    psx_guest_tty_reset();
    s_frames = 0;
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    psx_bios_kernel_tty_drain();  // as the program does when the run ends
    std::filesystem::remove_all(dir);

    const std::string tty = capture();
    const std::vector<std::string> lines = lines_of(tty);
    ASSERT_EQ(ram_word(kDone), 1u) << tty;

    // Every line once, in order; the burst (three times the ring) whole.
    std::vector<std::string> expected = {"Quenvar BIOS", "quenvar bios: boot cdrom:", "habits: printf 42 ok",
                                         "habits: putchar"};
    for (int i = 0; i < 48; ++i) {
        char l[80];
        std::snprintf(l, sizeof l, "habits: burst %02d ................................................", i);
        expected.push_back(l);
    }
    for (const char* l : {"habits: pad ", "habits: clear pad 1 0 rcnt3 1 0 rcnt2 1 0", "habits: kept 00000049 vsync 1 draw 1",
                          "habits: defaults 0 0 0 1 seen 00000008 draw 2", "habits: queued seen 00000000", "habits: done"})
        expected.push_back(l);
    int last = -1;
    for (const std::string& e : expected) {
        const int at = only_line(lines, e);
        ASSERT_GE(at, 0) << "missing or repeated: " << e << "\n" << tty;
        EXPECT_GT(at, last) << "out of order: " << e << "\n" << tty;
        last = at;
    }
    for (const std::string& l : lines) EXPECT_EQ(l.find('\0'), std::string::npos);

    // The pad word: the pad's own bits (pressed = 0) in the low half, 0xFFFF for the empty second
    // port, written again at every VBlank while the host changed the held button.
    std::istringstream pad(lines[size_t(only_line(lines, "habits: pad "))].substr(12));
    std::vector<uint32_t> words;
    for (std::string w; pad >> w;) words.push_back(uint32_t(std::stoul(w, nullptr, 16)));
    ASSERT_EQ(words.size(), 8u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_TRUE(words[i] == (0xFFFF0000u | uint16_t(~kStart)) || words[i] == (0xFFFF0000u | uint16_t(~kCross)))
            << std::hex << words[i];
        if (i) {
            EXPECT_NE(words[i], words[i - 1]) << "the word follows the pad from one VBlank to the next";
        }
    }

    // The debug server answers the same bytes.
    int listening = 0;
    for (int i = 0; i < 50 && !listening; ++i) {
        debug_server_init(20000 + (getpid() * 13 + i * 131) % 30000);
        debug_server_get_status(&listening, nullptr, nullptr);
    }
    ASSERT_EQ(listening, 1);
    size_t len = 0;
    const char* answer = debug_server_run_local("{\"cmd\":\"guest_tty_dump\",\"id\":3,\"tail\":65536}", &len);
    ASSERT_NE(answer, nullptr);
    const std::string reply(answer, len);
    debug_server_shutdown();
    EXPECT_NE(reply.find("\"total\":" + std::to_string(tty.size()) + ","), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"hex\":\"" + hex_of(tty) + "\""), std::string::npos) << reply;
}

}  // namespace
