// The debug command server over real loopback sockets: the I/O thread's own answers, the hand-off to
// the polling emulation side, reply rules, bad input, and clients that misbehave. A pump thread plays
// the emulation thread and calls debug_server_poll the way the guest's hot paths do.
#include "debug/server/debug_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../server_client.h"
#include "core/cpu_state.h"
#include "core/bus/memory.h"
#include "debug/server/peer_check.h"

namespace {

using Clock = std::chrono::steady_clock;
using server_client::connect_local;
using server_client::read_all;
using server_client::request;
using DebugServer = server_client::ServerFixture;
// This is a reference and not a copy, so each use reads the port the shared client helper holds at
// that moment, even if it was set after this file's globals were initialised.
int& s_port = server_client::port();

// Reads the listening address from the kernel and not from the server, so a server that misreports
// itself is still caught. The status call comes first because without a listener there would be no
// port to look up in the table.
TEST_F(DebugServer, ListensOnLoopbackOnly) {
    int listening = 0;
    // The two null pointers stand for status values this test does not want; the listening flag is
    // enough here.
    debug_server_get_status(&listening, nullptr, nullptr);
    ASSERT_EQ(listening, 1);
    // The kernel's socket table: our port is bound to 127.0.0.1 and to no wider address.
    std::ifstream tcp("/proc/net/tcp");
    std::string line, want_port;
    char hex[8];
    // The table prints ports as four upper-case hexadecimal digits, so the port is put in the same
    // form with its colon: 8080 becomes ":1F90". That is five characters and the terminator, which
    // fits the eight bytes.
    std::snprintf(hex, sizeof hex, ":%04X", s_port);
    want_port = hex;
    int found = 0;
    while (std::getline(tcp, line)) {
        // local_address is the second column, as ADDR:PORT in hexadecimal; state 0A is LISTEN.
        char local[64] = {}, remote[64] = {}, state[8] = {};
        // The first column (the row number) is skipped, and the widths keep each field inside its
        // array with room for the terminator. The heading line also yields three words, but its
        // "local_address" does not end in the port, so the next check drops it.
        if (std::sscanf(line.c_str(), "%*s %63s %63s %7s", local, remote, state) != 3) continue;
        std::string l = local;
        // The length test must come first: substr with a start computed from a shorter string
        // would wrap round and throw. Comparing the tail with the colon included keeps a port from
        // matching inside a longer run of digits.
        if (l.size() < 5 || l.substr(l.size() - 5) != want_port || std::string(state) != "0A") continue;
        ++found;
        EXPECT_EQ(l.substr(0, 8), "0100007F") << line;
    }
    // Zero would mean the loop checked nothing, so the address expectation above could pass
    // without ever running. Two would mean a second listening socket on the same port.
    EXPECT_EQ(found, 1);
}

// The child talks to the server still running in the parent: fork copies just the calling thread,
// so the server's threads stay behind. The child reports through a pipe and its exit status, since
// a failed expectation inside it would not reach the parent's test result.
TEST_F(DebugServer, PeersOfAnotherUserAreNotServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to become another user";
    // A child that gives up root connects as "nobody": the server closes without reading or answering.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The group goes first, because after setuid the process no longer has the right to change
        // its group. Status 2 marks a failure to drop root, so it is not mistaken for a refusal by
        // the server.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string r = request("{\"cmd\":\"write_ram\",\"id\":1,\"addr\":\"0x300\",\"val\":\"77\"}\n");
        std::string p = request("{\"cmd\":\"ping\"}\n");
        // The bar separates the two replies. If both are empty the parent receives exactly "|",
        // which also shows that the child got this far; an empty pipe would mean it did not.
        std::string both = r + "|" + p;
        if (write(fds[1], both.data(), both.size()) < 0) _exit(3);
        // _exit leaves without running exit handlers or static destructors, which belong to the
        // parent's copy of the test program.
        _exit(0);
    }
    // The parent has to give up its own write end. Otherwise a child that ended before writing
    // would leave the read below waiting for an end-of-file that cannot come.
    close(fds[1]);
    char buf[256] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A failed read gives a negative count, which is turned into an empty string here and so fails
    // the comparison instead of becoming a huge length.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "|");
    // An empty reply alone does not prove that the command was ignored. The RAM byte shows that
    // the write was not carried out either.
    EXPECT_NE(g_psx_ram[0x300], 0x77);
    // This process's own user is still served.
    EXPECT_EQ(request("{\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"0x300\",\"val\":\"76\"}\n"), "{\"id\":2,\"ok\":true}\n");
}

