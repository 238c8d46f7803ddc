// Command families of the debug server over real loopback sockets: guest threads and event
// callbacks, RAM watches and write-trace ranges, trace rings and MDEC, function traces, the
// instruction freeze and register watches, dirty-RAM inspection, interrupt and DMA inspection.
// Recorder state is planted the way the hot paths leave it; replies are compared exactly where the
// protocol fixes them and read by Python's json where only their shape is fixed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/timing/cycle_profile.h"
#include "core/generated/dispatch.h"
#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "hd_textures/session/hd_session.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/sites/tags.h"
#include "host/present/pacing/gpu_timeline.h"
#include "host/host_main.h"
#include "host/present/paths/image_ring.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "render_gl/passes/interp.h"
#include "debug/recorders/frame_recording.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/watch.h"
#include "../server_client.h"
#include <stb/stb_image.h>
#include "sio/sio_internal.h"
#include "common/checksum.h"

namespace {

using server_client::request;
using Families = server_client::ServerFixture;

// A request and the one reply it must get, byte for byte, so key order, spacing and number format
// are all part of the check.
struct Exact {
    const char* req;
    const char* reply;  // without the final line feed
};

// Sends the rows in table order, adding the line feed to both sides of the comparison. Server
// state carries over from row to row, so the order belongs to the test. A mismatch does not stop
// the loop, and one wrong reply can therefore make later rows fail as well.
void expect_exact(const Exact* cases, size_t n) {
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(request(std::string(cases[i].req) + "\n"), std::string(cases[i].reply) + "\n") << cases[i].req;
}

using Shape = server_client::JsonCase;

// The checks of a family, each after the common "ok" true.
void expect_shapes(const Shape* cases, size_t n, const char* tag) {
    // The "ok" check goes first because Python's "and" stops at a false left side: a refused
    // request then fails as a false check instead of raising an error over a key that the refusal
    // lacks.
    std::vector<server_client::JsonCase> all;
    for (size_t i = 0; i < n; ++i) all.push_back({cases[i].req, "d[\"ok\"] is True and " + cases[i].check});
    server_client::expect_json(all, tag);
}

// Copies the word straight into the RAM array, so no guest store path runs and no watch sees it.
// The argument is an offset into RAM, not a guest address: 0x80010000 is passed as 0x10000.
// Nothing checks the range, so four bytes must fit behind the offset.
void put_word(uint32_t phys, uint32_t v) { std::memcpy(g_psx_ram + phys, &v, 4); }

// Fills two rings by hand and reads them back through the socket. Dispatch number 195 carries
// target 0x80010000 + 195, which is the 0x800100C3 expected from the request for five entries.
TEST_F(Families, ThreadAndStackRings) {
    // 200 dispatches leave the newest 128; a count of 5 shows 195..199 with seq from position.
    for (uint64_t s = 0; s < 200; ++s) g_disp_tail[s % PSX_DISPATCH_TAIL_SIZE] = {1000 + s, 0x80010000u + static_cast<uint32_t>(s), 0, 0};
    // The counter holds the number of records ever written, not a slot. With 200 written and 128
    // kept, the oldest one left is 200 - 128 = 72, the first number the oversized request must
    // show.
    g_disp_tail_seq = 200;
    // The new stack pointer falls by one per record, so record 2 holds 0x801FFE00 - 2 =
    // 0x801FFDFE. The last field is the frame, 7 in all three records.
    for (uint64_t s = 0; s < 3; ++s)
        g_spdom_ring[s] = {s, 50 + s, 0x801FFF00u, 0x801FFE00u - static_cast<uint32_t>(s), 0x80020000u, 0x80010010u, 0, 7};
    g_spdom_seq = 3;
    // Limits differ between commands. For the dispatch ring a count of 1000 is cut to the 128 kept
    // and -4 becomes 1, whereas the thread context ring takes a count of 0 literally and lists
    // nothing. Its total is not planted here, so that row only compares the reply with itself.
    const Shape cases[] = {
        {"{\"cmd\":\"disp_ring\",\"id\":1,\"count\":5}",
         "d[\"total\"]==200 and [e[\"seq\"] for e in d[\"entries\"]]==[195,196,197,198,199] and d[\"entries\"][0][\"target\"]==\"0x800100C3\""},
        {"{\"cmd\":\"disp_ring\",\"id\":2,\"count\":1000}", "len(d[\"entries\"])==128 and d[\"entries\"][0][\"seq\"]==72"},
        {"{\"cmd\":\"disp_ring\",\"id\":3,\"count\":-4}", "[e[\"seq\"] for e in d[\"entries\"]]==[199]"},
        {"{\"cmd\":\"sp_ring\",\"id\":4}", "d[\"total\"]==3 and d[\"entries\"][2][\"new_sp\"]==\"0x801FFDFE\" and d[\"entries\"][0][\"frame\"]==7"},
        {"{\"cmd\":\"thread_ctx_ring\",\"id\":5,\"count\":0}", "d[\"entries\"]==[] and d[\"available\"]==min(d[\"total\"],256)"},
    };
    expect_shapes(cases, std::size(cases), "threads");
}

// The walk starts from two words in low RAM: the table's address at 0x120 and its size at 0x124.
// The test changes these words between requests, and each snapshot reads them afresh.
TEST_F(Families, EventControlBlockWalkReadsOnlyGuestRam) {
    // A table of two entries at 0x80010000; the second entry's handler is a word that must be read.
    put_word(0x120, 0x80010000u);
    // The size is in bytes, not entries. An entry is seven words or 28 bytes, so 56 gives the two
    // entries expected in the reply.
    put_word(0x124, 56);
    // Every word carries its own index, so a reply shows which word a field was read from. Entry 1
    // begins at word 7: class is 0xF0000007, status word 8, and the handler word 11, shown as
    // 0xF000000B.
    for (uint32_t k = 0; k < 14; ++k) put_word(0x10000 + 4 * k, 0xF0000000u + k);
    cpu_.gpr[4] = 0x11u;
    // The reply spans several lines, so it is compared in pieces. Searching with rfind from
    // position 0 can match only at the very start, which makes it a prefix test; the other tests
    // use the same form.
    const std::string two = request("{\"cmd\":\"evcb_snapshot\",\"id\":1}\n");
    // One JSON value over several lines: header, snapshot keys, one line per entry and per comma.
    EXPECT_EQ(two.rfind("{\"id\":1,\"ok\":true,\"snapshot\":\n{\"seq\":18446744073709551615,", 0), 0u) << two;
    // The a0 value is the one put into register 4 of the fixture's CPU, which shows that the
    // snapshot reads registers as well as RAM.
    EXPECT_NE(two.find("\"entry_count\":2,\"a0\":\"0x00000011\""), std::string::npos) << two;
    EXPECT_NE(two.find("\n{\"i\":1,\"class\":\"0xF0000007\",\"status\":\"0xF0000008\",\"spec\":\"0xF0000009\",\"mode\":\"0xF000000A\","
                       "\"fhandler\":\"0xF000000B\"}\n]}\n}\n"),
              std::string::npos)
        << two;
    // A size of zero is a valid empty table: the reply reports no entries and does not turn into
    // an error.
    put_word(0x124, 0);
    EXPECT_NE(request("{\"cmd\":\"evcb_snapshot\",\"id\":2}\n").find("\"entry_count\":0,"), std::string::npos);
    // A table that would run past the end of RAM is listed with zeros, never read beyond it.
    put_word(0x120, 0x801FFFF0u);
    // At 28 bytes each, 0x7FFFFFFF bytes would be more than 76 million entries. The reply stops at
    // 32, the same limit that evcb_walk_stats reports as max_entries.
    put_word(0x124, 0x7FFFFFFFu);
    const std::string edge = request("{\"cmd\":\"evcb_snapshot\",\"id\":3}\n");
    EXPECT_NE(edge.find("\"entry_count\":32,"), std::string::npos) << edge;
    EXPECT_NE(edge.find("{\"i\":31,\"class\":\"0x00000000\",\"status\":\"0x00000000\""), std::string::npos) << edge;
    // The text checks above run on any machine; this one needs Python on the host and is skipped
    // without it. It proves that the multi-line replies are still single well-formed JSON values.
    if (server_client::have_python()) {
        EXPECT_EQ(server_client::python_failures({two, edge}, {"len(d[\"snapshot\"][\"entries\"])==2", "len(d[\"snapshot\"][\"entries\"])==32"},
                                                 "evcb"),
                  "");
    }
    // With the CPU pointer taken away the command must answer with an error instead of reading
    // registers. The fixture's CPU is handed back right after, so the server is not left without
    // one.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(request("{\"cmd\":\"evcb_snapshot\",\"id\":4}\n"), "{\"id\":4,\"ok\":false,\"error\":\"no cpu ptr\"}\n");
    debug_server_set_cpu(&cpu_);
}

TEST_F(Families, UnrecordedTracesAnswerTheirEmptyForms) {
    // An empty ring is a success with zero totals, while a missing or negative byte_seq is an
    // error, with one text for both. Text numbers are accepted, so "0x10" is echoed as 16. Where a
    // reply has a line feed inside its list, that line feed is part of the exact comparison. The
    // zeros hold only while nothing in this process has recorded into these traces.
    const Exact cases[] = {
        {"{\"cmd\":\"restore_trace\",\"id\":1,\"count\":9}", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}"},
        {"{\"cmd\":\"restore_trace_window\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"missing byte_seq\"}"},
        {"{\"cmd\":\"restore_trace_window\",\"id\":3,\"byte_seq\":-1}", "{\"id\":3,\"ok\":false,\"error\":\"missing byte_seq\"}"},
        {"{\"cmd\":\"restore_trace_window\",\"id\":4,\"byte_seq\":\"0x10\"}",
         "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":16,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"thread_trace\",\"id\":5,\"tcb\":\"x\"}",
         "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}"},
        {"{\"cmd\":\"sreg_trace_find\",\"id\":6}", "{\"id\":6,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}"},
        {"{\"cmd\":\"sreg_trace_stats\",\"id\":7}", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}"},
        {"{\"cmd\":\"probe_trace\",\"id\":8}", "{\"id\":8,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}"},
        {"{\"cmd\":\"evcb_walk_dump\",\"id\":9}",
         "{\"id\":9,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[\n]}"},
        {"{\"cmd\":\"evcb_walk_stats\",\"id\":10}",
         "{\"id\":10,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,\"pending_active\":0,\"ring_cap\":4096,"
         "\"max_entries\":32}"},
        {"{\"cmd\":\"thread_trace_clear\",\"id\":11}", "{\"id\":11,\"ok\":true}"},
        {"{\"cmd\":\"card_mgr_trace\",\"id\":12,\"count\":5}", "{\"id\":12,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}"},
        {"{\"cmd\":\"card_mgr_clear\",\"id\":13}", "{\"id\":13,\"ok\":true}"},
    };
    expect_exact(cases, std::size(cases));
}

TEST_F(Families, WatchTableAndWriteTraceRanges) {
    g_psx_ram[0x4000] = 0x5C;
    // Addresses are hexadecimal with or without the prefix and are echoed with their segment bits.
    // Watching one address twice takes two slots, since duplicates are not merged, and one unwatch
    // frees only one of them.
    const Exact watches[] = {
        {"{\"cmd\":\"watch\",\"id\":1}", "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}"},
        {"{\"cmd\":\"watch\",\"id\":2,\"addr\":\"80004000\"}", "{\"id\":2,\"ok\":true,\"slot\":0,\"addr\":\"0x80004000\"}"},
        {"{\"cmd\":\"watch\",\"id\":3,\"addr\":\"80004000\"}", "{\"id\":3,\"ok\":true,\"slot\":1,\"addr\":\"0x80004000\"}"},
        {"{\"cmd\":\"unwatch\",\"id\":4,\"addr\":\"80004000\"}", "{\"id\":4,\"ok\":true}"},
        // The lower slot went first, so the next watch takes it again.
        {"{\"cmd\":\"watch\",\"id\":5,\"addr\":\"0x10\"}", "{\"id\":5,\"ok\":true,\"slot\":0,\"addr\":\"0x00000010\"}"},
        {"{\"cmd\":\"unwatch\",\"id\":6,\"addr\":\"0x20\"}", "{\"id\":6,\"ok\":false,\"error\":\"watchpoint not found\"}"},
    };
    expect_exact(watches, std::size(watches));
    // Slots 0 and 1 are in use after the table, so six more watches fill all eight and the next
    // one must be refused. Equal addresses are enough for this, because each takes a slot of its
    // own.
    for (int i = 2; i < 8; ++i) request("{\"cmd\":\"watch\",\"id\":7,\"addr\":\"0x30\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"watch\",\"id\":8,\"addr\":\"0x40\"}\n"), "{\"id\":8,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n");

