// Who may talk to the debug server: the server listens on loopback only, and of the local peers it
// serves only those of its own user, since its commands write guest memory and files.
#pragma once

namespace debug_server {

// True when the connected socket's peer belongs to this process's user, or when the system gives no
// way to tell (no socket table to read).
bool peer_is_same_user(int fd);

}  // namespace debug_server
