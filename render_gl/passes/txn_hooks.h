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

// Netplay's session as transactions ask it: whether one runs, whether it is resimulating, whether its
// local view is to be shed, and the clearing of its local-view request once a view is committed. The
// answers come from the netplay core's entry points; a null member answers "no" (and clears nothing).
struct RenderPassNetplay {
    int (*active)(void);
    int (*resimulating)(void);
    int (*local_view_shed)(void);
    void (*local_view_clear)(void);
};
// Puts another session in place of the netplay core's (a test's session double); null puts the
// netplay core's back. The table must outlive its use.
void render_pass_set_netplay(const RenderPassNetplay* session);

}  // extern "C"
