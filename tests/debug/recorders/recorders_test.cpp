// The hot-path recorders: the event ring and its dumps, unknown dispatches, injected input and the
// input route, the dirty break and cycle watch, the parity and device traces, the function-entry arm
// list from the environment, and the phase sampler's hot tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "debug/recorders/device_trace.h"
#include "debug/recorders/event_ring.h"
#include "debug/recorders/hot_hooks.h"
#include "debug/recorders/phase_sampler.h"

namespace {

// A file that cannot be opened yields an empty string, so a missing dump shows up as a failed
// comparison.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Loads the file as JSON into d and asserts the given Python condition; a failed assert or a parse
// error makes the exit status nonzero and the result false. The condition sits inside a
// single-quoted shell word, so it must not contain single quotes, and the path is passed unquoted,
// so it must not contain spaces.
bool python_ok(const std::string& path, const std::string& check) {
    // Without a usable python3 the check counts as passed, which is why the tests also search the
    // text directly.
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) return true;
    std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert " + check + "' " + path;
    return std::system(cmd.c_str()) == 0;
}

// After 70000 events the ring holds sequence numbers 70000 - 65536 = 4464 to 69999, so 4463 is the
// newest one lost.
TEST(EventRing, KeepsTheNewest65536AndDumpsThemAsJson) {
    event_ring_clear();
    // The kinds run from 0 to 11 and so include both unnamed ends. Event 4464 has kind 4464 % 12 =
    // 0, so the oldest event kept is one of the "NONE" entries searched for below.
    for (int i = 0; i < 70000; ++i) event_ring_record_aux(i % 12, static_cast<uint32_t>(i & 0xFF), i);
    EXPECT_EQ(event_ring_seq(), 70000u);
    EXPECT_EQ(event_ring_get(4463), nullptr);
    ASSERT_NE(event_ring_get(4464), nullptr);
    const std::string path = testing::TempDir() + "/event_ring_" + std::to_string(getpid()) + ".json";
    EXPECT_EQ(event_ring_dump_file(path.c_str()), 65536);
    // The dump must not leave its temporary file, named with the process id, beside the result.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp" + std::to_string(getpid())));
    EXPECT_TRUE(python_ok(path, "len(d)==65536 and d[0][\"seq\"]==4464 and d[-1][\"seq\"]==69999 and d[0][\"mode\"]==\"STATIC\""));
    // Kind 0 and kind 11 have no name of their own.
    std::string text = read_file(path);
    EXPECT_NE(text.find("\"seq\":4464,"), std::string::npos);
    EXPECT_NE(text.find("\"kind\":\"NONE\""), std::string::npos);
    EXPECT_STREQ(event_ring_kind_name(11), "NONE");
    EXPECT_STREQ(event_ring_kind_name(10), "DEQ");
    EXPECT_STREQ(event_ring_mode_name(0), "UNKNOWN");

    event_ring_clear();
    // An empty ring is a success with 0 events and a file holding an empty array; -1 is kept for a
    // file that cannot be written, as checked at the end.
    EXPECT_EQ(event_ring_dump_file(path.c_str()), 0);
    EXPECT_EQ(read_file(path), "[]\n");
    char buf[2048];
    int n = event_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n), "{\"total\":0,\"events\":[]}");
    for (int i = 0; i < 10; ++i) event_ring_record(1, 0);
    // 3072 bytes, 256 for each of the ten events and 512 more, so that this list is not cut short.
    std::vector<char> big(10 * 256 + 512);
    n = event_ring_dump_json(big.data(), static_cast<int>(big.size()), 0);
    std::string s(big.data(), n);
    EXPECT_NE(s.find("\"seq\":0,"), std::string::npos);
    EXPECT_NE(s.find("\"seq\":9,"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 2), "]}");
    // A short buffer ends the list early but always closes it.
    n = event_ring_dump_json(buf, 700, 10);
    EXPECT_EQ(std::string(buf, n).substr(n - 2), "]}");
    EXPECT_EQ(event_ring_dump_file("/nonexistent-dir/x.json"), -1);
    std::filesystem::remove(path);
}

