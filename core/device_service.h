// Device event deadlines and servicing: the devices are advanced from the guest clock in steps that
// end exactly at device events, and the next service point is the nearest event (at most 16,384
// cycles ahead).
#pragma once

#include <cstdint>

extern "C" {

constexpr uint32_t PSX_SERVICE_MAX_AHEAD = 0x4000;
constexpr uint32_t PSX_NO_EVENT = 0xFFFFFFFFu;

extern uint64_t s_devices_synced_cycle;
extern uint32_t psx_cycle_sample_period;
extern void (*psx_cycle_sample_hook)(uint64_t cycle, uint32_t periods);
extern uint64_t s_next_cycle_sample;
extern uint64_t s_next_watchdog;
extern uint64_t s_next_pc_sample;
// Counted only while the post-load probe measures (g_plp_cycle_diag): services run, device steps,
// the cycles they advanced and the largest step (the probe clears it after reading).
extern uint64_t g_plp_svc_calls;
extern uint64_t g_plp_adv_calls, g_plp_adv_sum;
extern uint32_t g_plp_adv_max_chunk;

void psx_devices_service_to_now(void);
void psx_devices_recompute_deadline(void);
void psx_devices_mmio_sync(void);
// Tells the service which I/O access followed its sync: all but interrupt status reads may have
// changed the drive's next event.
void psx_devices_note_io_access(uint32_t addr, int is_write);
// Nonzero when a read of `addr` may skip the sync (the batch is flushed either way): the register
// changes only at device events (the interrupt status and mask, the drive's status and interrupt
// registers, the pad port's registers, the DMA registers but a moving transfer's address), none falls
// before the deadline, and since the last access sync only such reads came in while the drive only
// counts down (a playing drive up to its next sector; an answering drive moves at service points).
int psx_devices_read_needs_no_sync(uint32_t addr);
uint32_t devices_cycles_to_next_idle_event(void);
// The cycles from now in which every read of a quiet register (core/bus/io_decode.h) returns what it
// returns now and steps no device: short of the devices' nearest event as the service deadline was
// reckoned from the synced devices (which may lie past the deadline's 16,384-cycle reach), while the
// drive only counts down and no transfer runs. 0 when no such span is known.
uint32_t psx_devices_quiet_reads_hold(void);
uint32_t psx_idle_cycles_to_next_observable_event(void);
// How many service steps so far ended on a device's event: a poll's iteration in which it moved may
// have read a register before the event changed it.
uint64_t psx_devices_event_steps(void);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

// One device step of k cycles: add k to the count, advance the five devices in order, then the SPU
// sample events. Used by the service and by conservative stepping.
void psx_devices_step(uint32_t k);
void psx_devices_service_scheduled(void);   // VBlank and frame-timed events
uint32_t psx_devices_cycles_to_vblank(void);
void psx_devices_reset_deadlines(void);      // synced cycle, next service, sample/watchdog deadlines

// The devices the service walks. By default the entries are the devices' own functions when they are
// linked into the program (an absent device has no events and is not advanced). Tests install fakes.
struct PsxDeviceTable {
    void (*sio_advance)(uint32_t);
    uint32_t (*sio_cycles_to_irq)(uint32_t mask);
    void (*cdrom_advance)(uint32_t);
    uint32_t (*cdrom_cycles_to_irq)(uint32_t mask);
    void (*dma_advance)(uint32_t);
    uint32_t (*dma_cycles_to_internal_event)(void);
    uint32_t (*dma_cycles_to_deliverable_irq)(uint32_t mask);
    void (*timers_advance)(uint32_t);
    uint32_t (*timers_cycles_to_irq)(uint32_t mask);
    void (*interrupts_advance_cycles)(uint32_t);
    uint32_t (*interrupts_cycles_to_vblank)(void);
    void (*interrupts_service_scheduled_events)(void);
    void (*psx_spu_sample_event_service)(void);
    uint32_t (*psx_spu_sample_event_cycles_to_next)(void);
    // Nonzero while the drive's next event only counts down (absent: never assumed).
    int (*cdrom_event_counts_down)(void);
    // True while a DMA transfer takes the drive's data (absent: any running transfer may).
    bool (*dma_cdrom_transfer_active)(void);
    // The cycles from now in which any step only counts the drive down (PSX_NO_EVENT: all; absent
    // or 0: none known).
    uint32_t (*cdrom_cycles_counting_down)(void);
};

// Returns the table in use; `psx_devices_set_table` (none = the linked devices) replaces it.
const PsxDeviceTable* psx_devices_table(void);
void psx_devices_set_table(const PsxDeviceTable* table);
PsxDeviceTable psx_devices_linked_table(void);

}  // extern "C"
