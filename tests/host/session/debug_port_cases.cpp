// "[runtime] debug_port = N" in game.toml: the running program answers a client on 127.0.0.1:N.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../../support/child_run.h"

namespace fs = std::filesystem;

namespace {

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // Port 0 from the zeroed address lets the kernel pick, and getsockname writes its choice back
    // into a. If either call fails, port stays 0, which the caller rejects with ASSERT_GT.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// One request line; the reply lines until the server closes the connection. Empty when no server.
std::string ask(int port, const std::string& line) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // A refused connection leaves out empty, which the ping loop below takes as "not up yet" and
    // tries again.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send(fd, line.data(), line.size(), 0) == ssize_t(line.size())) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buf[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            // The short wait brings the loop back to its 20 second deadline even when the server
            // holds the connection open and sends nothing.
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero is the server closing the connection, the normal end of a reply; an error ends
            // it too, and what came so far is returned.
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
    }
    close(fd);
    return out;
}

TEST(DebugPort, TheGameDescriptionsPortServesTheRunningProgram) {
    const fs::path dir = fs::temp_directory_path() / ("quenvar_debug_port_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_symlink(QUENVAR_PROGRAM_PATH, dir / "bin" / "quenvar");
    fs::create_symlink(QUENVAR_BIOS_ROM_PATH, dir / "bin" / "QuenvarBIOS.rom");
    const fs::path demo = fs::path(QUENVAR_DEMO_GAME).parent_path();
    for (const char* f : {"QuenvarDemo.cue", "QuenvarDemo.bin", "QuenvarDemo_02.bin", "QNVR_000.01", "seeds.txt"})
        fs::copy_file(demo / f, dir / f);
    fs::create_directories(dir / "licenses");
    fs::copy_file(demo / "licenses" / "quenvar-LICENSE", dir / "licenses" / "quenvar-LICENSE");
    const int port = free_port();
    ASSERT_GT(port, 0);
    std::ifstream in(demo / "game.toml");
    std::stringstream toml;
    toml << in.rdbuf();
    std::string text = toml.str();
    const size_t at = text.find("[runtime]\n");
    ASSERT_NE(at, std::string::npos);
    // The 10 is the length of "[runtime]" plus its newline, so the key becomes the first line of
    // that table. Appended to the end of the text it would belong to whichever table comes last.
    text.insert(at + 10, "debug_port = " + std::to_string(port) + "\n");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the child starts.
    std::ofstream(dir / "game.toml") << text;

    child_run::Result r;
    // The run blocks until the child ends, so it gets its own thread while this one plays the
    // client. That thread writes r, which may be read only after join.
    std::thread run([&] {
        r = child_run::run(dir, {(dir / "bin" / "quenvar").string(), "--headless", "--game", (dir / "game.toml").string()},
                           child_run::clean_environment({"PSX_EXIT_AFTER_FRAMES=200000"}), std::chrono::seconds(120));
    });
    std::string reply;
    // With connections refused at once, 300 tries 100 ms apart give the program about 30 seconds
    // to start listening.
    for (int i = 0; i < 300 && reply.empty(); ++i) {
        reply = ask(port, "{\"cmd\":\"ping\",\"id\":7}\n");
        if (reply.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test.
    EXPECT_EQ(reply.rfind("{\"id\":", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    // The quit has to go out before join, which waits for the child to end. The checks above are
    // EXPECT, not ASSERT: returning early with the thread still joinable would terminate the whole
    // test program.
    ask(port, "{\"cmd\":\"quit\",\"id\":8}\n");
    run.join();
    EXPECT_NE(r.output.find("quenvar: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos)
        << r.output;
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
}

// Without the key no server listens (the program opens no port of its own accord).
TEST(DebugPort, NoPortNoServer) {
    const fs::path dir = fs::temp_directory_path() / ("quenvar_debug_port_none_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_symlink(QUENVAR_PROGRAM_PATH, dir / "bin" / "quenvar");
    fs::create_symlink(QUENVAR_BIOS_ROM_PATH, dir / "bin" / "QuenvarBIOS.rom");
    const child_run::Result r = child_run::run(dir, {(dir / "bin" / "quenvar").string(), "--headless"},
                                               child_run::clean_environment({"PSX_EXIT_AFTER_FRAMES=5"}), std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.output;
    // Shorter than the line the test above looks for, so any mention of a debug server fails here.
    EXPECT_EQ(r.output.find("debug server"), std::string::npos) << r.output;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
