// The GPU-path hooks whose engine side is still to come: they keep their call points and leave
// every primitive unchanged; the linked-list rank is kept because snapshots carry it. The mode,
// the squash ratio, the scene decision and the reset points live in gpu/widescreen/.
#include "gpu/widescreen_hooks.h"
#include "gpu/widescreen/ws_native_wide.h"

namespace {
int16_t s_ll_rank = -1;
}

extern "C" {

int ws_shared_ui_copy = -1;
uint32_t g_bg2d_host_base = 0;
uint32_t g_bg2d_host_size = 0;

void ws_gp0_primitive_note(uint8_t command) {
    ws::coverage_note(command);
    ws::census_note(command);
}


int native_wide_projective_draw(void) { return 0; }

void gpu_ws_begin_linked_list(void) { s_ll_rank = -1; }
void gpu_ws_end_linked_list(void) { s_ll_rank = -1; }
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t payload_words) {
    if (payload_words == 0) s_ll_rank = (int16_t)(s_ll_rank + 1);
}
void gpu_ws_restore_linked_list_rank(int rank) { s_ll_rank = (int16_t)rank; }
int gpu_ws_linked_list_rank(void) { return s_ll_rank; }


}  // extern "C"
