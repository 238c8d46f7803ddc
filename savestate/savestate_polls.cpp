// The polls the core calls; each hands over to its module once that module has installed itself.
#include "savestate/savestate_polls.h"

extern "C" {

int32_t g_boot_state_cpu_timing_restored = 0;
SavestatePollFn g_savestate_poll_impl = nullptr;
SavestatePollFn g_rewind_poll_impl = nullptr;
SavestatePollFn g_selfcheck_poll_impl = nullptr;
void (*g_boot_state_capture_impl)(CPUState* cpu) = nullptr;
int32_t g_selfcheck_on = 0;

void savestate_poll(CPUState* cpu, uint32_t pc) {
    if (g_savestate_poll_impl) g_savestate_poll_impl(cpu, pc);
}
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc) {
    if (g_selfcheck_poll_impl) g_selfcheck_poll_impl(cpu, pc);
}
void psx_rewind_poll(CPUState* cpu, uint32_t pc) {
    if (g_rewind_poll_impl) g_rewind_poll_impl(cpu, pc);
}
int psx_selfcheck_enabled(void) { return g_selfcheck_on; }
void boot_state_trigger_capture(CPUState* cpu) {
    if (g_boot_state_capture_impl) g_boot_state_capture_impl(cpu);
}

}  // extern "C"
