// The inline-path word of generated code (core/code_modes.h).
#include "core/code_modes.h"

#include "core/bus_plain_store.h"
#include "core/clock.h"
#include "core/cpu_timing.h"
#include "core/dispatch.h"
#include "core/interrupts.h"
#include "core/memory.h"

extern "C" uint32_t psx_generated_modes(const CPUState* cpu) {
    // A zero word opens no inline path, whatever the other inputs say.
    if (!psx_cyc_charges_batch_only()) return 0;
    uint32_t m = PSX_MODE_BATCH | (g_psx_guest_time_frozen ? 0u : PSX_MODE_END);
    if (psx_irq_quiet(cpu)) m |= PSX_MODE_QUIET;
    if (g_psx_icache_active == 1) m |= PSX_MODE_ICACHE;
    if (g_psx_icache_active == 1 && !g_psx_precise_slice) m |= PSX_MODE_GAME_START;
    // Size 2 stands for all widths, as it includes the recording test that size 1 skips. A
    // callback other than the bus's own must still get its stores, so one replaced function closes
    // the bit for all three widths.
    if (psx_bus_plain_store_open(2) && !psx_bus_event_value_filtered() && cpu->write_word == psx_write_word && cpu->write_half == psx_write_half &&
        cpu->write_byte == psx_write_byte)
        m |= PSX_MODE_STORE;
    // The weak symbols' addresses are tested first, since an unlinked one has no storage to read.
    const bool recorded = (&g_ls_mode && g_ls_mode) || (&g_ds_recording && g_ds_recording);
    if (!recorded && g_psx_load_delay > 0) {
        m |= PSX_MODE_LOAD;
        if (g_psx_poll_proof == 0 && !g_ls_replay_active && !(&g_ram_read_watch_active && g_ram_read_watch_active) &&
            !(&g_dma_exec_depth && g_dma_exec_depth > 0))
            m |= PSX_MODE_LOAD_BYTE;
    }
    return m;
}
