#include "debug/server/peer_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace debug_server {

// The kernel's table of IPv4 sockets lists the peer's own socket (local = its address, remote = ours)
// with the user that owns it.
bool peer_is_same_user(int fd, const char* socket_table) {
    sockaddr_in self{}, peer{};
    socklen_t len = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return false;
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
    // Without the table the peer's user is unknown: such a peer is not served.
    FILE* table = std::fopen(socket_table ? socket_table : kSocketTable, "r");
    if (!table) return false;
    char want_local[32], want_remote[32];
    // The table prints addresses as the raw 32-bit word in hexadecimal and ports in host order.
    std::snprintf(want_local, sizeof want_local, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(want_remote, sizeof want_remote, "%08X:%04X", self.sin_addr.s_addr, ntohs(self.sin_port));
    char line[512];
    bool same = false;
    while (std::fgets(line, sizeof line, table)) {
        char local[64] = {}, remote[64] = {};
        unsigned long uid = 0;
        if (std::sscanf(line, "%*s %63s %63s %*s %*s %*s %*s %lu", local, remote, &uid) != 3) continue;
        if (std::strcmp(local, want_local) == 0 && std::strcmp(remote, want_remote) == 0) {
            same = uid == static_cast<unsigned long>(geteuid());
            break;
        }
    }
    std::fclose(table);
    return same;
}

}  // namespace debug_server
