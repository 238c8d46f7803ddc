// Session pieces: the device start order, the boot CPU record, the exit trace and the shutdown order.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/fntrace.h"
#include "core/bus/memory.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/paths/state.h"
#include "host/session/session.h"

using namespace QuenvarV4;

namespace {

// Call log shared by the device and shutdown tests. The fakes only append, so a test clears it
// before checking an order.
std::vector<std::string> s_calls;
std::string s_mounted = "(not called)";
int s_has_disc = 1;

// The lambdas capture nothing and record in the file-level variables. They are matched to the
// struct's members by position, so their order here must follow its declaration.
SessionDeviceOps recording_devices() {
    return SessionDeviceOps{
        [] { s_calls.push_back("dma"); },
        [] { s_calls.push_back("mdec"); },
        [] { s_calls.push_back("timers"); },
        [] { s_calls.push_back("interrupts"); },
        [] { s_calls.push_back("sio"); },
        [] { s_calls.push_back("event_step_env"); },
        [] { s_calls.push_back("spu"); },
        [](const char* image) {
            s_calls.push_back("cdrom");
            // Null is recorded as "(none)", since a std::string must not be built from a null
            // pointer. This also tells a null image from an empty path, which would be recorded as
            // "".
            s_mounted = image ? image : "(none)";
        },
        [] {
            s_calls.push_back("has_disc");
            return s_has_disc;
        },
    };
}

TEST(SessionDevices, StartInTheDocumentedOrderAndReportAFailedMount) {
    const std::vector<std::string> order = {"dma", "mdec", "timers", "interrupts", "sio", "event_step_env", "spu", "cdrom"};
    s_calls.clear();
    EXPECT_TRUE(start_session_devices(recording_devices(), ""));
    EXPECT_EQ(s_calls, order);  // no disc: the drive is not asked
    EXPECT_EQ(s_mounted, "(none)");

    s_calls.clear();
    // With the drive reporting no disc, a start with a path must return false, and only after the
    // mount was tried: "has_disc" is the last call. The flag goes back to 1 for the success case
    // below.
    s_has_disc = 0;
    EXPECT_FALSE(start_session_devices(recording_devices(), "/discs/game.cue"));
    EXPECT_EQ(s_mounted, "/discs/game.cue");
    EXPECT_EQ(s_calls.back(), "has_disc");
    s_has_disc = 1;
    EXPECT_TRUE(start_session_devices(recording_devices(), "/discs/game.cue"));
}

TEST(SessionDrive, DiscSpeedSettingNamesTheDivisor) {
    EXPECT_EQ(disc_speed_divisor("instant"), 0);
    EXPECT_EQ(disc_speed_divisor("4x"), 4);
    EXPECT_EQ(disc_speed_divisor("2x"), 2);
    EXPECT_EQ(disc_speed_divisor("1x"), 1);
    EXPECT_EQ(disc_speed_divisor(""), 1);
}

TEST(SessionDrive, DriveGetsSpeedRateRoutesAndTheRosterWithTheMountedDisc) {
    cdrom_init(nullptr);
    SessionValues v;
    v.disc_speed = "2x";
    v.has_instant_max_per_frame = true;
    v.instant_max_per_frame = 9000;
    v.warm_cd_routes = {{1000, {2000, 2100}, 64}};
    v.disc_roster = {"/discs/one.cue", "/discs/two.cue"};
    v.disc_index = 1;
    configure_session_drive(v, "/discs/two.cue");
    // The 9000 asked for is above the limit and is held at 4096, while "2x" comes back from the
    // next call as divisor 2.
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    EXPECT_EQ(cdrom_notify_game_started(), 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 2);
    // The selection counts from 1 while disc_index counts from 0, so index 1, "/discs/two.cue", is
    // reported as 2.
    EXPECT_EQ(cdrom_disc_selected(), 2) << "the mounted disc, not the first";
    char stats[512];
    cdrom_warm_route_stats_json(stats, sizeof stats);
    EXPECT_NE(std::string(stats).find("\"routes\":1"), std::string::npos) << stats;
    // The drive's settings outlive the test, so they are set back by hand before the final init.
    cdrom_set_speed(1);
    cdrom_set_game_speed(1);
    cdrom_set_instant_rate(32);
    cdrom_disc_roster_set(nullptr, 0, 0);
    cdrom_init(nullptr);
}

TEST(SessionCpu, FreshRecordStartsAtTheResetVector) {
    CPUState cpu;
    std::memset(&cpu, 0xA5, sizeof cpu);  // whatever the stack held before
    build_boot_cpu_state(&cpu);
    // Every byte zero except the pending-load marker, the six bus callbacks, the reset vector and SR.
    CPUState want;
    // Cleared with memset because the comparison below covers the raw bytes, padding included. A
    // field added to CPUState is thereby checked for zero without a change here.
    std::memset(&want, 0, sizeof want);
    want.load_which = 32;
    want.read_word = psx_read_word;
    want.write_word = psx_write_word;
    want.read_half = psx_read_half;
    want.write_half = psx_write_half;
    want.read_byte = psx_read_byte;
    want.write_byte = psx_write_byte;
    want.pc = 0xBFC00000u;
    want.cop0[PSX_COP0_SR] = 0x00400000u;
    const auto* got_bytes = reinterpret_cast<const uint8_t*>(&cpu);
    const auto* want_bytes = reinterpret_cast<const uint8_t*>(&want);
    for (size_t i = 0; i < sizeof cpu; ++i) EXPECT_EQ(got_bytes[i], want_bytes[i]) << "byte at offset " << i;
}

// XOR gives each address its own value, so a word read from the wrong place shows: 0x801FFEC0
// gives 0x922BA8B8.
uint32_t fake_word(uint32_t addr) { return addr ^ 0x12345678u; }

std::string trace_text(const CPUState& cpu) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write_exit_trace(f, cpu);
    // The buffer pointer and length are settled only once the memory stream is flushed or closed,
    // so the close must precede the copy. The buffer then belongs to the caller, hence the free.
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(ExitTrace, EmptyTailAndFortyStackWords) {
    CPUState cpu{};
    cpu.pc = 0x80012344;
    cpu.gpr[PSX_REG_RA] = 0x80010000;
    cpu.gpr[PSX_REG_SP] = 0x801FFF02;  // rounded down to 0x801FFF00
    // CPUState{} leaves this callback null, and the trace reads the stack words through it.
    cpu.read_word = fake_word;
    // The ring and its counter are globals, so they are saved here and put back at the end for the
    // tests that follow.
    PsxFnTraceEntry* saved_ring = g_fntrace_ring;
    const uint64_t saved_seq = g_fntrace_seq;
    g_fntrace_ring = nullptr;
    g_fntrace_seq = 0;
    const std::string t = trace_text(cpu);
    EXPECT_EQ(t.rfind("{\n  \"final_pc\": \"0x80012344\",\n  \"final_ra\": \"0x80010000\",\n  \"final_sp\": \"0x801FFF02\",\n"
                      "  \"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n  \"stack\": [\n",
                      0),
              0u)
        << t;
    // The window runs from 16 words below the rounded stack pointer to 23 above it: 0x801FFF00 -
    // 0x40 = 0x801FFEC0 up to 0x801FFF00 + 0x5C = 0x801FFF5C, which makes 16 + 24 = 40 words.
    EXPECT_EQ(count_of(t, "\"addr\""), 40u);
    EXPECT_NE(t.find("{\"addr\":\"0x801FFEC0\",\"val\":\"0x922BA8B8\"},\n"), std::string::npos) << t;
    EXPECT_NE(t.find("{\"addr\":\"0x801FFF5C\",\"val\":\"0x922BA924\"}\n  ]\n}\n"), std::string::npos) << t;
    g_fntrace_ring = saved_ring;
    g_fntrace_seq = saved_seq;
}

// A full disk (here: a file size limit) must not leave an empty or cut trace behind silently.
TEST(ExitTrace, FullDiskLeavesNoFileAndSaysSo) {
    CPUState cpu{};
    cpu.read_word = fake_word;
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       ("exit_trace_" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(path);
    // EXPECT_EXIT runs this in a child process, so the size limit and the ignored signal do not
    // reach the other tests.
    auto full_disk_run = [&] {
        // By default SIGXFSZ would end the process at the limit. Ignored, it lets the write fail
        // with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        small.rlim_cur = small.rlim_max = 64;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const bool written = write_exit_trace_file(path, cpu);
        // Exit code 0 needs both a false return and no file left at the path; anything else gives
        // 3.
        std::exit(!written && !std::filesystem::exists(path) ? 0 : 3);
    };
    EXPECT_EXIT(full_disk_run(), ::testing::ExitedWithCode(0),
                "quenvar: the exit trace could not be written to .*exit_trace_");
    ASSERT_TRUE(write_exit_trace_file(path, cpu));
    std::ifstream in(path);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(whole, trace_text(cpu));
    std::filesystem::remove(path);
}

TEST(ExitTrace, TailHoldsTheLast128EntriesOldestFirst) {
    std::vector<PsxFnTraceEntry> ring(256);
    for (uint32_t i = 0; i < 256; ++i) ring[i] = PsxFnTraceEntry{i, 0x80000000u + i, 0, 0, 0, 0, 0, 0, 0};
    PsxFnTraceEntry* saved_ring = g_fntrace_ring;
    const uint64_t saved_seq = g_fntrace_seq;
    g_fntrace_ring = ring.data();
    // With 200 entries recorded, the tail covers 200 - 128 = 72 up to 199. Slots 200 to 255 are
    // filled too but must not be printed.
    g_fntrace_seq = 200;
    CPUState cpu{};
    cpu.read_word = fake_word;
    const std::string t = trace_text(cpu);
    EXPECT_EQ(count_of(t, "{\"seq\":"), 128u);
    EXPECT_NE(t.find("{\"seq\":72,\"frame\":72,\"target\":\"0x80000048\""), std::string::npos);
    EXPECT_NE(t.find("{\"seq\":199,\"frame\":199,\"target\":\"0x800000C7\",\"ra\":\"0x00000000\",\"sp\":\"0x00000000\","
                     "\"a0\":\"0x00000000\",\"a1\":\"0x00000000\"}\n  ],"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("{\"seq\":71,"), std::string::npos);
    g_fntrace_ring = saved_ring;
    g_fntrace_seq = saved_seq;
}

TEST(Shutdown, RunsItsStepsInOrderSkippingAbsentOnes) {
    s_calls.clear();
    ShutdownOps ops{
        [] { s_calls.push_back("render_threads"); },
        [] { s_calls.push_back("mouse"); },   [] { s_calls.push_back("netplay"); },
        [] { s_calls.push_back("rewind"); },  [] { s_calls.push_back("memcards"); },
        [] { s_calls.push_back("overlay"); }, [] { s_calls.push_back("audio"); },
        [] { s_calls.push_back("player1"); }, [] { s_calls.push_back("debug_server"); },
    };
    shutdown_runtime_with(ops);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"render_threads", "mouse", "netplay", "rewind", "memcards", "overlay",
                                                 "audio", "player1", "debug_server"}));
    s_calls.clear();
    // A null step is passed over and the others keep their order: without audio and mouse, seven
    // of the nine names remain.
    ops.close_audio = nullptr;
    ops.local_mouse_clear = nullptr;
    shutdown_runtime_with(ops);
    EXPECT_EQ(s_calls,
              (std::vector<std::string>{"render_threads", "netplay", "rewind", "memcards", "overlay", "player1",
                                        "debug_server"}));
}

TEST(Shutdown, SecondTeardownReleasesNothing) {
    // 64 bytes hold 16 pixels of four bytes, matching the capacity below. The teardown takes the
    // malloc'ed buffer over, so the test does not free it.
    sdl_pixel_buf = static_cast<uint32_t*>(std::malloc(64));
    sdl_pixel_buf_capacity = 16;
    g_netplay_vsync_forced_off = true;
    teardown_game_session_keep_lobby();
    EXPECT_FALSE(g_netplay_vsync_forced_off);  // the next session's pacing is the player's again
    EXPECT_EQ(sdl_pixel_buf, nullptr);
    EXPECT_EQ(sdl_pixel_buf_capacity, 0u);
    EXPECT_EQ(sdl_window, nullptr);
    EXPECT_EQ(sdl_renderer, nullptr);
    EXPECT_EQ(sdl_texture, nullptr);
    teardown_game_session_keep_lobby();  // nothing left: no double free, handles stay empty
    EXPECT_EQ(sdl_pixel_buf, nullptr);
    // SDL uses 0 for no audio device, so this is the empty handle.
    EXPECT_EQ(sdl_audio_device, 0u);
}

}  // namespace
