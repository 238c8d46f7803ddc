// Who may talk to the debug server: the server listens on loopback only, and of the local peers it
// serves only those of its own user, since its commands write guest memory and files.
#pragma once

namespace debug_server {

inline constexpr const char* kSocketTable = "/proc/net/tcp";

// True when the connected socket's peer belongs to this process's user as the socket table says
// (null: the system's). False when the table cannot be read or does not list the peer.
bool peer_is_same_user(int fd, const char* socket_table = nullptr);

}  // namespace debug_server