// The quick answer depends on the quoted word "ping" standing anywhere in the line, before any
// JSON reading: a read_ram whose address is "ping" gets it too, and so does a line that is no JSON
// at all. The id is fixed at 0, so the 5 in the first request does not come back.
TEST_F(DebugServer, IoThreadAnswersAnyQuotedPing) {
    const std::string pong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
    for (const char* req : {"{\"cmd\":\"ping\",\"id\":5}\n", "{\"cmd\":\"read_ram\",\"addr\":\"ping\"}\n",
                            "x\"ping\"x\r\n"})
        EXPECT_EQ(request(req), pong) << req;
    // A bare word reaches the command table's "ping" handler on the emulation side.
    std::string r = request("ping\n");
    // rfind with position 0 is a prefix test. The frame number that follows varies, so the text is
    // compared just up to it; the missing "io_thread" member tells this answer from the quick one.
    EXPECT_EQ(r.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << r;
    EXPECT_NE(r.find("\"dispatch_miss_total\":"), std::string::npos) << r;
}

// Covers how a command name and an id are read. A quoted name must match exactly, so "Ping" and
// "ping " are both unknown, whereas the id is lenient: "12" becomes 12, -4 is kept and "abc"
// becomes 0. Removed commands still answer, with an error that names the reason.
TEST_F(DebugServer, NamesIdsAndReplyRules) {
    struct Case {
        // Rows here carry their own line ending, because some of them test "\n" against "\r\n".
        // The later tables leave it out and add it in their loops.
        const char* req;
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"nosuch\",\"id\":3}\n", "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"Ping\",\"id\":\"12\"}\n", "{\"id\":12,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"ping \",\"id\":-4}\n", "{\"id\":-4,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"nosuch\",\"id\":\"abc\"}\n", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"step\",\"id\":9}\n",
         "{\"id\":9,\"ok\":false,\"error\":\"step is removed; query a ring buffer over the window of interest instead "
         "of advancing N frames synchronously\"}\n"},
        {"{\"cmd\":\"continue\",\"id\":1}\n",
         "{\"id\":1,\"ok\":false,\"error\":\"continue is removed (pause is removed; nothing to resume)\"}\n"},
        // An empty line: no reply, the connection just closes.
        {"\n", ""},
        {"\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(request(c.req), c.reply) << c.req;
    // A whole-line name drops trailing spaces; a name over 63 characters never matches.
    EXPECT_EQ(request("step   \r\n").rfind("{\"id\":0,\"ok\":false,\"error\":\"step is removed", 0), 0u);
    // Seventy characters exceed the limit, and the expected answer is the ordinary unknown-command
    // error with id 0. The long name must neither match something after being cut nor be left
    // without a reply.
    EXPECT_EQ(request(std::string(70, 'a') + "\n"), "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n");
}

TEST_F(DebugServer, OverLongRequestIsServedFromItsFirst8191Bytes) {
    // 8,191 bytes without a line feed are the request; what follows is never read as part of it.
    std::string req = "{\"cmd\":\"write_ram\",\"id\":21,\"addr\":\"0x100\",\"val\":\"5A\"}";
    // Pads with spaces to exactly 8,191 bytes. Changing the JSON text above does not disturb the
    // boundary, since the padding is worked out from its length.
    req += std::string(8191 - req.size(), ' ');
    // The tail is a trap. Joined to the request it would offer a second "cmd", and served as a
    // request of its own it would add an "unknown command" reply; either would spoil the exact
    // comparison below.
    std::string tail = "\"cmd\":\"nosuch\"\n";
    int fd = connect_local();
    ASSERT_GE(fd, 0);
    send(fd, (req + tail).data(), req.size() + tail.size(), MSG_NOSIGNAL);
    EXPECT_EQ(read_all(fd), "{\"id\":21,\"ok\":true}\n");
    close(fd);
    // The reply could be right while the value was lost, so the byte itself is checked. The quoted
    // 5A is hexadecimal.
    EXPECT_EQ(g_psx_ram[0x100], 0x5A);
}

// Checks each reply byte for byte, then a write. The table runs before the successful write at the
// end, because its first rows rely on the pattern laid down in RAM.
TEST_F(DebugServer, RamCommandsAndBadArguments) {
    // Bytes A0 to A7 go to 0x2000 to 0x2007, so every address has its own value and a read that is
    // off by one shows. The bare 8197 is 0x2005 and must give a5; mem_words joins the first four
    // bytes in little-endian order into 0xA3A2A1A0.
    for (int i = 0; i < 8; ++i) g_psx_ram[0x2000 + i] = static_cast<uint8_t>(0xA0 + i);
    struct Case {
        // The line feed is added in the loop. Lengths of 0 and -3 are raised to 1. The range rows
        // sit at the top of the address space: 0xFFFFFFF0 plus 32 bytes, or 0xFFFFFFFC plus two
        // words, passes 2^32 and is refused instead of wrapping to address 0.
        const char* req;
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80002000\",\"len\":4}",
         "{\"id\":1,\"ok\":true,\"addr\":\"0x80002000\",\"len\":4,\"hex\":\"a0a1a2a3\"}"},
        // dump_ram is the same handler; quoted digits are hexadecimal, a bare number keeps its value.
        {"{\"cmd\":\"dump_ram\",\"id\":1,\"addr\":\"2004\",\"len\":0}",
         "{\"id\":1,\"ok\":true,\"addr\":\"0x00002004\",\"len\":1,\"hex\":\"a4\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":2,\"addr\":8197,\"len\":-3}",
         "{\"id\":2,\"ok\":true,\"addr\":\"0x00002005\",\"len\":1,\"hex\":\"a5\"}"},
        {"{\"cmd\":\"mem_words\",\"id\":3,\"addr\":\"0x2000\",\"count\":1}",
         "{\"id\":3,\"ok\":true,\"addr\":\"0x00002000\",\"words\":[\"0xA3A2A1A0\"]}"},
        {"{\"cmd\":\"write_ram\",\"id\":4,\"val\":\"1\"}", "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}"},
        {"{\"cmd\":\"write_ram\",\"id\":4}", "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}"},
        {"{\"cmd\":\"write_ram\",\"id\":5,\"addr\":\"0x2000\"}", "{\"id\":5,\"ok\":false,\"error\":\"missing val\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":6}", "{\"id\":6,\"ok\":false,\"error\":\"missing addr\"}"},
        // Bad input never turns into some other address.
        {"{\"cmd\":\"read_ram\",\"id\":7,\"addr\":\"-10\"}", "{\"id\":7,\"ok\":false,\"error\":\"bad addr\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":7,\"addr\":\"0x1FFFFFFFF\"}", "{\"id\":7,\"ok\":false,\"error\":\"bad addr\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":7,\"addr\":99999999999999999999999}",
         "{\"id\":7,\"ok\":false,\"error\":\"bad addr\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":7,\"addr\":\"zz\"}", "{\"id\":7,\"ok\":false,\"error\":\"bad addr\"}"},
        // Longer than the reader's buffer, quoted or bare: a cut value would read as address 0.
        {"{\"cmd\":\"read_ram\",\"id\":7,\"addr\":\"0x00000000000000000000000000000000000000000000000000000000000000002004\"}",
         "{\"id\":7,\"ok\":false,\"error\":\"bad addr\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":7,\"addr\":000000000000000000000000000000000000000000000000000000000000000000008196}",
         "{\"id\":7,\"ok\":false,\"error\":\"bad addr\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":7,\"addr\":\"0xFFFFFFF0\",\"len\":32}",
         "{\"id\":7,\"ok\":false,\"error\":\"range past end of address space\"}"},
        {"{\"cmd\":\"mem_words\",\"id\":7,\"addr\":\"0xFFFFFFFC\",\"count\":2}",
         "{\"id\":7,\"ok\":false,\"error\":\"range past end of address space\"}"},
        // VRAM coordinates far past the edge read as outside it (0), with no overflow on the way.
        {"{\"cmd\":\"vram_peek\",\"id\":7,\"x\":9223372036854775807,\"y\":9223372036854775807,\"w\":1,\"h\":2}",
         "{\"id\":7,\"ok\":true,\"x\":9223372036854775807,\"y\":9223372036854775807,\"w\":1,\"h\":2,\"hex\":\"00000000\"}"},
        {"{\"cmd\":\"write_ram\",\"id\":8,\"addr\":\"0x2000\",\"val\":\"q1\"}",
         "{\"id\":8,\"ok\":false,\"error\":\"bad val\"}"},
        // Truncated and malformed JSON: the reader takes what it finds, and a value cut short is refused.
        {"{\"cmd\":\"read_ram\",\"id\":9,\"addr\":\"", "{\"id\":9,\"ok\":false,\"error\":\"bad addr\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":9,\"addr\"", "{\"id\":9,\"ok\":false,\"error\":\"bad addr\"}"},
        {"{cmd:read_ram}", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}"},
        {"{\"cmd\":\"read_ram", "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}"},
    };
    // The request goes into the failure message because all rows share this one line, and nothing
    // else would show which of them failed.
    for (const Case& c : cases) EXPECT_EQ(request(std::string(c.req) + "\n"), std::string(c.reply) + "\n") << c.req;
    // The value 1FF is wider than a byte and just its low eight bits, FF, are stored. The
    // neighbour at 0x2002 must still hold A2, which shows that the upper part did not spill into
    // the next byte.
    EXPECT_EQ(request("{\"cmd\":\"write_ram\",\"id\":10,\"addr\":\"0x2001\",\"val\":\"1FF\"}\n"), "{\"id\":10,\"ok\":true}\n");
    EXPECT_EQ(g_psx_ram[0x2001], 0xFF);
    EXPECT_EQ(g_psx_ram[0x2002], 0xA2);
}

// The rows build on one another, so their order matters. The route must be empty for the first
// start to fail, the three refused appends must add nothing, and the good one then gives steps 1,
// which the status row reads back before the clear.
TEST_F(DebugServer, InputCommandsSetWhatThePadModelReads) {
    struct Case {
        // The savestate rows stop at the argument checks, so no state is saved or loaded. For
        // turbo, any positive number counts as 1, and an "enabled" of -1 counts as absent, which
        // lets "on" decide in the row that has both.
        const char* req;
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"clear_input\",\"id\":1}", "{\"id\":1,\"ok\":true}"},
        {"{\"cmd\":\"set_input\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"missing buttons\"}"},
        {"{\"cmd\":\"set_input\",\"id\":3,\"buttons\":\"FFFE\",\"pad_type\":3,\"port\":2}",
         "{\"id\":3,\"ok\":false,\"error\":\"pad_type must be -1 (automatic), 0, 1, or 2\"}"},
        {"{\"cmd\":\"press\",\"id\":4}", "{\"id\":4,\"ok\":false,\"error\":\"missing buttons\"}"},
        {"{\"cmd\":\"press\",\"id\":4,\"buttons\":-2}", "{\"id\":4,\"ok\":false,\"error\":\"missing buttons\"}"},
        {"{\"cmd\":\"input_route_start\",\"id\":5}", "{\"id\":5,\"ok\":false,\"error\":\"input route is empty\"}"},
        {"{\"cmd\":\"input_route_append\",\"id\":6,\"frames\":0,\"buttons\":1}", "{\"id\":6,\"ok\":false,\"error\":\"frames must be positive\"}"},
        {"{\"cmd\":\"input_route_append\",\"id\":6,\"frames\":3}",
         "{\"id\":6,\"ok\":false,\"error\":\"buttons must be a 16-bit pad word\"}"},
        {"{\"cmd\":\"input_route_append\",\"id\":6,\"frames\":3,\"buttons\":65536}",
         "{\"id\":6,\"ok\":false,\"error\":\"buttons must be a 16-bit pad word\"}"},
        {"{\"cmd\":\"input_route_append\",\"id\":7,\"frames\":3,\"buttons\":\"0xFFBF\"}", "{\"id\":7,\"ok\":true,\"steps\":1}"},
        {"{\"cmd\":\"input_route_status\",\"id\":8}", "{\"id\":8,\"ok\":true,\"active\":false,\"steps\":1,\"index\":0,\"remaining\":0}"},
        {"{\"cmd\":\"input_route_clear\",\"id\":9}", "{\"id\":9,\"ok\":true}"},
        {"{\"cmd\":\"savestate\",\"id\":10,\"slot\":12,\"op\":\"save\"}", "{\"id\":10,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}"},
        {"{\"cmd\":\"savestate\",\"id\":10,\"slot\":-1,\"op\":\"save\"}", "{\"id\":10,\"ok\":false,\"error\":\"missing slot\"}"},
        {"{\"cmd\":\"savestate\",\"id\":10,\"slot\":1}", "{\"id\":10,\"ok\":false,\"error\":\"missing op\"}"},
        {"{\"cmd\":\"savestate\",\"id\":10,\"slot\":1,\"op\":\"saved\"}", "{\"id\":10,\"ok\":false,\"error\":\"op must be save|load\"}"},
        {"{\"cmd\":\"turbo\",\"id\":11,\"enabled\":5}", "{\"id\":11,\"ok\":true,\"enabled\":1}"},
        {"{\"cmd\":\"turbo\",\"id\":11,\"enabled\":-1,\"on\":0}", "{\"id\":11,\"ok\":true,\"enabled\":0}"},
        {"{\"cmd\":\"turbo\",\"id\":11}", "{\"id\":11,\"ok\":false,\"error\":\"missing enabled\"}"},
        {"{\"cmd\":\"dirty_break_range\",\"id\":12,\"lo\":\"80010000\",\"hi\":\"80010000\"}", "{\"id\":12,\"ok\":false,\"error\":\"invalid range\"}"},
        {"{\"cmd\":\"dirty_break_range\",\"id\":12,\"hi\":\"1\"}", "{\"id\":12,\"ok\":false,\"error\":\"missing lo\"}"},
        {"{\"cmd\":\"dirty_break_range\",\"id\":13,\"lo\":\"80010000\",\"hi\":\"80020000\"}",
         "{\"id\":13,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}"},
        {"{\"cmd\":\"dirty_break_clear\",\"id\":14}", "{\"id\":14,\"ok\":true}"},
    };
    for (const Case& c : cases) EXPECT_EQ(request(std::string(c.req) + "\n"), std::string(c.reply) + "\n") << c.req;

    // A quoted hexadecimal word on port 1, port 2 keeps only its low 16 bits, axes are clamped.
    EXPECT_EQ(request("{\"cmd\":\"set_input\",\"id\":20,\"buttons\":\"FFFE\",\"lx\":300,\"ly\":-1}\n"), "{\"id\":20,\"ok\":true}\n");
    // Read as hexadecimal, 12345 is 0x12345. Its low 16 bits are 0x2345, which is the 9029
    // expected for port 2 below.
    EXPECT_EQ(request("{\"cmd\":\"set_input\",\"id\":21,\"buttons\":\"12345\",\"port\":2}\n"), "{\"id\":21,\"ok\":true}\n");
    std::string st = request("{\"cmd\":\"pad_status\",\"id\":22}\n");
    // FFFE comes back as decimal 65534. No pad type was given, so it stays at -1, the automatic
    // choice, and the frame count of 0 likewise comes from a request that named none.
    EXPECT_NE(st.find("\"override\":65534,\"override_frames\":0,\"override_pad_type\":-1,\"override_p2\":9029,"), std::string::npos) << st;
    // The 300 for lx is cut to 255. The -1 for ly gives the centre, 128, and not 0, just like the
    // two axes the request leaves out.
    EXPECT_NE(st.find("\"override_axes\":[255,128,128,128],\"override_axes_valid\":true"), std::string::npos) << st;
    // Pad words are active low, so 0xFFFF is a pad with no button held. The port 2 override set
    // above does not make this slot appear connected.
    EXPECT_NE(st.find("\"slot1\":{\"buttons\":\"0xFFFF\",\"connected\":false,\"analog\":false,\"type\":0,\"sticks\":[128,128,128,128]"),
              std::string::npos) << st;
    // clear_input on port 1 leaves port 2; the host layer takes its defaults.
    EXPECT_EQ(request("{\"cmd\":\"clear_input\",\"id\":23,\"port\":1}\n"), "{\"id\":23,\"ok\":true}\n");
    EXPECT_EQ(request("{\"cmd\":\"set_input\",\"id\":24,\"layer\":\"host\"}\n"), "{\"id\":24,\"ok\":true}\n");
    st = request("{\"cmd\":\"pad_status\",\"id\":25}\n");
    // An override of -1 means none is set. A value of 0 could not serve for that, as it is a valid
    // pad word with every button held.
    EXPECT_NE(st.find("\"override\":-1,"), std::string::npos) << st;
    EXPECT_NE(st.find("\"override_p2\":9029,"), std::string::npos) << st;
    // With the host layer, leaving out the buttons is no error, unlike the plain set_input in the
    // table. The layer starts neutral: no button held, sticks centred, trigger at 0.
    EXPECT_NE(st.find("\"host_layer\":true,\"host_buttons\":\"0xFFFF\",\"host_axes\":[128,128,128,128],\"host_lt\":0"), std::string::npos)
        << st;
    // Without a port the clear is the general one. It takes away the port 2 override and the host
    // layer, so the route steps below start without them.
    request("{\"cmd\":\"clear_input\",\"id\":26}\n");
    // A route running answers "active"; a start frame in the past starts at once.
    request("{\"cmd\":\"input_route_append\",\"id\":27,\"frames\":2,\"buttons\":1}\n");
    std::string start = request("{\"cmd\":\"input_route_start\",\"id\":28,\"at_frame\":0}\n");
    // The start frame depends on the machine's current frame, so the text is compared up to that
    // number and no further.
    EXPECT_EQ(start.rfind("{\"id\":28,\"ok\":true,\"steps\":1,\"start_frame\":", 0), 0u) << start;
    // A running route refuses new steps, so its step list cannot change under the playback. This
    // has to be asked right after the start, while the two-frame route is still active.
    EXPECT_EQ(request("{\"cmd\":\"input_route_append\",\"id\":29,\"frames\":2,\"buttons\":1}\n"),
              "{\"id\":29,\"ok\":false,\"error\":\"input route is active\"}\n");
    // Drops the running route and its step, so that it neither drives the pad nor counts as a step
    // in whatever runs next.
    request("{\"cmd\":\"input_route_clear\",\"id\":30}\n");
}

