// Committing the player's mod selection before play: synchronously, or on one worker thread while
// the run loop keeps drawing a "preparing" screen. No provider exception escapes.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "launcher/model/launcher_interface.h"

struct LauncherModCommitJob {
    std::thread thread;
    std::atomic<bool> done{false};
    bool running = false;
    bool start_pending = false;
    bool ok = false;
    int (*commit_fn)(void*, const char*) = nullptr;
    const char* (*error_fn)(void*) = nullptr;
    void* context = nullptr;
    std::string game_path;
    char error[1024] = {};

    void start();
};

// Result codes of launch, request and queue: 1 ready, 2 queued on the worker, 3 failed.
struct LauncherModPreparation {
    LauncherModCommitJob job;
    const TessorLauncherCModProvider* prepared_provider = nullptr;
    std::string prepared_name;
    uintptr_t prepared_token = 0;
    bool prepared_valid = false;
    bool launch_after = false;
    bool failed = false;
    char message[1024] = {};

    int prepare_if_changed(const TessorLauncherCModProvider* provider, bool resume_mode, const char* game_path);
    int launch(const TessorLauncherCModProvider* provider, bool resume_mode, const char* game_path);
    int request(const TessorLauncherCModProvider* provider, const char* game_path, bool launch_after);
    int queue(const TessorLauncherCModProvider* provider, const char* game_path, bool launch_after);
};

struct LaunchCommitState : LauncherModPreparation {
    bool close_requested = false;
    ~LaunchCommitState() {
        if (job.thread.joinable()) job.thread.join();
    }
};

// The running loop's state, null outside it.
extern LaunchCommitState* s_launch_commit;
bool launch_commit_busy();
// The provider's error text, or the generic failure text.
void mod_error_text(const TessorLauncherCModProvider* provider, char* out, size_t size);
