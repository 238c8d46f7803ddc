// Device event deadlines and servicing.
#include "core/device_service.h"

#include "core/timing/clock.h"
#include "core/generated/code_modes_live.h"

#include <algorithm>

extern "C" {

// The devices' own entry points. They are referenced weakly: a device that is not linked into the
// program has no events and is never advanced.
void sio_advance(uint32_t) __attribute__((weak));
uint32_t sio_cycles_to_irq(uint32_t) __attribute__((weak));
void cdrom_advance(uint32_t) __attribute__((weak));
uint32_t cdrom_cycles_to_irq(uint32_t) __attribute__((weak));
int cdrom_event_counts_down(void) __attribute__((weak));
uint32_t cdrom_cycles_counting_down(void) __attribute__((weak));
void dma_advance(uint32_t) __attribute__((weak));
uint32_t dma_cycles_to_internal_event(void) __attribute__((weak));
uint32_t dma_cycles_to_deliverable_irq(uint32_t) __attribute__((weak));
bool dma_cdrom_transfer_active(void) __attribute__((weak));
void timers_advance(uint32_t) __attribute__((weak));
uint32_t timers_cycles_to_irq(uint32_t) __attribute__((weak));
void interrupts_advance_cycles(uint32_t) __attribute__((weak));
uint32_t interrupts_cycles_to_vblank(void) __attribute__((weak));
void interrupts_service_scheduled_events(void) __attribute__((weak));
void psx_spu_sample_event_service(void) __attribute__((weak));
uint32_t psx_spu_sample_event_cycles_to_next(void) __attribute__((weak));

extern uint32_t i_mask;
extern int32_t g_plp_cycle_diag;
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);

uint64_t s_devices_synced_cycle = 0;
static uint64_t s_deadline_base = ~0ull;  // the cycle psx_next_service_cycle was reckoned from
// The drive's next event as an absolute cycle (~0 = none), from its last answer. Between events the
// drive only counts down, so the answer holds until an I/O access or a transfer may have changed it.
static uint64_t s_cdrom_event = ~0ull;
static bool s_cdrom_event_kept = false;
static bool s_cdrom_counts_down = false;  // the drive's last answer; only writes and state-changing reads void it
// Up to this cycle (exclusive) a drive that does more than count down (audio play) only counts down
// from its last answer: short of it, a step of any length leaves it as the same steps in pieces.
static uint64_t s_cdrom_still_until = 0;
static bool s_status_polled = false;  // an interrupt status read came since the last reckoning
static uint64_t s_deadline_set = 0;  // the deadline the service last set
// The devices' nearest event as that reckoning found it, past the service's reach when the deadline
// stopped there (~0 = none): quiet reads hold up to it, not only to the deadline.
static uint64_t s_horizon_end = 0;
// The last access sync left the devices at its cycle and only reads that change no device state
// came since (any other access, a table change or a reset clears it).
static bool s_devices_settled = false;
// The deadline was reckoned at s_deadline_base from the devices as they stand: no device step, I/O
// access or table change came since. A sync at that cycle would reckon the same deadline again.
static bool s_deadline_current = false;
// The next events of the devices that only count down between their events, as absolute cycles
// (~0 = none), from the last full reckoning. They hold while the devices stepped only across spans
// without an event and no access but a read of an event-only register came: a guest polling the pad
// port or the drive's status then pays for one step and the queries that can change, not all six.
struct KeptHorizons {
    uint64_t dma, timers, vblank, spu_sample;
};
static KeptHorizons s_kept{};
static bool s_horizons_kept = false;
static bool s_event_only_read = false;  // a read of an event-only register came since the last reckoning
static uint64_t s_event_steps = 0;  // service steps that ended on a device's event
uint32_t psx_cycle_sample_period = 0;
void (*psx_cycle_sample_hook)(uint64_t cycle, uint32_t periods) = nullptr;
uint64_t s_next_cycle_sample = 0;
uint64_t s_next_watchdog = 0;
uint64_t s_next_pc_sample = 0;
uint64_t g_plp_svc_calls = 0;
uint64_t g_plp_adv_calls = 0, g_plp_adv_sum = 0;
uint32_t g_plp_adv_max_chunk = 0;

}  // extern "C"