// The zero counts and the "not in buffer" answers hold because no frame has been recorded in this
// process. A test that ran frames earlier in the same process would change them.
TEST_F(DebugServer, FrameHistoryScreenshotAndTraceCommandsOnAnIdleMachine) {
    struct Case {
        // The limit of 200 frames counts both ends: 10 to 210 is 201 frames and is refused. A
        // start after the end gives an empty list and no error, while a negative start counts as
        // missing.
        const char* req;
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"history\",\"id\":1}", "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}"},
        {"{\"cmd\":\"get_frame\",\"id\":2,\"frame\":0}", "{\"id\":2,\"ok\":false,\"error\":\"frame not in buffer\"}"},
        {"{\"cmd\":\"get_frame\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}"},
        {"{\"cmd\":\"frame_range\",\"id\":3,\"start\":0,\"end\":1}",
         "{\"id\":3,\"ok\":true,\"frames\":[{\"frame\":0,\"available\":false},{\"frame\":1,\"available\":false}]}"},
        {"{\"cmd\":\"frame_range\",\"id\":3,\"start\":10,\"end\":210}", "{\"id\":3,\"ok\":false,\"error\":\"max 200 frames per request\"}"},
        {"{\"cmd\":\"frame_range\",\"id\":3,\"start\":5,\"end\":4}", "{\"id\":3,\"ok\":true,\"frames\":[]}"},
        {"{\"cmd\":\"frame_range\",\"id\":3,\"start\":-5,\"end\":4}", "{\"id\":3,\"ok\":false,\"error\":\"missing start/end\"}"},
        // A window ending at the largest number ends there (no step past it).
        {"{\"cmd\":\"frame_range\",\"id\":3,\"start\":9223372036854775807,\"end\":9223372036854775807}",
         "{\"id\":3,\"ok\":true,\"frames\":[{\"frame\":9223372036854775807,\"available\":false}]}"},
        {"{\"cmd\":\"frame_timeseries\",\"id\":4,\"start\":0,\"end\":1}", "{\"id\":4,\"ok\":true,\"ts\":[null,null]}"},
        {"{\"cmd\":\"frame_timeseries\",\"id\":4,\"start\":9223372036854775806,\"end\":9223372036854775807}",
         "{\"id\":4,\"ok\":true,\"ts\":[null,null]}"},
        {"{\"cmd\":\"first_failure\",\"id\":5}", "{\"id\":5,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}"},
        {"{\"cmd\":\"set_snapshot\",\"id\":6,\"slot\":4,\"addr\":\"80000000\"}", "{\"id\":6,\"ok\":false,\"error\":\"invalid slot (0-3)\"}"},
        {"{\"cmd\":\"set_snapshot\",\"id\":6,\"slot\":1}", "{\"id\":6,\"ok\":false,\"error\":\"missing addr\"}"},
        {"{\"cmd\":\"display_ring_stats\",\"id\":7}", "{\"id\":7,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}"},
        {"{\"cmd\":\"display_ring_get\",\"id\":8,\"frame\":0,\"path\":\"x.png\"}", "{\"id\":8,\"ok\":false,\"error\":\"display ring not started\"}"},
        {"{\"cmd\":\"display_ring_get\",\"id\":8,\"frame\":0}", "{\"id\":8,\"ok\":false,\"error\":\"missing path\"}"},
        {"{\"cmd\":\"host_osd_shot\",\"id\":9}", "{\"id\":9,\"ok\":false,\"error\":\"need path\"}"},
        // Paths a client names stay inside the working directory.
        {"{\"cmd\":\"screenshot_file\",\"id\":10,\"path\":\"/tmp/x.png\"}",
         "{\"id\":10,\"ok\":false,\"error\":\"path must be relative to the working directory (no '..', no absolute path)\"}"},
        {"{\"cmd\":\"event_ring_dump\",\"id\":10,\"path\":\"a/../../x.json\"}",
         "{\"id\":10,\"ok\":false,\"error\":\"path must be relative to the working directory (no '..', no absolute path)\"}"},
        {"{\"cmd\":\"record_frame\",\"id\":11,\"frame\":-5}", "{\"id\":11,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":0}"},
        {"{\"cmd\":\"frame_fingerprint\",\"id\":12,\"reset_on_load\":1,\"count\":10}", "{\"id\":12,\"ok\":true,\"armed\":1}"},
        {"{\"cmd\":\"devtrace_ctl\",\"id\":13,\"reset\":1}", "{\"id\":13,\"ok\":true,\"armed\":0,\"total\":0}\n"},
        {"{\"cmd\":\"event_ring_clear\",\"id\":14}", "{\"id\":14,\"ok\":true,\"cleared\":true}"},
        {"{\"cmd\":\"event_ring_tail\",\"id\":15,\"n\":10000}", "{\"id\":15,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}"},
        {"{\"cmd\":\"pause\",\"id\":16,\"frames\":9}",
         "{\"id\":16,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
         "instead of synthesizing a snapshot\"}"},
    };
    // One line feed is added to each expected reply. The devtrace_ctl row already has one of its
    // own, so that reply is expected to end in two.
    for (const Case& c : cases) EXPECT_EQ(request(std::string(c.req) + "\n"), std::string(c.reply) + "\n") << c.req;
    // Uses slot 2, which the refused requests in the table did not touch, so the entry found in
    // the list below can come from this request alone.
    EXPECT_EQ(request("{\"cmd\":\"set_snapshot\",\"id\":17,\"slot\":2,\"addr\":\"80001000\"}\n"),
              "{\"id\":17,\"ok\":true,\"slot\":2,\"addr\":\"0x80001000\"}\n");
    std::string snaps = request("{\"cmd\":\"get_snapshots\",\"id\":18}\n");
    EXPECT_NE(snaps.find("{\"slot\":2,\"addr\":\"0x80001000\",\"active\":1}"), std::string::npos) << snaps;
    // Puts the slot's address back to 0, so that it no longer points at 0x80001000 once the test
    // is over.
    request("{\"cmd\":\"set_snapshot\",\"id\":19,\"slot\":2,\"addr\":\"0\"}\n");
}