    // Fresh from start-up: 22 default ranges, so the next arm takes slot 22.
    std::string listed = request("{\"cmd\":\"wtrace_ranges\",\"id\":9}\n");
    // The first and the last default range are compared together with the count, so a change to
    // the default list has to be made here too, as well as in the slot numbers and totals of the
    // next table.
    EXPECT_EQ(listed.rfind("{\"id\":9,\"ok\":true,\"count\":22,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079EB0\",\"hi\":\"0x00079EC0\"},", 0), 0u) << listed;
    EXPECT_NE(listed.find("{\"slot\":21,\"lo\":\"0x00007260\",\"hi\":\"0x00007270\"}]}\n"), std::string::npos) << listed;
    // Bounds are reduced to physical addresses: 0x80010000 is stored as 0x00010000. The
    // wtrace_range command replaces the whole list, and since A0001000 and 1000 are the same
    // physical address, its empty range leaves no entry. Removing slot 0 moves the later ranges
    // down, so 300..400 goes from slot 1 to slot 0 and a slot number is good only until the next
    // removal. A slot equal to the count, a negative one and text are all refused.
    const Exact ranges[] = {
        {"{\"cmd\":\"wtrace_arm\",\"id\":10,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}",
         "{\"id\":10,\"ok\":true,\"slot\":22,\"lo\":\"0x00010000\",\"hi\":\"0x00020000\"}"},
        {"{\"cmd\":\"wtrace_add\",\"id\":11,\"hi\":\"1\"}", "{\"id\":11,\"ok\":false,\"error\":\"missing lo\"}"},
        {"{\"cmd\":\"wtrace_add\",\"id\":12,\"lo\":\"1\"}", "{\"id\":12,\"ok\":false,\"error\":\"missing hi\"}"},
        {"{\"cmd\":\"wtrace_stats\",\"id\":13}",
         "{\"id\":13,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":23}"},
        {"{\"cmd\":\"wtrace_range\",\"id\":14,\"lo\":\"A0001000\",\"hi\":\"1000\"}", "{\"id\":14,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"}"},
        {"{\"cmd\":\"wtrace_ranges\",\"id\":15}", "{\"id\":15,\"ok\":true,\"count\":0,\"ranges\":[]}"},
        {"{\"cmd\":\"wtrace_add\",\"id\":16,\"lo\":\"100\",\"hi\":\"200\"}", "{\"id\":16,\"ok\":true,\"slot\":0,\"lo\":\"0x00000100\",\"hi\":\"0x00000200\"}"},
        {"{\"cmd\":\"wtrace_add\",\"id\":17,\"lo\":\"300\",\"hi\":\"400\"}", "{\"id\":17,\"ok\":true,\"slot\":1,\"lo\":\"0x00000300\",\"hi\":\"0x00000400\"}"},
        {"{\"cmd\":\"wtrace_add\",\"id\":18,\"lo\":\"500\",\"hi\":\"600\"}", "{\"id\":18,\"ok\":true,\"slot\":2,\"lo\":\"0x00000500\",\"hi\":\"0x00000600\"}"},
        {"{\"cmd\":\"wtrace_disarm\",\"id\":19,\"slot\":3}", "{\"id\":19,\"ok\":false,\"error\":\"invalid slot\"}"},
        {"{\"cmd\":\"wtrace_del\",\"id\":20,\"slot\":-1}", "{\"id\":20,\"ok\":false,\"error\":\"invalid slot\"}"},
        {"{\"cmd\":\"wtrace_del\",\"id\":21,\"slot\":\"x\"}", "{\"id\":21,\"ok\":false,\"error\":\"invalid slot\"}"},
        {"{\"cmd\":\"wtrace_disarm\",\"id\":22,\"slot\":0}", "{\"id\":22,\"ok\":true}"},
        {"{\"cmd\":\"wtrace_ranges\",\"id\":23}",
         "{\"id\":23,\"ok\":true,\"count\":2,\"ranges\":[{\"slot\":0,\"lo\":\"0x00000300\",\"hi\":\"0x00000400\"},{\"slot\":1,\"lo\":\"0x00000500\","
         "\"hi\":\"0x00000600\"}]}"},
        {"{\"cmd\":\"wtrace_disarm_all\",\"id\":24}", "{\"id\":24,\"ok\":true}"},
        {"{\"cmd\":\"wtrace_stats\",\"id\":25}",
         "{\"id\":25,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":0}"},
    };
    expect_exact(ranges, std::size(ranges));
    // The list is empty after wtrace_disarm_all, so 64 equal ranges fill it exactly: duplicates
    // take slots here too. The 65th is refused, and the statistics must still say 64.
    for (int i = 0; i < 64; ++i) request("{\"cmd\":\"wtrace_add\",\"id\":26,\"lo\":\"10\",\"hi\":\"20\"}\n");
    std::string full = request("{\"cmd\":\"wtrace_add\",\"id\":27,\"lo\":\"10\",\"hi\":\"20\"}\n");
    EXPECT_EQ(full.rfind("{\"id\":27,\"ok\":false,\"error\":", 0), 0u) << full;
    EXPECT_EQ(request("{\"cmd\":\"wtrace_stats\",\"id\":28}\n"),
              "{\"id\":28,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":64}\n");
}

TEST_F(Families, WriteRingDumpsAndStatistics) {
    // A bound left out stays open: with only pc_lo given, pc_hi is reported as 0xFFFFFFFF. The
    // oversized count is accepted without an error. The resets come last, so the zeros in the rows
    // above show the recorders as the test found them and not the effect of a reset.
    const Exact cases[] = {
        {"{\"cmd\":\"wtrace_dump\",\"id\":1,\"pc_lo\":\"80010000\",\"count\":99999}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x80010000\",\"pc_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"wtrace_boot_dump\",\"id\":2}", "{\"id\":2,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"wtrace_boot_summary\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}"},
        {"{\"cmd\":\"wtrace_boot_stats\",\"id\":4}",
         "{\"id\":4,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":1,\"full\":false,\"env_ranges\":0,"
         "\"env_error\":\"\"}"},
        {"{\"cmd\":\"wtrace_all_stats\",\"id\":5}", "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}"},
        {"{\"cmd\":\"wtrace_trans_stats\",\"id\":6}",
         "{\"id\":6,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":1,\"env_ranges\":0,\"env_error\":\"\"}"},
        {"{\"cmd\":\"wtrace_trans_dump\",\"id\":7}", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"call_focus_dump\",\"id\":8,\"func\":\"80010000\"}",
         "{\"id\":8,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"call_focus_stats\",\"id\":9}", "{\"id\":9,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}"},
        {"{\"cmd\":\"wtrace_reset\",\"id\":10}", "{\"id\":10,\"ok\":true}"},
        {"{\"cmd\":\"wtrace_boot_reset\",\"id\":11}", "{\"id\":11,\"ok\":true}"},
        {"{\"cmd\":\"call_focus_reset\",\"id\":12}", "{\"id\":12,\"ok\":true}"},
    };
    expect_exact(cases, std::size(cases));
}

TEST_F(Families, ReadTraceRangesCaptureFreezeAndMdec) {
    // Bounds lose their top three bits, so FFFFFFF0 becomes 0x1FFFFFF0 and BF801000 becomes
    // 0x1F801000. The result has its low bound above its high one and is stored all the same.
    // Counts of 0, -5 and 99999999999 get the ordinary empty reply. For mdec_trace on an empty
    // trace, seq_lo is echoed as 9 while seq_hi is reported as 0, not 3.
    const Exact cases[] = {
        {"{\"cmd\":\"rtrace_ranges\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"count\":2,\"ranges\":[\n{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
         "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}"},
        {"{\"cmd\":\"rtrace_arm\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"missing lo\"}"},
        {"{\"cmd\":\"rtrace_arm\",\"id\":3,\"lo\":\"10\"}", "{\"id\":3,\"ok\":false,\"error\":\"missing hi\"}"},
        {"{\"cmd\":\"rtrace_arm\",\"id\":4,\"lo\":\"FFFFFFF0\",\"hi\":\"BF801000\"}",
         "{\"id\":4,\"ok\":true,\"slot\":2,\"lo\":\"0x1FFFFFF0\",\"hi\":\"0x1F801000\"}"},
        {"{\"cmd\":\"rtrace_stats\",\"id\":5}", "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":3}"},
        {"{\"cmd\":\"mmio_dump\",\"id\":6,\"count\":0}", "{\"id\":6,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"gp1_dump\",\"id\":7,\"count\":-5}", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"rtrace_dump\",\"id\":8,\"count\":99999999999}", "{\"id\":8,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"mmio_clear\",\"id\":9}", "{\"id\":9,\"ok\":true}"},
        {"{\"cmd\":\"mdec_trace\",\"id\":10}",
         "{\"id\":10,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"mdec_trace\",\"id\":11,\"seq_lo\":\"9\",\"seq_hi\":\"3\"}",
         "{\"id\":11,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":9,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"mdec_trace_clear\",\"id\":12}", "{\"id\":12,\"ok\":true}"},
    };
    expect_exact(cases, std::size(cases));
    // Two default ranges and the one armed in the table make three; five more reach the limit of
    // eight, and the ninth is refused.
    for (int i = 3; i < 8; ++i) request("{\"cmd\":\"rtrace_arm\",\"id\":13,\"lo\":\"1\",\"hi\":\"2\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"rtrace_arm\",\"id\":14,\"lo\":\"1\",\"hi\":\"2\"}\n"), "{\"id\":14,\"ok\":false,\"error\":\"max ranges reached\"}\n");

    // Fixes the current frame, against which the freeze requests below are judged.
    s_frame_count = 100;
    // The capture counts as frozen once the current frame has reached the freeze frame: 100
    // against 100 is frozen, 101 is not yet. Zero means no freeze, although frame 100 is past it.
    // A negative frame changes nothing, so the reply to -5 repeats the 100 set by the row before.
    const Exact freeze[] = {
        {"{\"cmd\":\"capture_freeze\",\"id\":15,\"frame\":0}", "{\"id\":15,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":100,\"frozen\":0}"},
        {"{\"cmd\":\"capture_freeze\",\"id\":16,\"frame\":100}", "{\"id\":16,\"ok\":true,\"freeze_frame\":100,\"cur_frame\":100,\"frozen\":1}"},
        {"{\"cmd\":\"capture_freeze\",\"id\":17,\"frame\":-5}", "{\"id\":17,\"ok\":true,\"freeze_frame\":100,\"cur_frame\":100,\"frozen\":1}"},
        {"{\"cmd\":\"capture_freeze\",\"id\":18,\"frame\":101}", "{\"id\":18,\"ok\":true,\"freeze_frame\":101,\"cur_frame\":100,\"frozen\":0}"},
    };
    expect_exact(freeze, std::size(freeze));

    // The configuration path is escaped; Python must read back the original text.
    const char* saved = g_active_config_path;
    g_active_config_path = "games/a\"b\tc\\d.toml";
    std::string fmv = request("{\"cmd\":\"fmv_state\",\"id\":19}\n");
    // Put back before the next table runs, whose last row expects "(null)", the text given for a
    // null path.
    g_active_config_path = saved;
    EXPECT_NE(fmv.find("\"config_path\":\"games/a\\\"b\\u0009c\\\\d.toml\""), std::string::npos) << fmv;
    // The length check counts the top-level keys, id and ok included, so adding a field to
    // mdec_state means changing the 24 here.
    const Shape shapes[] = {
        {"{\"cmd\":\"mdec_state\",\"id\":20}", "len(d)==24 and d[\"command\"].startswith(\"0x\") and d[\"trace_total\"]==0"},
        {"{\"cmd\":\"fmv_state\",\"id\":21}", "d[\"config_path\"]==\"(null)\" and len(d[\"pad1\"])==6"},
    };
    expect_shapes(shapes, std::size(shapes), "mdec");
}

