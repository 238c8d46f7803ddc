// Runs a program as a child (an argv array, no shell) with the given environment, in folder `dir` when
// one is given, and returns its stdout and stderr together; empty when it could not be started.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// This process's environment without the program's PSX_ switches, then `extra`.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PSX_", 4) != 0) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline std::string run_program(std::vector<std::string> argv_s, std::vector<std::string> env_s,
                               const std::string& dir = {}) {
    std::vector<char*> argv, envp;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);
    char log[] = "/tmp/quenvar_bench_run_XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        close(fd);
        unlink(log);
        return {};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(log);
    return ss.str();
}

}  // namespace bench
