// Who may talk to the debug server: the server listens on loopback only, and of the local peers it
// serves only those of its own user, since its commands write guest memory and files.
#pragma once

#include <sys/types.h>

namespace debug_server {

inline constexpr const char* kSocketTable = "/proc/net/tcp";

// The owner of the connected socket's peer (the other end's own socket), asked of the kernel for that
// one socket (its socket diagnostics, no table walked). 1: found, uid set; 0: the kernel knows no such
// socket; -1: the question cannot be asked here.
int peer_owner_by_diag(int fd, uid_t* uid);

// True when the connected socket's peer belongs to this process's user. Without a table named, the
// kernel is asked for the peer's socket alone, and only where it cannot be asked is the system's
// socket table read. A table named (a test's) is read instead. False when the peer is not found.
bool peer_is_same_user(int fd, const char* socket_table = nullptr);

}  // namespace debug_server