TEST_F(Families, FunctionTraceFilterAndDumps) {
    // The rows build on each other: fn_disable switches the trace off but keeps the bounds, which
    // is why the third row can show the old low bound, and fn_stats then reports the window set by
    // that third row. Sequence numbers may be plain or hexadecimal text: "0x10" comes back as 16
    // and 12 as 12. The clear comes last, so the zeros above it do not depend on it.
    const Exact cases[] = {
        {"{\"cmd\":\"fn_filter\",\"id\":1,\"lo\":\"80010000\",\"hi\":\"80020000\"}",
         "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"active\":1}"},
        {"{\"cmd\":\"fn_disable\",\"id\":2}", "{\"id\":2,\"ok\":true,\"active\":0}"},
        // Only "hi": the low bound stays and the trace is switched on again.
        {"{\"cmd\":\"fn_filter\",\"id\":3,\"hi\":\"80030000\"}", "{\"id\":3,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80030000\",\"active\":1}"},
        {"{\"cmd\":\"fn_stats\",\"id\":4}",
         "{\"id\":4,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,\"stack_overflows\":0,\"tail_calls\":0,"
         "\"entry_capacity\":262144,\"exit_capacity\":262144,\"filter_lo\":\"0x80010000\",\"filter_hi\":\"0x80030000\",\"active\":1,"
         "\"direct_seen\":0,\"direct_no_cpu\":0,\"direct_filtered\":0}"},
        {"{\"cmd\":\"fn_entry_dump\",\"id\":5,\"seq_lo\":\"0x10\",\"count\":5000}",
         "{\"id\":5,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":16,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"fn_exit_dump\",\"id\":6,\"seq_lo\":12}",
         "{\"id\":6,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":12,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"fn_entry_tail\",\"id\":7,\"count\":-3}", "{\"id\":7,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"fn_clear\",\"id\":8}", "{\"id\":8,\"ok\":true}"},
    };
    expect_exact(cases, std::size(cases));
}

TEST_F(Families, InstructionFreezeAndRegisterWatches) {
    // The freeze address is physical, so 80012340 and A0012340 give the same 0x00012340, and nth
    // is 1 when left out. The gate and the target keep their segment bits. The gate takes one
    // bound at a time and keeps the other. The callret window is stricter: bounds in the wrong
    // order are stored but not armed, a low bound alone is refused and leaves the old window, and
    // "disarm":0 does not disarm but reads the ring.
    const Exact cases[] = {
        {"{\"cmd\":\"insn_freeze\",\"id\":1,\"addr\":\"80012340\"}", "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":1}"},
        {"{\"cmd\":\"insn_freeze\",\"id\":2,\"addr\":\"A0012340\",\"nth\":3}", "{\"id\":2,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":3}"},
        {"{\"cmd\":\"insn_freeze_status\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":3,\"count\":0,\"frozen\":0,\"insn_log_seq\":0}"},
        {"{\"cmd\":\"dirty_insn_gate\",\"id\":4,\"lo\":\"80010000\"}", "{\"id\":4,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x00000000\"}"},
        {"{\"cmd\":\"dirty_insn_gate\",\"id\":5,\"hi\":\"80020000\"}", "{\"id\":5,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x80020000\"}"},
        {"{\"cmd\":\"insn_freeze_target\",\"id\":6,\"target\":\"80015000\"}", "{\"id\":6,\"ok\":true,\"freeze_on_target\":\"0x80015000\"}"},
        {"{\"cmd\":\"s3_smear_watch\",\"id\":7,\"lo\":\"80010000\"}",
         "{\"id\":7,\"ok\":true,\"armed\":false,\"lo\":\"0x80010000\",\"hi\":\"0x00000000\",\"excl\":\"0x00000000\",\"valid\":0,\"pc\":\"0x00000000\","
         "\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\",\"s3_new\":\"0x00000000\",\"call_target\":\"0x00000000\",\"frame\":0}"},
        {"{\"cmd\":\"callret_watch\",\"id\":8,\"lo\":\"80020000\",\"hi\":\"80010000\"}",
         "{\"id\":8,\"ok\":true,\"lo\":\"0x80020000\",\"hi\":\"0x80010000\",\"armed\":false,\"note\":\"empty window (hi <= lo) - NOT recording\"}"},
        {"{\"cmd\":\"callret_watch\",\"id\":9,\"lo\":\"80010000\",\"hi\":\"80020000\"}",
         "{\"id\":9,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}"},
        {"{\"cmd\":\"callret_watch\",\"id\":10,\"lo\":\"80030000\"}",
         "{\"id\":10,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"note\":\"pass BOTH lo and "
         "hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}"},
        {"{\"cmd\":\"callret_watch\",\"id\":11,\"disarm\":0}",
         "{\"id\":11,\"ok\":true,\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"total\":0,\"entries\":[]}"},
    };
    expect_exact(cases, std::size(cases));

    // 100 recorded calls inside the window (and one outside, which is not kept): the last 64 remain.
    for (uint32_t i = 0; i < 100; ++i) {
        // Records go through the recorder's own function and not directly into its ring, so that
        // its window test takes part. Targets rise by 4: number 99 has 0x80010000 + 396 =
        // 0x8001018C, the last one listed. With 64 kept out of 100, the cycles run from 36 to 99.
        CallRetRecord r{};
        r.cycle = i;
        r.target = 0x80010000u + 4 * i;
        callret_watch_record(&r);
    }
    // This target lies beyond the high bound 0x80020000, so the total in the next reply must still
    // be 100, not 101.
    CallRetRecord outside{};
    outside.target = 0x80030000u;
    callret_watch_record(&outside);
    // Register 31 is the return address, so the planted value must appear in the reply under "ra".
    g_ra_load_watch.regs[31] = 0x80011111u;
    // The snapshot still shows the target set in the first table, even though nothing has been
    // caught and valid is 0. The ra_load_watch command only reads when it has no value and sets
    // the watch when it has one.
    const Shape shapes[] = {
        {"{\"cmd\":\"callret_watch\",\"id\":12}",
         "d[\"total\"]==100 and [e[\"cyc\"] for e in d[\"entries\"]]==list(range(36,100)) and d[\"entries\"][-1][\"tgt\"]==\"0x8001018C\""},
        {"{\"cmd\":\"insn_freeze_snapshot\",\"id\":13}",
         "d[\"valid\"]==0 and d[\"target\"]==\"0x80015000\" and list(d[\"regs\"])[0]==\"zero\" and list(d[\"regs\"])[30]==\"fp\" and len(d[\"regs\"])==32"},
        {"{\"cmd\":\"ra_load_watch\",\"id\":14}", "d[\"watch\"]==\"0x00000000\" and d[\"regs\"][\"ra\"]==\"0x80011111\""},
        {"{\"cmd\":\"ra_load_watch\",\"id\":15,\"value\":\"8001ABCD\"}", "d[\"watch\"]==\"0x8001ABCD\" and d[\"valid\"]==0"},
    };
    expect_shapes(shapes, std::size(shapes), "freeze");
    // Both spellings, JSON true and the number 1, must disarm. The window is armed anew before
    // each, otherwise the second pass would meet a watch that is already off. Disarming also
    // clears both bounds to zero.
    for (const char* disarm : {"true", "1"}) {
        request("{\"cmd\":\"callret_watch\",\"id\":16,\"lo\":\"1\",\"hi\":\"2\"}\n");
        EXPECT_EQ(request(std::string("{\"cmd\":\"callret_watch\",\"id\":16,\"disarm\":") + disarm + "}\n"),
                  "{\"id\":16,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n")
            << disarm;
    }
    // A low bound alone is normally refused, but a low bound of 0 is a special case that disarms
    // and says so in its note.
    EXPECT_EQ(request("{\"cmd\":\"callret_watch\",\"id\":17,\"lo\":0}\n"),
              "{\"id\":17,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"note\":\"disarmed (legacy lo=0 spelling; prefer "
              "disarm=true)\"}\n");
}