namespace {

constexpr uint64_t kWatchdogPeriod = 0x10000;
constexpr uint64_t kPcSamplePeriod = 0x100000;
constexpr uint32_t kSpuIrqBit = 0x200;

PsxDeviceTable linked_table() {
    PsxDeviceTable t{};
    t.sio_advance = sio_advance;
    t.sio_cycles_to_irq = sio_cycles_to_irq;
    t.cdrom_advance = cdrom_advance;
    t.cdrom_cycles_to_irq = cdrom_cycles_to_irq;
    t.cdrom_event_counts_down = cdrom_event_counts_down;
    t.cdrom_cycles_counting_down = cdrom_cycles_counting_down;
    t.dma_cdrom_transfer_active = dma_cdrom_transfer_active;
    t.dma_advance = dma_advance;
    t.dma_cycles_to_internal_event = dma_cycles_to_internal_event;
    t.dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq;
    t.timers_advance = timers_advance;
    t.timers_cycles_to_irq = timers_cycles_to_irq;
    t.interrupts_advance_cycles = interrupts_advance_cycles;
    t.interrupts_cycles_to_vblank = interrupts_cycles_to_vblank;
    t.interrupts_service_scheduled_events = interrupts_service_scheduled_events;
    t.psx_spu_sample_event_service = psx_spu_sample_event_service;
    t.psx_spu_sample_event_cycles_to_next = psx_spu_sample_event_cycles_to_next;
    return t;
}

PsxDeviceTable s_linked = linked_table();
const PsxDeviceTable* s_table = &s_linked;

// Registers that only device events, the guest's own writes and the read itself change: reading
// them before the deadline needs no device step. The pad port's registers move at its byte and
// acknowledge events; a read changes only the port itself (the status keeps its own per-read counts,
// a data read clears RX ready), never its events or another device. A DMA channel's registers and DICR
// change at the transfer events the deadline counts (dma_cycles_to_internal_event), and reading them
// changes nothing; only the address of an MDEC or CD-ROM channel moves between them (below).
inline bool event_only_register(uint32_t addr) {
    return (addr >= 0x1F801070u && addr <= 0x1F801077u) || addr == 0x1F801800u || addr == 0x1F801803u ||
           (addr >= 0x1F801040u && addr <= 0x1F80104Fu) || (addr >= 0x1F801080u && addr <= 0x1F8010F7u);
}

// MADR of channels 0, 1 and 3 steps with every word their running transfers move, and those move
// in runs between the transfer's events: its read needs the devices synced.
inline bool moving_address_register(uint32_t addr) {
    if (addr < 0x1F801080u || addr > 0x1F8010BFu || (addr & 0xFu) >= 4) return false;
    const uint32_t ch = (addr - 0x1F801080u) >> 4;
    return ch == 0 || ch == 1 || ch == 3;
}

// The pad port changes only at its own byte and acknowledge events and at the access itself, and it
// touches no other device: an access there, right behind the sync it made, leaves the devices
// settled. A write's new events are in the deadline reckoned behind it, which frozen time and the
// service's own accesses skip.
inline bool port_access_keeps_settled(uint32_t addr) {
    return addr >= 0x1F801040u && addr <= 0x1F80105Fu && !g_psx_guest_time_frozen && !psx_in_device_service;
}

inline uint32_t call_mask(uint32_t (*fn)(uint32_t), uint32_t mask) { return fn ? fn(mask) : PSX_NO_EVENT; }
inline uint32_t call0(uint32_t (*fn)(void)) { return fn ? fn() : PSX_NO_EVENT; }

// Whether a running transfer with its next event `dma_event` away reads the drive's data between
// events: the drive's buffer and status then move inside the service. The MDEC channels, the GPU's
// and pending completions leave the drive alone.
inline bool transfer_reads_drive(const PsxDeviceTable& t, uint32_t dma_event) {
    return dma_event != PSX_NO_EVENT && (!t.dma_cdrom_transfer_active || t.dma_cdrom_transfer_active());
}

uint32_t cdrom_horizon(bool reuse) {
    const uint64_t now = psx_cycle_count;
    const bool polled = s_status_polled;
    s_status_polled = false;
    if (reuse && polled && s_cdrom_event_kept && s_cdrom_event > now)
        return s_cdrom_event == ~0ull ? PSX_NO_EVENT : static_cast<uint32_t>(s_cdrom_event - now);
    const uint32_t v = call_mask(s_table->cdrom_cycles_to_irq, 0xFFFFFFFFu);
    s_cdrom_event = v == PSX_NO_EVENT ? ~0ull : now + v;
    s_cdrom_event_kept = s_table->cdrom_event_counts_down && s_table->cdrom_event_counts_down();
    s_cdrom_counts_down = s_cdrom_event_kept;
    s_cdrom_still_until = 0;
    if (!s_cdrom_counts_down && s_table->cdrom_cycles_counting_down) {
        const uint32_t still = s_table->cdrom_cycles_counting_down();
        s_cdrom_still_until = still == PSX_NO_EVENT ? ~0ull : now + still;
    }
    return v;
}

inline uint64_t absolute_event(uint64_t now, uint32_t v) { return v == PSX_NO_EVENT ? ~0ull : now + v; }
inline uint32_t cycles_until(uint64_t now, uint64_t event) {
    return event == ~0ull ? PSX_NO_EVENT : static_cast<uint32_t>(event - now);
}

// reuse: the span since the last reckoning held no event. The DMA, timer, VBlank and SPU events are
// kept when only event-only registers were read since, at least one (a poll; a bare charge asks).
// The serial port (its status reads count down its acknowledge) and the drive are asked again.
uint32_t nearest_service_horizon(bool reuse = false) {
    const PsxDeviceTable& t = *s_table;
    const uint64_t now = psx_cycle_count;
    uint32_t h = call_mask(t.sio_cycles_to_irq, 0xFFFFFFFFu);
    uint32_t v = cdrom_horizon(reuse);
    if (v < h) h = v;
    const bool kept = reuse && s_horizons_kept && s_event_only_read && s_kept.dma > now && s_kept.timers > now &&
                      s_kept.vblank > now && s_kept.spu_sample > now;
    s_event_only_read = false;
    if (!kept) {
        s_kept.dma = absolute_event(now, call0(t.dma_cycles_to_internal_event));
        s_kept.timers = absolute_event(now, call_mask(t.timers_cycles_to_irq, 0xFFFFFFFFu));
        s_kept.vblank = absolute_event(now, call0(t.interrupts_cycles_to_vblank));
        s_kept.spu_sample = absolute_event(now, call0(t.psx_spu_sample_event_cycles_to_next));
        s_horizons_kept = true;
    }
    v = cycles_until(now, s_kept.dma);
    if (transfer_reads_drive(t, v)) s_cdrom_event_kept = s_cdrom_counts_down = false, s_cdrom_still_until = 0;
    if (v < h) h = v;
    v = cycles_until(now, s_kept.timers);
    if (v < h) h = v;
    v = cycles_until(now, s_kept.vblank);
    if (v < h) h = v;
    v = cycles_until(now, s_kept.spu_sample);
    if (v < h) h = v;
    return h;
}

}  // namespace

