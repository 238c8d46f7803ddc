// End to end: ws_scene.c booted from a disc through our BIOS and run interpreted, its screen-edge
// cull (a BLTZ and an SLTI) listed in a game.toml as a game description lists a game's sites, and
// widescreen switched on by the mod route (the aspect and the native-wide wish) once the game has
// started. 4:3 draws what a run without any widescreen tables draws; native-wide keeps the posts
// beyond the edges and shows them in the wide surface's strips; squash draws the corner sprite 24
// pixels wide. The engine's debug record answers from the run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "booted_machine.h"
#include "config/game_config.h"
#include "core/cpu_state.h"
#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/software/renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_census.h"
#include "gpu/widescreen/ws_debug_record.h"
#include "gpu/widescreen/settings/game_description.h"
#include "gpu/widescreen/ws_state.h"
#include "guest_harness.h"
#include "runtime_code/code/tracking.h"
#include "tools/mkdisc/disc_builder.h"

namespace {

constexpr int kFrames = 40;
constexpr int kW = 320, kH = 240;

enum class Mode { NoTables, FourThree, NativeWide, Squash };

struct Outcome {
    uint32_t done, frames, posts;
    int32_t ws_mode, x_margin, nw_extra;
    uint64_t census_seq;
    int32_t wide_w, wide_h;
    int32_t strip_left_posts, strip_right_posts;  // post-coloured pixels on row 130 of each strip
    int32_t hud_width;                            // white pixels on row 20 of VRAM
    uint16_t vram[kW * kH];
};

Outcome s_out{};
int s_frame = 0;

uint32_t ram_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFF), 4);
    return v;
}

void on_vblank() {
    ++s_frame;
    ++s_frame_count;  // the presenter's frame counter, which the engine's scene decision reads
    if (s_frame < kFrames) return;
    s_out.done = ram_word(0x80100008u);
    s_out.frames = ram_word(0x80100000u);
    s_out.posts = ram_word(0x80100004u);
    s_out.ws_mode = ws_mode;
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    s_out.x_margin = d.x_margin;
    s_out.nw_extra = d.nw_extra;
    s_out.census_seq = gpu_ws_census_seq();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s_out.vram[y * kW + x] = gpu_vram_peek(uint32_t(x), uint32_t(y));
    for (int x = 0; x < 64; ++x) s_out.hud_width += gpu_vram_peek(uint32_t(x), 20) == 0x7FFF;
    std::vector<uint32_t> wide(size_t(1024) * 512);
    int w = 0, h = 0;
    if (sw_wide_dump_full(wide.data(), int(wide.size()), &w, &h, 0) && w > kW) {
        s_out.wide_w = w;
        s_out.wide_h = h;
        const int off = (w - kW) / 2;
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = wide[size_t(130) * size_t(w) + size_t(x)];
            const uint32_t r = (argb >> 16) & 0xFF, b = argb & 0xFF;
            const bool post = r >= 0x38 && r <= 0x48 && b < 8;
            if (post && x < off) ++s_out.strip_left_posts;
            if (post && x >= off + kW) ++s_out.strip_right_posts;
        }
    }
    psx_request_return_to_lobby();
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool read_fully(int fd, void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n) {
        const ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

Outcome run(const std::string& cue, const std::filesystem::path& game_toml, Mode mode) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::vector<uint8_t> exe = read_file(WS_SCENE_EXE);
        CPUState cpu;
        if (!boot_machine(cpu, cue.c_str())) _exit(2);
        guard_exe_text(exe, false);  // every instruction of the game interpreted
        if (mode != Mode::NoTables) {
            try {
                QuenvarV4::apply_widescreen_tables(QuenvarV4::load_game_config(game_toml));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "game.toml: %s\n", e.what());
                _exit(4);
            }
            // The mod route, as at game entry: the aspect and the native-wide wish, then a refresh.
            fntrace_set_game_started(1);
            g_ws_engaged = 0;
            g_video_aspect_num = mode == Mode::FourThree ? 4 : 16;
            g_video_aspect_den = mode == Mode::FourThree ? 3 : 9;
            psx_ws_set_native_wide(mode == Mode::NativeWide ? 1 : 0);
            if (mode == Mode::NativeWide) gpu_ws_census_set(1);
        }
        gpu_set_vblank_callback(on_vblank);
        psx_scheduler_run(&cpu);
        const ssize_t n = write(fds[1], &s_out, sizeof s_out);
        _exit(n == ssize_t(sizeof s_out) ? 0 : 3);
    }
    close(fds[1]);
    Outcome out{};
    EXPECT_TRUE(read_fully(fds[0], &out, sizeof out));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return out;
}

