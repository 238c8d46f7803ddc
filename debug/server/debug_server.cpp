// Transport of the debug command server: the loopback listener, the I/O thread, the request slot that
// the emulation thread polls, and the reply buffer.
//
// Only loopback peers of this process's own user are served: the commands write guest memory and files.
//
// The I/O thread takes a finished reply out of the slot (the buffer moves to its client) and frees
// the slot at once, so the next client's command runs while a slow client still reads its reply, and
// a poll never waits for a slow client. The I/O thread itself never waits for one client: every
// connection has deadlines, and the others are read and answered meanwhile. When every place is held
// by a client that has not sent its request yet, the one that has waited longest gives way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "debug/server/debug_server.h"
#include "debug/server/peer_check.h"

namespace {

using namespace debug_server;

constexpr size_t kReplyStart = 65536;
constexpr size_t kReplyMax = 64ull << 20;
constexpr int kClientsMax = 16;
constexpr uint64_t kRequestDeadlineMs = 3000;  // from the connection to the end of its request line
constexpr uint64_t kCommandWaitMs = 30000;     // a command the emulation thread has not taken by then: "busy"
constexpr uint64_t kReplySendMs = 15000;       // a client that has not read its whole reply by then is dropped
constexpr size_t kRepliesHeldMax = 256ull << 20;  // reply bytes clients may hold at once; past it the slot waits
constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

int s_port = 4370;
int s_listen = -1;
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
std::thread s_io_thread;
std::mutex* s_io_mutex = nullptr;
std::condition_variable* s_io_req_cv = nullptr;
std::condition_variable* s_io_resp_cv = nullptr;
char s_io_req[kRequestMax];
int s_io_state = 0;  // 0 idle, 1 request posted, 2 reply done
volatile unsigned char s_in_command = 0;
char* s_resp_buf = nullptr;
size_t s_resp_len = 0;
size_t s_resp_cap = 0;
std::atomic<uint64_t> s_tcp_send_stall_ms{0};
std::atomic<uint64_t> s_tcp_drops{0};  // connections dropped at their deadline or for want of a place
size_t s_replies_held = 0;              // bytes of the replies clients are still being sent (I/O thread)
RequestRunner s_run = nullptr;  // set at start-up: the command table stays out of builds that never start

uint64_t now_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// 1 readable, 0 time-out, -1 error (errno set).
int wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, ms);
    return r > 0 ? 1 : r;
}