TEST_F(DebugServer, DeviceAndProfileCommands) {
    // Register 12 of coprocessor 0 is the status register. The value sets bit 0 (IEc), bit 10
    // (IM2) and bit 22 (BEV) and nothing else, so each flag in the reply stems from one known bit.
    cpu_.cop0[12] = 0x00400401u;
    std::string irq = request("{\"cmd\":\"irq_state\",\"id\":1}\n");
    EXPECT_NE(irq.find("\"cop0_sr\":\"0x00400401\",\"IEc\":1,\"IM2\":1,\"BEV\":1,\"dpcr\":"), std::string::npos) << irq;
    struct Case {
        // These replies hold values that change with the machine's state, so they are judged by a
        // condition and not by their text. The window rows show both ends of a range: 1000 is cut
        // to 62 and 0 is raised to 1.
        const char* req;
        const char* check;  // Python over the reply `d`
    } cases[] = {
        {"{\"cmd\":\"timers_state\",\"id\":2}", "[t[\"ch\"] for t in d[\"timers\"]]==[0,1,2] and d[\"timers\"][2][\"irq_line\"]==6"},
        {"{\"cmd\":\"vblank_rate\",\"id\":3}", "d[\"video_standard\"] in (\"PAL\",\"NTSC\") and d[\"vblank_cycles\"]>0"},
        {"{\"cmd\":\"cycles_to_next_event\",\"id\":4}", "\"cycles_to_next_event\" in d and \"sio\" in d"},
        {"{\"cmd\":\"dma_state\",\"id\":5}", "len(d[\"channels\"])==7 and d[\"gpu_ot_cancels\"]==[]"},
        {"{\"cmd\":\"dma_trace_dump\",\"id\":6,\"count\":5}", "d[\"total\"]==0 and d[\"entries\"]==[] and d[\"emitted\"]==0"},
        {"{\"cmd\":\"phase_profile\",\"id\":7,\"window\":1000}", "d[\"window_s\"]==62"},
        {"{\"cmd\":\"phase_profile\",\"id\":7,\"window\":0}", "d[\"window_s\"]==1 and 0.0<=d[\"static_share\"]<=1.0"},
        {"{\"cmd\":\"phase_hot\",\"id\":8,\"set\":\"s\"}", "d[\"set\"]==\"static\""},
        {"{\"cmd\":\"phase_hot\",\"id\":8,\"set\":\"x\",\"top\":0}", "d[\"set\"]==\"native\""},
        {"{\"cmd\":\"ce_profile\",\"id\":9}", "d[\"ce\"][\"cur_frame\"]==4294967295 and d[\"ce\"][\"trip\"][\"sp\"]==\"0x0\""},
        {"{\"cmd\":\"stack_profile\",\"id\":10}", "d[\"sp\"][\"stride\"]==128"},
        {"{\"cmd\":\"host_profile\",\"id\":11}", "d[\"supported\"]==0 and d[\"image_base\"]==\"0x0\" and d[\"top\"]==[]"},
        {"{\"cmd\":\"latency\",\"id\":12,\"raw\":1}", "\"summary\" in d and \"frames\" in d"},
        {"{\"cmd\":\"spu_status\",\"id\":14}", "len(d[\"active_mask\"])==8 and len(d[\"irq_addr\"])==7 and len(d[\"capture_pos\"])==5"},
    };
    // The status register check above has already run at this point, so a machine without Python
    // skips the table and the final clear but not that part.
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // One Python run reads every reply: a list of replies and a list of checks, by position.
    std::string replies = "[", checks;
    for (const Case& c : cases) {
        // The comma is added from the second reply on, when the text is longer than its opening
        // bracket. The line feed that ends each reply is plain white space to JSON. One malformed
        // reply makes the whole list unreadable and fails the test.
        replies += (replies.size() > 1 ? "," : "") + request(std::string(c.req) + "\n");
        // Each check becomes a function of its own reply d and is joined with "and" to the test of
        // "ok". A check with an "or" at its top level would need its own parentheses, as it could
        // otherwise pass on a reply that is not ok.
        checks += std::string(checks.empty() ? "" : ",") + "(lambda d: d[\"ok\"] is True and " + c.check + ")";
    }
    replies += "]";
    // The process id in both names keeps test programs that run at the same time from overwriting
    // each other's files.
    std::string path = testing::TempDir() + "/dev_" + std::to_string(getpid()) + ".json";
    std::string script = testing::TempDir() + "/dev_" + std::to_string(getpid()) + ".py";
    { std::ofstream(path) << replies; }
    { std::ofstream(script) << "import json,sys\nr=json.load(open(sys.argv[1]))\nc=[" << checks
                            << "]\nbad=[i for i in range(len(c)) if not c[i](r[i])]\nprint(bad)\nsys.exit(1 if bad else 0)\n"; }
    // Both streams above are temporaries that close at the end of their statements, so the files
    // are complete when Python opens them. The script prints the zero-based positions of the
    // failed checks and exits with 1 if there are some, which makes this result nonzero.
    EXPECT_EQ(std::system(("python3 " + script + " " + path).c_str()), 0) << replies;
    std::remove(path.c_str());
    std::remove(script.c_str());
    EXPECT_EQ(request("{\"cmd\":\"dma_trace_clear\",\"id\":13}\n"), "{\"id\":13,\"ok\":true}\n");
}