// The counters belong to the whole process and are not cleared here, so the checks compare with
// the values read at the start.
TEST(UnknownDispatch, RingCountsEveryCallAndTheTableEachAddressOnce) {
    uint64_t before = crash_trace_unknown_seq_get();
    uint32_t unique_before = debug_unknown_unique_count();
    psx_unknown_dispatch_record(0x80123450, 0x00123450, 1, 2, 3);
    psx_unknown_dispatch_record(0x80123450, 0x00123450, 4, 5, 6);
    EXPECT_EQ(crash_trace_unknown_seq_get(), before + 2);
    EXPECT_EQ(debug_unknown_unique_count(), unique_before + 1);
    UnknownDispatchRecord r{};
    // The two calls took sequence numbers before and before + 1, so this is the second one, with 4
    // as ra and 6 as a1.
    ASSERT_TRUE(crash_trace_unknown_get(&r, static_cast<unsigned>(before + 1)));
    EXPECT_EQ(r.ra, 4u);
    EXPECT_EQ(r.a1, 6u);
    uint32_t phys = 0;
    uint64_t count = 0;
    // Looks straight into the slot given by the word address modulo the table size, so the address
    // must have landed in its own first slot.
    ASSERT_TRUE(debug_unknown_unique_get((0x00123450u >> 2) % DEBUG_UNKNOWN_UNIQUE, &phys, &count));
    EXPECT_EQ(phys, 0x00123450u);
    EXPECT_EQ(count, 2u);
    // The summary lists the most frequent first and rebuilds the table from the ring: twice the same.
    psx_unknown_dispatch_record(0x80200000, 0x00200000, 0, 0, 0);
    std::vector<std::pair<uint32_t, uint64_t>> first, second;
    debug_unknown_summary([&](int, uint32_t p, uint64_t c) { first.push_back({p, c}); return true; });
    debug_unknown_summary([&](int, uint32_t p, uint64_t c) { second.push_back({p, c}); return true; });
    ASSERT_GE(first.size(), 2u);
    // Two calls to 0x00123450 outrank the single one to 0x00200000.
    EXPECT_EQ(first[0], (std::pair<uint32_t, uint64_t>{0x00123450u, 2}));
    EXPECT_EQ(first, second);
}

// Writes the shared input state directly and reads it back through the getters that supply the pad
// words. A result of -1 means there is no override.
TEST(InputOverride, BudgetsHoldsAndTheRoute) {
    debug_input::State& s = debug_input::state();
    s = debug_input::State{};
    EXPECT_EQ(debug_server_get_input_override(), -1);
    s.override_p1 = 0xFFFE;
    // The budget is spent by calls to the getter: two return the word and the third finds it used
    // up.
    s.frames_p1 = 2;
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    EXPECT_EQ(debug_server_get_input_override(), -1);
    s.override_p1 = 0x1234;  // budget 0 holds
    for (int i = 0; i < 5; ++i) EXPECT_EQ(debug_server_get_input_override(), 0x1234);

    // A route plays its steps from its start frame on, then hands back to the held word.
    s.route[0] = {2, 0xAAAA};
    s.route[1] = {1, 0xBBBB};
    s.route_steps = 2;
    s.route_index = 0;
    // Has to match the length of the first step, because the fields are filled by hand here.
    s.route_remaining = 2;
    // Set one frame ahead, so the first read still gets the held word.
    s.route_start = s_frame_count + 1;
    s.route_active = 1;
    EXPECT_EQ(debug_server_get_input_override(), 0x1234);  // before its frame
    // The frame count moves just once. The four reads that follow happen in the same frame, so the
    // steps advance per read: two of 0xAAAA, one of 0xBBBB, then the held 0x1234.
    s_frame_count += 1;
    std::vector<int> got;
    for (int i = 0; i < 4; ++i) got.push_back(debug_server_get_input_override());
    EXPECT_EQ(got, (std::vector<int>{0xAAAA, 0xAAAA, 0xBBBB, 0x1234}));
    EXPECT_EQ(s.route_active, 0);

    s.override_p2 = 0x00FF;
    s.frames_p2 = 1;
    EXPECT_EQ(debug_server_get_input_override_port2(), 0x00FF);
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);
    uint32_t axes = 0;
    EXPECT_EQ(debug_server_get_axis_override(&axes), 0);
    s.axis_override = 1;
    s.axes = 0x11223344u;
    EXPECT_EQ(debug_server_get_axis_override(&axes), 1);
    EXPECT_EQ(axes, 0x11223344u);
    // The state outlives the test, so it goes back to its defaults.
    s = debug_input::State{};
}

