// Presentation setters for plugins and title code: each validates, records a request with the
// subsystem that owns the feature, prints one line and returns 1 (accepted) or 0 (rejected). Most
// are meant for activation callbacks; the session start resets the requests just before activation
// and applies the load and disc requests right after it.
#pragma once

#include <cstdint>

extern "C" {

// The session start's requests: -1 while no mod asked.
extern int32_t g_mod_load_wall_multiplier;
extern int32_t g_mod_load_release_frames;
extern int32_t g_mod_disc_speed_divisor;
extern int32_t g_mod_disc_instant_rate;
extern char g_bezel_path[4096];

void psx_mod_set_texture_filter(uint32_t mode);
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_host_rumble(uint32_t port, uint32_t on, uint32_t strength);
int psx_mod_set_widescreen_hud_size(uint32_t proportional);
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_frame_interpolation_source(uint32_t source);
int psx_mod_set_auto_skip_fmv(uint32_t enabled);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);

int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping);
int psx_mod_set_hd_texture_dump(int enabled);
int psx_mod_reload_hd_texture_pack(void);

// Widescreen forwards; packets are named by their guest address (the packet key's rule).
int psx_mod_widescreen_x_margin(void);
int psx_mod_widescreen_view_x_margin(void);
void psx_mod_tag_hud_primitive(uint32_t addr, int value);
void psx_mod_anchor_hud_primitive(uint32_t addr, int anchor);
void psx_mod_tag_screen_mask_quad(uint32_t addr);
void psx_mod_tag_radial_screen_mask_quad(uint32_t addr, float value);
void psx_mod_tag_world_primitive(uint32_t addr, int flag);
int psx_mod_set_adaptive_backdrop_preload(int enabled);

int psx_mod_display_width(void);
int psx_mod_display_height(void);

// Per-present hooks, called in registration order after the presenter's audio step.
void mod_register_frame_hook(void (*hook)(void));
void mod_run_frame_hooks(void);

}  // extern "C"

namespace QuenvarV4 {

// The session start's reset of every mod request, before plugin activation.
void mod_session_reset_requests();
// After activation: the load acceleration a mod asked for.
void mod_session_apply_load_requests();
// After activation: player 1's pad mode, the one a mod chose (1 analog, 2 digital) over the configured.
int32_t mod_session_pad_mode(int32_t configured);
// After the disc patches are on: the drive speed (a mod's, else the game description's divisor).
void mod_session_apply_disc_speed(int32_t game_divisor);

}  // namespace QuenvarV4
