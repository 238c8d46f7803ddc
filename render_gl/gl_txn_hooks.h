// What render transactions ask of the layers above: netplay's session state and local-view requests,
// the widescreen engine's local-view scope,
// the presenter's fast-forward and the mod runtime's presentation setters. Weak:
// a build or test without them runs passes as if each answered "no".
#pragma once

#include <cstdint>

#define TXN_WEAK __attribute__((weak))

extern "C" {

int psx_netplay_is_resimulating(void) TXN_WEAK;
int gpu_ws_set_local_view_scope(int on) TXN_WEAK;
int psx_netplay_local_view_shed(void) TXN_WEAK;
void psx_netplay_local_view_clear(void) TXN_WEAK;
uint32_t psx_presentation_fast_forward(void) TXN_WEAK;
int psx_mod_set_frame_interpolation_blend(uint32_t mode) TXN_WEAK;
int psx_mod_set_frame_interpolation(uint32_t fps) TXN_WEAK;
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         unsigned size) TXN_WEAK;
extern int32_t g_ls_mode TXN_WEAK;

}  // extern "C"
