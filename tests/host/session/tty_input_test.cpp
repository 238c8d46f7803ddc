// The program's standard input as the kernel's TTY input: a pipe or a file is read at VBlank feeds
// without waiting (an empty pipe gives nothing and the feed returns at once), its end stops the
// reads, and a device such as /dev/null, or a terminal in a window run, connects nothing.
#include "host/session/parts/tty_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bios/kernel_tty_input.h"
#include "core/bus_fixture.h"

namespace {

constexpr uint32_t kRing = 0x8000C800u, kSize = 16, kHead = 0x8000C900u, kRead = 0x8000C904u;

class TtyInputSource : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        uint8_t* rom = memory_get_bios_ptr();
        std::memcpy(rom + 0x100, "QNVRLAYT", 8);
        std::memcpy(rom + 0x140, "TTYI", 4);
        const uint32_t words[4] = {kRing, kSize, kHead, kRead};
        std::memcpy(rom + 0x144, words, sizeof words);
        psx_write_word(kHead, 0);
        psx_write_word(kRead, 0);
        saved_stdin_ = dup(STDIN_FILENO);
    }
    void TearDown() override {
        dup2(saved_stdin_, STDIN_FILENO);
        close(saved_stdin_);
        psx_bios_kernel_tty_set_input(nullptr);
        BusTest::TearDown();
    }
    static void stdin_from(int fd) {
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
    // What the kernel would read: the ring's bytes up to the host's position, then the ring emptied.
    static std::string ring_text() {
        std::string s;
        const uint32_t head = psx_read_word(kHead);
        for (uint32_t r = psx_read_word(kRead); r != head; ++r) s += char(psx_read_byte(kRing + r % kSize));
        psx_write_word(kRead, head);
        return s;
    }
    int saved_stdin_ = -1;
};

TEST_F(TtyInputSource, APipeIsReadAsItsBytesComeAndNeverWaitedFor) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    stdin_from(p[0]);
    EXPECT_EQ(QuenvarV4::connect_tty_input(false), "a pipe");
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u) << "an empty pipe: nothing, at once";
    ASSERT_EQ(write(p[1], "line one\n", 9), 9);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 9u);
    EXPECT_EQ(ring_text(), "line one\n");
    // More than the ring holds: the rest waits in the pipe for the next feeds.
    ASSERT_EQ(write(p[1], "0123456789abcdefXYZ", 19), 19);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 16u);
    EXPECT_EQ(ring_text(), "0123456789abcdef");
    close(p[1]);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 3u);
    EXPECT_EQ(ring_text(), "XYZ");
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u) << "the pipe's end";
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u);
}

TEST_F(TtyInputSource, AFileIsReadToItsEndAndADeviceConnectsNothing) {
    const std::string path = std::string(::testing::TempDir()) + "tty_input_" + std::to_string(::getpid());
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("typed\n", f);
        std::fclose(f);
    }
    stdin_from(open(path.c_str(), O_RDONLY));
    EXPECT_EQ(QuenvarV4::connect_tty_input(true), "a file");
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 6u);
    EXPECT_EQ(ring_text(), "typed\n");
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u);
    std::remove(path.c_str());

    stdin_from(open("/dev/null", O_RDONLY));
    EXPECT_EQ(QuenvarV4::connect_tty_input(true), "");
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u);

    // A terminal is the window's in a window run: not read.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    stdin_from(open(ptsname(master), O_RDWR | O_NOCTTY));
    EXPECT_EQ(QuenvarV4::connect_tty_input(false), "");
    ASSERT_EQ(write(master, "k\n", 2), 2);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u);
    EXPECT_EQ(QuenvarV4::connect_tty_input(true), "the terminal");
    close(master);
}

}  // namespace