TEST(DirtyBreakAndCycleWatch, FireOnceAndDisarm) {
    debug_dirty_break_arm(0x80010000u, 0x80020000u);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x00010000u, nullptr), 0);  // raw addresses compare
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000u, nullptr), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000u, nullptr), 0);
    DirtyBreakState b = debug_dirty_break_state();
    EXPECT_EQ(b.active, 0);
    // The state keeps the address that fired after disarming; arming again sets it back to 0, as
    // checked below.
    EXPECT_EQ(b.target, 0x80010000u);
    uint64_t hits = b.hits;
    debug_dirty_break_arm(0x80010000u, 0x80020000u);
    EXPECT_EQ(debug_dirty_break_state().hits, hits);  // re-arming keeps the hit count
    EXPECT_EQ(debug_dirty_break_state().target, 0u);
    debug_dirty_break_clear();

    debug_cyc_watch_arm(0x80030000u, 0, 1);
    // The cycle watch is fed through the same hook as the dirty break, so this call counts as its
    // one allowed hit.
    debug_server_dirty_break_maybe_pause(0x80030000u, nullptr);
    uint32_t hits_now = 0;
    EXPECT_EQ(debug_cyc_watch_state(nullptr, nullptr, nullptr, &hits_now, nullptr), 0);  // disarmed at the limit
    EXPECT_EQ(hits_now, 1u);
    ASSERT_NE(debug_cyc_watch_hit(0), nullptr);
    // The hit is stored as a physical address, 0x80030000 becoming 0x00030000, whereas the dirty
    // break compares raw ones.
    EXPECT_EQ(debug_cyc_watch_hit(0)->phys, 0x00030000u);
    debug_cyc_watch_clear();
}

TEST(PcProbe, PresetsAndListsShareSixteenSlots) {
    pc_probe_clear();
    pc_probe_arm_kv_intro_depth_defaults();
    // One of the two addresses is a duplicate, so the count of 10 means that the preset fills nine
    // slots.
    pc_probe_parse_list("0x44580 0x90000");
    EXPECT_EQ(pc_probe_count(), 10);  // 0x44580 is in the preset already
    // Ten used slots and nine new addresses would make 19; the list stops at 16 and the rest are
    // dropped.
    pc_probe_parse_list("1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(pc_probe_count(), 16);
    pc_probe_clear();
}

// Stands in for guest memory: words[0] is the current thread and words[1] is the answer for any
// address other than the two below, so each watched word reads as 0x77.
uint32_t fake_read(void* user, uint32_t addr) {
    auto* words = static_cast<std::vector<uint32_t>*>(user);
    if (addr == 0x108) return 0x200;  // the process control block
    if (addr == 0x200) return (*words)[0];  // its first word: the current thread
    return (*words)[1];
}

// Of the four record calls two are kept: the first, and the one whose pc equals the configured
// 0x800CD3F8. The second belongs to another thread, and the fourth comes after the trigger has
// frozen the trace.
TEST(ParityTrace, RecordsTheWatchedThreadAndFreezesAtItsTrigger) {
    uint32_t watches[2] = {0x80001000u, 0x80002000u};
    parity_trace_config(0xA000E35Cu, 0x800CD3F8u, 136, 0, watches, 2);
    parity_trace_arm(1);
    parity_trace_reset();
    std::vector<uint32_t> mem = {0xA000E35Cu, 0x77};
    parity_trace_note_write(0x80001002u, 1, 0x80040000u);  // the third byte of the first watch
    // Four bytes from 0x80001FFC end at 0x80001FFF, so no writer is noted for 0x80002000 and
    // wwpc[1] stays 0.
    parity_trace_note_write(0x80001FFCu, 4, 0x80050000u);  // ends just before the second watch
    parity_trace_record(0, 1, 2, 3, 0x80010000u, fake_read, &mem);
    mem[0] = 0xA000E000u;  // another thread: no record
    parity_trace_record(0, 1, 2, 3, 0x80010004u, fake_read, &mem);
    mem[0] = 0xA000E35Cu;
    parity_trace_record(0, 1, 2, 3, 0x800CD3F8u, fake_read, &mem);
    parity_trace_record(0, 1, 2, 3, 0x80010008u, fake_read, &mem);
    EXPECT_EQ(parity_trace_total(), 2u);
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    ParityTraceRecord out[10];
    ASSERT_EQ(parity_trace_get(out, 10), 2u);
    EXPECT_EQ(out[0].seq, 0u);
    EXPECT_STREQ(parity_kind_str(out[0].kind), "dispatch");
    EXPECT_EQ(out[0].wwpc[0], 0x80040000u);
    EXPECT_EQ(out[0].wwpc[1], 0u);
    EXPECT_EQ(out[0].w[0], 0x77u);
    EXPECT_STREQ(parity_kind_str(out[1].kind), "trigger");
    EXPECT_STREQ(parity_kind_str(7), "?");
    // A reset lifts the freeze as well as emptying the trace.
    parity_trace_reset();
    EXPECT_EQ(parity_trace_is_frozen(), 0);
    EXPECT_EQ(parity_trace_total(), 0u);
    parity_trace_arm(0);
}

// Of the four notes, the one before arming and the one after disarming are ignored. The two
// between them stay readable, in order, once the trace is disarmed.
TEST(DeviceTrace, RecordsOnlyWhileArmed) {
    device_trace_reset();
    device_trace_note(0, 0);
    EXPECT_EQ(device_trace_total(), 0u);
    device_trace_arm(1);
    device_trace_note(2, 7);
    device_trace_note(0, 0);
    device_trace_arm(0);
    device_trace_note(3, 0);
    DeviceTraceRecord out[4];
    ASSERT_EQ(device_trace_get(out, 4), 2u);
    EXPECT_EQ(out[0].source, 2u);
    EXPECT_EQ(out[0].detail, 7u);
    EXPECT_STREQ(device_source_str(out[0].source), "cdrom");
    EXPECT_STREQ(device_source_str(11), "?");
}

TEST(FnTraceArm, EnvironmentListTakesNumbersAndTheWordAll) {
    fntrace_arm_clear();
    // Mixes commas, semicolons and spaces as separators. The repeated address is stored once,
    // "junk" is skipped without ending the parse, and "all" sets a flag instead of taking an
    // entry, which leaves two addresses.
    setenv("QUENVAR_TEST_FNTRACE", "0x80010000, all;0x80010000 junk 0x80020000", 1);
    fntrace_arm_from_env("QUENVAR_TEST_FNTRACE");
    EXPECT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80020000u);
    EXPECT_EQ(fntrace_record_all(), 1);
    // Clears the record-all flag together with the list.
    fntrace_arm_clear();
    EXPECT_EQ(fntrace_arm_count(), 0u);
    EXPECT_EQ(fntrace_record_all(), 0);
    unsetenv("QUENVAR_TEST_FNTRACE");
}

