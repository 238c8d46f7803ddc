// Death tests stop through the fatal halt, which leaves its report and a freeze dump in the working
// directory; the child moves to a directory of its test process's own first, so it never clobbers
// the report another test is reading. The test process removes that directory when it ends: the
// children cannot, and every run would leave its dumps behind.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline std::filesystem::path private_dir_of(pid_t owner) {
    return std::filesystem::temp_directory_path() / ("quenvar-gpu-death-tests-" + std::to_string(owner));
}

// A forked child keeps the owner's pid, so only the owner itself removes the directory.
struct PrivateDirOwner {
    pid_t pid = getpid();
    ~PrivateDirOwner() {
        if (getpid() != pid) return;
        std::error_code ec;
        std::filesystem::remove_all(private_dir_of(pid), ec);
    }
};
inline PrivateDirOwner g_private_dir_owner;

inline void enter_private_dir() {
    const std::filesystem::path dir = private_dir_of(g_private_dir_owner.pid);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (chdir(dir.c_str()) != 0) return;
}
