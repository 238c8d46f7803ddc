// A started debug server with a pump thread that plays the emulation thread, a loopback client, and
// a check of many replies at once by Python's json reader (an independent parser of what we write).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu_state.h"
#include "debug/server/debug_server.h"

namespace server_client {

inline int& port() {
    static int p = 0;
    return p;
}

inline int connect_local() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes the connection, at most `ms` milliseconds.
inline std::string read_all(int fd, int ms = 10000) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

inline std::string request(const std::string& text) {
    int fd = connect_local();
    if (fd < 0) return "<connect failed>";
    const std::string line = text.empty() || text.back() != '\n' ? text + "\n" : text;
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string out = read_all(fd);
    close(fd);
    return out;
}

inline bool have_python() { return std::system("python3 -c 'import json' >/dev/null 2>&1") == 0; }

// One Python run parses every text and evaluates check i (an expression over the parsed `d`) on
// text i; answers the indices of the failing checks, separated by spaces (empty when all hold).
inline std::string python_failures(const std::vector<std::string>& texts, const std::vector<std::string>& checks, const std::string& tag) {
    const std::string stem = testing::TempDir() + "/" + tag + "_" + std::to_string(getpid());
    {
        std::ofstream r(stem + ".txt", std::ios::binary);
        for (const std::string& s : texts) r << s << '\x1e';
    }
    {
        std::ofstream py(stem + ".py");
        py << "import json,sys\nparts=open(sys.argv[1]).read().split('\\x1e')[:-1]\nchecks=[\n";
        for (const std::string& c : checks) py << "  lambda d: (" << c << "),\n";
        py << "]\nbad=[]\nfor i,(t,c) in enumerate(zip(parts,checks)):\n"
              "  try:\n    d=json.loads(t)\n    ok=c(d)\n  except Exception as e:\n    ok=False\n"
              "  if not ok: bad.append(i)\nprint(' '.join(map(str,bad)))\nsys.exit(1 if bad else 0)\n";
    }
    const std::string out = stem + ".out";
    const int rc = std::system(("python3 " + stem + ".py " + stem + ".txt > " + out).c_str());
    std::string failed;
    std::getline(std::ifstream(out), failed);
    for (const char* ext : {".txt", ".py", ".out"}) std::remove((stem + ext).c_str());
    return rc == 0 ? std::string() : failed.empty() ? std::string("python failed") : failed;
}

// The server on a free port with a pump thread calling debug_server_poll as the guest's hot paths do.
class ServerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        psx_cpu_state_reset(&cpu_);
        debug_server_set_cpu(&cpu_);
        for (int i = 0; i < 50; ++i) {
            debug_server_init(20000 + (getpid() * 11 + i * 137) % 30000);
            int listening = 0;
            debug_server_get_status(&listening, &port(), nullptr);
            if (listening) break;
        }
        pumping_ = true;
        pump_ = new std::thread([] {
            while (pumping_) {
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    static void TearDownTestSuite() {
        pumping_ = false;
        pump_->join();
        delete pump_;
        pump_ = nullptr;
        debug_server_shutdown();
    }
    static inline CPUState cpu_{};
    static inline std::thread* pump_ = nullptr;
    static inline std::atomic<bool> pumping_{false};
};

// One request and a Python expression over its parsed reply `d`.
struct JsonCase {
    std::string req;
    std::string check;
};

// Sends every request, then lets one Python run parse every reply and evaluate its check; the
// failing cases are reported with their replies.
inline void expect_json(const std::vector<JsonCase>& cases, const std::string& tag) {
    if (!have_python()) GTEST_SKIP() << "no python3";
    std::vector<std::string> replies, checks;
    for (const JsonCase& c : cases) {
        replies.push_back(request(c.req));
        checks.push_back(c.check);
    }
    const std::string failed = python_failures(replies, checks, tag);
    if (failed.empty()) return;
    ADD_FAILURE() << "cases failing their check: " << failed;
    size_t pos = 0;
    while (pos < failed.size()) {
        size_t end = failed.find(' ', pos);
        if (end == std::string::npos) end = failed.size();
        const int i = std::atoi(failed.substr(pos, end - pos).c_str());
        if (i >= 0 && static_cast<size_t>(i) < cases.size())
            ADD_FAILURE() << cases[i].req << "\n  check: " << cases[i].check << "\n  reply: " << replies[i];
        pos = end + 1;
    }
}

}  // namespace server_client