TEST_F(Families, DirtyRamLogsFilesAndStatistics) {
    // The log is a single record here, and its counter stands one past the record's own number:
    // record 41, counter 42. The reply therefore has a total of 42 but only one entry.
    g_dirty_ram_insn_log = {};
    g_dirty_ram_insn_log.seq = 41;
    g_dirty_ram_insn_log.pc = 0x80050000u;
    // Equal values before and after mean that the instruction left the register alone. The request
    // with changed_only must therefore drop this record and report nothing emitted.
    g_dirty_ram_insn_log.before_s0 = 1;
    g_dirty_ram_insn_log.after_s0 = 1;
    g_dirty_ram_insn_log.k1 = 0xABCDu;
    g_dirty_ram_insn_log_seq = 42;
    // Two entries of the table are filled. A low bound of 0x80055000 lets only 0x80060000 through,
    // while without bounds both match and skip passes over the first, leaving the entry with 5
    // hits.
    g_dirty_ram_pc_table[7] = {0x80050000u, 3, 30, 1, 0x1234u, 1, 0x80010008u};
    g_dirty_ram_pc_table[9] = {0x80060000u, 5, 50, 2, 0, 0, 0};
    // In the statistics, the matching count is taken before skip is applied: two match, one is
    // skipped, one is emitted. The log's low bound of 80050004 is one instruction above the
    // planted record, so that row emits nothing.
    const Shape cases[] = {
        {"{\"cmd\":\"dirty_insn_log\",\"id\":1}", "d[\"total\"]==42 and d[\"emitted\"]==1 and d[\"entries\"][0][\"k1\"]==\"0x0000ABCD\""},
        {"{\"cmd\":\"dirty_insn_log\",\"id\":2,\"changed_only\":1}", "d[\"changed_only\"]==1 and d[\"entries\"]==[] and d[\"emitted\"]==0"},
        {"{\"cmd\":\"dirty_insn_log\",\"id\":3,\"pc_lo\":\"80050004\"}", "d[\"emitted\"]==0 and d[\"pc_lo\"]==\"0x80050004\""},
        {"{\"cmd\":\"dirty_block_log\",\"id\":4}", "d[\"total\"]==0 and d[\"available\"]==0 and d[\"entries\"]==[]"},
        {"{\"cmd\":\"dirty_flow_log\",\"id\":5,\"target_hi\":\"10\"}", "d[\"target_hi\"]==\"0x00000010\" and d[\"emitted\"]==0"},
        {"{\"cmd\":\"dirty_ram_stats\",\"id\":6,\"lo\":\"80055000\"}",
         "d[\"per_pc_matching\"]==1 and d[\"per_pc\"][0][\"pc\"]==\"0x80060000\" and len(d[\"dirty_bitmap_words\"])>0"},
        {"{\"cmd\":\"dirty_ram_stats\",\"id\":7,\"skip\":1}",
         "d[\"per_pc_matching\"]==2 and d[\"per_pc_skipped\"]==1 and d[\"per_pc_emitted\"]==1 and d[\"per_pc\"][0][\"hits\"]==5"},
        {"{\"cmd\":\"dirty_ram_unsupported\",\"id\":8}", "isinstance(d[\"reason\"],str) and d[\"entry\"].startswith(\"0x\")"},
    };
    expect_shapes(cases, std::size(cases), "dirty");
    // The two entries are removed so that they do not show up in later tests. The instruction log
    // stays as it is, because the file dump below still needs its one record.
    g_dirty_ram_pc_table[7] = {};
    g_dirty_ram_pc_table[9] = {};

    // The name is relative because the command refuses absolute paths, and it carries the process
    // id so that test processes sharing a folder do not write to the same file.
    std::string path = "dirty_insn_" + std::to_string(getpid()) + ".json";
    EXPECT_EQ(request("{\"cmd\":\"dirty_insn_dump_file\",\"id\":9,\"path\":\"" + path + "\"}\n"),
              "{\"id\":9,\"ok\":true,\"file\":\"" + path + "\",\"entries\":1}\n");
    // The whole file is read and then deleted before anything is checked, so a failing check
    // leaves no file behind.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // The file form has no at/k0/k1 or task keys.
    EXPECT_EQ(text.find("\"k1\""), std::string::npos) << text;
    if (server_client::have_python()) {
        // Python keeps the keys of an object in file order, so this also fixes "transferred" as
        // the last key of a record.
        EXPECT_EQ(server_client::python_failures({text}, {"len(d)==1 and d[0][\"seq\"]==41 and list(d[0])[-1]==\"transferred\""}, "insnfile"), "");
    }
    std::string block = "dirty_block_" + std::to_string(getpid()) + ".json";
    EXPECT_EQ(request("{\"cmd\":\"dirty_block_dump_file\",\"id\":10,\"path\":\"" + block + "\"}\n"),
              "{\"id\":10,\"ok\":true,\"file\":\"" + block + "\",\"entries\":0}\n");
    std::ifstream bin(block);
    std::string btext((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    std::remove(block.c_str());
    // A log with no records still produces a file, holding an empty JSON list and a line feed, so
    // a reader of the dump needs no special case.
    EXPECT_EQ(btext, "[]\n");
    // Paths outside the working directory are refused and nothing is written.
    for (const char* bad : {"/tmp/x.json", "../x.json"}) {
        // Only the start of the reply is compared: these rows care that the command refuses, not
        // how the error is worded.
        std::string r = request(std::string("{\"cmd\":\"dirty_insn_dump_file\",\"id\":11,\"path\":\"") + bad + "\"}\n");
        EXPECT_EQ(r.rfind("{\"id\":11,\"ok\":false,\"error\":", 0), 0u) << r;
    }
    // This path stays inside the working folder and passes the path rule, so the failure comes
    // from opening the file. The command does not create missing folders, unlike overlay_dump
    // further down.
    EXPECT_EQ(request("{\"cmd\":\"dirty_insn_dump_file\",\"id\":12,\"path\":\"no_such_dir/x.json\"}\n"),
              "{\"id\":12,\"ok\":false,\"error\":\"open failed\"}\n");
}

TEST_F(Families, InterruptAndDmaInspection) {
    // 40 stores to the watched word leave records 8..39.
    for (uint64_t s = 0; s < 40; ++s) {
        // Forty records go into a ring of 32, so numbers 32 to 39 overwrite the slots of 0 to 7
        // and the oldest one left is 8. Each record is cleared first, which removes whatever the
        // slot held before.
        D44Record& r = g_d44_ring[s % PSX_D44_RING_RECORDS];
        r = {};
        r.seq = s;
        r.new_value = static_cast<uint32_t>(s);
    }
    // Counts every store ever made. From it the reader works out both the total and the oldest
    // record still present.
    g_d44_seq = 40;
    // The window of freeze_check is clamped to the range 1 to 65536 and the clamped value is
    // reported, so 0 comes back as 1 and 100000 as 65536. A count given as text is no error. The
    // slice from 2 in the last row skips id and ok, then fixes both names and order of the
    // remaining keys.
    const Shape cases[] = {
        {"{\"cmd\":\"d44_ring\",\"id\":1}", "d[\"total\"]==40 and [e[\"seq\"] for e in d[\"entries\"]]==list(range(8,40))"},
        {"{\"cmd\":\"freeze_check\",\"id\":2,\"window\":0}", "d[\"window\"]==1 and len(d)==66 and d[\"hist\"]==[]"},
        {"{\"cmd\":\"freeze_check\",\"id\":3,\"window\":100000}", "d[\"window\"]==65536 and d[\"paused\"]==0"},
        {"{\"cmd\":\"irq_exc_stats\",\"id\":4}", "list(d[\"src\"])[11]==\"sw\" and len(d[\"src\"])==12 and \"n\" in d[\"src\"][\"cdrom\"]"},
        {"{\"cmd\":\"irqctx_ring\",\"id\":5,\"count\":\"x\",\"frame_lo\":999999}", "d[\"emitted\"]==0 and d[\"entries\"]==[]"},
        {"{\"cmd\":\"dma_cdrom_history\",\"id\":7,\"newest\":1,\"count\":0}", "d[\"entries\"]==[] and d[\"emitted\"]==0"},
        {"{\"cmd\":\"dma_hold_ring\",\"id\":8}", "d[\"total\"]==0 and d[\"entries\"]==[] and d[\"emitted\"]==0"},
        {"{\"cmd\":\"dma_hold_stats\",\"id\":9}", "list(d)[2:]==[\"frame\",\"count\",\"held_cycles\",\"host_us\",\"words\",\"steps\",\"exc_count\","
                                                   "\"exc_held_cycles\",\"exc_host_us\"]"},
    };
    expect_shapes(cases, std::size(cases), "irq");
    // The entries depend on what the process has recorded so far, so only the opening of the list
    // is checked, with its line feed.
    std::string imask = request("{\"cmd\":\"imask_trace\",\"id\":6}\n");
    EXPECT_NE(imask.find("\"entries\":[\n"), std::string::npos) << imask;
}

TEST_F(Families, SerialByteTraceAndInterruptRing) {
    // The port counts each byte and then records it; interrupts record their source.
    const uint64_t base = sio_get_seq();
    // The count is raised before the record is made, so the three bytes get the numbers base + 1
    // to base + 3, and 0x42 is number base + 2. Swapping the two steps would shift every number
    // expected below.
    for (uint8_t b : {0x01, 0x42, 0x00}) {
        ++sio_internal::port.trace_seq;
        sio_internal::diag_byte(b, 0xFF, 0, 0);
    }
    // The first argument is the source, 2 for pad and 1 for card, and the last is the delay. The
    // pad records sit on both sides of the card record, so a filter on the source has to pass over
    // one in the middle.
    sio_internal::diag_irq(2, 0, 5);
    sio_internal::diag_irq(1, 0, 7);
    sio_internal::diag_irq(2, 1, 9);
    // The port's counter may already have moved in this process, so the expected numbers are built
    // from the value read at the start, not written as constants.
    const std::string b = std::to_string(base);
    const std::string n2 = std::to_string(base + 2);
    // In the windows, "before" may reach back to older bytes, which is why only the last three
    // entries are compared. A window past the end is empty, not an error. For the interrupt dump
    // the count limits the records looked at, not those listed: three are looked at, and the
    // filter for source 2 leaves two, the later one with delay 9.
    const Shape cases[] = {
        {"{\"cmd\":\"sio_trace\",\"id\":1,\"count\":2}", "d[\"count\"]==2 and [e[\"tx\"] for e in d[\"entries\"]]==[\"0x42\",\"0x00\"]"},
        // A window of one byte finds exactly the record of that number.
        {"{\"cmd\":\"sio_trace_window\",\"id\":2,\"seq\":" + n2 + ",\"before\":0,\"after\":0}",
         "d[\"emitted\"]==1 and d[\"entries\"][0][\"seq\"]==" + n2 + " and d[\"entries\"][0][\"tx\"]==\"0x42\""},
        {"{\"cmd\":\"sio_trace_window\",\"id\":3,\"seq\":" + n2 + ",\"before\":8}",
         "[e[\"seq\"] for e in d[\"entries\"]][-3:]==[" + b + "+1," + b + "+2," + b + "+3]"},
        {"{\"cmd\":\"sio_trace_window\",\"id\":4,\"seq\":99999999}", "d[\"entries\"]==[] and d[\"emitted\"]==0"},
        {"{\"cmd\":\"sio_irq_dump\",\"id\":5,\"count\":3,\"src\":2}",
         "d[\"shown\"]==3 and d[\"emitted\"]==2 and [e[\"src\"] for e in d[\"entries\"]]==[\"pad\",\"pad\"] and d[\"entries\"][1][\"delay\"]==9"},
        {"{\"cmd\":\"sio_irq_window\",\"id\":6,\"byte_seq\":3,\"before\":8,\"src\":1}", "d[\"emitted\"]>=1 and d[\"entries\"][-1][\"src\"]==\"card\""},
        {"{\"cmd\":\"sio_arm_audit\",\"id\":7}", "list(d[\"by_device\"])==[\"card\",\"pad\",\"none\"]"},
        {"{\"cmd\":\"sio_burst_stats\",\"id\":8}", "d[\"calls\"]==0 and d[\"last_break_reason\"]==\"n/a\""},
        {"{\"cmd\":\"pace_state\",\"id\":9}", "d[\"sio_model\"]==\"cycle_paced\" and d[\"sio_quantum_cycles\"]==64 and d[\"cross_device_pad_during_card\"]==0"},
    };
    expect_shapes(cases, std::size(cases), "sio");
    // Both window commands need a starting number. Leaving it out and giving a negative one lead
    // to the same kind of "missing" error.
    EXPECT_EQ(request("{\"cmd\":\"sio_trace_window\",\"id\":10}\n"), "{\"id\":10,\"ok\":false,\"error\":\"missing seq\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"sio_irq_window\",\"id\":11,\"byte_seq\":-2}\n"), "{\"id\":11,\"ok\":false,\"error\":\"missing byte_seq\"}\n");
}

TEST_F(Families, SoundProcessorAndAudioTrace) {
    // Sound RAM ends at 524288, so a read of 16 bytes from 524280 is cut to 8, which is 16
    // hexadecimal digits. A start beyond the end, or a negative start with a negative length,
    // gives an empty success. The events row allows for one entry, since a count of 0 need not
    // mean none.
    const Shape cases[] = {
        {"{\"cmd\":\"spu_ram\",\"id\":1,\"addr\":524280,\"len\":16}", "d[\"len\"]==8 and len(d[\"hex\"])==16 and d[\"addr\"]==\"0x7FFF8\""},
        {"{\"cmd\":\"spu_ram\",\"id\":2,\"addr\":600000}", "d[\"len\"]==0 and d[\"hex\"]==\"\""},
        {"{\"cmd\":\"spu_ram\",\"id\":3,\"addr\":-8,\"len\":-1}", "d[\"len\"]==0 and d[\"hex\"]==\"\""},
        {"{\"cmd\":\"spu_voices\",\"id\":4}", "[v[\"v\"] for v in d[\"voices\"]]==list(range(24)) and len(d[\"voices\"][0][\"start\"])==7"},
        {"{\"cmd\":\"audio_stats\",\"id\":5}",
         "[t[\"name\"] for t in d[\"taps\"]]==[\"spu_out\",\"cd_in\",\"host\"] and d[\"out\"][\"mode\"] in (\"bridge-pull\",\"legacy-push\")"},
        {"{\"cmd\":\"audio_events\",\"id\":6,\"count\":0}", "d[\"count\"]<=1 and len(d[\"events\"])==d[\"count\"]"},
    };
    expect_shapes(cases, std::size(cases), "spu");
    // The reset has to come first, because the next row expects an empty event list whatever was
    // recorded before. The two audio_wav errors use the key "err", not "error", and a client has
    // to look for both.
    const Exact exact[] = {
        {"{\"cmd\":\"spu_events_reset\",\"id\":7}", "{\"id\":7,\"ok\":true}"},
        {"{\"cmd\":\"spu_events\",\"id\":8}", "{\"id\":8,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}"},
        {"{\"cmd\":\"audio_wav\",\"id\":9,\"tap\":1}", "{\"id\":9,\"ok\":false,\"err\":\"missing path\"}"},
        {"{\"cmd\":\"audio_wav\",\"id\":10,\"path\":\"a.wav\"}", "{\"id\":10,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}"},
    };
    expect_exact(exact, std::size(exact));
}

TEST_F(Families, CycleProfileRingAggregatesAndExports) {
    // Recording needs the profile installed first. The total is then read as a baseline, since the
    // ring may already hold samples from elsewhere in the process.
    guest_cycle_profile_install();
    const uint64_t before = guest_cycle_profile_total();
    // Weights by function: 0x80010000 gets 5, 0x80020000 gets 3 + 3, 0x80030000 gets 1.
    const struct {
        // The function called twice has the largest sum, 3 + 3 = 6, but not the largest single
        // sample, which is 5. The ranking below therefore comes out right only if weights are
        // added up per function.
        uint32_t fn, weight;
    } samples[] = {{0x80010000u, 5}, {0x80020000u, 3}, {0x80030000u, 1}, {0x80020000u, 3}};
    for (const auto& s : samples) {
        // The recorder takes the function from this global and not from an argument, so it has to
        // be set before each sample.
        g_psx_last_fn_entry = s.fn;
        gcp_record(1000, s.weight);
    }
    // Stops the test here if a sample was lost, because the rankings that follow would then mean
    // nothing.
    ASSERT_EQ(guest_cycle_profile_total(), before + 4);
    // With no key the reply has neither a ranking nor rows. With the function key and two places,
    // 0x80020000 leads with 6 and 0x80010000 follows with 5, while 0x80030000 with 1 is left out.
    // An unknown key is echoed as it was sent.
    const Shape cases[] = {
        {"{\"cmd\":\"gcp_ring\",\"id\":1}", "d[\"total\"]>=4 and \"rows\" not in d and d[\"capacity\"]>0"},
        {"{\"cmd\":\"gcp_ring\",\"id\":2,\"key\":\"fn\",\"top\":2}",
         "[t[\"addr\"] for t in d[\"top\"]][:2]==[\"0x80020000\",\"0x80010000\"] and len(d[\"top\"])==2"},
        // Any key letter but b, r, n and d is the function address.
        {"{\"cmd\":\"gcp_ring\",\"id\":3,\"key\":\"zz\",\"top\":1}", "d[\"top\"][0][\"addr\"]==\"0x80020000\" and d[\"key\"]==\"zz\""},
        {"{\"cmd\":\"vk_perf\",\"id\":4,\"count\":5}", "d[\"vk_perf\"]==[]"},
    };
    expect_shapes(cases, std::size(cases), "gcp");
    std::string path = "gcp_" + std::to_string(getpid()) + ".csv";
    // Sends a key and a path together. The export must win: the reply counts the rows written and
    // has no ranking.
    std::string r = request("{\"cmd\":\"gcp_ring\",\"id\":5,\"key\":\"fn\",\"path\":\"" + path + "\"}\n");
    EXPECT_NE(r.find("\"rows\":"), std::string::npos) << r;
    EXPECT_EQ(r.find("\"top\""), std::string::npos) << "the path wins over the key: " << r;
    std::ifstream csv(path);
    std::string header;
    // Only the header line is checked. It is the contract for whatever reads the export, so a new
    // or moved column has to be changed here as well.
    std::getline(csv, header);
    EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    std::remove(path.c_str());
    // The same request with an absolute path must be refused, so the export obeys the path rule of
    // the other file commands.
    std::string refused = request("{\"cmd\":\"gcp_ring\",\"id\":6,\"path\":\"/tmp/gcp.csv\"}\n");
    EXPECT_EQ(refused.rfind("{\"id\":6,\"ok\":false,", 0), 0u) << refused;
}

TEST_F(Families, OverlayLoaderSwitchesAndNativeBlockList) {
    // The rows share the loader's state, so their order matters. The mode is matched with its
    // case, and "Conservative" answers "normal" without an error. A rate limit of 0 is raised to 1
    // and switches suppression on, which the next row takes back. In overlay_native_block the
    // clear happens before the address is added, the address is reduced to its physical form, and
    // adding it again in another spelling leaves the count at 1. Without an address the probe
    // command just reports.
    const Exact cases[] = {
        {"{\"cmd\":\"overlay_static_entries\",\"id\":1}",
         "{\"id\":1,\"ok\":false,\"error\":\"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)\"}"},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}"},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":3,\"mode\":\"Conservative\"}", "{\"id\":3,\"ok\":true,\"event_granularity\":\"normal\"}"},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":4,\"mode\":\"conservative\"}",
         "{\"id\":4,\"ok\":true,\"event_granularity\":\"conservative\"}"},
        {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":5,\"mode\":\"normal\"}", "{\"id\":5,\"ok\":true,\"event_granularity\":\"normal\"}"},
        {"{\"cmd\":\"overlay_irq_ratelimit\",\"id\":6,\"n\":0}", "{\"id\":6,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}"},
        {"{\"cmd\":\"overlay_irq_suppress_off\",\"id\":7}", "{\"id\":7,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}"},
        {"{\"cmd\":\"overlay_native_block\",\"id\":8,\"clear\":1,\"addr\":\"80100000\"}",
         "{\"id\":8,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00100000\"]}"},
        {"{\"cmd\":\"overlay_native_block\",\"id\":9,\"addr\":\"00100000\"}", "{\"id\":9,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00100000\"]}"},
        {"{\"cmd\":\"overlay_cps_probe\",\"id\":10,\"addr\":\"80123456\"}",
         "{\"id\":10,\"ok\":true,\"probe_pc\":\"0x00123456\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,\"chosen_nranges\":-1,"
         "\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}"},
        {"{\"cmd\":\"overlay_cps_probe\",\"id\":11}",
         "{\"id\":11,\"ok\":true,\"probe_pc\":\"0x00123456\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,\"chosen_nranges\":-1,"
         "\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}"},
        {"{\"cmd\":\"overlay_diff_on\",\"id\":12}", "{\"id\":12,\"ok\":true,\"diff_mode\":1}"},
        {"{\"cmd\":\"overlay_diff_off\",\"id\":13}", "{\"id\":13,\"ok\":true,\"diff_mode\":0}"},
        {"{\"cmd\":\"overlay_native_off\",\"id\":14}", "{\"id\":14,\"ok\":true,\"native_exec\":0}"},
        {"{\"cmd\":\"overlay_native_on\",\"id\":15}", "{\"id\":15,\"ok\":true,\"native_exec\":1}"},
        {"{\"cmd\":\"overlay_rescan\",\"id\":16}", "{\"id\":16,\"ok\":true}"},
    };
    expect_exact(cases, std::size(cases));
    // The list holds 64 addresses and already has one from the table above, so 70 further distinct
    // ones overfill it. The surplus is dropped without an error; only the count shows the limit.
    // The digits sent are decimal, which does not matter here because they only have to differ.
    for (uint32_t i = 0; i < 70; ++i) request("{\"cmd\":\"overlay_native_block\",\"id\":17,\"addr\":\"" + std::to_string(0x200000 + 4 * i) + "\"}\n");
    std::string full = request("{\"cmd\":\"overlay_native_block\",\"id\":18}\n");
    EXPECT_EQ(full.rfind("{\"id\":18,\"ok\":true,\"count\":64,", 0), 0u) << full;
    // Empties the list, since blocked addresses would otherwise stay in force after this test.
    request("{\"cmd\":\"overlay_native_block\",\"id\":19,\"clear\":1}\n");
    // These replies depend on the machine and on what ran earlier, so mostly types and the
    // presence of keys are checked. The run request must report that it started nothing.
    const Shape shapes[] = {
        {"{\"cmd\":\"overlay_loader_status\",\"id\":20}", "d[\"active\"] in (0,1) and \"irq_skip_nested\" in d and \"checked\" not in d"},
        {"{\"cmd\":\"autocompile_status\",\"id\":21}", "d[\"autocapture\"][\"ms_since_sample\"]==0 and d[\"autocapture\"][\"wedged\"]==0 and isinstance(d[\"compile\"],dict)"},
        {"{\"cmd\":\"autocompile_run\",\"id\":22}", "d[\"started\"]==0 and d[\"backend\"]==\"gcc\""},
        {"{\"cmd\":\"overlay_candidates\",\"id\":23}", "isinstance(d[\"candidates\"],list)"},
        {"{\"cmd\":\"overlay_native_ring\",\"id\":24}", "isinstance(d[\"ring\"],dict)"},
        {"{\"cmd\":\"overlay_shadow_dump\",\"id\":25}", "isinstance(d[\"shadow\"],dict)"},
    };
    expect_shapes(shapes, std::size(shapes), "overlay");
}