// Order matters here as well: arms are set, listed, cleared and listed again, and the cycle watch
// is dumped between two settings. The dump shows the first watch with the default of 16 hits; the
// second asks for 5000 and gets the maximum of 1024.
TEST_F(DebugServer, CallTraceWatchAndProbeCommands) {
    struct Case {
        // A target of 0 answers with a bare ok, and 4294967295 answers as armed, yet the list that
        // follows still holds just 0x80010000. In the probe rows one address of its own together
        // with kv_intro 2 makes nine, and 100 samples are cut to 64.
        const char* req;
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"fntrace_arm\",\"id\":1}", "{\"id\":1,\"ok\":false,\"error\":\"missing target\"}"},
        {"{\"cmd\":\"fntrace_arm\",\"id\":1,\"target\":0}", "{\"id\":1,\"ok\":true}"},
        {"{\"cmd\":\"fntrace_arm\",\"id\":2,\"target\":\"80010000\"}", "{\"id\":2,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}"},
        {"{\"cmd\":\"fntrace_arm\",\"id\":3,\"target\":4294967295}", "{\"id\":3,\"ok\":true,\"target\":\"0xFFFFFFFF\",\"armed\":1}"},
        {"{\"cmd\":\"fntrace_armed\",\"id\":4}", "{\"id\":4,\"ok\":true,\"count\":1,\"targets\":[\"0x80010000\"]}"},
        {"{\"cmd\":\"fntrace_arm_clear\",\"id\":5}", "{\"id\":5,\"ok\":true}"},
        {"{\"cmd\":\"fntrace_armed\",\"id\":6}", "{\"id\":6,\"ok\":true,\"count\":0,\"targets\":[]}"},
        {"{\"cmd\":\"unknown_dispatch_log\",\"id\":7,\"tail\":5}", "{\"id\":7,\"ok\":true,\"total\":0,\"unique\":0,\"tail\":0,\"entries\":[]}"},
        {"{\"cmd\":\"bioscall_dump\",\"id\":8}", "{\"id\":8,\"ok\":true,\"total\":0,\"unique\":0,\"counts\":[]}"},
        {"{\"cmd\":\"bioscall_dump\",\"id\":8,\"tail\":4}", "{\"id\":8,\"ok\":true,\"total\":0,\"tail\":0,\"entries\":[]}"},
        {"{\"cmd\":\"cyc_watch\",\"id\":9}", "{\"id\":9,\"ok\":false,\"error\":\"cyc_watch requires pc\"}"},
        {"{\"cmd\":\"cyc_watch\",\"id\":9,\"pc\":\"0x80010000\"}",
         "{\"id\":9,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\",\"end_phys\":\"0x00000000\","
         "\"region\":0,\"max_hits\":16}"},
        {"{\"cmd\":\"cyc_watch_dump\",\"id\":10}",
         "{\"id\":10,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\",\"end_phys\":\"0x00000000\","
         "\"region\":0,\"armed\":1,\"max_hits\":16,\"hits\":0,\"entries\":[\n]}"},
        {"{\"cmd\":\"cyc_watch\",\"id\":11,\"pc\":\"1000\",\"end\":\"2000\",\"n\":5000}",
         "{\"id\":11,\"ok\":true,\"anchor\":\"0x00001000\",\"anchor_phys\":\"0x00001000\",\"end\":\"0x00002000\",\"end_phys\":\"0x00002000\","
         "\"region\":1,\"max_hits\":1024}"},
        {"{\"cmd\":\"cyc_watch_clear\",\"id\":12}", "{\"id\":12,\"ok\":true}"},
        {"{\"cmd\":\"pc_probe_arm\",\"id\":13}", "{\"id\":13,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or kv_intro=1..5\"}"},
        {"{\"cmd\":\"pc_probe_arm\",\"id\":14,\"kv_intro\":2,\"pcs\":\"0x90000\",\"n\":100}",
         "{\"id\":14,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":64,\"kv_intro\":2}"},
        {"{\"cmd\":\"pc_probe_clear\",\"id\":15}", "{\"id\":15,\"ok\":true}"},
        {"{\"cmd\":\"guest_tty_dump\",\"id\":16,\"tail\":0}", "{\"id\":16,\"ok\":true,\"total\":0,\"tail\":0,\"hex\":\"\"}"},
        {"{\"cmd\":\"hle_dump\",\"id\":17,\"tail\":3,\"since\":999999}", "{\"id\":17,\"ok\":true,\"total\":0,\"start\":999999,\"entries\":[],\"truncated\":0}"},
    };
    // Some replies have a line feed inside their entries array, so a reply cannot be taken as
    // finished at its first line feed. The comparison covers all the text up to the end.
    for (const Case& c : cases) EXPECT_EQ(request(std::string(c.req) + "\n"), std::string(c.reply) + "\n") << c.req;
    // The summary lists what the ring holds, the same twice over.
    EXPECT_EQ(request("{\"cmd\":\"unknown_dispatch_log\",\"id\":18}\n"), "{\"id\":18,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}\n");
}