void send_all_blocking(int fd, const char* data, size_t len) {
    uint64_t start = now_ms();
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < len && now_ms() - start < 15000) {
        size_t chunk = std::min<size_t>(len - sent, 1u << 20);
        ssize_t n = send(fd, data + sent, chunk, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
    s_tcp_send_stall_ms += now_ms() - start;
}

// One client connection. A client gets a deadline for its request line, so one that sends nothing
// or half a line is dropped, and meanwhile the others are read and answered: a ping at once, a
// command when the emulation thread has answered the one before it.
struct Client {
    int fd = -1;
    size_t got = 0;
    bool ready = false;    // the whole line is here; waits for the command slot
    bool sending = false;  // its command's reply is being sent, as fast as the client reads it
    size_t sent = 0;
    char* reply = nullptr;  // its own reply, taken out of the slot
    size_t reply_len = 0;
    uint64_t accepted_ms = 0;
    uint64_t deadline_ms = 0;  // for the request line, then for the reply's send
    uint64_t send_start_ms = 0;
    char line[kRequestMax];
};
Client s_clients[kClientsMax];
Client* s_in_flight = nullptr;  // the client whose command is posted to the emulation thread
uint64_t s_in_flight_since_ms = 0;

// Reads what the client has sent; true when the request line is complete (newline, or the buffer
// full: kRequestMax - 1 bytes); `gone` when the client went away.
bool read_more(Client& c, bool* gone) {
    *gone = false;
    for (;;) {
        ssize_t n = recv(c.fd, c.line + c.got, kRequestMax - 1 - c.got, MSG_DONTWAIT);
        if (n == 0) {
            *gone = true;
            return false;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            *gone = errno != EAGAIN && errno != EWOULDBLOCK;
            return false;
        }
        c.got += static_cast<size_t>(n);
        c.line[c.got] = '\0';
        if (char* lf = static_cast<char*>(std::memchr(c.line, '\n', c.got))) {
            *lf = '\0';
            if (lf > c.line && lf[-1] == '\r') lf[-1] = '\0';
            return true;
        }
        if (c.got == kRequestMax - 1) return true;
    }
}

// Ends the connection so the reply survives: closing with unread input (bytes past the request)
// would reset the connection and could throw away the reply before the client read it. The peer
// gets end-of-file first; what it still sends is drained for at most 100 ms.
void finish_connection(int fd) {
    shutdown(fd, SHUT_WR);
    char sink[4096];
    uint64_t start = now_ms();
    while (now_ms() - start < 100 && wait_readable(fd, 20) > 0) {
        if (recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    }
    close(fd);
}

void release(Client& c, bool answered) {
    if (answered) finish_connection(c.fd);
    else close(c.fd);
    c.fd = -1;
    c.got = 0;
    c.ready = c.sending = false;
    std::free(c.reply);
    s_replies_held -= c.reply_len;
    c.reply = nullptr;
    c.reply_len = 0;
    if (s_in_flight == &c) s_in_flight = nullptr;
}

// A place for a new connection: a free one, else the one of the client that has waited longest
// without sending its request (a client that connects and stays silent holds no one out for long).
Client* place_for_new_client() {
    Client* oldest_silent = nullptr;
    for (Client& c : s_clients) {
        if (c.fd < 0) return &c;
        if (!c.ready && !c.sending && (!oldest_silent || c.accepted_ms < oldest_silent->accepted_ms)) oldest_silent = &c;
    }
    if (oldest_silent) {
        s_tcp_drops += 1;
        release(*oldest_silent, false);
    }
    return oldest_silent;
}

// Takes a new connection from the listener: only peers of our own user (checked before any other
// client gives way for it).
void accept_client(int listener) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
        if (errno != EINTR && errno != EAGAIN) sleep_ms(5);
        return;
    }
    if (!peer_is_same_user(fd)) {
        close(fd);
        return;
    }
    Client* slot = place_for_new_client();
    if (!slot) {  // every place holds a request or a reply: those end by their deadlines
        close(fd);
        s_tcp_drops += 1;
        return;
    }
    slot->fd = fd;
    slot->got = 0;
    slot->ready = false;
    slot->line[0] = '\0';
    slot->accepted_ms = now_ms();
    slot->deadline_ms = slot->accepted_ms + kRequestDeadlineMs;
}

// A complete line: a ping is answered by this thread at once; a command waits for the slot.
void on_line(Client& c) {
    if (std::strstr(c.line, "\"ping\"")) {
        send_all_blocking(c.fd, kPong, sizeof kPong - 1);
        release(c, true);
        return;
    }
    c.ready = true;
}

void post_next_command() {
    if (s_in_flight) return;
    for (Client& c : s_clients) {
        if (c.fd < 0 || !c.ready || c.sending) continue;
        std::lock_guard<std::mutex> lock(*s_io_mutex);
        std::memcpy(s_io_req, c.line, kRequestMax);
        s_io_state = 1;
        s_io_req_cv->notify_all();
        s_in_flight = &c;
        s_in_flight_since_ms = now_ms();
        return;
    }
}

void end_reply(Client& c, bool whole) {
    s_tcp_send_stall_ms += now_ms() - c.send_start_ms;
    release(c, whole);
}

// Sends what the client's socket takes now; the reply ends when all is sent or the client is gone.
void send_more(Client& c) {
    while (c.sent < c.reply_len) {
        const size_t chunk = std::min<size_t>(c.reply_len - c.sent, 1u << 20);
        const ssize_t n = send(c.fd, c.reply + c.sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        end_reply(c, false);
        return;
    }
    end_reply(c, true);
}

// The posted command: once the emulation thread is done, its reply moves to its client and the slot
// is idle again; "busy" after kCommandWaitMs. Only while clients hold too much does the reply wait.
void check_in_flight() {
    if (!s_in_flight) return;
    Client& c = *s_in_flight;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(*s_io_mutex);
        done = s_io_state == 2;
        if (done && s_replies_held + s_resp_len <= kRepliesHeldMax) {
            // While the state is "done" the emulation thread leaves the buffer alone; the next reply
            // grows a buffer of its own.
            c.reply = s_resp_buf;
            c.reply_len = s_resp_buf ? s_resp_len : 0;
            s_replies_held += c.reply_len;
            s_resp_buf = nullptr;
            s_resp_cap = 0;
            s_resp_len = 0;
            s_io_state = 0;
        } else if (done) {
            return;
        }
    }
    if (!done && now_ms() - s_in_flight_since_ms < kCommandWaitMs) return;
    if (!done) {
        send_all_blocking(c.fd, kBusy, sizeof kBusy - 1);
        release(c, true);
        return;
    }
    s_in_flight = nullptr;
    c.sending = true;
    c.sent = 0;
    c.send_start_ms = now_ms();
    c.deadline_ms = c.send_start_ms + kReplySendMs;
    send_more(c);
}

