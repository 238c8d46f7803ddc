// A fresh CPU record wired to the bus, as every boot needs it: zeroed with the reset fields, the six
// bus callbacks, and the SR and CAUSE words handed to the bus and the interrupt controller.
#pragma once

#include "core/cpu_state.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"

inline void psx_cpu_state_boot_on_bus(CPUState* cpu) {
    psx_cpu_state_reset(cpu);
    psx_cpu_state_set_callbacks(cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                                psx_write_byte);
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
}
