/*
 * Finds UDP ports by binding a throwaway socket to them, edits "host:port" texts, and keeps the
 * player's network choices in a small key=value file. The endpoint functions work on the caller's
 * buffers and fall back to port 7777 when a text has no usable port. Saving and reading settings
 * are counterparts: the reader accepts the three keys the writer emits and cuts values to the
 * field limits.
 */
#include "netplay/lan/lan_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/safe_file.h"

namespace {

constexpr int kDefaultPort = 7777;

// The socket is closed before returning, so the answer holds only for that moment; the caller
// still has to handle a failing bind later.
bool port_binds(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

}  // namespace

extern "C" {

int launcher_udp_port_available(int port) { return port >= 1 && port <= 65535 && port_binds(port) ? 1 : 0; }

int launcher_udp_find_free_port(int start, int tries) {
    if (start < 1 || start > 65535) start = kDefaultPort;
    if (tries <= 0) tries = 32;
    // The second bound stops a search near the top: from 65530 with 32 tries, six ports are
    // probed.
    for (int port = start; port < start + tries && port <= 65535; ++port)
        if (port_binds(port)) return port;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t cap) {
    if (!out || cap < 16) return -1;
    const int port = launcher_udp_find_free_port(7778, 32);
    if (port < 0) return -1;
    const int n = std::snprintf(out, cap, "0.0.0.0:%d", port);
    return n > 0 && size_t(n) < cap ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint || !*endpoint) return kDefaultPort;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return kDefaultPort;
    long port = 0;
    // Stops at the first non-digit, so ":80/x" gives 80, and once past 65535, so a long run of
    // digits cannot overflow.
    for (const char* c = colon + 1; *c >= '0' && *c <= '9' && port <= 65535; ++c) port = port * 10 + (*c - '0');
    return port >= 1 && port <= 65535 ? int(port) : kDefaultPort;
}

int launcher_endpoint_set_port(char* endpoint, size_t cap, int port) {
    if (!endpoint || cap < 4 || port < 1 || port > 65535) return -1;
    // Copied first because snprintf below writes into the same buffer; strnlen keeps the read
    // within `cap`.
    const std::string text(endpoint, strnlen(endpoint, cap));
    const size_t colon = text.rfind(':');
    std::string host = cut(colon == std::string::npos ? text : text.substr(0, colon), 63);
    if (host.empty()) host = "0.0.0.0";
    const int n = std::snprintf(endpoint, cap, "%s:%d", host.c_str(), port);
    return n > 0 && size_t(n) < cap ? 0 : -1;
}

}  // extern "C"

void np_save_network_settings(const NpNetworkSettings& s, const char* path) {
    std::error_code ec;
    const std::filesystem::path file(path);
    // `dir` is a named variable so that the path outlives the loop over its pieces. `part` grows
    // from "saves" to "saves/netplay", since mkdir makes one level at a time.
    for (std::filesystem::path dir = file.parent_path(), part; const auto& piece : dir) {
        part /= piece;
        ::mkdir(part.c_str(), 0755);  // an existing folder is no error
    }
    const std::string text = "lobby_url=" + s.lobby_url + "\npreferred_ip=" +
                             (s.preferred_ip.empty() ? s.host_ip : s.preferred_ip) + "\npreferred_port=" +
                             s.preferred_port + "\n";
    QuenvarV4::write_file_replacing(file, text);
}

void np_read_network_settings(NpNetworkSettings& s, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        // Split at the first '=', so a URL may contain more of them.
        const std::string key = line, value = eq + 1;
        if (value.empty()) continue;
        if (key == "lobby_url") {
            s.lobby_url = cut(value, 255);
        } else if (key == "preferred_ip") {
            // One stored address fills both fields, matching the writer, which falls back to
            // host_ip when preferred_ip is empty.
            s.host_ip = s.preferred_ip = cut(value, 63);
        } else if (key == "preferred_port") {
            s.preferred_port = cut(value, 15);
        }
    }
    std::fclose(f);
}
