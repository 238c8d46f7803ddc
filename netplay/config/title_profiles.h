// The one netplay profile a title plugin may register, and what the host, renderer, save states and
// mod runtime ask of it. Without a registered profile every answer is the offline one.
#pragma once

#include <cstdint>

extern "C" {

struct PSXModNetplayProfile {
    const char* simulation_plugin;
    const char* version;  // at most 63 characters
    int32_t rollback;
    int32_t savestates;
    int32_t uniform_boot;
    uint32_t aspect_modes;  // bit 0 4:3, bit 1 16:9, bit 2 21:9
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int32_t texture_banks;
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
};

int psx_mod_register_netplay_profile(const struct PSXModNetplayProfile* p);
const struct PSXModNetplayProfile* psx_mod_netplay_profile(void);
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
int psx_mod_netplay_set_active(int on);
int psx_mod_netplay_is_active(void);
uint32_t psx_mod_netplay_session_id(uint32_t id);
int psx_mod_netplay_set_options_identity(const char* hex);
// Writes 65 bytes (64 hexadecimal digits and a NUL) into `out`; 0 for a bad base text.
int psx_mod_netplay_content_identity(const char* base_hex, char* out);
int psx_mod_netplay_set_aspect(uint32_t index);
int psx_mod_netplay_aspect(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer);

}  // extern "C"

// Forgets the registered profile and its state (tests only: a process registers once).
void netplay_profiles_reset_for_test();
