// What the front end does when a save or load finishes or is refused: on-screen messages, the input
// guard, and the renderer and presenter resets after a load.
#include <cstdio>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "gpu/gpu.h"
#include "savestate/savestate_host_hooks.h"
#include "savestate/slots/menu.h"
#include "savestate/savestate_neighbours.h"
#include "savestate/slots/slots.h"

using savestate_detail::call_if;

extern "C" {

void psx_frontend_on_savestate_notify(int op, int slot, int ok) {
    static const char* const kTexts[2][2] = {{"Save failed slot %d", "Saved slot %d"},
                                             {"Load failed slot %d", "Loaded slot %d"}};
    char text[SAVESTATE_OSD_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, kTexts[op ? 1 : 0][ok ? 1 : 0], slot + 1);
    host_osd_push(text, SAVESTATE_NOTIFY_MS);
    if (op == 0 && ok) psx_savestate_menu_note_slots_changed();
    if (op == 1 && ok) {
        call_if(psx_local_mouse_reset);
        savestate_input_guard_arm();
    }
}

void psx_frontend_on_savestate_refused(int, int, const char* text) { host_osd_push(text, SAVESTATE_REFUSED_MS); }

void psx_frontend_on_savestate_loaded(void) {
    call_if(psx_projection_reset_session);
    call_if(psx_local_mouse_reset);
    call_if(mod_runtime_on_savestate_loaded);
    dynres_note_state_loaded();
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    call_if(gl_renderer_restage_vram_after_savestate);
    call_if(gl_renderer_invalidate_present);
    // Forced present, pacing and smoothing afresh, the 24-bit cut-over from the display as it is now,
    // and the post-load probe last.
    presenter_on_state_loaded();
}

void psx_frontend_on_rb_snap_loaded(void) {
    g_audio_cycle_resync = true;
    const bool depth24 = gpu_display_is_depth24() != 0;
    if (depth24 || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
        depth24_cutover_reset(depth24 || mdec_recently_active(8) ? 1 : 0);
        presenter_force_present_after_load();
    } else {
        s_d24_cutover_blank = 0;
    }
    call_if(gl_renderer_restage_vram_after_savestate);
    call_if(gl_renderer_invalidate_present);
    call_if(psx_netplay_on_rb_snap_loaded);
}

}  // extern "C"
