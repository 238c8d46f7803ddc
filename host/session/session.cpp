// Session devices, the boot CPU record, the exit trace and shutdown.
#include "host/session/session.h"

#include <algorithm>
#include <cctype>

#include "host/input/input_keymap.h"
#include "host/session/startup/runtime_dir.h"
#include "host/input/input_mod_hooks.h"
#include "host/input/input_sampling.h"

#include "config/safe_file.h"

#include <SDL.h>

#include <cinttypes>
#include <cstdlib>

#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/fntrace.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "gpu/dma/dma.h"
#include "host/audio/audio_output.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/paths/state.h"
#include "host/session/parts/menu_host.h"
#include "config/value_readers.h"
#include "sio/memcard.h"
#include "sio/sio.h"

// Devices and services of subsystems that may not be linked into this build.
extern "C" {
// A weak function that is not linked has a null address, so each one below is tested, or passed
// through call_if, before it is called.
void mdec_init(void) __attribute__((weak));
void sio_init(void) __attribute__((weak));
void spu_init(void) __attribute__((weak));
void cdrom_init(const char* image) __attribute__((weak));
int cdrom_has_disc(void) __attribute__((weak));
void cdrom_set_game_speed(int32_t divisor) __attribute__((weak));
int32_t cdrom_set_instant_rate(int32_t n) __attribute__((weak));
int cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate) __attribute__((weak));
void cdrom_disc_roster_set(const char* const* paths, int count, int selected) __attribute__((weak));
void psx_local_mouse_clear(void) __attribute__((weak));
void psx_netplay_shutdown(void) __attribute__((weak));
void psx_rewind_shutdown(void) __attribute__((weak));
void autocompile_shutdown(void) __attribute__((weak));
void overlay_autocapture_shutdown(void) __attribute__((weak));
void overlay_capture_wait_pending(void) __attribute__((weak));
void overlay_capture_write_json(void) __attribute__((weak));
void debug_server_shutdown(void) __attribute__((weak));
void gl_renderer_render_thread_stop(void) __attribute__((weak));
void psx_lobby_set_ready(void* ready) __attribute__((weak));
void psx_lobby_clear_launch_pending(void) __attribute__((weak));
// Not weak, unlike the others: it has to be linked, and it is called without a test.
void psx_clear_return_to_lobby(void);
}