extern "C" {

const PsxDeviceTable* psx_devices_table(void) { return s_table; }
void psx_devices_set_table(const PsxDeviceTable* table) {
    s_table = table ? table : &s_linked;
    s_cdrom_event_kept = s_cdrom_counts_down = false;
    s_cdrom_still_until = 0;
    s_horizons_kept = false;
    s_devices_settled = false;
    s_deadline_current = false;
}

// Only a read of the interrupt status leaves the drive's answer standing: it is what polling loops
// read, and it reaches no drive state.
void psx_devices_note_io_access(uint32_t addr, int is_write) {
    s_deadline_current = false;
    if (is_write || addr != 0x1F801070u) s_cdrom_event_kept = false;
    else s_status_polled = true;
    if (is_write || !event_only_register(addr) || moving_address_register(addr))
        s_horizons_kept = false;
    else
        s_event_only_read = true;
    if ((is_write || !event_only_register(addr)) && !port_access_keeps_settled(addr))
        s_devices_settled = s_cdrom_counts_down = false, s_cdrom_still_until = 0;
}

int psx_devices_read_needs_no_sync(uint32_t addr) {
    if (!event_only_register(addr) || moving_address_register(addr)) return 0;
    psx_cyc_batch_flush_inline();
    if (!s_devices_settled || g_psx_guest_time_frozen || psx_in_device_service) return 0;
    // A playing drive steps alike in one piece or many up to its next sector: a pad poll inside the
    // play needs no step either.
    if (!s_cdrom_counts_down && psx_cycle_count >= s_cdrom_still_until) return 0;
    if (psx_next_service_cycle != s_deadline_set || s_deadline_base != s_devices_synced_cycle ||
        psx_cycle_count >= psx_next_service_cycle)
        return 0;
    if (addr == 0x1F801070u) s_status_polled = true;
    return 1;
}
PsxDeviceTable psx_devices_linked_table(void) { return s_linked; }

uint32_t psx_devices_quiet_reads_hold(void) {
    if (g_psx_guest_time_frozen || psx_in_device_service || g_event_step_conservative) return 0;
    const PsxDeviceTable& t = *s_table;
    // A drive that only counts down changes its registers at the events the deadline was reckoned
    // from, the nearest of which may lie past the service's reach (the deadline stops short of it).
    // A running transfer's horizon names the cycle of its next change that any quiet register shows
    // (a completion); only its address and RAM move before it, unless it reads the drive's data.
    // A playing drive holds up to its next sector, counted from the cycle it was stepped to.
    if (psx_next_service_cycle != s_deadline_set || s_deadline_base != s_devices_synced_cycle) return 0;
    uint64_t end = s_horizon_end;
    if (!t.cdrom_event_counts_down || !t.cdrom_event_counts_down()) {
        const uint32_t still = t.cdrom_cycles_counting_down ? t.cdrom_cycles_counting_down() : 0;
        if (still == 0) return 0;
        if (still != PSX_NO_EVENT) end = std::min<uint64_t>(end, s_devices_synced_cycle + still);
    }
    if (transfer_reads_drive(t, call0(t.dma_cycles_to_internal_event))) return 0;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (end <= now) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(end - now, PSX_NO_EVENT - 1));
}

