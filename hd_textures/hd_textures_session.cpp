// Texture-pack session entry points. No pack loader exists yet, so there is never a session: the
// layer only remembers the VRAM it was bound to and answers "inactive" to every query.
#include "hd_textures/hd_textures.h"

namespace {
uint16_t* s_vram = nullptr;
}

extern "C" {

void gpu_hd_textures_set_vram(uint16_t* vram) { s_vram = vram; }
int gpu_hd_textures_active(void) { return 0; }
int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t*) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const HdTexFootprint*, uint32_t, int) {}

}  // extern "C"
