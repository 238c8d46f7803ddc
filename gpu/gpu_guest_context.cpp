// Guest registers and RAM words for the GPU's diagnostic records. No guest CPU is registered with
// the GPU yet, so records carry zeros.
#include "gpu/gpu_guest_context.h"

namespace gpu_core {

void gpu_guest_context(GpuGuestContext* out) { *out = GpuGuestContext{false, 0, 0, 0, 0, 0, 0}; }

uint32_t gpu_guest_ram_word(uint32_t) { return 0; }

}  // namespace gpu_core