void psx_devices_service_scheduled(void) {
    if (s_table->interrupts_service_scheduled_events) s_table->interrupts_service_scheduled_events();
}

uint32_t psx_devices_cycles_to_vblank(void) { return call0(s_table->interrupts_cycles_to_vblank); }

void psx_devices_step(uint32_t k) {
    const PsxDeviceTable& t = *s_table;
    if (g_plp_cycle_diag) {
        g_plp_adv_calls += 1;
        g_plp_adv_sum += k;
        if (k > g_plp_adv_max_chunk) g_plp_adv_max_chunk = k;
    }
    psx_cycle_count += k;
    s_deadline_current = false;
    s_horizons_kept = false;
    if (t.sio_advance) t.sio_advance(k);
    if (t.cdrom_advance) t.cdrom_advance(k);
    if (t.dma_advance) t.dma_advance(k);
    if (t.timers_advance) t.timers_advance(k);
    if (t.interrupts_advance_cycles) t.interrupts_advance_cycles(k);
    if (t.psx_spu_sample_event_service) t.psx_spu_sample_event_service();
}

namespace {
void recompute_deadline(bool reuse_cdrom) {
    s_deadline_base = psx_cycle_count;
    uint32_t h = nearest_service_horizon(reuse_cdrom);
    if (h == 0) h = 1;
    uint64_t horizon_end = h == PSX_NO_EVENT ? ~0ull : psx_cycle_count + h;
    if (h > PSX_SERVICE_MAX_AHEAD) h = PSX_SERVICE_MAX_AHEAD;
    if (psx_cycle_sample_period && s_next_cycle_sample > psx_cycle_count) {
        uint64_t to_sample = s_next_cycle_sample - psx_cycle_count;
        if (to_sample < h) h = static_cast<uint32_t>(to_sample);
        horizon_end = std::min(horizon_end, s_next_cycle_sample);
    }
    s_horizon_end = horizon_end;
    psx_next_service_cycle = psx_cycle_count + h;
    s_deadline_set = psx_next_service_cycle;
    s_deadline_current = true;
}
}  // namespace

void psx_devices_recompute_deadline(void) { recompute_deadline(false); }