TEST_F(Families, OverlayDumpWritesEachRunOfModifiedPages) {
    // Pages 0x100 and 0x101 form one run, 0x103 another, the last page of RAM a third.
    const uint32_t last = g_psx_ram_size / 4096 - 1;
    // Page 0x102 is left out on purpose: the gap must split the dump into one file of 8192 bytes
    // at 0x100000 and one of 4096 bytes at 0x103000.
    const uint32_t pages[] = {0x100, 0x101, 0x103, last};
    for (uint32_t p : pages) {
        // One bit per page, 32 pages to a word: page 0x103 is 259, which is bit 3 of word 8. The
        // bit is added with an OR, so marks already in the word survive.
        dirty_ram_bitmap[p / 32] |= 1u << (p % 32);
        // The bytes depend on page and position, so a file written from the wrong page or offset
        // would not have the expected content throughout.
        for (uint32_t i = 0; i < 4096; ++i) g_psx_ram[p * 4096 + i] = static_cast<uint8_t>(p * 7 + i * 13);
    }
    // The folder name contains a space, a semicolon and a dollar expression, which a shell would
    // act on. The command has to treat the name as plain text and create both levels of it.
    std::string dir = "ovl_" + std::to_string(getpid()) + "/a b;$(x)";
    std::string r = request("{\"cmd\":\"overlay_dump\",\"id\":1,\"lo\":\"0x100000\",\"dir\":\"" + dir + "\"}\n");
    // Unmarks the pages at once, before an assertion can leave the test, and because the second
    // dump below must find nothing modified.
    for (uint32_t p : pages) dirty_ram_bitmap[p / 32] &= ~(1u << (p % 32));
    ASSERT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"regions\":[", 0), 0u) << r;
    EXPECT_NE(r.find("{\"addr\":\"0x00100000\",\"size\":8192,"), std::string::npos) << r;
    EXPECT_NE(r.find("{\"addr\":\"0x00103000\",\"size\":4096,"), std::string::npos) << r;
    char tail[48];
    // The address of the last run depends on the RAM size, so its part of the reply is formatted
    // here with the eight digits that the command uses.
    std::snprintf(tail, sizeof tail, "{\"addr\":\"0x%08X\",\"size\":4096,", last * 4096);
    EXPECT_NE(r.find(tail), std::string::npos) << r;
    // Python's zlib reads each file and must find the CRC-32 its name carries.
    if (server_client::have_python()) {
        // The checksum computed by Python must equal the one in the reply and the first eight
        // characters of the file name, and the length must match the size. The reply is passed in
        // single quotes because it is full of double quotes, without its final line feed.
        std::string check = "python3 -c 'import json,sys,zlib,os; d=json.loads(sys.argv[1]); r=d[\"regions\"]; "
                            "assert len(r)==3; [(lambda b: (zlib.crc32(b)==int(x[\"crc32\"],16)==int(x[\"file\"][:8],16) and len(b)==x[\"size\"]) "
                            "or sys.exit(1))(open(os.path.join(sys.argv[2],x[\"file\"]),\"rb\").read()) for x in r]' '" +
                            r.substr(0, r.size() - 1) + "' '" + dir + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << r;
    }
    // Nothing modified at or above the start: an empty list, and the directory exists all the same.
    std::string empty_dir = "ovl_" + std::to_string(getpid()) + "/empty";
    EXPECT_EQ(request("{\"cmd\":\"overlay_dump\",\"id\":2,\"dir\":\"" + empty_dir + "\"}\n"), "{\"id\":2,\"ok\":true,\"regions\":[]}\n");
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_directory(empty_dir, ec));
    // Both dumps were made under the one folder named after the process, so removing that folder
    // takes everything with it. The error code variant reports a failure without throwing.
    std::filesystem::remove_all("ovl_" + std::to_string(getpid()), ec);
    std::string outside = request("{\"cmd\":\"overlay_dump\",\"id\":3,\"dir\":\"../elsewhere\"}\n");
    EXPECT_EQ(outside.rfind("{\"id\":3,\"ok\":false,", 0), 0u) << outside;
}

