// The three root counters: 16-bit counters with a target, clocked by the CPU clock or a divided
// clock, raising interrupts 4-6 at the target or on wrapping past 0xFFFF. They are advanced by the
// device service in steps, not cycle by cycle.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_TIMER_COUNT = 3 };

extern uint64_t g_timer_irq_fired[PSX_TIMER_COUNT];

void timers_init(void);
uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t irq_mask);
void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fractions[3]);
void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fractions[3]);
void timers_get_debug(uint32_t counter, uint32_t* value, uint32_t* target, uint32_t* mode, uint64_t* fired);
void timers_tick(uint32_t cycles);

#ifdef __cplusplus
}
#endif
