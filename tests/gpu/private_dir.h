// Death tests stop through the fatal halt, which leaves its report in the working directory; the
// child moves to a directory of its own first so parallel tests never share that file.
#pragma once

#include <cstdlib>
#include <unistd.h>

inline void enter_private_dir() {
    char dir[] = "/tmp/quenvar-gpu-fatal-XXXXXX";
    if (mkdtemp(dir) && chdir(dir) == 0) return;
}
