// A machine run in a child process: the run's globals, and a run that ends the process, stay out of
// the test's own. The child fills a plain value and hands it back whole through a pipe.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <type_traits>

namespace child_value {

// Runs fill(value) in a child (fill returns false when the machine could not be set up: status 2),
// and copies the child's value into *out. The child's exit status and the value's size are checked.
template <class T, class Fill>
void run(T* out, Fill fill) {
    static_assert(std::is_trivially_copyable_v<T>, "the value crosses a pipe byte for byte");
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        static T value{};  // static: machine records are large
        if (!fill(value)) _exit(2);
        const char* p = reinterpret_cast<const char*>(&value);
        size_t left = sizeof(value);
        while (left) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) _exit(3);
            p += n;
            left -= size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    *out = T{};
    char* p = reinterpret_cast<char*>(out);
    size_t got = 0;
    while (got < sizeof(T)) {
        const ssize_t n = read(fds[0], p + got, sizeof(T) - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(got, sizeof(T));
}

}  // namespace child_value
