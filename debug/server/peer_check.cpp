#include "debug/server/peer_check.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace debug_server {

namespace {

bool both_ends(int fd, sockaddr_in& self, sockaddr_in& peer) {
    socklen_t len = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0 || self.sin_family != AF_INET) return false;
    len = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET;
}

// The kernel's table of IPv4 sockets lists the peer's own socket (local = its address, remote = ours)
// with the user that owns it. It lists every socket of the machine, so it is read only as a fallback.
bool same_user_in_table(const sockaddr_in& self, const sockaddr_in& peer, const char* socket_table) {
    FILE* table = std::fopen(socket_table, "r");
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

}  // namespace

int peer_owner_by_diag(int fd, uid_t* uid) {
    sockaddr_in self{}, peer{};
    if (!both_ends(fd, self, peer)) return 0;
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return -1;
    // The kernel answers at once; the time-out only keeps a kernel that never answers from holding us.
    timeval tv{0, 200000};
    setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 req;
    } msg{};
    msg.header.nlmsg_len = sizeof msg;
    msg.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
    msg.header.nlmsg_seq = 1;
    msg.req.sdiag_family = AF_INET;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    // The peer's socket: its own end is the peer's address, its far end ours (ports in network order).
    msg.req.id.idiag_sport = peer.sin_port;
    msg.req.id.idiag_dport = self.sin_port;
    msg.req.id.idiag_src[0] = peer.sin_addr.s_addr;
    msg.req.id.idiag_dst[0] = self.sin_addr.s_addr;
    msg.req.id.idiag_cookie[0] = msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int result = -1;
    if (sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof msg) {
        alignas(nlmsghdr) char buf[8192];
        const ssize_t n = recv(nl, buf, sizeof buf, 0);
        if (n > 0) {
            const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buf);
            int left = int(n);
            result = 0;
            for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_ERROR) {
                    const nlmsgerr* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                    // No such socket is an answer; a query the kernel does not take is none.
                    if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error != -ENOENT) result = -1;
                    break;
                }
                if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
                const inet_diag_msg* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (m->id.idiag_sport != peer.sin_port || m->id.idiag_dport != self.sin_port) continue;
                *uid = m->idiag_uid;
                result = 1;
                break;
            }
        }
    }
    close(nl);
    return result;
}

bool peer_is_same_user(int fd, const char* socket_table) {
    sockaddr_in self{}, peer{};
    if (!both_ends(fd, self, peer)) return false;
    if (!socket_table) {
        uid_t uid = 0;
        const int found = peer_owner_by_diag(fd, &uid);
        if (found >= 0) return found == 1 && uid == geteuid();
        socket_table = kSocketTable;
    }
    // Without the table the peer's user is unknown: such a peer is not served.
    return same_user_in_table(self, peer, socket_table);
}

}  // namespace debug_server