// In these switches a negative or text mode means "just report": dithering stays at 1 until a 0
// arrives. A field that is left out keeps its value, so texture_lod with only aniso still shows
// mode 1. Out-of-range values are handled in two ways: gl_ws_ablate turns 7 into 0, while
// gl_wide_fast takes any nonzero value, such as 5, as 1.
TEST_F(Families, RendererSwitchesProbesAndAbsentViews) {
    // No GL context here: the switches still store and report, the surface probes refuse.
    const Exact cases[] = {
        {"{\"cmd\":\"dithering\",\"id\":1,\"mode\":1}", "{\"id\":1,\"ok\":true,\"mode\":1}"},
        {"{\"cmd\":\"dithering\",\"id\":2,\"mode\":-1}", "{\"id\":2,\"ok\":true,\"mode\":1}"},
        {"{\"cmd\":\"dithering\",\"id\":3,\"mode\":\"x\"}", "{\"id\":3,\"ok\":true,\"mode\":1}"},
        {"{\"cmd\":\"dithering\",\"id\":4,\"mode\":0}", "{\"id\":4,\"ok\":true,\"mode\":0}"},
        {"{\"cmd\":\"texture_lod\",\"id\":5,\"mode\":1,\"aniso\":4}", "{\"id\":5,\"ok\":true,\"mode\":1,\"aniso\":4}"},
        {"{\"cmd\":\"texture_lod\",\"id\":6,\"aniso\":8}", "{\"id\":6,\"ok\":true,\"mode\":1,\"aniso\":8}"},
        {"{\"cmd\":\"gl_ws_ablate\",\"id\":7,\"mode\":7}", "{\"id\":7,\"ok\":true,\"mode\":0}"},
        {"{\"cmd\":\"gl_wide_fast\",\"id\":8,\"on\":5}", "{\"id\":8,\"ok\":true,\"on\":1}"},
        {"{\"cmd\":\"gl_texwin_batch\",\"id\":9,\"on\":0}", "{\"id\":9,\"ok\":true,\"on\":0}"},
        {"{\"cmd\":\"accurate_blending\",\"id\":10,\"on\":1}", "{\"id\":10,\"ok\":true,\"on\":1}"},
        {"{\"cmd\":\"gl_vram_diff\",\"id\":11}", "{\"id\":11,\"ok\":false,\"error\":\"GL pipeline inactive\"}"},
        {"{\"cmd\":\"gl_fbo_peek\",\"id\":12}", "{\"id\":12,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}"},
        {"{\"cmd\":\"gl_fbo_peek\",\"id\":13,\"x\":9223372036854775807,\"w\":128}",
         "{\"id\":13,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}"},
        // Refusal on answers status 2 (the renderer refuses); off, 1 (no context to run passes on).
        {"{\"cmd\":\"render_pass_refuse\",\"id\":14}", "{\"id\":14,\"ok\":true,\"on\":1,\"status\":2}"},
        {"{\"cmd\":\"render_pass_refuse\",\"id\":15,\"on\":0}", "{\"id\":15,\"ok\":true,\"on\":0,\"status\":1}"},
        {"{\"cmd\":\"render_pass_dump\",\"id\":16,\"count\":0}", "{\"id\":16,\"ok\":false,\"error\":\"missing path\"}"},
        {"{\"cmd\":\"render_pass_dump\",\"id\":17,\"count\":0,\"path\":\"d\"}", "{\"id\":17,\"ok\":true,\"count\":0}"},
        {"{\"cmd\":\"openxr_control\",\"id\":18,\"recenter\":1,\"enable\":1}",
         "{\"id\":18,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}"},
        {"{\"cmd\":\"stereo_dump\",\"id\":20,\"count\":0,\"path\":\"s\"}", "{\"id\":20,\"ok\":false,\"error\":\"count must be 1..100\"}"},
        {"{\"cmd\":\"stereo_dump\",\"id\":21,\"count\":0}", "{\"id\":21,\"ok\":false,\"error\":\"missing path\"}"},
        {"{\"cmd\":\"render_pass_dump\",\"id\":22,\"path\":\"/tmp/x\"}",
         "{\"id\":22,\"ok\":false,\"error\":\"path must be relative to the working directory (no '..', no absolute path)\"}"},
        {"{\"cmd\":\"render_pass_dump\",\"id\":23,\"path\":\"a/../../x\"}",
         "{\"id\":23,\"ok\":false,\"error\":\"path must be relative to the working directory (no '..', no absolute path)\"}"},
        {"{\"cmd\":\"stereo_dump\",\"id\":24,\"count\":1,\"path\":\"../x\"}",
         "{\"id\":24,\"ok\":false,\"error\":\"path must be relative to the working directory (no '..', no absolute path)\"}"},
    };
    // The peek at x = 9223372036854775807 asks for the largest signed 64-bit value, to which the
    // width of 128 cannot be added without overflow; the reply must be the ordinary refusal. For
    // the dumps a missing path is reported before a bad count, and a count of 0 is fine for
    // render_pass_dump but an error for stereo_dump.
    expect_exact(cases, std::size(cases));
    // This command sends back nothing at all, so an empty string is the right answer and not a
    // lost connection. The requests after it show that the server goes on answering.
    EXPECT_EQ(request("{\"cmd\":\"synth_recurse\",\"id\":22}\n"), "");
    // Without arguments the control command answers exactly as the statistics command.
    std::string stats = request("{\"cmd\":\"openxr_stats\",\"id\":23}\n");
    // Both requests use the same id because the reply echoes it and the two texts are compared
    // whole.
    EXPECT_EQ(request("{\"cmd\":\"openxr_control\",\"id\":23}\n"), stats);
    // Bloom checks each field by itself: 1.5 is taken, then 2.5 and -3 are ignored and the old 1.5
    // and 0.55 remain, and 0 is a valid strength. For post_aa -1 only reads, while the unknown
    // mode 3 falls back to 0. An age of 4294967295 is the largest 32-bit value, reported although
    // no hand was ever tracked.
    const Shape shapes[] = {
        // The refused enable above reached the bridge, which has no runtime.
        {"{\"cmd\":\"openxr_stats\",\"id\":24}", "d[\"compiled\"]==0 and d[\"stage\"]==\"not_compiled\" and d[\"running\"]==0"},
        {"{\"cmd\":\"openxr_control\",\"id\":24,\"enable\":0}", "d[\"stage\"]==\"not_compiled\" and d[\"enabled\"]==0"},
        {"{\"cmd\":\"openxr_hands\",\"id\":19}", "d[\"age_ms\"]==4294967295 and len(d[\"pose\"])==2 and len(d[\"pose\"][1])==2"},
        {"{\"cmd\":\"openxr_views\",\"id\":25}", "[e[\"eye\"] for e in d[\"eyes\"]]==[0,1] and len(d[\"eyes\"][1][\"rotation_q12\"])==9"},
        {"{\"cmd\":\"openxr_input\",\"id\":26}", "len(d[\"stick\"])==2 and \"p1_source\" in d"},
        {"{\"cmd\":\"stereo_stats\",\"id\":27}", "d[\"captures\"]==[] and d[\"published\"][\"valid\"]==0"},
        {"{\"cmd\":\"render_pass_stats\",\"id\":28}", "d[\"last_failure\"] is None and d[\"admission\"][\"budget_ms\"]==0 and \"span_fail\" in d"},
        {"{\"cmd\":\"bloom\",\"id\":29,\"strength\":1.5}", "d[\"passes\"]==0 and d[\"strength\"]==1.5 and d[\"threshold\"]==0.55"},
        {"{\"cmd\":\"bloom\",\"id\":29,\"strength\":2.5,\"threshold\":-3}", "d[\"strength\"]==1.5 and d[\"threshold\"]==0.55"},
        {"{\"cmd\":\"bloom\",\"id\":29,\"strength\":0}", "d[\"strength\"]==0 and d[\"reused\"]==0"},
        {"{\"cmd\":\"post_aa\",\"id\":30,\"mode\":2}", "d[\"mode\"]==2 and d[\"gpu_us\"]==0.0"},
        {"{\"cmd\":\"post_aa\",\"id\":30,\"mode\":-1}", "d[\"mode\"]==2"},
        {"{\"cmd\":\"post_aa\",\"id\":30,\"mode\":3}", "d[\"mode\"]==0 and d[\"passes\"]==0"},
        {"{\"cmd\":\"fmv_chroma\",\"id\":31,\"on\":1}", "d[\"on\"]==1 and d[\"frames\"]>=0"},
        {"{\"cmd\":\"texture_filter\",\"id\":32,\"mode\":-1}", "d[\"mode\"] in (0,1)"},
    };
    expect_shapes(shapes, std::size(shapes), "render");
}

TEST_F(Families, GpuHistoryAndTextureReplacement) {
    // No history is kept here, so the capacity is 0, yet asking for a frame is still a success
    // with no entries. Leaving the frame out and giving -1 are the same error. For hd_textures the
    // range check comes first: dump 2 is refused for its value, and only a valid 1 gets as far as
    // the missing pack.
    const Exact cases[] = {
        {"{\"cmd\":\"gpu_ring_stats\",\"id\":1}", "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":3,\"frame\":-1}", "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":4,\"frame\":3,\"count\":999999}", "{\"id\":4,\"ok\":true,\"frame\":3,\"count\":0,\"max_words\":12,\"entries\":[]}"},
        {"{\"cmd\":\"capture_quads\",\"id\":5}", "{\"id\":5,\"ok\":true}"},
        {"{\"cmd\":\"get_quads\",\"id\":6}", "{\"id\":6,\"ok\":true,\"count\":0,\"quads\":[]}"},
        {"{\"cmd\":\"hd_textures\",\"id\":7,\"dump\":2}", "{\"id\":7,\"ok\":false,\"error\":\"replacements and dump must be 0 or 1\"}"},
        {"{\"cmd\":\"hd_textures\",\"id\":8,\"replacements\":1}",
         "{\"id\":8,\"ok\":false,\"error\":\"no texture pack is configured; enable the mod and click Play\"}"},
    };
    expect_exact(cases, std::size(cases));
    // Earlier activity in the process may have left entries in these histories, so the rows check
    // that counts and lists agree with each other and do not fix any number.
    const Shape shapes[] = {
        {"{\"cmd\":\"gpu_opcodes\",\"id\":9}", "isinstance(d[\"opcodes\"],dict) and all(k.startswith(\"0x\") and len(k)==4 for k in d[\"opcodes\"])"},
        {"{\"cmd\":\"a0_history\",\"id\":10}", "d[\"count\"]==len(d[\"uploads\"])"},
        {"{\"cmd\":\"c0_history\",\"id\":11}", "d[\"count\"]==len(d[\"reads\"]) and d[\"total\"]>=d[\"count\"]"},
        {"{\"cmd\":\"hd_textures\",\"id\":12}", "d[\"root\"]==\"\" and d[\"active\"] is False and d[\"format\"]==0 and d[\"backend\"] in (\"software\",\"opengl\")"},
    };
    expect_shapes(shapes, std::size(shapes), "gpuhist");
}

// With a pack open the command reports it and switches dumping, replacement and reloading on it.
TEST_F(Families, TextureReplacementReportsTheOpenSession) {
    // The folder name contains a double quote, so the reported root is valid JSON only if it is
    // escaped. The parent folder carries the process id, and removing that parent at the end
    // clears everything.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quenvar-hd-cmd-" + std::to_string(::getpid())) / "pa\"ck";
    std::filesystem::create_directories(dir);
    char error[512];
    // Opens the pack directly, with replacement on and dumping off, the state the first row must
    // report. Without an open pack the rows below would all fail for the same reason, so the test
    // stops here instead.
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, error, sizeof error), 1) << error;
    // A switch left out keeps its setting, so after dump is turned on and replacements off, the
    // session is still active through dumping. Only with both off does it become inactive, and
    // even then the pack stays open and its root is reported.
    const Shape shapes[] = {
        {"{\"cmd\":\"hd_textures\",\"id\":1}",
         "d[\"root\"].endswith('/pa\"ck') and d[\"active\"] is True and d[\"replacements\"] is True and d[\"dump\"] is False and "
         "d[\"format\"]==2 and d[\"replacement_count\"]==0 and d[\"diagnostic\"]==\"\""},
        {"{\"cmd\":\"hd_textures\",\"id\":2,\"dump\":1}", "d[\"dump\"] is True and d[\"replacements\"] is True"},
        {"{\"cmd\":\"hd_textures\",\"id\":3,\"replacements\":0}", "d[\"replacements\"] is False and d[\"dump\"] is True and d[\"active\"] is True"},
        {"{\"cmd\":\"hd_textures\",\"id\":4,\"replacements\":0,\"dump\":0}", "d[\"active\"] is False and d[\"root\"].endswith('/pa\"ck')"},
        {"{\"cmd\":\"hd_textures\",\"id\":5,\"reload\":1}", "d[\"format\"]==2"},
    };
    expect_shapes(shapes, std::size(shapes), "hdtex");
    // A folder that vanished is made again by the reload (the pack's folders are ensured).
    std::filesystem::remove_all(dir);
    // This row needs a table of its own because the folder has to disappear between the two
    // reloads.
    const Shape again[] = {{"{\"cmd\":\"hd_textures\",\"id\":6,\"reload\":1}", "d[\"format\"]==2"}};
    expect_shapes(again, std::size(again), "hdtex2");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "replacements"));
    // Closes the session before its folder goes away and leaves later tests without an open pack.
    gpu_hd_textures_shutdown();
    std::filesystem::remove_all(dir.parent_path());
}

