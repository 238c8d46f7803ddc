// The demo game's session for tests: the same devices the program starts, our BIOS booting the disc
// from the reset vector, the game's translated code trusted through its text image, and the pad fed
// from a script at every VBlank (the pad answers what the port holds when the kernel polls it). The
// drive's audio on its way into the SPU's CD input is listened to and compared with the music track.
// Switches the game's description (game.toml) sets for the program are set here too.
#include "demo_session.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "booted_machine.h"
#include "cdrom/cdrom.h"
#include "cdrom/drive/internal.h"
#include "mdec/mdec.h"
#include "config/game_config.h"
#include "core/idle/idle_skip.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"
#include "debug/server/debug_server.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/png_writer.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace demo_session {
namespace {

const Script* s_script = nullptr;
Outcome s_out;
int s_frame = 0;
size_t s_pad_next = 0;
uint16_t s_buttons = 0;
constexpr size_t kCorrelationFrames = 44100;
std::vector<int16_t> s_cd_heard;  // the CD input's frames from the first play on, interleaved stereo
bool s_cd_heard_whole = false;     // a second play began: what was heard of the first is complete

std::vector<int16_t> s_cd_window;  // the CD input since the last shot (its first second)

// The share of a channel's signal that a sinusoid of `hz` explains (1 for a pure tone).
double tone_share(const std::vector<int16_t>& stereo, int channel, double hz) {
    const size_t n = stereo.size() / 2;
    double re = 0, im = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = stereo[2 * i + size_t(channel)], w = 2 * M_PI * hz * double(i) / 44100.0;
        re += x * std::cos(w);
        im += x * std::sin(w);
        energy += x * x;
    }
    return energy > 0 && n > 0 ? std::sqrt((re * re + im * im) * 2.0 / double(n) / energy) : 0;
}

void hear_cd_audio(const int16_t* frames, int32_t count) {
    if (count > 0) {
        s_out.cd_frames += uint64_t(count);
        for (int32_t i = 0; i < 2 * count; ++i) {
            if (s_cd_window.size() < 2 * kCorrelationFrames) s_cd_window.push_back(frames[i]);
            if (s_out.shots < kMaxShots) s_out.cd_peak[s_out.shots] = std::max(s_out.cd_peak[s_out.shots], std::abs(int(frames[i])));
            if (!s_cd_heard_whole && s_cd_heard.size() < 2 * kCorrelationFrames) s_cd_heard.push_back(frames[i]);
        }
    }
    spu_cd_audio_push(frames, count);
}

// The drive empties the CD input at every Play.
void reset_cd_audio() {
    if (!s_cd_heard.empty()) s_cd_heard_whole = true;
    spu_cd_audio_reset();
}

// Normalised correlation of what the CD input heard of the first play with the start of the music
// track (none when less than a tenth of a second was heard).
double music_correlation() {
    std::ifstream f(QUENVAR_DEMO_MUSIC_PATH, std::ios::binary);
    std::vector<int16_t> music(s_cd_heard.size());
    f.read(reinterpret_cast<char*>(music.data()), std::streamsize(music.size() * 2));
    if (!f || music.size() < 2 * kCorrelationFrames / 10) return 0;
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < music.size(); ++i) {
        xy += double(music[i]) * s_cd_heard[i];
        xx += double(music[i]) * music[i];
        yy += double(s_cd_heard[i]) * s_cd_heard[i];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

uint64_t frame_hash(const GpuDisplayInfo& info, std::vector<uint8_t>* rgb, uint32_t* green) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
            uint8_t c[3];
            gpu_display_pixel_rgb(&info, x, y, &c[0], &c[1], &c[2]);
            for (uint8_t b : c) h = (h ^ b) * 1099511628211ull;
            if (c[0] == 0 && c[1] >= 240 && c[2] == 0) ++*green;
            if (rgb) rgb->insert(rgb->end(), c, c + 3);
        }
    return h;
}

double thread_cpu_seconds();
std::chrono::steady_clock::time_point s_start;
double s_cpu_start = 0;

// RAM and the cycle count as the VBlank finds them, folded into the run's trace.
void trace_vblank() {
    uint64_t h = s_out.trace ^ psx_get_cycle_count();
    const auto fold = [&h](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
    };
    fold(g_psx_ram, g_psx_ram_size);
    s_out.trace = h;
}

