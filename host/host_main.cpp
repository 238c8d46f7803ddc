// main: start-up, BIOS and disc resolution, session set-up, the front end, the guest run and its end.
#include "host/host_main.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>
#include <string>
#include <thread>

#include "common/checksum.h"
#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/disc_identity.h"
#include "config/game_options.h"
#include "config/game_options_persist.h"
#include "core/generated/code_modes.h"
#include "core/bios/backend.h"
#include "core/bios/kernel_report.h"
#include "core/timing/clock.h"
#include "core/fntrace.h"
#include "core/guest_threads.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "core/traps.h"
#include "debug/server/debug_server_hooks.h"
#include "debug/reports/fatal_halt.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/widescreen.h"
#include "mod_system/plugins/mod_plugin_audit.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/services/presentation_setters.h"
#include "render_gl/scale/dynres.h"
#include "render_gl/passes/interp.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/post/post_fx.h"
#include "host/audio/audio_output.h"
#include "host/session/media/bios_hle_start.h"
#include "host/session/media/bios_resolve.h"
#include "host/session/startup/command_line.h"
#include "host/session/parts/debug_endpoints.h"
#include "host/quality/dynres_host.h"
#include "host/session/media/disc_resolve.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/session/media/game_identity.h"
#include "host/session/parts/hd_texture_start.h"
#include "host/host_message.h"
#include "host/host_services.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/raster_threads.h"
#include "host/present/renderer_warm_up.h"
#include "host/session/startup/launch_timing.h"
#include "host/session/parts/menu_host.h"
#include "host/session/parts/netplay_start.h"
#include "host/session/parts/mods.h"
#include "host/session/parts/tty_input.h"
#include "mod_system/runtime/mod_runtime.h"
#include "common/paths.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "host/session/startup/runtime_dir.h"
#include "host/session/session.h"
#include "host/session/session_choice.h"
#include "host/session/parts/pgxp.h"
#include "host/session/parts/savestates.h"
#include "spu/spu_shadow.h"
#include "host/session/startup/startup_config.h"
#include "host/present/window.h"
#include "host/session/launcher/stage.h"
#include "host/present/paths/state.h"
#include "netplay/match/match_control.h"
#include "netplay/core/netplay_core.h"
#include "netplay/present/netplay_present.h"
#include "core/idle/idle_skip.h"
#include "host/present/presenter_accel.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/interpreter.h"
#include "runtime_code/precise_slice.h"
#include "savestate/selfcheck.h"

extern "C" {
const char* psx_program_version(void);
void launcher_boot_timing_mark(const char* text) __attribute__((weak));
void psx_game_codegen_forward_if_built(int argc, char** argv) __attribute__((weak));
void psx_crash_trace_install_handlers(void) __attribute__((weak));
void memcard_flush_all(void) __attribute__((weak));
}

namespace fs = std::filesystem;

extern "C" {
int g_main_argc = 0;
char** g_main_argv = nullptr;
const char* g_active_config_path = nullptr;
}

