// Death tests stop through the fatal halt, which leaves its report in the working directory; the
// child moves to a directory of the GPU tests' own first, so it never clobbers the report another
// test is reading.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

inline void enter_private_dir() {
    const char* dir = "/tmp/quenvar-gpu-death-tests";
    mkdir(dir, 0700);
    if (chdir(dir) != 0) return;
}