TEST(WsScene, CulledSceneWidensInterpretedAndFourThreeIsUntouched) {
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_ws_scene_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("PSX.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back({"", "PSX.EXE", read_file(WS_SCENE_EXE)});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Scene", &error)) << error;
    const std::string cue = (dir / "Scene.cue").string();
    char sites[160];
    std::snprintf(sites, sizeof sites, "slti_sites = [\"%08X\"]\nbltz_sites = [\"%08X\"]\n",
                  guest_harness::symbol(WS_SCENE_SYMBOLS, "ws_scene_slti_site"),
                  guest_harness::symbol(WS_SCENE_SYMBOLS, "ws_scene_bltz_site"));
    // The description sits beside the EXE, whose header gives the load address.
    std::filesystem::copy_file(WS_SCENE_EXE, dir / "PSX.EXE");
    const std::filesystem::path toml = dir / "game.toml";
    std::ofstream(toml) << "[game]\nname = \"Scene\"\nexe = \"PSX.EXE\"\n\n[recompiler]\n\n[widescreen]\nhud_sprt_squash = true\ngte_game_mode = true\n\n[widescreen.cull]\n"
                        << sites;

    // A description that lists no site and asks for automatic detection: the BLTZ with the width
    // compare in its delay slot, beside a height compare, is found from the code itself.
    const std::filesystem::path auto_toml = dir / "auto.toml";
    std::ofstream(auto_toml) << "[game]\nname = \"Scene\"\nexe = \"PSX.EXE\"\n\n[recompiler]\n\n[widescreen]\n"
                                "gte_game_mode = true\n\n[widescreen.cull]\nauto_screen_x = true\n";

    const Outcome plain = run(cue, toml, Mode::NoTables);
    const Outcome four_three = run(cue, toml, Mode::FourThree);
    const Outcome wide = run(cue, toml, Mode::NativeWide);
    const Outcome squash = run(cue, toml, Mode::Squash);
    const Outcome auto_wide = run(cue, auto_toml, Mode::NativeWide);
    const Outcome auto_four_three = run(cue, auto_toml, Mode::FourThree);
    std::filesystem::remove_all(dir);

    for (const Outcome* o : {&plain, &four_three, &wide, &squash, &auto_wide, &auto_four_three}) {
        ASSERT_EQ(o->done, 0xD0D0D0D0u) << "the program started";
        EXPECT_GT(o->frames, 10u) << "frames drawn, one per vertical blank at most";
    }
    // Posts at screen x -140 + 25 i: 13 of them lie in [0, 320).
    EXPECT_EQ(plain.posts, 13u);
    EXPECT_EQ(four_three.posts, 13u);
    EXPECT_EQ(four_three.ws_mode, 0);
    EXPECT_EQ(four_three.x_margin, 0);
    int differ = 0;
    for (int i = 0; i < kW * kH; ++i) differ += plain.vram[i] != four_three.vram[i];
    EXPECT_EQ(differ, 0) << "4:3 with the tables draws what a run without them draws";
    EXPECT_EQ(plain.hud_width, 32);

    // Native-wide: the margin of 53 per side lets the posts at x -40, -15, 335 and 360 through the
    // listed cull, and they land in the wide surface's strips.
    EXPECT_EQ(wide.ws_mode, 2);
    EXPECT_EQ(wide.x_margin, 53);
    EXPECT_EQ(wide.posts, 17u);
    EXPECT_EQ(wide.nw_extra, 106);
    EXPECT_GT(wide.census_seq, 17u * 10u) << "the census records the run's draws";
    EXPECT_EQ(plain.census_seq, 0u);
    EXPECT_EQ(wide.wide_w, 426);
    EXPECT_GT(wide.strip_left_posts, 0) << "posts in the left strip";
    EXPECT_GT(wide.strip_right_posts, 0) << "posts in the right strip";

    // Squash: the GTE narrows the scene and the HUD sprite keeps its corner at 24 wide.
    EXPECT_EQ(squash.ws_mode, 1);
    EXPECT_GT(squash.posts, 13u);
    EXPECT_EQ(squash.hud_width, 24);

    // Detected rather than listed: the same 17 posts native-wide, and at 4:3 the game's own 13.
    EXPECT_EQ(auto_wide.x_margin, 53);
    EXPECT_EQ(auto_wide.posts, 17u);
    EXPECT_EQ(auto_four_three.posts, 13u);
    int auto_differ = 0;
    for (int i = 0; i < kW * kH; ++i) auto_differ += plain.vram[i] != auto_four_three.vram[i];
    EXPECT_EQ(auto_differ, 0) << "4:3 with detection on draws what a run without the engine draws";
}

}  // namespace
