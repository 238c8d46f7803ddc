// Standard input read at VBlanks for the kernel's TTY: a poll that does not wait, then a read of
// what it found ready, so the emulation thread never blocks on it.
#include "host/session/parts/tty_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/bios/kernel_tty_input.h"

namespace QuenvarV4 {
namespace {

int s_fd = -1;  // -1 once its end came, or when nothing is read
bool s_terminal = false;

size_t read_ready(uint8_t* buf, size_t cap) {
    if (s_fd < 0 || cap == 0) return 0;
    // A run in the background leaves its terminal alone (a read there would stop the program).
    if (s_terminal && tcgetpgrp(s_fd) != getpgrp()) return 0;
    pollfd p{s_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    if (!(p.revents & (POLLIN | POLLHUP))) {
        if (p.revents & (POLLERR | POLLNVAL)) s_fd = -1;
        return 0;
    }
    const ssize_t n = read(s_fd, buf, cap);
    if (n > 0) return size_t(n);
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) s_fd = -1;  // nothing more will come
    return 0;
}

}  // namespace

std::string connect_tty_input(bool headless) {
    s_fd = -1;
    psx_bios_kernel_tty_set_input(nullptr);
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) return "";
    std::string what;
    s_terminal = isatty(STDIN_FILENO) != 0;
    if (s_terminal) {
        if (!headless) return "";
        what = "the terminal";
    } else if (S_ISFIFO(st.st_mode)) {
        what = "a pipe";
    } else if (S_ISREG(st.st_mode)) {
        what = "a file";
    } else if (S_ISSOCK(st.st_mode)) {
        what = "a socket";
    } else {
        return "";  // a device such as /dev/null gives nothing
    }
    s_fd = STDIN_FILENO;
    psx_bios_kernel_tty_set_input(read_ready);
    return what;
}

}  // namespace QuenvarV4