void psx_devices_service_to_now(void) {
    if (g_psx_guest_time_frozen) {
        psx_cycle_frozen_time_check();
        return;
    }
    if (psx_in_device_service) return;
    if (g_plp_cycle_diag) g_plp_svc_calls += 1;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1; psx_modes_live_changed();
    const uint64_t target = psx_cycle_count;
    bool reuse_cdrom = false;

    if (s_devices_synced_cycle < target) {
        // A deadline reckoned from the synced cycle lies at or before the nearest event then, so a
        // span that ends before it holds no event: one step, without asking every device again.
        // Polling loops read a port every few cycles and come through here each time.
        bool before_deadline = s_deadline_base == s_devices_synced_cycle && target < psx_next_service_cycle;
        reuse_cdrom = before_deadline && psx_next_service_cycle == s_deadline_set;
        psx_cycle_count = s_devices_synced_cycle;
        for (;;) {
            psx_devices_service_scheduled();
            if (psx_cycle_count >= target) break;
            uint32_t remaining = static_cast<uint32_t>(target - psx_cycle_count);
            if (before_deadline) {
                before_deadline = false;
                const bool kept = s_horizons_kept;
                psx_devices_step(remaining);
                s_horizons_kept = kept && reuse_cdrom;
                continue;
            }
            uint32_t h = nearest_service_horizon();
            if (h == 0) h = 1;
            uint32_t step = h < remaining ? h : remaining;
            if (step == h) ++s_event_steps;
            if (step >= 2 && step == h) {
                // The event falls inside the span: arrive one cycle early, then step onto it.
                psx_devices_step(h - 1);
                psx_devices_step(1);
            } else {
                psx_devices_step(step);
            }
        }
        s_devices_synced_cycle = target;
    }

    if (psx_cycle_sample_period && psx_cycle_sample_hook) {
        const uint64_t p = psx_cycle_sample_period;
        if (s_next_cycle_sample - 1 >= target + p) {
            s_next_cycle_sample = target + p;
        } else if (target >= s_next_cycle_sample) {
            uint64_t k = (target - s_next_cycle_sample) / p + 1;
            s_next_cycle_sample += k * p;
            psx_cycle_sample_hook(target, k > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(k));
        }
    }

    recompute_deadline(reuse_cdrom);
    psx_in_device_service = 0; psx_modes_live_changed();

    if (target >= s_next_watchdog) {
        s_next_watchdog = target + kWatchdogPeriod;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + kPcSamplePeriod;
        starvation_ring_pc_sample();
    }
}

void psx_devices_mmio_sync(void) {
    psx_cyc_batch_flush_inline();
    if (g_psx_guest_time_frozen) {
        psx_cycle_frozen_time_check();
        return;
    }
    if (s_devices_synced_cycle < psx_cycle_count) {
        psx_devices_service_to_now();
    } else if (!s_deadline_current || s_deadline_base != psx_cycle_count || psx_next_service_cycle != s_deadline_set ||
               psx_in_device_service) {
        // A read right behind the service its own charge ran finds the deadline just reckoned.
        psx_devices_recompute_deadline();
    }
    // Inside the service the devices are mid-step: nothing stands settled there.
    if (!psx_in_device_service) s_devices_settled = true;
}

uint32_t devices_cycles_to_next_idle_event(void) {
    const PsxDeviceTable& t = *s_table;
    const uint32_t mask = i_mask;
    uint32_t h = call_mask(t.sio_cycles_to_irq, mask);
    uint32_t v = call_mask(t.cdrom_cycles_to_irq, mask);
    if (v < h) h = v;
    v = call_mask(t.dma_cycles_to_deliverable_irq, mask);
    if (v < h) h = v;
    v = call_mask(t.timers_cycles_to_irq, mask);
    if (v < h) h = v;
    v = call0(t.interrupts_cycles_to_vblank);
    if (v < h) h = v;
    if (mask & kSpuIrqBit) {
        v = call0(t.psx_spu_sample_event_cycles_to_next);
        if (v < h) h = v;
    }
    return h == 0 ? 1 : h;
}

uint32_t psx_idle_cycles_to_next_observable_event(void) { return devices_cycles_to_next_idle_event(); }

uint64_t psx_devices_event_steps(void) { return s_event_steps; }

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }

void psx_devices_reset_deadlines(void) {
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    s_deadline_base = ~0ull;
    s_horizon_end = 0;
    s_cdrom_event_kept = s_cdrom_counts_down = false;
    s_cdrom_still_until = 0;
    s_horizons_kept = false;
    s_devices_settled = false;
    s_deadline_current = false;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_cycle_sample = 0;
}

}  // extern "C"