TEST(PhaseSampler, HotTableDropsTheSeventeenthCollision) {
    std::vector<uint32_t> addrs(PHASE_HOT_SLOTS, 0);
    std::vector<uint64_t> counts(PHASE_HOT_SLOTS, 0);
    uint64_t drops = 0;
    // Addresses 4096 words apart hash to the same slot.
    for (uint32_t i = 0; i < 17; ++i) phot_add_to(addrs.data(), counts.data(), &drops, 0x80010000u + i * 4u * 4096u);
    // Sixteen colliding addresses find a place, and the seventeenth is counted as a drop instead
    // of pushing one out.
    EXPECT_EQ(drops, 1u);
    // A known address is still counted when its neighbourhood is full, and address 0 is ignored.
    // The total is therefore 16 + 1 = 17, without the dropped one.
    phot_add_to(addrs.data(), counts.data(), &drops, 0x80010000u);
    phot_add_to(addrs.data(), counts.data(), &drops, 0);
    uint64_t total = 0;
    for (uint64_t c : counts) total += c;
    EXPECT_EQ(total, 17u);
    // A bucket is reused for a new second from zero.
    phase_sampler_sample(5000);
    // Times are in milliseconds: 5000 and 5001 both fall in second 5 and share a bucket.
    phase_sampler_sample(5001);
    EXPECT_EQ(phase_bucket(5 % PHASE_BUCKETS)->total, 2u);
    // Exactly PHASE_BUCKETS seconds later the index is the same, so the total must restart at 1
    // and not reach 3.
    phase_sampler_sample((5 + PHASE_BUCKETS) * 1000);
    EXPECT_EQ(phase_bucket(5 % PHASE_BUCKETS)->total, 1u);
    HostSamplerSample h{};
    EXPECT_EQ(host_sampler_get(0, &h), 0);
    char small[100];
    int n = stack_profile_json(small, sizeof small);
    // Even with just 100 bytes the JSON must end with its closing brackets.
    EXPECT_EQ(std::string(small, n).substr(n - 2), "]}");
}

}  // namespace
