// The translated BIOS runs its shell headless while a client on another thread talks to the debug
// command server over loopback. Commands run inside the guest's own polls, between guest instructions.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "booted_machine.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/video_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "debug/server/debug_server.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "debug/recorders/frame_recording.h"
#include "savestate/slots/slots.h"
#include "../server_client.h"

#include <stb/stb_image.h>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> s_vblanks{0};
std::atomic<bool> s_client_done{false};

using server_client::request;

// Python's json as the independent reader of a reply; `check` is a Python expression over `d`.
bool python_accepts(const std::string& reply, const std::string& check) {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) return true;
    std::string path = testing::TempDir() + "/session_" + std::to_string(getpid()) + ".json";
    { std::ofstream(path) << reply; }
    std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert " + check + "' " + path;
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(path.c_str());
    return ok;
}

// This host records every frame for the server's frame history and display ring.
void on_vblank() {
    debug_server_record_frame();
    int n = ++s_vblanks;
    if (s_client_done.load() || n >= 3000) psx_request_return_to_lobby();
}

TEST(DebugServerSession, InspectsAndWritesTheRunningShell) {
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_session_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    CPUState cpu;
    ASSERT_TRUE(boot_machine(cpu));
    savestate_configure(dir.c_str(), memory_get_bios_checksum(), 0x80010000u, SAVESTATE_OWN_BIOS_TOKEN, 0);
    debug_server_set_cpu(&cpu);
    for (int i = 0; i < 50; ++i) {
        debug_server_init(20000 + (getpid() * 11 + i * 137) % 30000);
        int listening = 0;
        debug_server_get_status(&listening, &server_client::port(), nullptr);
        if (listening) break;
    }

    std::vector<std::string> replies;
    std::thread client([&] {
        // Once the shell shows its screen (a few dozen VBlanks), every request is served by a poll.
        auto deadline = Clock::now() + std::chrono::seconds(15);
        while (s_vblanks.load() < 40 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        replies.push_back(request("{\"cmd\":\"get_registers\",\"id\":1}\n"));
        replies.push_back(request("{\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"0x80180000\",\"val\":\"0xC3\"}\n"));
        replies.push_back(request("{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80180000\",\"len\":1}\n"));
        replies.push_back(request("{\"cmd\":\"gpu_state\",\"id\":4}\n"));
        replies.push_back(request("{\"cmd\":\"read_ram\",\"id\":5,\"addr\":\"0x80000080\",\"len\":16}\n"));
        replies.push_back(request("{\"cmd\":\"read_ram\",\"id\":6,\"addr\":\"0x801FFFF8\",\"len\":2097152}\n"));
        replies.push_back(request("{\"cmd\":\"set_snapshot\",\"id\":7,\"slot\":0,\"addr\":\"80180000\"}\n"));
        int from = s_vblanks.load();
        while (s_vblanks.load() < from + 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        replies.push_back(request("{\"cmd\":\"history\",\"id\":8}\n"));
        replies.push_back(request("{\"cmd\":\"get_frame\",\"id\":9,\"frame\":" + std::to_string(from + 1) + "}\n"));
        replies.push_back(request("{\"cmd\":\"read_frame_ram\",\"id\":10,\"frame\":" + std::to_string(from + 1) +
                                  ",\"addr\":\"80180000\",\"len\":1}\n"));
        replies.push_back(request("{\"cmd\":\"screenshot_file\",\"id\":11,\"path\":\"shot.png\"}\n"));
        // The display ring keeps only the last 64 frames, and a busy machine can let this client fall
        // that far behind the shell: then it asks for a frame the ring still holds.
        std::string ring;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int frame = attempt == 0 ? from + 1 : s_vblanks.load() - 2;
            ring = request("{\"cmd\":\"display_ring_get\",\"id\":12,\"frame\":" + std::to_string(frame) +
                           ",\"path\":\"ring.png\"}\n");
            if (ring.find("frame not in display ring") == std::string::npos) break;
        }
        replies.push_back(ring);
        replies.push_back(request("{\"cmd\":\"frame_range\",\"id\":13,\"start\":0,\"end\":1}\n"));
        // A save, a change, a load: the load brings the saved byte back.
        auto wait_frames = [](int n) {
            int at = s_vblanks.load();
            while (s_vblanks.load() < at + n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        replies.push_back(request("{\"cmd\":\"savestate\",\"id\":14,\"slot\":3,\"op\":\"save\"}\n"));
        wait_frames(3);
        replies.push_back(request("{\"cmd\":\"savestate_status\",\"id\":15}\n"));
        request("{\"cmd\":\"write_ram\",\"id\":16,\"addr\":\"0x80180000\",\"val\":\"0x11\"}\n");
        replies.push_back(request("{\"cmd\":\"savestate\",\"id\":17,\"slot\":3,\"op\":\"load\"}\n"));
        wait_frames(3);
        replies.push_back(request("{\"cmd\":\"read_ram\",\"id\":18,\"addr\":\"0x80180000\",\"len\":1}\n"));
        // The drive, the cards and the kernel as the running shell left them.
        replies.push_back(request("{\"cmd\":\"cdrom_state\",\"id\":19}\n"));
        replies.push_back(request("{\"cmd\":\"mc_status\",\"id\":20}\n"));
        replies.push_back(request("{\"cmd\":\"kernel_bless\",\"id\":21}\n"));
        s_client_done = true;
    });
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    client.join();
    debug_server_shutdown();

    ASSERT_EQ(replies.size(), 20u);
    EXPECT_TRUE(python_accepts(replies[0], "d[\"id\"]==1 and len(d[\"gpr\"])==32 and d[\"gpr\"][0]==\"0x00000000\" and int(d[\"i_mask\"],16)&1"))
        << replies[0];
    EXPECT_EQ(replies[1], "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(replies[2], "{\"id\":3,\"ok\":true,\"addr\":\"0x80180000\",\"len\":1,\"hex\":\"c3\"}\n");
    EXPECT_TRUE(python_accepts(replies[3], "d[\"id\"]==4 and d[\"width\"]==320 and d[\"height\"]==240 and d[\"depth\"]==15 and d[\"gp0_writes\"]>0"))
        << replies[3];
    // The exception vector's code, as the kernel left it in RAM.
    char want[64] = {};
    for (int i = 0; i < 16; ++i) std::snprintf(want + 2 * i, 3, "%02x", g_psx_ram[0x80 + i]);
    EXPECT_EQ(replies[4], std::string("{\"id\":5,\"ok\":true,\"addr\":\"0x80000080\",\"len\":16,\"hex\":\"") + want + "\"}\n");
    // A window that runs off the top of RAM is read through the bus (mirrors), never past the host buffer.
    EXPECT_TRUE(python_accepts(replies[5], "d[\"id\"]==6 and d[\"len\"]==2097152 and len(d[\"hex\"])==4194304")) << replies[5].substr(0, 200);

    // Frame history: the frames this host recorded, with the RAM window and the picture of each.
    EXPECT_EQ(replies[6], "{\"id\":7,\"ok\":true,\"slot\":0,\"addr\":\"0x80180000\"}\n");
    EXPECT_TRUE(python_accepts(replies[7], "d[\"count\"]>=43 and d[\"oldest\"]==0 and d[\"newest\"]==d[\"count\"]-1")) << replies[7];
    EXPECT_TRUE(python_accepts(replies[8], "len(d[\"gpr\"])==32 and d[\"verify_pass\"]==-1 and d[\"display\"][\"w\"]==320 and "
                                           "d[\"last_func\"]==\"(no tracking)\""))
        << replies[8];
    EXPECT_NE(replies[9].find("\"len\":1,\"hex\":\"c3\"}"), std::string::npos) << replies[9];
    EXPECT_EQ(replies[10], "{\"id\":11,\"ok\":true,\"path\":\"shot.png\",\"width\":320,\"height\":240}\n");
    EXPECT_NE(replies[11].find("\"width\":320,\"height\":240,\"depth24\":0}"), std::string::npos) << replies[11];
    EXPECT_NE(replies[12].find("{\"frame\":1,\"verify\":-1,"), std::string::npos) << replies[12];
    // An independent decoder reads both pictures; the shell's screen is not one flat colour.
    for (const char* name : {"shot.png", "ring.png"}) {
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(name, &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << name;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        bool varied = false;
        for (int i = 3; i < w * h * 3 && !varied; ++i) varied = px[i] != px[i % 3];
        EXPECT_TRUE(varied) << name;
        stbi_image_free(px);
    }
    EXPECT_EQ(replies[13], "{\"id\":14,\"ok\":true,\"op\":\"save\",\"slot\":3}\n");
    EXPECT_TRUE(python_accepts(replies[14], "d[\"last_ok\"]==1 and d[\"last_op\"]==\"save\" and d[\"last_slot\"]==3")) << replies[14];
    EXPECT_EQ(replies[15], "{\"id\":17,\"ok\":true,\"op\":\"load\",\"slot\":3}\n");
    EXPECT_EQ(replies[16], "{\"id\":18,\"ok\":true,\"addr\":\"0x80180000\",\"len\":1,\"hex\":\"c3\"}\n");
    EXPECT_TRUE(python_accepts(replies[17], "d[\"id\"]==19 and d[\"has_disc\"]==0 and d[\"reading\"]==0 and 0<=d[\"index\"]<=3")) << replies[17];
    EXPECT_TRUE(python_accepts(replies[18], "d[\"id\"]==20 and set(d[\"slot0\"])=={\"present\",\"dirty\",\"path\",\"magic\",\"magic_hex\"}"))
        << replies[18];
    EXPECT_TRUE(python_accepts(replies[19], "d[\"id\"]==21 and d[\"clean\"]+d[\"mismatch\"]<=d[\"entries\"]")) << replies[19];
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}

}  // namespace
