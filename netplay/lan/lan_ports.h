// UDP port probes and endpoint texts ("host:port") for the launcher's netplay pages, and the player's
// network choices kept in "saves/netplay/network settings".
#pragma once

#include <cstddef>
#include <string>

extern "C" {

// 1 when a UDP socket binds to `port` on every IPv4 interface (the socket is closed at once).
int launcher_udp_port_available(int port);
// The first bindable port from `start` up (7777 outside 1..65535; `tries` 32 when not positive), never
// past 65535; -1 when none binds.
int launcher_udp_find_free_port(int start, int tries);
// "0.0.0.0:<port>" with the first bindable port of 7778..7809; -1 when none binds or `out` is too small.
int launcher_udp_prepare_guest_bind(char* out, size_t cap);
// The port after the last ':' when it is 1..65535, else 7777.
int launcher_endpoint_port(const char* endpoint);
int launcher_endpoint_set_port(char* endpoint, size_t cap, int port);

}  // extern "C"

inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// The launcher model's fields that the network settings file keeps.
struct NpNetworkSettings {
    std::string lobby_url;       // at most 255 bytes
    std::string host_ip;         // at most 63
    std::string preferred_ip;    // at most 63
    std::string preferred_port;  // at most 15
};

// Writes the three lines (through a temporary and a rename, so a crash keeps the old file); silent.
void np_save_network_settings(const NpNetworkSettings& s, const char* path = kNpNetworkSettingsPath);
// Lays the file's values over `s`; a missing file or an empty value leaves the fields as they are.
void np_read_network_settings(NpNetworkSettings& s, const char* path = kNpNetworkSettingsPath);