namespace QuenvarV4 {

namespace {
// COP0 register 8: the address of the last address-error exception.
constexpr int kCop0BadVaddr = 8;

constexpr int kSoftwareMaxScale = 4;
constexpr int kOpenGLMaxScale = 32;
const char* const kExitTraceName = "psx_cps_exit_trace.json";

std::string s_active_config_storage;
std::atomic<CPUState*> s_run_cpu{nullptr};  // the guest's record while the run has not written its exit trace
char s_stdout_buf[1024];
char s_stderr_buf[1024];

void mark(const char* text) {
    if (launcher_boot_timing_mark) launcher_boot_timing_mark(text);
}

int refuse_probe(const char*) { return host_pause_refuse_netplay() ? 1 : 0; }

std::string build_identity() {
    const std::string seed = std::string(psx_program_version()) + " " __DATE__ " " __TIME__;
    uint8_t digest[32];
    psx_sha256_compute(seed.data(), seed.size(), digest);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Audit of the mod plug-ins' manifests: every registered plug-in must be named by some manifest in the
// folders that follow the option, or no player can ever switch it on.
int run_mod_plugin_audit(int argc, char** argv, int k) {
    std::vector<fs::path> folders;
    for (int i = k + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) folders.emplace_back(argv[i]);
    const QuenvarV4::ModPluginAudit audit = QuenvarV4::mod_audit_registered_plugins(folders);
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifests,
                audit.declared.size(), QuenvarV4::mod_registered_plugin_ids().size());
    for (const std::string& e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& id : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    const bool pass = !folders.empty() && audit.errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

// Window and the software output's renderer, texture and staging buffer; 0 or the exit status.
int open_window_front_end(const SessionValues& v, const char* argv0) {
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    audio_output_start(false, v.audio_buffer_ms, kAudioSessionPhases);
    if (g_hidden_window) g_fullscreen = 0;
    const bool want_gl = gr_backend() == GR_KIND_OPENGL;
    if (!present_create_window(v.window_title.c_str(), g_video_win_w, want_gl, argv0)) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return 1;
    }
    if (want_gl) {
        // Dynamic resolution is switched before the context exists; the context set-up enables stepping.
        gl_renderer_set_dynamic_resolution(dynres_wanted() && !psx_netplay_active() ? 1 : 0);
        if (gl_renderer_init_context(sdl_window)) {
            g_gl_active = true;
            g_video_scale = gr_scale();
            refresh_host_display_cadence(1, 1);
            gl_renderer_set_swap_interval(present_effective_swap_interval());
            gl_renderer_set_post_aa(g_video_post_aa);
            gl_renderer_set_bloom(g_video_bloom);
            gl_renderer_set_post_shader(g_video_post_shader);
            if (g_frame_interpolation)
                gl_renderer_set_interpolation(g_frame_interpolation, g_frame_interpolation_blend, g_host_refresh_hz,
                                              g_frame_interpolation_fps, 1000.0 / g_frame_period_ms);
            apply_session_mod_presentation(argv0);
            latency_ring_set_backend("opengl");
            latency_ring_set_present_mode(present_effective_swap_interval());
            log_present_cadence();
            return 0;
        }
        // No OpenGL pipeline: the software rasterizer draws and the SDL renderer presents.
        std::printf("quenvar: renderer = software (OpenGL unavailable)\n");
        // The OpenGL backend bound the software rasterizer to VRAM with the same draw state.
        gr_set_backend(GR_KIND_SOFTWARE);
        gr_set_scale(g_video_requested_scale);
        g_video_scale = gr_scale();
    }
    return present_create_software_renderer() ? 0 : 1;
}

// Game mode (a console-like session): fullscreen, and the launcher only when nothing is set up yet.
void apply_game_mode(StartupState& st) {
    const HostEnvSwitches& env = host_env_switches();
    auto text = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
    const PsxGameModeInputs in{text(env.game_mode), text(env.xdg_current_desktop), text(env.gamescope_wayland_display),
                               text(env.steam_gamepad_ui), st.launch.game_mode_choice};
    const char* reason = "";
    if (!psx_game_mode_detect(&in, &reason) || g_headless || g_hidden_window) return;
    bool launcher_first;
    if (st.launch.disc_arg) {
        launcher_first = st.launch.force_launcher && !st.launch.no_launcher;
    } else {
        std::error_code ec;
        const bool disc_set_up = !st.values.chosen_disc.empty() && fs::status(st.values.chosen_disc, ec).type() !=
                                                                       fs::file_type::not_found &&
                                 !ec;
        launcher_first = !(disc_set_up && !st.launch.force_launcher) && !st.launch.no_launcher;
    }
    if (launcher_first) {
        st.launch.no_launcher = false;
    } else {
        g_fullscreen = 1;
        st.launch.no_launcher = true;
    }
    std::printf("quenvar: game mode (%s): fullscreen, %s\n", reason ? reason : "",
                launcher_first ? "launcher first (no disc set up yet)" : "no launcher");
}

// Persistent game options from game_options.toml beside the game description, kept in the memory-card
// folder as "<game id>.options". Problems are reported and start-up goes on without them.
void arm_game_options(const StartupState& st, const fs::path& game) {
    try {
        const GameOptions go = load_game_options(game.parent_path() / "game_options.toml");
        if (go.options.empty()) return;
        const fs::path file = game_options_persist_path(st.values.memcard_dir, st.values.game_id);
        if (file.empty()) throw std::runtime_error("the game id cannot name a file in the memory-card folder");
        std::vector<uint32_t> addrs;
        std::vector<uint8_t> sizes;
        std::vector<const char*> names;
        std::vector<int32_t> mins, maxs;
        for (const GameOption& o : go.options) {
            addrs.push_back(o.addr);
            sizes.push_back(uint8_t(o.size));
            names.push_back(o.name.c_str());
            mins.push_back(o.has_range ? int32_t(o.min) : INT32_MIN);
            maxs.push_back(o.has_range ? int32_t(o.max) : INT32_MAX);
        }
        const int n = int(go.options.size());
        game_options_configure(file.string().c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(), n);
        std::printf("quenvar: game options persistence armed (%d field(s)) -> %s\n", n, file.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenvar: game_options.toml ignored: %s\n", e.what());
    }
}

// The guest's PC where the run stopped. A stop asked for at a VBlank (the frame limit, a stop signal)
// leaves the guest between two blocks, where the record's pc is not kept up: the interrupt check that
// ran the VBlank knows where the guest would have gone on.
uint32_t final_guest_pc(const CPUState& cpu) {
    if (g_sched_escape.kind == PSX_ESCAPE_LOBBY)
        for (const uint32_t pc : {psx_compiled_irq_resume_pc(), psx_last_irq_check_pc()})
            if (psx_is_dispatchable(pc)) return pc;
    return cpu.pc;
}

// Session set-up and the guest run; returns the exit status.
int run_session(StartupState& st) {
    std::string disc;
    if (!choose_session_disc(st, disc)) return 1;
    if (!start_session_mods(st, disc)) return 1;
    SessionValues& v = st.values;
    v.p1_mode_effective = mod_session_pad_mode(v.p1_mode_effective);
    if (st.launch.renderer_override >= 0) g_video_renderer = st.launch.renderer_override;
    if (st.launch.window_title_arg) v.window_title = *st.launch.window_title_arg;

    const std::string bios = choose_session_bios(st);
    if (bios.empty()) return 1;

    std::printf("quenvar runtime: loading BIOS from %s%s\n", bios.c_str(), "");
    psx_cycles_reset_for_boot();
    presenter_reset_session_state();
    gpu_vblank_clear_deferred_present();
    s_frame_count = 0;
    if (!validate_bios_for_launch(bios, st.runtime_dir)) {
        std::fprintf(stderr, "quenvar: BIOS activate failed for %s%s\n", bios.c_str(), "");
        return 1;
    }
    memory_init(bios.c_str());

    // Renderer: the software rasterizer is the only backend of this build.
    if (g_video_renderer == 2) {
        std::printf("quenvar: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n");
        g_video_renderer = 1;
    }
    // OpenGL needs a window; headless runs draw with the software rasterizer.
    const bool gl = g_video_renderer == 1 && !g_headless;
    gr_set_backend(gl ? GR_KIND_OPENGL : GR_KIND_SOFTWARE);
    std::printf("quenvar: renderer backend requested: %s%s\n", gl ? "opengl" : "software",
                g_headless_opengl ? " (hidden context)" : g_headless && g_video_renderer != 0 ? " (headless)" : "");
    gpu_init();
    // The internal resolution is measured against the main display (unknown when headless).
    int display_px = 0;
    if (!g_headless && (SDL_WasInit(SDL_INIT_VIDEO) || SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0))
        display_px = psx_sdl_display_pixel_height(nullptr);
    const int scale = choose_session_scale(display_px, gl ? kOpenGLMaxScale : kSoftwareMaxScale, gl ? "opengl" : "software");
    gr_set_texture_filter(g_mod_texfilter >= 0 ? g_mod_texfilter : g_video_texfilter);
    g_video_requested_scale = scale;
    gr_set_scale(scale);
    g_video_scale = gr_scale() > 0 ? gr_scale() : scale;
    arm_session_pgxp(psx_netplay_active() != 0, scale);
    apply_session_pgxp_renderer();
    // The display aspect the settings or a mod chose; a wide one waits for the game proper.
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(float(g_video_aspect_num) / float(g_video_aspect_den > 0 ? g_video_aspect_den : 1));
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        g_ws_engaged = 1;
        std::printf("quenvar: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num, g_video_aspect_den,
                    g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(g_video_screen);
    if (g_video_screen > 0 && g_video_screen <= 3)
        std::printf("quenvar: screen-colour model %s\n",
                    g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");

    if (spu_shadow_set_enabled(v.spu_hq ? 1 : 0)) std::printf("quenvar: SPU float-shadow enabled (verified-enhancement)\n");
    if (!start_session_devices(default_session_device_ops(), disc)) {
        const DiscPathResolution r = resolve_disc_path(disc);
        std::string text =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot with "
            "an empty drive.\n\nSelected:\n" + disc;
        if (!r.mount_path.empty() && r.mount_path != disc) text += "\nMounted as:\n" + r.mount_path;
        if (!r.notice.empty()) text += "\n\n" + r.notice;
        text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly also works.";
        host_message(HostMessageKind::warning, "Disc Could Not Be Mounted", text);
        return 1;
    }
    connect_session_pad(v);
    configure_session_input(v, st.argv0.c_str());
    configure_session_drive(v, disc);
    bool pal = false;
    if (!disc.empty()) {
        const DiscIdentity id =
            identify_disc(disc, expected_serial_for_disc(disc, st.game_serial), v.disc_crc, v.has_disc_crc, false, nullptr);
        pal = id.region == "PAL";
        if (!id.region.empty()) std::printf("quenvar: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
    }
    // The guest reads the patched disc from its first sector on; identification saw the plain one.
    mod_runtime_enable_disc_patches();
    mod_session_apply_disc_speed(disc_speed_divisor(v.disc_speed));
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    sync_guest_cadence_to_video_standard();
    bind_memory_cards(v);
    std::atexit(memcard_flush_all);
    std::atexit(game_options_save_now);
    std::atexit([] { psx_bios_kernel_tty_drain(); });  // runs that end by exit() print the rest too
    if (const std::string tty_in = connect_tty_input(g_headless); !tty_in.empty())
        std::printf("quenvar: TTY input from standard input (%s)\n", tty_in.c_str());
    arm_session_game_code(v, !st.game_path.empty(), disc);
    psx_precise_slice_init_from_env();

    // Front end.
    if (g_headless && g_headless_opengl) {
        // A hidden OpenGL context needs the OpenGL renderer, which this build does not have.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "quenvar: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
            return 1;
        }
        std::fprintf(stderr, "quenvar: hidden OpenGL validation unavailable; refusing fallback\n");
        SDL_Quit();
        return 1;
    }
    // A stop signal during start-up: no window is opened only to be closed again; the run ends
    // before it begins, through its normal end.
    const bool stopped_early = psx_stop_requested() != 0;
    if (g_headless) {
        audio_output_start(true, v.audio_buffer_ms, kAudioSessionPhases);
        std::printf("quenvar: headless frontend enabled\n");
    } else if (stopped_early) {
        std::printf("quenvar: stop signal during start-up; no window opened\n");
    } else if (const int status = open_window_front_end(v, st.argv0.c_str()); status != 0) {
        return status;
    }
    // Dynamic resolution starts once the OpenGL context exists (inert without it).
    if (g_gl_active) dynres_setup();
    start_session_hd_textures(disc, st.runtime_dir);
    // The in-game menu draws over the OpenGL picture of a visible window.
    menu_host_set_game_name(v.game_name);
    tessor_overlay_setup(st.argv0.c_str());
    // The renderer's draw states compile before the first frame (and before a netplay peer is met).
    if (!psx_stop_requested()) present_warm_renderer_before_first_frame();
    gpu_set_vblank_callback(sdl_vblank_present);
    PsxNetplayConfig net = netplay_config_for_run(st.launch.net);
    if (const int status = start_session_netplay(net, disc, v.disc_crc, v.has_disc_crc, st.game_serial); status != 0)
        return status;
    if (psx_netplay_active()) {
        std::printf("quenvar: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6\n");
        std::fflush(stdout);
    }
    netplay_barrier_admit(0);  // the first admission, before the game's first frame
    if (psx_netplay_active() && !psx_return_to_lobby_requested()) {
        netplay_host_present_uncap();
        if (g_idle_skip_enabled == 1) std::printf("quenvar: netplay \xE2\x80\x94 idle_skip forced off\n");
        g_idle_skip_enabled = 0; psx_modes_changed();
        g_auto_skip_fmv = 0;
        std::printf("quenvar: netplay lockstep armed (sim_tick=%u, vsync off)\n", psx_netplay_sim_tick());
        std::fflush(stdout);
    }

    CPUState cpu;
    build_boot_cpu_state(&cpu);
    const char* image_id = psx_bios_active && psx_bios_active->image && psx_bios_active->image->image_id
                               ? psx_bios_active->image->image_id
                               : "?";
    // This build registers no title netplay profiles, so none demands the boot skip.
    start_bios_hle({v.bios_hle, v.bios_hle_keep_intro, v.fast_boot}, host_env_switches(), false, v.entry_pc != 0, image_id,
                   stdout);
    print_bios_backend_line(image_id, stdout);
    configure_session_save_states(v, disc);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&cpu);
    psx_session_start_debug_server(v.debug_port);
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), v.entry_pc);
    std::printf("quenvar runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("quenvar: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);

    s_run_cpu = &cpu;
    if (!psx_stop_requested()) psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    psx_bios_kernel_tty_drain();  // what the kernel printed since the last VBlank

    // End of the run.
    cpu.pc = final_guest_pc(cpu);
    write_exit_trace_file(kExitTraceName, cpu);
    s_run_cpu = nullptr;
    presenter_report_missed_shot();
    if (env_truthy(std::getenv("PSX_EXIT_HALT")))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    // Nothing asked the run to end (that is a return to the lobby): the guest's code ran off to an address
    // that holds no code, as after an exception the game does not handle.
    if (g_sched_escape.kind == PSX_ESCAPE_FINISHED && !psx_is_dispatchable(cpu.pc)) {
        char text[224];
        std::snprintf(text, sizeof text,
                      "guest fault: the guest's code left execution at PC=0x%08X (last exception: cause 0x%08X, "
                      "EPC 0x%08X, bad address 0x%08X)",
                      cpu.pc, cpu.cop0[PSX_COP0_CAUSE], cpu.cop0[PSX_COP0_EPC], cpu.cop0[kCop0BadVaddr]);
        psx_write_crash_report(text);
        psx_fatal_halt(text);
    }
    debug_server_set_cpu(nullptr);  // the record ends with this function
    std::printf("quenvar runtime: execution completed, PC=0x%08X\n", cpu.pc);
    std::printf("quenvar runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
                g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
                g_slice_exit_want);
    uint32_t unimplemented = 0;
    if (psx_bios_unimplemented_calls(&unimplemented))
        std::printf("quenvar runtime: [bios diag] unimplemented_calls=%u (each number is named once on the TTY)\n",
                    unimplemented);
    std::fflush(stdout);
    end_session_hd_textures();
    shutdown_runtime();
    if (g_gl_active) gl_renderer_shutdown();
    present_destroy_window();
    SDL_Quit();
    return 0;
}

}  // namespace

bool host_pause_refuse_netplay() { return psx_netplay_active() != 0; }

}  // namespace QuenvarV4

// A run that did not end within the grace after a stop signal (blocked outside the guest): its exit
// trace, when the run has not written it, and its cards.
extern "C" void psx_stop_last_resort(void) {
    if (CPUState* cpu = QuenvarV4::s_run_cpu.exchange(nullptr)) QuenvarV4::write_exit_trace_file(QuenvarV4::kExitTraceName, *cpu);
    if (memcard_flush_all) memcard_flush_all();
}

namespace QuenvarV4 {

int host_main(int argc, char** argv) {
    // First of all: a stop signal from now on ends the process through the end of the run.
    if (psx_crash_trace_install_handlers) psx_crash_trace_install_handlers();
    g_main_argc = argc;
    g_main_argv = argv;
    std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
    std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
    std::fprintf(stderr, "quenvar: main() entered\n");
    std::fprintf(stderr, "quenvar: execution=%s identity=%s\n", "ENHANCED", build_identity().c_str());
    std::fflush(stderr);
    mark("host:main_enter");
    psx_host_pause_set_refuse_probe(refuse_probe);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) return run_mod_plugin_audit(argc, argv, i);
    if (psx_game_codegen_forward_if_built) psx_game_codegen_forward_if_built(argc, argv);
    mark("host:crash_handlers");

