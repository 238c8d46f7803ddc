// What the built-in plugins ask of the mod runtime: the committed plan's option values and resource
// paths, and the emulator settings they hand over. The runtime defines these; until it is in the
// program each reference is weak and a built-in without them does nothing.
#pragma once

extern "C" {

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         unsigned size) __attribute__((weak));
int psx_mod_current_option_value(const char* option_id, char* buffer, unsigned size) __attribute__((weak));
int psx_mod_current_resource_path(const char* resource_id, char* buffer, unsigned size) __attribute__((weak));
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames) __attribute__((weak));
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget) __attribute__((weak));
int psx_mod_set_bezel_artwork(const char* path) __attribute__((weak));
int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dump) __attribute__((weak));

}  // extern "C"
