// UDP port probes, endpoint texts and the network settings file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "netplay/lan/lan_ports.h"

namespace fs = std::filesystem;

namespace {

// Holds a UDP port on the wildcard address for the test's lifetime; -1 when it could not.
struct HeldPort {
    int fd = -1;
    explicit HeldPort(int port) {
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(port));
        // The socket sets no address reuse, so binding fails if another socket already has the
        // port. It is then closed at once and fd tells the caller that nothing is held.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
};

TEST(Endpoints, PortOfAnEndpoint) {
    struct Case {
        const char* text;
        int port;
    };
    // 7777 is the answer whenever no usable port is found: none given, out of range, zero or a
    // null text. The last colon counts, so "[::1]:9000" gives 9000, and digits are read up to the
    // first other character, so "1234abc" gives 1234.
    const Case cases[] = {{"h:", 7777},          {"h:70000", 7777}, {"h:0", 7777},  {"[::1]:9000", 9000},
                          {"host:1234abc", 1234}, {"nocolon", 7777}, {"", 7777},    {nullptr, 7777}};
    for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(Endpoints, RewritingThePort) {
    // An empty host is replaced by the wildcard address when the port is rewritten.
    char buf[32] = ":1";
    ASSERT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 6000), 0);
    EXPECT_STREQ(buf, "0.0.0.0:6000");
    char host[32] = "hostname";
    ASSERT_EQ(launcher_endpoint_set_port(host, sizeof host, 7000), 0);
    EXPECT_STREQ(host, "hostname:7000");
    // "abcdef:7000" would need 12 bytes with its NUL, and the buffer has 8.
    char tiny[8] = "abcdef";
    EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 7000), -1);
    EXPECT_EQ(launcher_endpoint_set_port(host, sizeof host, 0), -1);
    EXPECT_EQ(launcher_endpoint_set_port(host, 3, 80), -1);
}

TEST(UdpPorts, SearchStopsAt65535AndSkipsHeldPorts) {
    // Held by pointer so that each descriptor has one owner; a copied HeldPort would close the
    // same one twice.
    std::vector<std::unique_ptr<HeldPort>> held;
    for (int p = 65530; p <= 65535; ++p) held.push_back(std::make_unique<HeldPort>(p));
    for (auto& h : held)
        if (h->fd < 0) GTEST_SKIP() << "another program holds a port of 65530..65535";
    // 32 tries from 65530 would reach 65561, so the search has to stop at the last port number.
    // All six before that are held.
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
    EXPECT_EQ(launcher_udp_port_available(65533), 0);
    // Dropping the last holder closes its socket, which frees 65535 and nothing else.
    held.pop_back();
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65535);
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
}

TEST(UdpPorts, GuestBindNeedsSixteenBytes) {
    char out[64];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(out, 15), -1);
    ASSERT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), 0);
    const int port = launcher_endpoint_port(out);
    EXPECT_EQ(std::string(out).rfind("0.0.0.0:", 0), 0u);
    // The range is 32 ports starting right after the default 7777.
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
}

TEST(NetworkSettings, WrittenAndReadBack) {
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quenvar-netset-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // None of these parent folders exists yet, so the save has to create them.
    const fs::path file = dir / "saves" / "netplay" / "network settings";
    // host_ip is the second field: with preferred_ip empty, its value is what the file carries
    // under preferred_ip.
    np_save_network_settings({"ws://l:1", "10.0.0.2", "", "7000"}, file.c_str());
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "lobby_url=ws://l:1\npreferred_ip=10.0.0.2\npreferred_port=7000\n");

    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(file, std::ios::binary) << "preferred_ip=\r\npreferred_port=8000\r\nunknown=1\nno equals\n"
                                          << "lobby_url=ws://a\nlobby_url=ws://b\r\n";
    NpNetworkSettings s{"", "keep", "keep2", ""};
    // A carriage return at the end of a value is dropped, unknown keys and lines without an equals
    // sign are passed over, and of two lines with one key the later wins.
    np_read_network_settings(s, file.c_str());
    EXPECT_EQ(s.lobby_url, "ws://b");
    EXPECT_EQ(s.host_ip, "keep") << "an empty value keeps the field";
    EXPECT_EQ(s.preferred_ip, "keep2");
    EXPECT_EQ(s.preferred_port, "8000");
    NpNetworkSettings untouched{"u", "h", "p", "1"};
    // A missing file changes nothing, so the caller's values act as defaults.
    np_read_network_settings(untouched, (dir / "missing").c_str());
    EXPECT_EQ(untouched.lobby_url, "u");
    fs::remove_all(dir);
}

}  // namespace
