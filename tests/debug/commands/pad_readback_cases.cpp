// A client sets pad input through the debug server's socket; a translated guest pad driver then polls
// the pad through the serial port's registers and reads the injected word back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "debug/server/debug_server.h"
#include "guest_harness.h"
#include "sio/sio.h"

namespace {

int s_port = 0;

// The client runs on its own thread; this thread plays the emulation side and polls.
std::string request(const std::string& text) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread client([&] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(s_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            char buf[4096];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0) break;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                out.append(buf, static_cast<size_t>(n));
            }
        }
        close(fd);
        done = true;
    });
    while (!done) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    client.join();
    return out;
}

uint32_t poll_pad(guest_harness::Machine& m) {
    m.call(guest_harness::symbol(PAD_GUEST_SYMBOLS, "_start"));
    return m.ram_word(0x8010003Cu);
}

TEST(PadReadback, GuestReadsTheInjectedButtons) {
    guest_harness::Machine m;
    m.boot(PAD_GUEST_EXE);
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_state_slot(0, 0xFFFF);
    for (int i = 0; i < 50; ++i) {
        debug_server_init(20000 + (getpid() * 13 + i * 151) % 30000);
        int listening = 0;
        debug_server_get_status(&listening, &s_port, nullptr);
        if (listening) break;
    }
    EXPECT_EQ(poll_pad(m), 0xFFFFu);
    // A held word stays until cleared; a pressed one lasts its frames, then the host's word returns.
    ASSERT_EQ(request("{\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"FFB7\"}\n"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(poll_pad(m), 0xFFB7u);
    EXPECT_EQ(poll_pad(m), 0xFFB7u);
    ASSERT_EQ(request("{\"cmd\":\"press\",\"id\":2,\"buttons\":\"0xBFFF\",\"frames\":2}\n"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(poll_pad(m), 0xBFFFu);
    EXPECT_EQ(poll_pad(m), 0xBFFFu);
    EXPECT_EQ(poll_pad(m), 0xFFFFu);
    // The model's own word is what "pad_status" reports as "pad"; the override beside it.
    ASSERT_EQ(request("{\"cmd\":\"set_input\",\"id\":3,\"buttons\":\"FFEF\"}\n"), "{\"id\":3,\"ok\":true}\n");
    std::string st = request("{\"cmd\":\"pad_status\",\"id\":4}\n");
    EXPECT_NE(st.find("\"pad\":\"0xFFFF\""), std::string::npos) << st;
    EXPECT_NE(st.find("\"override\":65519,"), std::string::npos) << st;
    EXPECT_EQ(poll_pad(m), 0xFFEFu);
    ASSERT_EQ(request("{\"cmd\":\"clear_input\",\"id\":5}\n"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(poll_pad(m), 0xFFFFu);
    debug_server_shutdown();
}

}  // namespace