namespace QuenvarV4 {

namespace {

constexpr uint32_t kExitTraceTail = 128;
constexpr int kExitTraceStackWords = 40;
// The dump starts 64 bytes below the stack pointer. With 40 words of 4 bytes it runs from sp - 64
// to sp + 92, so it shows words on both sides of the pointer.
constexpr int kExitTraceStackFirst = -64;

void call_if(void (*fn)()) {
    if (fn) fn();
}

// start_session_devices calls its entries without a null test. These wrappers give it addresses
// that are never null, and do nothing when the device is not linked.
void weak_mdec_init() { call_if(mdec_init); }
void weak_sio_init() { call_if(sio_init); }
void weak_spu_init() { call_if(spu_init); }
void weak_cdrom_init(const char* image) {
    if (cdrom_init) cdrom_init(image);
}
// Without a linked drive the answer is 1, so a given image does not make the device start fail.
int weak_cdrom_has_disc() { return cdrom_has_disc ? cdrom_has_disc() : 1; }

void overlay_shutdown_all() {
    // The order matters at the end: pending captures are waited for before the JSON is written, so
    // that their results can be part of it.
    call_if(autocompile_shutdown);
    call_if(overlay_autocapture_shutdown);
    call_if(overlay_capture_wait_pending);
    call_if(overlay_capture_write_json);
}

void close_audio_device() { audio_output_close(); }

void close_player1() {
    close_player(0);
}

}  // namespace

SessionDeviceOps default_session_device_ops() {
    return SessionDeviceOps{dma_init,    weak_mdec_init,  timers_init,     interrupts_init, weak_sio_init,
                            psx_event_step_conservative_env_init, weak_spu_init, weak_cdrom_init, weak_cdrom_has_disc};
}

void connect_session_pad(const SessionValues& v) {
    // Any player-1 device kind (keyboard or gamepad) drives the pad on port 0.
    const bool has_device = !v.p1_device.empty() && v.p1_device != "none";
    sio_set_pad_connected(0, has_device ? 1 : 0);
    // The four 128s are the centre of the stick axes, so the pad starts with both sticks at rest.
    sio_set_pad_analog(0, v.p1_mode_effective == kPadModeAnalog ? 1 : 0, 128, 128, 128, 128);
    // Each mode except the digital one makes the pad answer configuration commands, so the analog
    // flag above and this one are separate choices.
    sio_set_pad_config_capable(0, v.p1_mode_effective != kPadModeDigital ? 1 : 0);
    sio_set_multitap_analog(v.multitap_analog ? 1 : 0);
}

// The mods' input requests were reset before plugin activation and are kept here.
void configure_session_input(const SessionValues& v, const char* argv0) {
    load_controller_db(argv0);
    load_input_config(argv0);
    // The host's shortcuts: "config.ini" of the runtime directory, else of the working directory.
    std::error_code ec;
    const std::filesystem::path in_runtime = exe_dir_from_argv(argv0) / "config.ini";
    if (std::filesystem::is_regular_file(in_runtime, ec)) host_keymap_load(in_runtime.string().c_str());
    else if (std::filesystem::exists("config.ini", ec)) host_keymap_load("config.ini");
    else host_keymap_load(nullptr);
    // Keyboard bindings apply to player 1 whatever its device, so "keyboard" still looks for a gamepad.
    std::string device = v.p1_device;
    // Only this copy is lowered and trimmed, for the comparison; any other device name goes on as
    // it was written. For a name of blanks the first erase empties the copy, and in the second one
    // npos + 1 wraps to 0, which is a valid position in an empty string.
    std::string low = device;
    for (char& c : low) c = (char)std::tolower((unsigned char)c);
    low.erase(0, low.find_first_not_of(" \t"));
    low.erase(low.find_last_not_of(" \t") + 1);
    if (low == "keyboard") device = "gamepad";
    set_player_device(g_players[0], device, v.p1_mode_effective);
    g_players[0].deadzone = v.p1_deadzone;
    // A negative setting means none was given and leaves the current dead zone alone. The cap is
    // the largest value of a signed 16-bit stick axis.
    if (v.deadzone_setting >= 0) controller_deadzone = std::min<int32_t>(v.deadzone_setting, 32767);
    refresh_player_devices();
}

void bind_memory_cards(const SessionValues& v) {
    // These strings have to outlive the call below, because the configuration only holds pointers
    // into them. An empty path is passed as null.
    const std::string dir = v.memcard_dir.string(), card1 = v.memcard_card1.string(), card2 = v.memcard_card2.string();
    const MemcardSlotConfig config{card1.empty() ? nullptr : card1.c_str(), v.memcard_enable1 ? 1 : 0,
                                   card2.empty() ? nullptr : card2.c_str(), v.memcard_enable2 ? 1 : 0};
    memcard_init_slots(dir.empty() ? nullptr : dir.c_str(), &config);
}

// The operations run in this fixed order and without null tests, so a replacement table has to
// fill each entry.
bool start_session_devices(const SessionDeviceOps& ops, const std::string& image) {
    ops.dma_init();
    ops.mdec_init();
    ops.timers_init();
    ops.interrupts_init();
    ops.sio_init();
    ops.event_step_env_init();
    ops.spu_init();
    ops.cdrom_init(image.empty() ? nullptr : image.c_str());
    // An empty drive counts as success; only an image that was asked for can fail here.
    return image.empty() || ops.cdrom_has_disc() != 0;
}

// The comparison is exact, so "4X" or an empty setting gives the divisor 1.
int32_t disc_speed_divisor(const std::string& disc_speed) {
    if (disc_speed == "instant") return 0;
    if (disc_speed == "4x") return 4;
    if (disc_speed == "2x") return 2;
    return 1;
}

void configure_session_drive(const SessionValues& values, const std::string& mounted) {
    if (cdrom_set_game_speed) cdrom_set_game_speed(disc_speed_divisor(values.disc_speed));
    // The limit is applied while the value is still unsigned. A huge setting therefore becomes
    // 4096 instead of turning negative in the conversion.
    if (values.has_instant_max_per_frame && cdrom_set_instant_rate)
        cdrom_set_instant_rate(int32_t(values.instant_max_per_frame > 4096 ? 4096 : values.instant_max_per_frame));
    if (cdrom_register_warm_route) {
        // The sectors are copied into a signed list because the drive's interface takes int32_t. A
        // refused route is reported and the remaining ones are still registered.
        for (const SessionWarmCdRoute& r : values.warm_cd_routes) {
            std::vector<int32_t> lbas(r.lbas.begin(), r.lbas.end());
            if (!cdrom_register_warm_route(int32_t(r.arm_lba), lbas.data(), int32_t(lbas.size()), int32_t(r.rate)))
                std::fprintf(stderr, "quenvar: warm CD route at LBA %u was refused\n", r.arm_lba);
        }
    }
    if (!cdrom_disc_roster_set || values.disc_roster.empty()) return;
    std::vector<std::string> paths;
    for (const auto& p : values.disc_roster) paths.push_back(p.string());
    // The pointers are collected in a second pass, when paths no longer grows: growth may move the
    // strings and leave earlier pointers dangling.
    std::vector<const char*> ptrs;
    for (const auto& p : paths) ptrs.push_back(p.c_str());
    // Disc numbers start at 1. A mounted path found in the roster overrides the configured index,
    // and if it is listed twice the last entry wins.
    int selected = values.disc_index;
    for (size_t i = 0; i < paths.size(); ++i)
        if (!mounted.empty() && paths[i] == mounted) selected = int(i) + 1;
    cdrom_disc_roster_set(ptrs.data(), int(ptrs.size()), selected);
}

// The reset has to come first, since it would wipe the callbacks and registers set after it.
void build_boot_cpu_state(CPUState* cpu) {
    psx_cpu_state_reset(cpu);
    psx_icache_reset();
    psx_cpu_state_set_callbacks(cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                                psx_write_byte);
    cpu->pc = PSX_RESET_VECTOR;
    // BEV sends exceptions to the vectors in the boot ROM, which is needed while the guest has not
    // yet put its handlers in RAM.
    cpu->cop0[PSX_COP0_SR] = PSX_SR_BEV;
}

void write_exit_trace(FILE* out, const CPUState& cpu) {
    // The counter is read once, so the printed number and the tail below agree even if it moves
    // on.
    const uint64_t seq = g_fntrace_seq;
    std::fprintf(out,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                 "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu.pc, cpu.gpr[PSX_REG_RA], cpu.gpr[PSX_REG_SP], static_cast<unsigned long long>(seq));
    // A short run prints only what it has, and a missing ring prints an empty list. With seq 1000
    // the tail is entries 872 to 999; with seq 5 it is 0 to 4, oldest first.
    const uint64_t n = g_fntrace_ring ? (seq < kExitTraceTail ? seq : kExitTraceTail) : 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t s = seq - n + i;
        // The mask stands for a modulo, which holds only while the ring size is a power of two.
        const PsxFnTraceEntry& e = g_fntrace_ring[s & (PSX_FNTRACE_RING_SIZE - 1)];
        std::fprintf(out,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(s), e.frame, e.target, e.ra, e.sp, e.a0, e.a1, i + 1 < n ? "," : "");
    }
    std::fprintf(out, "  ],\n  \"stack\": [\n");
    // Rounded down to a word boundary, so each read below is an aligned one. The address sum is
    // unsigned and wraps around for a very small stack pointer.
    const uint32_t sp = cpu.gpr[PSX_REG_SP] & ~3u;
    for (int i = 0; i < kExitTraceStackWords; ++i) {
        const uint32_t addr = sp + uint32_t(kExitTraceStackFirst + 4 * i);
        // A record without a read callback still gives a complete trace, with 0 for each word.
        const uint32_t val = cpu.read_word ? cpu.read_word(addr) : 0;
        std::fprintf(out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
                     i + 1 < kExitTraceStackWords ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
}

bool write_exit_trace_file(const std::filesystem::path& path, const CPUState& cpu) {
    // Built in memory, then written whole: a full disk leaves no empty or cut trace, and says so.
    char* text = nullptr;
    size_t length = 0;
    FILE* f = ::open_memstream(&text, &length);
    bool ok = f != nullptr;
    if (ok) {
        write_exit_trace(f, cpu);
        // The stream's text and length are final only after a successful close, so the close comes
        // before their use and its result counts as part of the write.
        ok = std::fclose(f) == 0;
    }
    // The test of ok comes first so that the view is not built from a null pointer when the stream
    // could not be opened.
    ok = ok && QuenvarV4::write_file_replacing(path, std::string_view(text, length));
    // Freed on success and failure alike, as the caller owns the stream's buffer; a null pointer
    // is accepted.
    std::free(text);
    if (!ok)
        std::fprintf(stderr, "quenvar: the exit trace could not be written to %s (disk full or not writable)\n",
                     path.string().c_str());
    return ok;
}

ShutdownOps default_shutdown_ops() {
    return ShutdownOps{gl_renderer_render_thread_stop, psx_local_mouse_clear, psx_netplay_shutdown,
                       psx_rewind_shutdown,            memcard_flush_all,     overlay_shutdown_all,
                       close_audio_device,             close_player1,         debug_server_shutdown};
}

// A null entry is skipped, which lets the default table hold weak functions directly. Memory cards
// are flushed after netplay and rewind have shut down.
void shutdown_runtime_with(const ShutdownOps& ops) {
    call_if(ops.render_threads_stop);
    call_if(ops.local_mouse_clear);
    call_if(ops.netplay_shutdown);
    call_if(ops.rewind_shutdown);
    call_if(ops.memcard_flush_all);
    call_if(ops.overlay_shutdown);
    call_if(ops.close_audio);
    call_if(ops.close_player1);
    call_if(ops.debug_server_shutdown);
}

// This does not run the render-thread, mouse, overlay-capture or debug-server steps of
// shutdown_runtime_with.
void teardown_game_session_keep_lobby() {
    // Netplay turned vsync off for lockstep; the next session presents with the player's own choice.
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = false;
        const int interval = present_effective_swap_interval();
        // SDL takes only on or off, so any interval other than 0 becomes 1, while the latency ring
        // gets the interval itself. This has to happen before the renderer is destroyed below.
        if (sdl_renderer) SDL_RenderSetVSync(sdl_renderer, interval != 0 ? 1 : 0);
        latency_ring_set_present_mode(interval);
    }
    call_if(psx_netplay_shutdown);
    call_if(psx_rewind_shutdown);
    tessor_overlay_teardown();  // while its OpenGL context still exists
    call_if(memcard_flush_all);
    close_audio_device();
    close_player1();
    // SDL textures belong to their renderer and the renderer to its window, so they go in that
    // order. Each pointer is set to null afterwards, which is what lets a second call pass over
    // them.
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = nullptr;
    sdl_texture_width = sdl_texture_height = 0;
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    // The capacity is cleared along with the buffer, so that no later size check takes the freed
    // memory for usable.
    sdl_pixel_buf_capacity = 0;
    g_gl_active = false;
    g_vk_active = false;
    if (psx_lobby_set_ready) psx_lobby_set_ready(nullptr);
    call_if(psx_lobby_clear_launch_pending);
    psx_clear_return_to_lobby();
}

}  // namespace QuenvarV4

// C linkage gives callers outside the namespace a plain name for the default shutdown steps.
extern "C" void shutdown_runtime(void) { QuenvarV4::shutdown_runtime_with(QuenvarV4::default_shutdown_ops()); }