void io_thread_main() {
    pollfd fds[1 + kClientsMax];
    Client* owner[1 + kClientsMax];
    while (s_io_running.load()) {
        int listener = s_listen;
        if (listener < 0) {
            sleep_ms(5);
            continue;
        }
        nfds_t n = 0;
        fds[n++] = pollfd{listener, POLLIN, 0};
        for (Client& c : s_clients) {
            if (c.fd < 0 || (c.ready && !c.sending)) continue;
            owner[n] = &c;
            fds[n++] = pollfd{c.fd, static_cast<short>(c.sending ? POLLOUT : POLLIN), 0};
        }
        // While a command runs, its reply is looked for every few milliseconds.
        int r = poll(fds, n, s_in_flight ? 2 : 200);
        if (r < 0 && errno != EINTR && errno != EAGAIN) sleep_ms(5);
        for (nfds_t i = 1; r > 0 && i < n; ++i) {
            if (!fds[i].revents) continue;
            Client& c = *owner[i];
            if (c.sending) {
                send_more(c);
                continue;
            }
            bool gone = false;
            if (read_more(c, &gone)) on_line(c);
            else if (gone) release(c, false);
        }
        const uint64_t now = now_ms();
        for (Client& c : s_clients) {
            if (c.fd < 0 || (c.ready && !c.sending) || now < c.deadline_ms) continue;
            s_tcp_drops += 1;
            if (c.sending) end_reply(c, false);
            else release(c, false);
        }
        check_in_flight();
        post_next_command();
        if (r > 0 && (fds[0].revents & POLLIN)) accept_client(listener);
    }
    if (s_in_flight) {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(*s_io_mutex);
            done = s_io_state == 2;
        }
        // A reply finished just now ("quit" from inside its command) is delivered; else "busy".
        if (done && s_resp_buf) send_all_blocking(s_in_flight->fd, s_resp_buf, s_resp_len);
        else send_all_blocking(s_in_flight->fd, kBusy, sizeof kBusy - 1);
        if (done) {
            std::lock_guard<std::mutex> lock(*s_io_mutex);
            s_io_state = 0;
        }
        release(*s_in_flight, true);
    }
    for (Client& c : s_clients) {
        if (c.fd >= 0 && c.sending) send_more(c);  // what the socket takes now; the rest is lost
        if (c.fd >= 0) release(c, false);
    }
}

void reply_append(const char* text, size_t len) {
    if (!s_in_command) return;
    size_t need = s_resp_len + len + 2;
    if (need > s_resp_cap || !s_resp_buf) {
        size_t cap = s_resp_cap ? s_resp_cap : kReplyStart;
        while (cap < need) cap *= 2;
        if (cap > kReplyMax) return;
        char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
        if (!grown) return;
        s_resp_buf = grown;
        s_resp_cap = cap;
    }
    std::memcpy(s_resp_buf + s_resp_len, text, len);
    s_resp_len += len;
    s_resp_buf[s_resp_len++] = '\n';
    s_resp_buf[s_resp_len] = '\0';
}

void mark_done() {
    std::lock_guard<std::mutex> lock(*s_io_mutex);
    if (s_io_state == 1) {
        s_io_state = 2;
        s_io_resp_cv->notify_all();
    }
}

}  // namespace

namespace debug_server {

void send_error(int id, const char* text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text); }