void on_vblank() {
    ++s_frame;
    if (s_frame <= s_script->trace_frames) {
        trace_vblank();
        s_out.traced_idle_skips = g_idle_skip_count;
        s_out.traced_poll_skips = g_idle_skip_polls;
    }
    {
        const Script& sc = *s_script;
        if (s_out.marks < kMaxShots && size_t(s_out.marks) < sc.marks.size() && sc.marks[size_t(s_out.marks)] == s_frame) {
            s_out.mark_seconds[s_out.marks] = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_start).count();
            s_out.mark_cpu_seconds[s_out.marks] = thread_cpu_seconds() - s_cpu_start;
            ++s_out.marks;
        }
    }
    int16_t samples[2048];
    spu_catch_up();
    for (uint32_t n; (n = spu_output_pop(samples, 1024)) != 0;)
        for (uint32_t i = 0; i < 2 * n; ++i)
            if (s_out.shots < kMaxShots) s_out.peak[s_out.shots] = std::max(s_out.peak[s_out.shots], std::abs(int(samples[i])));
    const Script& sc = *s_script;
    while (s_pad_next < sc.pad.size() && sc.pad[s_pad_next].frame <= s_frame) s_buttons = sc.pad[s_pad_next++].buttons;
    sio_set_pad_state_slot(0, uint16_t(~s_buttons));
    // A host presents a frame at every VBlank; the debug server's frame history follows that.
    if (sc.debug_port > 0 && psx_frame_record_hook) psx_frame_record_hook();
    struct stat st;
    if (!sc.stop_file.empty() && stat(sc.stop_file.c_str(), &st) == 0) {
        s_out.ran = true;
        psx_request_return_to_lobby();
        return;
    }
    if (s_out.shots >= int(sc.shots.size()) || sc.shots[s_out.shots] != s_frame) return;
    s_out.cd_tone[s_out.shots] = std::min(tone_share(s_cd_window, 0, 440.0), tone_share(s_cd_window, 1, 659.25));
    s_cd_window.clear();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    std::vector<uint8_t> rgb;
    s_out.hash[s_out.shots] = frame_hash(info, sc.png_prefix.empty() ? nullptr : &rgb, &s_out.green[s_out.shots]);
    s_out.interpreted = g_dirty_ram_insns_run;
    s_out.width = uint32_t(info.width);
    s_out.height = uint32_t(info.height);
    gpu_display_pixel_rgb(&info, 2, 2, &s_out.corner[0], &s_out.corner[1], &s_out.corner[2]);
    if (!sc.png_prefix.empty())
        if (FILE* f = std::fopen((sc.png_prefix + std::to_string(s_frame) + ".png").c_str(), "wb")) {
            png_write_rgb(f, rgb.data(), uint32_t(info.width), uint32_t(info.height));
            std::fclose(f);
        }
    if (++s_out.shots == int(sc.shots.size()) || s_out.shots == kMaxShots) {
        s_out.ran = true;
        psx_request_return_to_lobby();
    }
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

[[noreturn]] void child(const Script& script, int fd) {
    s_script = &script;
    const std::vector<uint8_t> exe = read_file(QUENVAR_DEMO_EXE_PATH);
    uint32_t load = 0, size = 0;
    if (exe.size() >= 2048) {
        std::memcpy(&load, &exe[0x18], 4);
        std::memcpy(&size, &exe[0x1C], 4);
    }
    CPUState cpu;
    if (!boot_machine(cpu, script.disc.c_str())) _exit(2);
    // The game's own description switches idle skipping, as it does for the program.
    try {
        g_idle_skip_enabled = QuenvarV4::load_game_config(QUENVAR_DEMO_GAME_PATH).runtime.idle_skip ? 1 : 0;
    } catch (const std::exception&) {
        _exit(4);
    }
    if (script.idle_skip >= 0) g_idle_skip_enabled = script.idle_skip;
    cdrom_core::audio_sink = hear_cd_audio;
    cdrom_core::audio_reset = reset_cd_audio;
    sio_set_pad_connected(0, 1);
    if (!script.card.empty()) {
        const MemcardSlotConfig cards{script.card.c_str(), 1, nullptr, 0};
        memcard_init_slots(nullptr, &cards);
    }
    if (size && exe.size() >= 2048 + size_t(size)) {
        dirty_ram_configure_text_window(load, size, 0);
        uint8_t* text = new uint8_t[size];
        std::memcpy(text, exe.data() + 2048, size);
        dirty_ram_register_text_image(load & 0x1FFFFFFFu, text, size);
    }
    gpu_set_vblank_callback(on_vblank);
    if (script.debug_port > 0) {
        // A client drives this run: it must not outlive the test that started it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        debug_server_set_cpu(&cpu);
        debug_server_init(script.debug_port);
    }
    s_start = std::chrono::steady_clock::now();
    s_cpu_start = thread_cpu_seconds();
    psx_scheduler_run(&cpu);
    s_out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_start).count();
    s_out.cpu_seconds = thread_cpu_seconds() - s_cpu_start;
    if (!script.card.empty()) memcard_flush_all();
    s_out.mdec_frames = mdec_get_decode_count();
    s_out.cd_correlation = music_correlation();
    const ssize_t n = write(fd, &s_out, sizeof s_out);
    _exit(n == ssize_t(sizeof s_out) ? 0 : 3);
}

}  // namespace

Outcome run(const Script& script) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        child(script, fds[1]);
    }
    close(fds[1]);
    Outcome out{};
    if (read(fds[0], &out, sizeof out) != ssize_t(sizeof out)) out = Outcome{};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.ran = false;
    return out;
}

}  // namespace demo_session
