// Runs a program of the build as a child process, the way the program tests start it: argv with no
// shell, in a folder of its own, stdout and stderr together in that folder's output.txt, with a
// deadline after which the child is killed and the test fails.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace child_run {

struct Result {
    int status = -1;     // the exit status; -1 when it did not exit (a signal, or not started)
    std::string output;  // stdout and stderr together, in order
};

// This process's environment without a display and without the program's PSX_ switches, then `extra`.
// The game starts at once (PSX_NO_LAUNCHER): a run that wants the launcher passes --launcher.
inline std::vector<std::string> clean_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 || kv.rfind("PSX_", 0) == 0) continue;
        env.push_back(kv);
    }
    env.push_back("PSX_NO_LAUNCHER=1");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// `input`, when given, is the child's standard input (else it has this process's).
inline Result run(const std::filesystem::path& dir, std::vector<std::string> argv_s, std::vector<std::string> env_s,
                  std::chrono::seconds deadline_after, const std::filesystem::path& input = {}) {
    std::vector<char*> argv, envp;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::filesystem::path log = dir / "output.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (!input.empty()) posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    Result r;
    const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    r.output = ss.str();
    return r;
}

}  // namespace child_run