TEST_F(DebugServer, GteDispatchAndSerialCommands) {
    // Gives each control register its own value, 0x100 plus its index. The first must then read
    // 0x100 and the last 0x11F, so a shifted or shortened list shows at one end or the other.
    for (int i = 0; i < 32; ++i) cpu_.gte_ctrl[i] = 0x100u + static_cast<uint32_t>(i);
    std::string g = request("{\"cmd\":\"gte_state\",\"id\":1}\n");
    EXPECT_EQ(g.rfind("{\"id\":1,\"ok\":true,\"gte_exec\":", 0), 0u) << g;
    EXPECT_NE(g.find("\"gte_ctrl\":[\"0x00000100\","), std::string::npos) << g;
    // The bracket directly after 0x0000011F proves that register 31 is the last entry, and that
    // the data registers follow as a list of their own.
    EXPECT_NE(g.find("\"0x0000011F\"],\"gte_data\":["), std::string::npos) << g;
    struct Case {
        // The rings are empty, so an oversized count such as 100000 emits nothing. An offset of -3
        // is raised to 0, while 7 comes back as given although there is nothing to skip.
        const char* req;
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"gte_ring_dump\",\"id\":2,\"count\":100000}", "{\"id\":2,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}"},
        {"{\"cmd\":\"gte_intpl_dump\",\"id\":3,\"offset\":-3}", "{\"id\":3,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}"},
        {"{\"cmd\":\"gte_intpl_dump\",\"id\":3,\"offset\":7}", "{\"id\":3,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":7,\"entries\":[]}"},
        {"{\"cmd\":\"gte_frame_stats\",\"id\":4}", "{\"id\":4,\"ok\":true,\"emitted\":0,\"frames\":[]}"},
        {"{\"cmd\":\"gte_latch_dump\",\"id\":5}", "{\"id\":5,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}"},
        {"{\"cmd\":\"dispatch_check\",\"id\":6,\"addr\":0}", "{\"id\":6,\"ok\":true,\"addr\":\"0x00000000\",\"found\":false,\"total\":0}"},
        {"{\"cmd\":\"dispatch_tail\",\"id\":7,\"count\":9}", "{\"id\":7,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}"},
        {"{\"cmd\":\"segment_misses\",\"id\":8}", "{\"id\":8,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}"},
        {"{\"cmd\":\"segment_misses\",\"id\":8,\"tail\":10}", "{\"id\":8,\"ok\":true,\"total\":0,\"unique\":0,\"tail\":0,\"entries\":[]}"},
        {"{\"cmd\":\"sio_pc_window\",\"id\":9}", "{\"id\":9,\"ok\":false,\"error\":\"missing byte_seq\"}"},
        {"{\"cmd\":\"sio_ctrl_reg_window\",\"id\":9,\"byte_seq\":4}",
         "{\"id\":9,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":4,\"entries\":[\n],\"emitted\":0}"},
        {"{\"cmd\":\"chain_trace\",\"id\":10,\"count\":3}", "{\"id\":10,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}"},
        {"{\"cmd\":\"sio_ctrl_reg_clear\",\"id\":11}", "{\"id\":11,\"ok\":true}"},
    };
    for (const Case& c : cases) EXPECT_EQ(request(std::string(c.req) + "\n"), std::string(c.reply) + "\n") << c.req;
    std::string d = request("{\"cmd\":\"dispatch_stats\",\"id\":12}\n");
    // The closing brace is part of the searched text, so the four miss counters must also be the
    // last members of the reply.
    EXPECT_NE(d.find("\"miss_total\":0,\"miss_unique\":0,\"segment_miss_total\":0,\"segment_miss_unique\":0}"), std::string::npos) << d;
    std::string st = request("{\"cmd\":\"sio_state\",\"id\":13}\n");
    // The register values depend on the state of the serial port, so the test checks that the
    // members are there and begin as hexadecimal text, not what they hold.
    EXPECT_EQ(st.rfind("{\"id\":13,\"ok\":true,\"sio_stat\":\"0x", 0), 0u) << st;
    EXPECT_NE(st.find("\"last_ctrl_on_tx\":\"0x"), std::string::npos) << st;
}

// The reply is read twice: first as text, which fixes the order of its members, then by Python,
// which shows that the whole is valid JSON and that the list holds 32 registers.
TEST_F(DebugServer, RegistersReplyIsJsonOfTheCpuRecord) {
    // Register 31 is the last general register, so its value must stand directly before the
    // closing bracket, which is what the second text check looks for.
    cpu_.gpr[31] = 0x80012345u;
    cpu_.pc = 0xBFC00000u;
    std::string r = request("{\"cmd\":\"get_registers\",\"id\":77}\n");
    EXPECT_EQ(r.rfind("{\"id\":77,\"ok\":true,\"frame\":", 0), 0u) << r;
    EXPECT_NE(r.find("\"0x80012345\"]"), std::string::npos) << r;
    // The brace and line feed in the searched text make pc the last member and show that the reply
    // was not cut short.
    EXPECT_NE(r.find("\"pc\":\"0xBFC00000\"}\n"), std::string::npos) << r;
    // An independent reader: Python's json must take the reply as written.
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    std::string path = testing::TempDir() + "/regs_" + std::to_string(getpid()) + ".json";
    { std::ofstream(path) << r; }
    // The script sits inside single quotes for the shell, so its own strings use double quotes. A
    // failed assert or a parse error ends Python with a nonzero status.
    std::string check = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                        "assert d[\"id\"]==77 and d[\"ok\"] is True and len(d[\"gpr\"])==32 and d[\"gpr\"][31]==\"0x80012345\"' " +
                        path;
    EXPECT_EQ(std::system(check.c_str()), 0) << r;
    std::remove(path.c_str());
}

