// The rest of the run-time code store's services to the execution core: the overlay loader's and the
// data-shard recorder's parts, which have no overlays or shards to look after yet.
#include "runtime_code/code_store_hooks.h"

extern "C" {

int32_t g_call_unit_depth = 0;
int32_t g_idle_note_suppress = 0;

void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t) {}
void ds_note_thread_switch(void) {}

}  // extern "C"