TEST_F(Families, PresentationRingsAndCaptureMark) {
    // Plants one event whose two values, 7 and 9, are looked for in the timeline reply below, at
    // positions 4 and 5 of an event.
    gpu_timeline_note(GPU_TL_FILL, 7, 9);
    // The operation is matched with its case, so "Mark" is refused and the error names the three
    // valid words. A range whose end lies before its start is an error and not an empty list.
    const Exact cases[] = {
        {"{\"cmd\":\"capture_mark\",\"id\":1,\"op\":\"Mark\"}", "{\"id\":1,\"ok\":false,\"error\":\"op must be status|mark|release\"}"},
        {"{\"cmd\":\"gpu_timeline\",\"id\":2,\"to\":1,\"from\":5}", "{\"id\":2,\"ok\":false,\"error\":\"to < from\"}"},
        // The default start, 7 frames before "to", is worked out without overflow.
        {"{\"cmd\":\"gpu_timeline\",\"id\":2,\"to\":-9223372036854775808}", "{\"id\":2,\"ok\":false,\"error\":\"to < from\"}"},
        {"{\"cmd\":\"frame_perf\",\"id\":3}", "{\"id\":3,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL frames yet)\"}"},
    };
    expect_exact(cases, std::size(cases));
    // The capture_mark rows form one sequence: not frozen, marked, marked again without effect,
    // then released. The image ring is asked between mark and release, because its frozen flag
    // must follow the mark. The count stays 1 after the release, as it counts marks and not the
    // current state. The frame_gen row fixes names and order of all live fields, so a new field
    // has to be entered here.
    const Shape shapes[] = {
        // The live report with the render thread off: every counter zero, no acquires, no present thread.
        {"{\"cmd\":\"render_thread\",\"id\":4}",
         "d[\"active\"]==0 and d[\"held\"]==0 and d[\"records\"]==0 and d[\"recent_acquires\"]==[] and "
         "d[\"present_thread\"][\"active\"]==0 and list(d)[2:5]==[\"active\",\"held\",\"max_frames\"]"},
        {"{\"cmd\":\"capture_mark\",\"id\":6}", "d[\"frozen\"]==0 and len(d[\"display_ring\"])==2 and d[\"gp0_ring\"]==[0,0]"},
        {"{\"cmd\":\"capture_mark\",\"id\":7,\"op\":\"mark\"}", "d[\"frozen\"]==1 and d[\"count\"]==1"},
        // A second mark while frozen takes nothing.
        {"{\"cmd\":\"capture_mark\",\"id\":8,\"op\":\"mark\"}", "d[\"frozen\"]==1 and d[\"count\"]==1"},
        {"{\"cmd\":\"present_image_ring_stats\",\"id\":9}", "d[\"frozen\"]==1 and d[\"capacity\"]==600 and d[\"height\"]==120"},
        {"{\"cmd\":\"capture_mark\",\"id\":10,\"op\":\"release\"}", "d[\"frozen\"]==0 and d[\"count\"]==1"},
        {"{\"cmd\":\"gpu_timeline\",\"id\":11,\"from\":0,\"to\":100000}",
         "d[\"total\"]>=1 and d[\"truncated\"] is False and any(e[3]!=\"\" and e[4]==7 and e[5]==9 for e in d[\"events\"])"},
        {"{\"cmd\":\"present_ring\",\"id\":12,\"n\":0}", "len(d[\"events\"])<=1"},
        {"{\"cmd\":\"batch_sites\",\"id\":13}", "isinstance(d[\"tex\"],list) and isinstance(d[\"flat\"],list)"},
        {"{\"cmd\":\"gl_interp\",\"id\":14}", "d[\"source\"]==\"vblank\" and d[\"enabled\"]==0"},
        {"{\"cmd\":\"gl_coh_ring\",\"id\":15,\"n\":0}", "len(d[\"events\"])<=1 and d[\"total\"]>=0"},
        {"{\"cmd\":\"gl_present_ring\",\"id\":16}", "isinstance(d[\"now_ms\"],int) and d[\"events\"]==[]"},
        // Frame generation off: its live fields, every one in order.
        {"{\"cmd\":\"frame_gen\",\"id\":5}",
         "d[\"enabled\"]==0 and d[\"np\"]==[0,0,0,0] and list(d)[2:]==[\"enabled\",\"active\",\"forced\",\"generated\",\"real\",\"flips\",\"dups\",\"flushed\",\"not_planned\",\"last_n\",\"slots\",\"flip_vblanks\",\"refresh_hz\",\"real_ms\",\"gen_ms\",\"gen_cpu_ms\",\"gen_gpu_ms\",\"swap_ms\",\"match_ms\",\"prims\",\"views\",\"pairs\",\"inliers\",\"src_triangles\",\"breaker_s\",\"trips\",\"last_trip\",\"held_s\",\"last_hold\",\"swaps\",\"gen_samples\",\"gen_cold\",\"gen_probes\",\"ignored_late\",\"ignored_bp\",\"real_cpu_ms\",\"real_gpu_ms\",\"ceiling\",\"trips_late\",\"trips_backed_up\",\"trips_behind\",\"place_camera\",\"place_object\",\"place_neighbour\",\"place_unchanged\",\"cam_angle_deg\",\"cam_shift\",\"clamped\",\"guessed\",\"verdict_ok\",\"rejected\",\"reject_why\",\"noplan_why\",\"rp_ms\",\"rp_zn\",\"reprojected\",\"reproject_fallback\",\"reproject\",\"np\",\"end_ahead\",\"end_bp\",\"end_phase\"]"},
    };
    expect_shapes(shapes, std::size(shapes), "present");
    std::error_code ec;
    // Removes the files in the working folder whose names start with the capture mark's prefix, so
    // that they do not pile up from run to run.
    for (const auto& f : std::filesystem::directory_iterator(".", ec))
        if (f.path().filename().string().rfind("capture_mark_", 0) == 0) std::filesystem::remove(f.path(), ec);
}

// Frame interpolation reports the setting the presenter gave it, not an idle form.
TEST_F(Families, InterpolationReportsTheBlend) {
    // Output printed while the settings change is captured and thrown away at the end, which keeps
    // it out of the test log.
    testing::internal::CaptureStdout();
    // The rate of 144.0 must appear in the reply both as the target and as the host rate. Source 1
    // is reported as "flip" and source 0 as "vblank".
    gl_renderer_set_interpolation(1, 0, 144.0, 0, 59.94);
    gl_renderer_set_interpolation_source(1);
    const Shape on[] = {{"{\"cmd\":\"gl_interp\",\"id\":1}",
                         "d[\"enabled\"]==1 and d[\"target_hz\"]==144.0 and d[\"host_hz\"]==144.0 and d[\"source\"]==\"flip\" "
                         "and d[\"flip_period\"]==1 and d[\"history\"]==0 and d[\"suspended\"]==0"}};
    expect_shapes(on, std::size(on), "interp on");
    // Both settings belong to the whole process, so they are put back; the presentation test
    // expects the source "vblank" and interpolation off.
    gl_renderer_set_interpolation_source(0);
    gl_renderer_set_interpolation(0, 0, 144.0, 0, 59.94);
    testing::internal::GetCapturedStdout();
}

TEST_F(Families, WidescreenTuning) {
    // Several commands double as queries. Without m, ws_backdrop_margin repeats the stored value,
    // whose size selects the mode: 0 is off, -2 adaptive, -5 whole-row. For ws_margin -1 clears
    // the override, but -2 is refused. The census action is matched as a whole word, so "online"
    // is not taken for "on" and the range is then found missing. With validate left out,
    // vorl_freshfix answers -1 for validate_bad, where the row that sets it answers 0.
    const Exact cases[] = {
        {"{\"cmd\":\"ws_aspect\",\"id\":1,\"num\":4,\"den\":3}", "{\"id\":1,\"ok\":true,\"num\":4,\"den\":3}"},
        {"{\"cmd\":\"ws_aspect\",\"id\":2,\"num\":16,\"den\":0}", "{\"id\":2,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}"},
        {"{\"cmd\":\"ws_margin\",\"id\":3,\"value\":-1}", "{\"id\":3,\"ok\":true,\"override\":-1,\"x_margin\":0,\"activation_margin\":0,\"active\":0}"},
        {"{\"cmd\":\"ws_margin\",\"id\":4,\"value\":-2}", "{\"id\":4,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}"},
        {"{\"cmd\":\"ws_hud_mode\",\"id\":5}", "{\"id\":5,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}"},
        {"{\"cmd\":\"ws_hud_mode\",\"id\":6,\"tag_rects\":3}", "{\"id\":6,\"ok\":true,\"tag_rects\":1}"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":7}", "{\"id\":7,\"ok\":true,\"margin\":0,\"mode\":\"off\"}"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":8,\"m\":-2}", "{\"id\":8,\"ok\":true,\"margin\":-2,\"mode\":\"adaptive\"}"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":9}", "{\"id\":9,\"ok\":true,\"margin\":-2,\"mode\":\"adaptive\"}"},
        {"{\"cmd\":\"ws_backdrop_margin\",\"id\":10,\"m\":-5}", "{\"id\":10,\"ok\":true,\"margin\":-5,\"mode\":\"whole-row\"}"},
        {"{\"cmd\":\"ws_dome\",\"id\":11,\"on\":0}", "{\"id\":11,\"ok\":true,\"on\":0,\"num\":16,\"den\":9}"},
        {"{\"cmd\":\"ws_census\",\"id\":12,\"action\":\"online\"}", "{\"id\":12,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}"},
        {"{\"cmd\":\"ws_census\",\"id\":13,\"action\":\"on\"}", "{\"id\":13,\"ok\":true,\"on\":1,\"seq\":0}"},
        {"{\"cmd\":\"ws_census\",\"id\":14,\"start\":0,\"end\":5}", "{\"id\":14,\"ok\":true,\"rows\":0,\"path\":\"psx_census.csv\",\"seq\":0}"},
        {"{\"cmd\":\"ws_census\",\"id\":14,\"start\":0,\"end\":5,\"out\":\"../census.csv\"}",
         "{\"id\":14,\"ok\":false,\"error\":\"path must be relative to the working directory (no '..', no absolute path)\"}"},
        {"{\"cmd\":\"ws_aspect_cone_site\",\"id\":15}", "{\"id\":15,\"ok\":false,\"error\":\"missing address\"}"},
        {"{\"cmd\":\"ws_aspect_cone_site\",\"id\":16,\"address\":\"80010000\"}", "{\"id\":16,\"ok\":false,\"error\":\"aspect-cone site not configured\"}"},
        {"{\"cmd\":\"vorl_freshfix\",\"id\":17,\"on\":1,\"validate\":1}",
         "{\"id\":17,\"ok\":true,\"freshfix\":1,\"last_refill_cols\":0,\"validate_total\":0,\"validate_bad\":0}"},
        {"{\"cmd\":\"vorl_freshfix\",\"id\":18}", "{\"id\":18,\"ok\":true,\"freshfix\":1,\"last_refill_cols\":0,\"validate_total\":0,\"validate_bad\":-1}"},
    };
    expect_exact(cases, std::size(cases));
    // The matcher's low bound is reduced to a physical address, 80012345 to 00012345, and the clut
    // value is cut to 16 bits, 7F3C0 to f3c0. The second row relies on the first, which has
    // switched the stretch on; run alone it would not show on and mode 1.
    const Shape shapes[] = {
        // A debug-matcher mode also switches the backdrop stretch on with phase mode 1.
        {"{\"cmd\":\"ws_dbg_stretch\",\"id\":19,\"mode\":0,\"lo\":\"80012345\",\"clut\":\"7F3C0\"}",
         "d[\"on\"]==1 and d[\"lo\"]==\"00012345\" and d[\"clut\"]==\"f3c0\""},
        {"{\"cmd\":\"ws_backdrop_stretch\",\"id\":20}", "d[\"on\"]==1 and d[\"mode\"]==1 and d[\"dbg\"][\"bd_lo\"]==\"00000000\""},
        {"{\"cmd\":\"ws_far_threshold\",\"id\":21,\"t\":500}", "d[\"threshold\"]==500"},
        {"{\"cmd\":\"ws_dome_probe\",\"id\":22}", "d[\"n\"]==len(d[\"funcs\"])"},
        {"{\"cmd\":\"ws_nw\",\"id\":23,\"on\":1}", "d[\"native_wide\"]==1 and \"oversize_triangles\" in d"},
        {"{\"cmd\":\"ws_tag_stats\",\"id\":24}", "d[\"hud\"][\"tag_calls\"]==0 and list(d[\"background\"])[-1]==\"last_hit_frame\""},
        {"{\"cmd\":\"ws_backdrop_ring\",\"id\":25}", "d[\"ents\"]==[]"},
        {"{\"cmd\":\"ws_ui_groups\",\"id\":26}", "d[\"items\"]==[] and d[\"join_gap\"]==24 and d[\"rejected\"][\"stale\"]>=0"},
    };
    expect_shapes(shapes, std::size(shapes), "ws");
    request("{\"cmd\":\"ws_dbg_stretch\",\"id\":27,\"pct\":0}\n");
    // The stretch was switched on as a side effect of the table above and would outlast the test,
    // so it is switched off again.
    request("{\"cmd\":\"ws_backdrop_stretch\",\"id\":28,\"on\":0}\n");
}

