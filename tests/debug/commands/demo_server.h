// The debug command server inside a headless run of our demo game: the game boots from its disc in a
// child process (demo_session), in a working folder of its own, and the test talks to it through a
// real socket. The run ends when the suite ends.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../server_client.h"
#include "demo_session.h"

namespace demo_server {

// A port nothing listens on now (the kernel's choice for an ephemeral bind).
inline int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// The host frame count the emulation thread reports, or -1 when it does not answer.
inline long served_frame() {
    const std::string r = server_client::request(R"({"cmd":"frame","id":1})");
    const size_t at = r.find("\"frame\":");
    return at == std::string::npos ? -1 : std::stol(r.substr(at + 8));
}

class DemoServerFixture : public ::testing::Test {
protected:
    // The game runs until its title screen is up before the first request of the suite.
    static constexpr long kWarmFrames = 120;

    static void SetUpTestSuite() {
        old_dir_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / ("quenvar_demo_server_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "work");
        std::filesystem::current_path(dir_ / "work");
        script_.disc = QUENVAR_DEMO_CUE;
        script_.shots = {1 << 30};
        script_.stop_file = (dir_ / "stop").string();
        for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
            server_client::port() = script_.debug_port = free_port();
            runner_ = new std::thread([] { outcome_ = demo_session::run(script_); });
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (std::chrono::steady_clock::now() < end) {
                if (served_frame() >= kWarmFrames) {
                    ready_ = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!ready_) stop();
        }
    }
    static void TearDownTestSuite() {
        stop();
        ready_ = false;
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }
    void SetUp() override { ASSERT_TRUE(ready_) << "the demo run's debug server never answered"; }

    static void stop() {
        std::ofstream(script_.stop_file) << "stop\n";
        if (runner_) runner_->join();
        delete runner_;
        runner_ = nullptr;
        std::filesystem::remove(script_.stop_file);
    }

    // The folder the run works in (the test's working folder as well); nothing may be written above it.
    static std::filesystem::path work_dir() { return dir_ / "work"; }
    static std::filesystem::path suite_dir() { return dir_; }

    static inline demo_session::Script script_{};
    static inline demo_session::Outcome outcome_{};
    static inline std::thread* runner_ = nullptr;
    static inline bool ready_ = false;
    static inline std::filesystem::path dir_, old_dir_;
};

}  // namespace demo_server
