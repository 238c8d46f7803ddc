// Texture dumping of a DuckStation-format pack. No draw is recorded on a source yet, so there is never
// an observation to hand to a dump writer: finalizing and flushing succeed with nothing to do.
#include "hd_textures/duck_pack_internal.h"

namespace duck_pack {

bool finalize_source(DuckTexturePack&, Source&, bool) { return true; }

}  // namespace duck_pack

extern "C" {

int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char*, size_t) { return pack ? 1 : -1; }

}  // extern "C"
