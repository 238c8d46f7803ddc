// Resume-PC choice and display thumbnails shared by slots, rewind and the self-check.
#include "savestate/snapshot/resume_pc.h"

#include "core/irq/interrupts.h"
#include "core/hooks/netplay_hooks.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"

namespace savestate_detail {

bool resume_pc_usable(uint32_t pc) {
    // These addresses are exception entry points, not places where interrupted code continues.
    const bool vector = pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u;
    return pc && !(pc & 3) && !vector && psx_is_dispatchable(pc);
}

uint32_t choose_resume_pc(const CPUState* cpu, uint32_t hint) {
    // All sources are read up front, in order of preference. One with nothing to offer may give 0,
    // which resume_pc_usable refuses.
    const uint32_t candidates[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint,
        cpu->pc,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        psx_netplay_rb_sticky_bb_pc(),
        cpu->gpr[31],
    };
    for (uint32_t pc : candidates)
        if (resume_pc_usable(pc)) return pc;
    return 0;
}

void sample_thumbnail(uint32_t* pixels, uint32_t blank) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A zero size falls back to 320x240.
    const int w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    // Nearest lower sample, always inside the picture: at 320x240 the last column reads x = 127 *
    // 320 / 128 = 317 and the last row y = 95 * 240 / 96 = 237.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
            pixels[y * 128 + x] =
                info.disabled ? blank : (gpu_display_pixel_argb(&info, (x * w) >> 7, (y * h) / 96) | 0xFF000000u);
}

}  // namespace savestate_detail
