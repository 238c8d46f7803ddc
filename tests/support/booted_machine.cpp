#include "booted_machine.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/timing/cpu_timing.h"
#include "core/fntrace.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "runtime_code/code/tracking.h"
#include "sio/sio.h"
#include "spu/spu.h"

extern "C" const PsxBiosBackend QuenvarBIOS_psx_bios_backend;

bool boot_machine(CPUState& cpu, const char* disc) {
    memory_init(QUENVAR_BIOS_ROM_PATH);
    psx_cpu_state_boot_on_bus(&cpu);
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    interrupts_init();
    interrupts_vblank_init();
    timers_init();
    gr_set_backend(GR_KIND_SOFTWARE);
    gpu_init();
    dma_init();
    spu_init();
    sio_init();
    mdec_init();
    cdrom_init(disc);
    return psx_bios_activate(&QuenvarBIOS_psx_bios_backend) != 0;
}

void guard_exe_text(const std::vector<uint8_t>& exe, bool translated) {
    if (exe.size() < 2048) return;
    uint32_t load, size;
    std::memcpy(&load, &exe[0x18], 4);
    std::memcpy(&size, &exe[0x1C], 4);
    if (exe.size() < 2048u + size) return;
    dirty_ram_configure_text_window(load, size, 0);
    // The game proper starts at the EXE's entry: from then on the shell's RAM is no longer the shell's.
    uint32_t entry;
    std::memcpy(&entry, &exe[0x10], 4);
    fntrace_set_game_range(entry, 0);
    if (!translated) return;
    // The tracker keeps the pointer for the rest of the run (a child process's, here).
    static std::vector<uint8_t> text;
    text.assign(exe.begin() + 2048, exe.begin() + 2048 + size);
    dirty_ram_register_text_image(load & 0x1FFFFFFFu, text.data(), size);
}
