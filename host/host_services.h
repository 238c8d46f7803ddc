// Process-wide host services with plain C entry points: the pause stack, the overlay draw callback,
// the input sink, UI capture, video-setting comparisons, argument quoting, self-relaunch, registries.
#pragma once

#include <cstddef>
#include <cstdint>

union SDL_Event;

extern "C" {

#define PSX_HOST_PAUSE_MAX 8

// Live video settings exchanged by the host, the in-game menu and the launcher hand-off.
struct PsxHostVideoSettings {
    int32_t fullscreen;
    int32_t texture_filter;
    int32_t fmv_filter;
    int32_t scanlines;
    int32_t scanline_strength;  // percent
    int32_t antialiasing;
    int32_t dynamic_resolution;
    int32_t frame_generation;
    int32_t renderer;
    int32_t internal_resolution;
    int32_t scale;
    int32_t render_thread;
    int32_t present_thread;
};

struct SDL_Window;
struct TessorLauncherCGameInfo;
struct TessorLauncherCSettings;

// The host's callback table for the in-game menu (version 1). Callbacks only post requests; the host
// carries them out between frames.
struct PsxMenuHost {
    uint64_t version;
    int (*set_paused)(int on);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings* out);
    int (*video_apply)(const PsxHostVideoSettings* wanted);  // restart bits, bit 31: refused in netplay
    int (*mod_set)(const char* package, const char* feature, const char* value, const char* text);
    void (*reload_bindings)(void);
    void (*request_exit)(int kind);  // 0 quit, 1 launcher, 2 quick restart
    int (*disc_count)(void);
    int (*disc_mounted)(void);
    const char* (*disc_path)(int number);
    int (*disc_insert)(int number);  // 0 posted, 3 unavailable in this game mode, -1 refused
    void (*launcher_game_info)(TessorLauncherCGameInfo* out);
    void (*launcher_settings_get)(TessorLauncherCSettings* out);
    int (*launcher_settings_apply)(const TessorLauncherCSettings* wanted);
    const char* assets_dir;
    int32_t builtin_provider;
};

// The in-game menu provider: version must be 1.
struct PsxMenuProvider {
    uint32_t version;
    const char* name;
    void* user;
    int (*attach)(void* user, SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* user, const SDL_Event* event);  // 1: consumed
    int (*is_open)(void* user);
    void (*set_open)(void* user, int open);
    void (*draw)(void* user, int width, int height);
    void (*detach)(void* user);
    void* reserved;
};

// Disc operations a host may register for the menu; disc numbers are one-based.
struct PsxMenuDiscOps {
    int (*count)(void);
    int (*mounted)(void);
    const char* (*path)(int number);
    int (*insert)(int number);
};

typedef int (*PsxHostPauseRefuseProbe)(const char* reason);
typedef void (*PsxHostOverlayDrawFn)(int width, int height, void* context);
typedef int (*PsxHostInputSinkFn)(const SDL_Event* event, void* context);

int psx_host_pause_push(const char* reason);
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
const char* psx_host_pause_reason(void);
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe);

void psx_host_overlay_set_draw_cb(PsxHostOverlayDrawFn fn, void* context);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int width, int height);

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* context);
int psx_host_input_sink_dispatch(const SDL_Event* event);

int psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

// Bits: 0 fullscreen, 1 texture filter, 2 FMV filter, 3 scanlines/strength, 4 antialiasing,
// 5 dynamic resolution, 6 frame generation.
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* current, const PsxHostVideoSettings* wanted);
// Bits: 0 renderer, 1 internal resolution or scale, 2 render or present thread.
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* current, const PsxHostVideoSettings* wanted);

size_t psx_win_cmdline_quote(const char* argument, char* out, size_t capacity);
char* psx_win_cmdline_join(int count, const char* const* arguments);  // caller frees

void psx_relaunch_self(int argc, char** argv);

int psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider(void);
void psx_menu_set_disc_ops(const PsxMenuDiscOps* table);
const PsxMenuDiscOps* psx_menu_disc_ops(void);

}  // extern "C"