TEST_F(Families, WidescreenMarginAndNativeWideAnswerTheLiveEngine) {
    // A 16:9 squash whose whole game counts as 2D: margin 53, widened.
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Applies to the whole process, so it is taken back at the end of the test.
    gpu_ws_set_full_2d(1);
    // Forcing a margin of 0 is not the same as clearing the override: the margin becomes 0 while
    // the widening stays active. Clearing it with -1 brings the computed 53 back, which shows that
    // the forced value did not replace it.
    const Exact cases[] = {
        {"{\"cmd\":\"ws_margin\",\"id\":1,\"value\":-1}", "{\"id\":1,\"ok\":true,\"override\":-1,\"x_margin\":53,\"activation_margin\":53,\"active\":1}"},
        {"{\"cmd\":\"ws_margin\",\"id\":2,\"value\":0}", "{\"id\":2,\"ok\":true,\"override\":0,\"x_margin\":0,\"activation_margin\":0,\"active\":1}"},
        {"{\"cmd\":\"ws_margin\",\"id\":3,\"value\":-1}", "{\"id\":3,\"ok\":true,\"override\":-1,\"x_margin\":53,\"activation_margin\":53,\"active\":1}"},
    };
    expect_exact(cases, std::size(cases));
    // The census records what the GP0 path draws while the engine is on, and dumps it.
    gpu_write_gp0(0x74808080u);
    // The position word has y in its upper half and x in its lower half: 0x0022 is 34 and 0x0010
    // is 16, the numbers expected in the census row.
    gpu_write_gp0(0x00220010u);
    // The third word, texture coordinates and palette, completes the sprite command. Without it
    // the command is still waiting for data and nothing is drawn that the census could record.
    gpu_write_gp0(0);
    // The end of 4294967295 is the largest 32-bit value, so the range covers whatever frame the
    // process has reached.
    const Shape census[] = {
        {"{\"cmd\":\"ws_census\",\"id\":7,\"start\":0,\"end\":4294967295,\"out\":\"ws_census_live.csv\"}",
         "d[\"rows\"]>=1 and d[\"seq\"]>=d[\"rows\"] and d[\"path\"]==\"ws_census_live.csv\""},
    };
    expect_shapes(census, std::size(census), "ws_census");
    std::ifstream csv("ws_census_live.csv");
    std::string header, row;
    std::getline(csv, header);
    // The first data row must be the sprite: x 16 and y 34, then xmin and xmax both 16 because a
    // sprite is given by one corner, base 0, opcode 0x74 and not tagged.
    std::getline(csv, row);
    EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    EXPECT_NE(row.find(",16,34,16,16,0,0x74,0"), std::string::npos) << row;
    std::remove("ws_census_live.csv");
    // Native-wide: the revealed strips are twice the offset for the display's width.
    gpu_ws_configure(16, 9, 0, 0, 2);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Falls back to a width of 320 when the display reports none, since the expected value below
    // needs a positive width.
    const int w = info.width > 0 ? info.width : 320;
    // The offset is worked out in whole numbers. For a width of 320 it is (3840 + 36) / 72 = 53
    // after rounding down, so the two strips together are 106.
    const std::string expr = "d[\"mode\"]==2 and d[\"nw_extra\"]==" + std::to_string(2 * ((12 * w + 36) / 72));
    const Shape nw[] = {{"{\"cmd\":\"ws_nw\",\"id\":4}", expr.c_str()}};
    expect_shapes(nw, std::size(nw), "ws_live");
    // A HUD tag on an unaligned packet is counted and rejected.
    gpu_ws_tag_hud_prim(0x80010002u, 1);
    // Equal counts of calls and rejections hold only as long as nothing in this process has tagged
    // an aligned packet before.
    const Shape tags[] = {{"{\"cmd\":\"ws_tag_stats\",\"id\":5}", "d[\"hud\"][\"tag_calls\"]>=1 and d[\"hud\"][\"tag_rejected\"]==d[\"hud\"][\"tag_calls\"]"}};
    expect_shapes(tags, std::size(tags), "ws_tags");
    // An aspect-cone site answers with its own counters; the address is matched physically.
    const uint32_t site = 0x80012340u;
    const int32_t cos = 819;
    gpu_ws_set_aspect_cone(&site, nullptr, &cos, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0, 0, 0, nullptr, nullptr,
                           nullptr);
    // Goes back to 4:3 after the site is set and before the result is reported, so that the call
    // is counted under identity_43 and under none of the keep or reject reasons.
    gpu_ws_configure(4, 3, 0, 0, 0);
    // Exactly one call is reported, so calls must be 1 and the counters add up to one decision.
    psx_ws_aspect_cone_result(site, 1, 0x80100000u, 0, 100, 0);
    const Exact cone[] = {
        {"{\"cmd\":\"ws_aspect_cone_site\",\"id\":6,\"address\":\"00012340\"}",
         "{\"id\":6,\"ok\":true,\"address\":\"0x00012340\",\"calls\":1,\"identity_43\":1,\"vanilla_keep\":0,\"visible_keep\":0,"
         "\"guard_keep\":0,\"hysteresis_keep\":0,\"outside_reject\":0,\"queue_reject\":0}"},
    };
    expect_exact(cone, std::size(cone));
    // Removes the site again while the local variables it was set from still exist, and leaves
    // later tests without a configured site.
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                           nullptr);
    gpu_ws_set_full_2d(0);
}

TEST_F(Families, DynamicResolutionWithoutARenderer) {
    // A missing scale and a negative one share an error text that also says what 0 does. A valid
    // scale is refused for another reason, that the feature is off, so the argument check comes
    // first. The seq of the last row is a list of steps given as text.
    const Exact cases[] = {
        {"{\"cmd\":\"dynres_force\",\"id\":1}", "{\"id\":1,\"ok\":false,\"error\":\"need scale (0 releases)\"}"},
        {"{\"cmd\":\"dynres_force\",\"id\":2,\"scale\":-3}", "{\"id\":2,\"ok\":false,\"error\":\"need scale (0 releases)\"}"},
        {"{\"cmd\":\"dynres_force\",\"id\":3,\"scale\":2}", "{\"id\":3,\"ok\":false,\"error\":\"dynamic resolution is not on\"}"},
        {"{\"cmd\":\"dynres_check\",\"id\":4}", "{\"id\":4,\"ok\":false,\"error\":\"need seq\"}"},
        {"{\"cmd\":\"dynres_check\",\"id\":5,\"seq\":\"2,1\"}", "{\"id\":5,\"ok\":false,\"error\":\"runtime scale steps are not available\"}"},
    };
    expect_exact(cases, std::size(cases));
    // Without a renderer the report's content is not fixed, so only a JSON object with "ok" true
    // is asked for.
    const Shape shapes[] = {{"{\"cmd\":\"dynres\",\"id\":6}", "isinstance(d,dict)"}};
    expect_shapes(shapes, std::size(shapes), "dynres");
}

TEST_F(Families, PresenterHandsEachVBlankToTheFrameRecorderOnce) {
    // The server's start installed the recorder; a headless presenter call is one guest VBlank.
    ASSERT_EQ(psx_frame_record_hook, &debug_server_record_frame);
    // Lets the presenter's VBlank body run without a window. The flag is global and is reset on
    // the last line of the test.
    g_headless = true;
    // Register 29, the stack pointer, gets a recognisable value that must turn up in the recorded
    // frame, proving that the recorder copied this CPU's registers.
    cpu_.gpr[29] = 0x801FFF00u;
    const uint64_t before = s_frame_count;
    for (int i = 0; i < 3; ++i) sdl_vblank_present_body();
    // If recorder and presenter both counted, three calls would add six. The history count is
    // compared with the same number, so both counters must start equal.
    EXPECT_EQ(s_frame_count, before + 3) << "the recorder and the presenter must not both count a VBlank";
    EXPECT_EQ(debug_history_count(), before + 3);
    int mismatch = 0;
    // Looks up the first of the three frames, not the newest. The assertion after it protects the
    // reads through the pointer.
    const FrameHistoryRecord* r = debug_frame_find(before + 1, &mismatch);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frame, static_cast<uint32_t>(before + 1));
    EXPECT_EQ(r->gpr[29], 0x801FFF00u);
    // Without a recorder the presenter alone counts, and the history stays where it was.
    psx_frame_record_hook = nullptr;
    // With no recorder hooked in, the presenter has to count the frame itself: the frame counter
    // reaches before + 4 while the history stays at before + 3. The hook is put back right after
    // the call, ahead of the checks.
    sdl_vblank_present_body();
    psx_frame_record_hook = &debug_server_record_frame;
    EXPECT_EQ(s_frame_count, before + 4);
    EXPECT_EQ(debug_history_count(), before + 3);
    g_headless = false;
}

TEST_F(Families, PresentedImageGoesToAPngThatAnIndependentDecoderReads) {
    // A 2 x 240 picture, left column red and right column blue: its thumbnail is one purple column.
    std::vector<uint32_t> img(2 * 240);
    // Each pixel is alpha, red, green, blue from the top byte down, so the left one is red 0xF8
    // and the right one blue 0xF8, both opaque.
    for (int y = 0; y < 240; ++y) img[y * 2] = 0xFFF80000u, img[y * 2 + 1] = 0xFF0000F8u;
    // A frozen ring is released first, because the picture has to get into it and a capture mark
    // may have left it frozen.
    if (present_image_ring_frozen()) present_image_ring_set_frozen(0);
    present_image_ring_push_argb(77, img.data(), 2, 240, 2);
    uint32_t lo = 0, hi = 0;
    // The upper end of the span is the number of the picture just pushed. It is used in the
    // request because the sequence depends on how many pictures came before.
    present_image_ring_sequence_span(&lo, &hi);
    const std::string path = "shot_" + std::to_string(getpid()) + ".png";
    // A sequence wins over a frame, and the reply names the image's own frame.
    EXPECT_EQ(request("{\"cmd\":\"present_image_ring_get\",\"id\":1,\"frame\":9,\"sequence\":" + std::to_string(hi) + ",\"path\":\"" + path + "\"}\n"),
              "{\"id\":1,\"ok\":true,\"frame\":77,\"sequence\":" + std::to_string(hi) + ",\"width\":1,\"height\":120}\n");
    int w = 0, h = 0, n = 0;
    // Asks the decoder for three channels whatever the file holds, so the byte positions checked
    // below are red, green and blue.
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 120);
    // The value is 0x78 and not 0x7C, half of 0xF8. It fits averaging in five bits: 0xF8 is 31,
    // half of that rounded down is 15, and 15 * 8 is 0x78.
    EXPECT_EQ(px[0], 0x78);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0x78);
    stbi_image_free(px);
    std::remove(path.c_str());
    // A path and one of frame or sequence are both required, and lacking either gives the same
    // error. An unknown frame is refused before any file is made, whereas frame 77 is found and
    // fails only when the file is written, since the folder does not exist.
    const Exact cases[] = {
        {"{\"cmd\":\"present_image_ring_get\",\"id\":2,\"frame\":77}", "{\"id\":2,\"ok\":false,\"error\":\"need frame or sequence and path\"}"},
        {"{\"cmd\":\"present_image_ring_get\",\"id\":3,\"path\":\"x.png\"}", "{\"id\":3,\"ok\":false,\"error\":\"need frame or sequence and path\"}"},
        {"{\"cmd\":\"present_image_ring_get\",\"id\":4,\"frame\":123456,\"path\":\"x.png\"}",
         "{\"id\":4,\"ok\":false,\"error\":\"image not in presented-image ring\"}"},
        {"{\"cmd\":\"present_image_ring_get\",\"id\":5,\"frame\":77,\"path\":\"no_such_dir/x.png\"}", "{\"id\":5,\"ok\":false,\"error\":\"png write failed\"}"},
    };
    expect_exact(cases, std::size(cases));
    // Frame 77 is in the ring, so it is the absolute path alone that makes the command refuse.
    std::string outside = request("{\"cmd\":\"present_image_ring_get\",\"id\":6,\"frame\":77,\"path\":\"/tmp/x.png\"}\n");
    EXPECT_EQ(outside.rfind("{\"id\":6,\"ok\":false,", 0), 0u) << outside;
}

}  // namespace