// Three ways of leaving, one for each round. A server that mishandled one of them could still look
// fine to that client, which is gone, so the proof is the ordinary request afterwards.
TEST_F(DebugServer, AbruptAndSilentClientsLeaveItServing) {
    // Connect and vanish, send half a line and vanish, reset the connection mid-request.
    for (int i = 0; i < 3; ++i) {
        int fd = connect_local();
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL matters in a test program: if the peer has already closed, send then
        // returns an error instead of raising SIGPIPE and ending the process.
        if (i >= 1) send(fd, "{\"cmd\":\"read", 12, MSG_NOSIGNAL);
        if (i == 2) {
            // Lingering switched on with a time of zero makes close send a reset instead of the
            // usual orderly end, so the server meets a connection error and not an end-of-file.
            linger lg{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        close(fd);
    }
    EXPECT_EQ(request("{\"cmd\":\"nosuch\",\"id\":1}\n"), "{\"id\":1,\"ok\":false,\"error\":\"unknown command\"}\n");
}

// A client that sends nothing, or half a line, holds only its own place: meanwhile another client's
// ping and command are answered, and both are dropped at the request deadline (3 s).
TEST_F(DebugServer, SilentAndHalfLineClientsAreDroppedAtTheDeadlineWhileOthersAreServed) {
    // The clock starts before either connection is made. The time measured is thus never shorter
    // than what the server allowed, which makes the lower bound below fair.
    const auto t0 = Clock::now();
    const int silent = connect_local(), half = connect_local();
    ASSERT_GE(silent, 0);
    ASSERT_GE(half, 0);
    send(half, "{\"cmd\":\"read_ram\",\"id\":3", 24, MSG_NOSIGNAL);
    // Gives the server time to take both connections in, so that the requests below are really
    // served beside them and not ahead of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = Clock::now();
    EXPECT_EQ(request("{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(request("{\"cmd\":\"nosuch\",\"id\":4}\n"), "{\"id\":4,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count(), 1000)
        << "the other clients waited on the silent ones";
    // Both deadlines run side by side, so the second read returns almost at once after the first.
    // Had the server waited for one client and then for the other, the second would close at about
    // 6 seconds and break the upper bound of 5.
    for (int fd : {silent, half}) {
        // The server closes without a reply: end-of-file (or a reset), nothing read.
        EXPECT_EQ(read_all(fd, 6000), "");
        const auto closed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        // Half a second below the nominal 3 seconds leaves room for timer coarseness, yet it would
        // still catch a server that drops quiet clients at once.
        EXPECT_GE(closed_ms, 2500);
        EXPECT_LT(closed_ms, 5000);
        close(fd);
    }
    // A request sent in pieces within the deadline is served whole.
    const int slow = connect_local();
    ASSERT_GE(slow, 0);
    // The first piece stops inside the command name. A server that treated each received block as
    // a request would answer too early or with the wrong id; id 5 shows that the two pieces were
    // joined.
    send(slow, "{\"cmd\":\"nos", 11, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send(slow, "uch\",\"id\":5}\n", 13, MSG_NOSIGNAL);
    EXPECT_EQ(read_all(slow), "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n");
    close(slow);
}

// The peer's user comes from the kernel's answer for the peer's socket, or from a socket table; a
// table that cannot be read, or that does not list the peer, refuses the peer.
TEST(DebugServerPeer, UnknownOrUnreadableTableRefuses) {
    // Builds its own connection without the debug server, so one process holds the listener, the
    // client end and the accepted end, and the true owner of each is known.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the kernel picks a free one. getsockname below reads it back into
    // the same structure, which the connect and the table rows then use.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // No second thread is needed: the kernel completes the handshake for a listening socket by
    // itself, so connect returns before accept is called.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int served = accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    sockaddr_in peer{};
    len = sizeof peer;
    // Seen from the accepted end, the peer is the client, so this yields the client's own address
    // and the port the kernel gave it. The table rows need both.
    getpeername(served, reinterpret_cast<sockaddr*>(&peer), &len);

    const std::string dir = testing::TempDir() + "/peer_tables_" + std::to_string(getpid());
    std::filesystem::create_directories(dir + "/folder");
    // A table in the kernel's format with the peer's socket owned by `uid`.
    auto table = [&](const std::string& name, unsigned long uid) {
        char row[256];
        // The addresses are printed as stored, without swapping, while the ports are turned to
        // host order, as the kernel's table does it. The state 01 is an established connection,
        // and the uid stands in the eighth column.
        std::snprintf(row, sizeof row, "   0: %08X:%04X %08X:%04X 01 00000000:00000000 00:00000000 00000000 %5lu        0 1 1\n",
                      peer.sin_addr.s_addr, ntohs(peer.sin_port), a.sin_addr.s_addr, ntohs(a.sin_port), uid);
        std::ofstream(dir + "/" + name) << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                                        << row;
        return dir + "/" + name;
    };
    // Creates the file and writes nothing, not even the heading line, so the reader finds no row
    // at all.
    std::ofstream(dir + "/empty");
    struct Case {
        // The cases cover both refusals and their causes: a row with another uid, a path that does
        // not exist, a folder in place of a file, and a table without rows. In each of them the
        // right answer is false, because an owner that cannot be established is not taken for the
        // same user.
        std::string table;
        bool served;
    } cases[] = {
        {"/proc/net/tcp", true},
        {table("own", geteuid()), true},
        {table("other", geteuid() + 1), false},
        {dir + "/missing", false},
        {dir + "/folder", false},
        {dir + "/empty", false},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_server::peer_is_same_user(served, c.table.c_str()), c.served) << c.table;
    // Asked of the kernel for the one socket: the peer's owner is this process's user.
    uid_t owner = 12345;
    // A result of 1 means that an owner was found and stored, and 0, further down, that there was
    // none. The result has to be looked at before the owner is used.
    EXPECT_EQ(debug_server::peer_owner_by_diag(served, &owner), 1);
    EXPECT_EQ(owner, geteuid());
    // With no table named, the default way of finding the owner is used, and it must agree with
    // the cases above.
    EXPECT_TRUE(debug_server::peer_is_same_user(served));
    // A socket with no peer has no owner to find.
    EXPECT_EQ(debug_server::peer_owner_by_diag(listener, &owner), 0);
    EXPECT_FALSE(debug_server::peer_is_same_user(listener));
    // Root can read a file whatever its mode, so the unreadable table can be tried just under an
    // ordinary user.
    if (geteuid() != 0) {
        const std::string locked = table("locked", geteuid());
        chmod(locked.c_str(), 0);
        EXPECT_FALSE(debug_server::peer_is_same_user(served, locked.c_str()));
    }
    close(served);
    close(client);
    close(listener);
    std::filesystem::remove_all(dir);
}

// Checks that a stalled send holds nobody but its own client. The parties that might wait are
// tried in turn: the polling guest, another client's ping, and other clients' commands. The
// stalled client reads last of all, since reading earlier would let the send go on.
TEST_F(DebugServer, ClientThatNeverReadsCannotStallTheGuest) {
    // A reply of several megabytes to a client that reads nothing: the send stalls in the I/O thread,
    // while a guest poll meanwhile returns at once.
    int fd = connect_local();
    ASSERT_GE(fd, 0);
    // A small receive buffer limits how much the kernel accepts for this client. The 2,097,152
    // bytes asked for become 4,194,304 hexadecimal digits, so the reply is far larger than that
    // buffer.
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const char req[] = "{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x0\",\"len\":2097152}\n";
    send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the reply is built and being sent
    auto t0 = Clock::now();
    // Calls the poll from this thread a hundred times, so that even a wait of a few milliseconds
    // in each call would add up and pass the limit.
    for (int i = 0; i < 100; ++i) debug_server_poll();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_LT(took, 100) << "a poll waited on the stalled send";
    // Nor does another client wait on it: its ping is answered meanwhile.
    t0 = Clock::now();
    EXPECT_EQ(request("{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000);
    // Nor a command of another client: the stalled reply holds its own client, not the command slot.
    for (int id = 2; id < 5; ++id) {
        t0 = Clock::now();
        EXPECT_EQ(request("{\"cmd\":\"nosuch\",\"id\":" + std::to_string(id) + "}\n"),
                  "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"unknown command\"}\n");
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000)
            << "a command waited on the stalled reply";
    }
    // The stalled client's reply is its own and flows when it reads at last (through its small
    // window, slowly: the start of it is enough here).
    const std::string got = read_all(fd, 1000);
    // The id must still be 1: the replies to the other clients in between must not have replaced
    // or mixed with the one that waited.
    EXPECT_EQ(got.rfind("{\"id\":1,\"ok\":true", 0), 0u) << got.substr(0, 80);
    // More than 4096 bytes means that data went on flowing once the client read, and not just that
    // the opening of the reply had been left waiting.
    EXPECT_GT(got.size(), 4096u);
    close(fd);
}

// More silent connections than the server has places: the one that has waited longest gives way, so
// another client's command is answered at once, not after the silent ones' deadline.
TEST_F(DebugServer, SilentConnectionsFillingEveryPlaceHoldNoOneOut) {
    // Keeps the descriptors so that the connections stay open through the checks. Closing one
    // early would free its place and take the point out of the test.
    std::vector<int> silent;
    for (int i = 0; i < 24; ++i) {
        const int fd = connect_local();
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all taken in, sending nothing
    // Repeats the request, since one success could come from a place that happened to be free, and
    // the silent clients are still connected in each round.
    for (int id = 1; id < 4; ++id) {
        const auto t0 = Clock::now();
        EXPECT_EQ(request("{\"cmd\":\"nosuch\",\"id\":" + std::to_string(id) + "}\n"),
                  "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"unknown command\"}\n");
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000)
            << "the silent connections held the others out";
    }
    for (int fd : silent) close(fd);
}

// Many connections opened and closed in a row (each leaves a socket in the kernel's tables): each is
// taken in without walking those tables, so a client meanwhile is answered within a second.
TEST_F(DebugServer, AFloodOfConnectionsIsTakenInCheaply) {
    // Counts attempts and not successes, as it also goes up when a connect fails. It is atomic,
    // like the stop flag, because the flood thread writes it while this thread reads it.
    std::atomic<int> opened{0};
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        // A time limit of its own ends the flood even if connecting becomes very slow, so the join
        // at the end cannot wait for all 5000 rounds.
        const auto end = Clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < 5000 && !stop && Clock::now() < end; ++i) {
            const int fd = connect_local();
            if (fd >= 0) close(fd);
            opened += 1;
        }
    });
    // Waits until half of the connections have been tried, so the requests below meet a server
    // that already has a long run of them behind it and may still be receiving more. The limit
    // keeps a stuck flood from hanging the test.
    const auto wait_end = Clock::now() + std::chrono::seconds(30);
    while (opened < 2500 && Clock::now() < wait_end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An expectation and not an assertion: an assertion would return from the test at once, and
    // destroying a thread that has not been joined ends the whole program.
    EXPECT_GE(opened.load(), 2500);
    for (int id = 1; id < 4; ++id) {
        const auto t0 = Clock::now();
        EXPECT_EQ(request("{\"cmd\":\"nosuch\",\"id\":" + std::to_string(id) + "}\n"),
                  "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"unknown command\"}\n");
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000)
            << "after " << opened.load() << " connections";
    }
    // The flag has to be set before the join, so that the thread leaves its loop at the next round
    // instead of finishing the rest.
    stop = true;
    flood.join();
}

// In the "threadsafe" style the child runs the test program afresh up to this point, so it has a
// server with live threads of its own; a plain fork would copy the calling thread alone. Status 4
// after the five seconds means that the reply was right but the process did not end.
TEST_F(DebugServer, QuitRepliesThenEndsTheProcessWithZero) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The child exits 0 only through "quit"; a missing or wrong reply ends it with 3 first.
    EXPECT_EXIT(
        {
            if (request("{\"cmd\":\"quit\",\"id\":44}\n") != "{\"id\":44,\"ok\":true}\n") _exit(3);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            _exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

// The parsers, directly.
TEST(DebugServerParse, KeyValuesAndNumbers) {
    // The one buffer serves every row, so a value left over from an earlier row would show up as a
    // mismatch. A bare decimal comes out as 0x text, 4096 as "0x1000", so that code reading digits
    // as hexadecimal still gets the right number; quoted digits are left as they are.
    char out[32];
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"{\"v\":4096}", "0x1000"},     {"{\"v\": -5}", "-5"},        {"{\"v\":0x10,", "0x10"},
        {"{\"v\":\"4096\"}", "4096"},   {"{\"v\":\"a b\"}", "a b"},   {"{\"v\":\"open", "open"},
        {"{\"v\":abc}", "abc"},         {"{\"v\":}", ""},
    };
    for (const Case& c : cases) {
        // An empty value still counts as found: the key with nothing behind it gives a non-null
        // result and an empty string. Null is kept for a key that is absent.
        ASSERT_NE(json_get_str(c.line, "v", out, sizeof out), nullptr) << c.line;
        EXPECT_STREQ(out, c.want) << c.line;
    }
    // Plants a known text to show that a missing key leaves the output buffer alone. A caller may
    // therefore put a default there first.
    std::strcpy(out, "keep");
    EXPECT_EQ(json_get_str("{\"w\":1}", "v", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "keep");
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc". The result
    // is still non-null, so the return value does not tell a caller that something was lost.
    char tiny[4];
    ASSERT_NE(json_get_str("{\"v\":\"abcdef\"}", "v", tiny, sizeof tiny), nullptr);
    EXPECT_STREQ(tiny, "abc");

    // The usual C prefixes apply: leading space is skipped, 0x10 is 16, and 017 is octal and gives
    // 15. The largest 32-bit number is accepted and the next one, 4294967296, is refused instead
    // of wrapping to 0.
    struct U32 {
        const char* text;
        int ok;
        uint32_t value;
    } nums[] = {{" 0x10", 1, 16}, {"017", 1, 15}, {"4294967295", 1, 0xFFFFFFFFu}, {"4294967296", 0, 0},
                {"-1", 0, 0},     {"", 0, 0},     {"x", 0, 0}};
    for (const U32& n : nums) {
        // The parser takes the address of the text pointer because it can move it. After a failure
        // the pointer must still be at the start, which the else branch checks, so a caller can
        // try another reading from the same place.
        const char* p = n.text;
        uint32_t v = 0;
        EXPECT_EQ(parse_u32(&p, &v), n.ok) << n.text;
        // The value is compared just for rows that succeed; for the others the 0 in the table is a
        // filler.
        if (n.ok) EXPECT_EQ(v, n.value) << n.text;
        else EXPECT_EQ(p, n.text);
    }
}

TEST(DebugServerParse, TraceRanges) {
    TraceRange r[4];
    // The result is the number of ranges. Both ends lose their segment bits, so 0x80010000 is
    // stored as 0x10000 and the same RAM is matched whichever mirror the text names. A space after
    // the semicolon is allowed.
    EXPECT_EQ(psx_debug_parse_trace_ranges("0x80010000,0x80020000; 0x1000,0x2000", r, 4), 2);
    EXPECT_EQ(r[0].lo, 0x10000u);
    EXPECT_EQ(r[0].hi, 0x20000u);
    EXPECT_EQ(r[1].lo, 0x1000u);
    // The error codes differ by cause: -1 for text that is wrong, such as a reversed range, a
    // semicolon with nothing behind it or no text at all, and -2 for more ranges than the array
    // can take. Blank text is no error and gives 0.
    EXPECT_EQ(psx_debug_parse_trace_ranges("0x2000,0x1000", r, 4), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("0x1000,0x2000;", r, 4), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("  \t", r, 4), 0);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2;3,4", r, 1), -2);
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 1), -1);
}

TEST(DebugServerParse, WordArrayAlwaysCloses) {
    uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Too small on purpose. Eight quoted words of twelve characters, seven commas and two brackets
    // need 105 bytes, so the list has to be cut somewhere and must still end in a bracket.
    char buf[64];
    size_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 8);
    // Built from pos and not from a terminator, so the check covers exactly the bytes that the
    // function reports as written.
    std::string s(buf, pos);
    EXPECT_EQ(s.front(), '[');
    EXPECT_EQ(s.back(), ']');
    // Staying strictly below the size leaves at least one byte free behind the text, and shows
    // that the position did not run past the buffer when words were dropped.
    EXPECT_LT(pos, sizeof buf);
    EXPECT_EQ(s.rfind("[\"0x00000001\",\"0x00000002\"", 0), 0u) << s;
}

}  // namespace
