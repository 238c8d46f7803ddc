// The BIOS kernel's TTY input from the program's standard input.
#pragma once

#include <string>

namespace QuenvarV4 {

// Gives the kernel's TTY input the program's standard input when it is a pipe, a file or a socket,
// or a terminal in a headless run (a window run takes its keys in the window); read only while the
// run is in the terminal's foreground, and never waited for. Returns what it connected ("" for
// nothing: the kernel's reads then wait on).
std::string connect_tty_input(bool headless);

}  // namespace QuenvarV4