void start(int port, RequestRunner run) {
    s_run = run;
    if (port > 0) s_port = port;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        s_listen_err = errno;
        std::printf("quenvar: debug server socket() FAILED\n");
        return;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never a wider address
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        s_listen_err = errno;
        std::printf("quenvar: debug server bind(%d) FAILED\n", s_port);
        close(fd);
        s_listen = -1;
        return;
    }
    int flags = -1;
    // A deep backlog: a burst of connections waits for its turn rather than for the client's SYN retry.
    if (listen(fd, SOMAXCONN) < 0 || (flags = fcntl(fd, F_GETFL, 0)) < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        s_listen_err = errno;
        close(fd);
        s_listen = -1;
        return;
    }
    s_listen = fd;
    std::printf("quenvar: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    if (!s_io_mutex) s_io_mutex = new (std::nothrow) std::mutex;
    if (!s_io_req_cv) s_io_req_cv = new (std::nothrow) std::condition_variable;
    if (!s_io_resp_cv) s_io_resp_cv = new (std::nothrow) std::condition_variable;
    if (!s_resp_buf) {
        s_resp_cap = kReplyStart;
        s_resp_buf = static_cast<char*>(std::malloc(s_resp_cap));
        if (!s_resp_buf) s_resp_cap = 0;
    }
    if (s_io_mutex && s_io_req_cv && s_io_resp_cv && s_resp_buf && !s_io_thread.joinable()) {
        s_io_running = 1;
        try {
            s_io_thread = std::thread(io_thread_main);
            pthread_setname_np(s_io_thread.native_handle(), "psx-dbg-io");
        } catch (...) {
            s_io_running = 0;
        }
    }
}

}  // namespace debug_server

extern "C" {

void debug_server_poll(void) {
    if (!s_io_mutex || s_in_command) return;
    static char line[kRequestMax];
    {
        std::lock_guard<std::mutex> lock(*s_io_mutex);
        if (s_io_state != 1) return;
        std::memcpy(line, s_io_req, kRequestMax);
        line[kRequestMax - 1] = '\0';
    }
    s_resp_len = 0;
    if (s_resp_buf) s_resp_buf[0] = '\0';
    s_in_command = 1;
    if (*line && s_run) s_run(line);
    s_in_command = 0;
    mark_done();
}

const char* debug_server_run_local(const char* line, size_t* len) {
    if (!s_run || s_in_command || !line) return nullptr;
    // The I/O thread hands over at most kRequestMax - 1 bytes of a line.
    static char request[kRequestMax];
    std::snprintf(request, sizeof request, "%s", line);
    s_resp_len = 0;
    if (s_resp_buf) s_resp_buf[0] = '\0';
    s_in_command = 1;
    if (*request) s_run(request);
    s_in_command = 0;
    if (len) *len = s_resp_buf ? s_resp_len : 0;
    return s_resp_buf ? s_resp_buf : "";
}

void debug_server_shutdown(void) {
    if (s_in_command && s_io_mutex) {
        // "quit" and other in-command callers: let the client have the reply built so far.
        s_in_command = 0;
        mark_done();
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(*s_io_mutex);
                if (s_io_state != 2) break;
            }
            sleep_ms(10);
        }
    }
    s_io_running = 0;
    if (s_io_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(*s_io_mutex);
            s_io_resp_cv->notify_all();
        }
        s_io_thread.join();
    }
    if (s_listen >= 0) close(s_listen);
    s_listen = -1;
}

void debug_server_send_fmt(const char* fmt, ...) {
    if (!s_in_command || !fmt) return;
    char local[65536];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof local) {
        reply_append(local, static_cast<size_t>(n));
        return;
    }
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) return;
    va_start(ap, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    reply_append(big, static_cast<size_t>(n));
    std::free(big);
}

void debug_server_send_line(const char* text) {
    if (text) reply_append(text, std::strlen(text));
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void debug_server_get_status(int* listening, int* port, int* last_error) {
    if (listening) *listening = s_listen >= 0 ? 1 : 0;
    if (port) *port = s_port;
    if (last_error) *last_error = s_listen_err;
}

int debug_server_is_connected(void) { return 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }
uint64_t debug_server_get_tcp_drops(void) { return s_tcp_drops.load(); }
void debug_server_wait_if_paused(void) {}

}  // extern "C"
