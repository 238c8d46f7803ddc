// Guest registers and RAM words for the GPU's diagnostic records, from the CPU record that the host
// gives the diagnostics (none until then).
#include "gpu/gpu_guest_context.h"

#include "core/hooks/debug_hooks.h"
#include "core/bus/memory.h"

namespace gpu_core {

void gpu_guest_context(GpuGuestContext* out) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        *out = GpuGuestContext{false, 0, 0, 0, 0, 0, 0};
        return;
    }
    *out = GpuGuestContext{true, cpu->gpr[29], cpu->gpr[31], cpu->gpr[17], cpu->gpr[18], cpu->gpr[4], cpu->gpr[5]};
}

uint32_t gpu_guest_ram_word(uint32_t addr) {
    // Inside guest RAM only (KUSEG/KSEG0/KSEG1 views of the active RAM size).
    if (addr >= 0xC0000000u) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= g_psx_ram_size || g_psx_ram_size - phys < 4 || (phys & 3)) return 0;
    uint32_t v = 0;
    return psx_peek_word(addr, &v) ? v : 0;
}

}  // namespace gpu_core