    StartupState st;
    // A game's own program carries its name: the title before (or without) its game.toml.
    if (const std::string title = translated_game_title(); !title.empty()) st.values.window_title = title;
    st.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    st.launch = parse_command_line(argc, argv);
    if (st.launch.help) return print_command_line_help(stdout), 0;
    apply_run_mode_env(st.launch);
    g_headless = st.launch.headless;
    g_headless_opengl = st.launch.headless_opengl;
    g_hidden_window = st.launch.hidden_window;
    // Before any window opens (the driver reads it once) and before any thread starts.
    if (!g_headless) present_limit_software_raster_threads();
    st.runtime_dir = exe_dir_from_argv(st.argv0.c_str());
    report_unwritable_runtime_dir(st.runtime_dir);
    st.settings_path = st.runtime_dir / "settings.toml";

    // The game description: --game as given (absolute), or found from the runtime directory.
    fs::path game;
    if (st.launch.game_path) {
        const fs::path given = *st.launch.game_path;
        if (given.has_root_directory()) {
            game = given;
        } else {
            const fs::path r = resolve_existing_runtime_path(given.string().c_str(), st.argv0.c_str());
            game = r.empty() ? given : r;
        }
    } else {
        game = resolve_existing_runtime_path("game.toml", st.argv0.c_str());
    }
    if (!game.empty()) {
        s_active_config_storage = game.string();
        g_active_config_path = s_active_config_storage.c_str();
        st.game_path = s_active_config_storage;
        try {
            apply_game_description(st, game);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quenvar: failed to load --game %s: %s\n", game.string().c_str(), e.what());
            return 1;
        }
    }
    mark("host:game_config_done");
    if (apply_player_settings(st) != 0) return 1;
    if (!game.empty()) arm_game_options(st, game);
    mark("host:pre_overlay_worker");
    // The start-up worker prepares the run-time code store while the host goes on; it is joined
    // before the session, and what it throws ends the start-up here.
    std::exception_ptr worker_error;
    std::thread worker;
    if (st.values.overlay_cache) {
        worker = std::thread([&] {
            HostLaunchTimingScope timing(HostLaunchStage::overlay_worker);
            try {
                prepare_code_store(st.code_store);
                timing.set_ok(true);
            } catch (...) {
                worker_error = std::current_exception();
            }
        });
    }
    apply_game_mode(st);
    if (worker.joinable()) worker.join();
    if (worker_error) {
        try {
            std::rethrow_exception(worker_error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quenvar: run-time code store start-up failed: %s\n", e.what());
            return 1;
        }
    }
    // The launcher only when asked for: every other start (headless, hidden, tests) goes straight on.
    if (launcher_stage_wanted(st)) {
        // The launcher's mod pages and its commit work on the runtime set up for this game.
        initialize_session_mods(st);
        const int status = run_launcher_stage(st);
        if (status >= 0) return status;
    }
    return run_session(st);
}

}  // namespace QuenvarV4
