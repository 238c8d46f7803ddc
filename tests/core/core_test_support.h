// Shared fixtures for the execution-core tests: a clean clock, fake devices with scripted events,
// and a small guest memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/cpu_state.h"
#include "core/device_service.h"

namespace core_test {

// Devices whose next event is a fixed cycle (absolute); they record every advance.
struct FakeDevices {
    static inline std::vector<uint32_t> advances;        // lengths passed to timers_advance
    static inline std::vector<uint64_t> scheduled_at;    // count at each scheduled-events service
    static inline uint64_t event_at = 0;                 // 0 = no event
    static inline uint32_t vblank_period = 0;            // 0 = no VBlank
    static inline uint64_t since_vblank = 0;
    static inline int vblanks = 0;
    static inline int horizon_queries = 0;              // calls of timers_cycles_to_irq
    // As the devices answer outside the service: from the cycle they were last synced to (else from
    // the count, which the service keeps at the cycle it steps to).
    static inline bool answer_from_sync = false;

    static void reset() {
        horizon_queries = 0;
        advances.clear();
        scheduled_at.clear();
        event_at = 0;
        vblank_period = 0;
        since_vblank = 0;
        vblanks = 0;
        answer_from_sync = false;
    }
    static uint32_t timers_to_irq(uint32_t) {
        ++horizon_queries;
        if (!event_at) return PSX_NO_EVENT;
        const uint64_t from = answer_from_sync && !psx_in_device_service ? s_devices_synced_cycle : psx_cycle_count;
        return from >= event_at ? 0 : static_cast<uint32_t>(event_at - from);
    }
    static void timers_advance(uint32_t k) {
        advances.push_back(k);
        if (event_at && psx_cycle_count >= event_at) event_at = 0;  // the event happened
    }
    static void vblank_advance(uint32_t k) { since_vblank += k; }
    static uint32_t to_vblank() {
        if (!vblank_period) return PSX_NO_EVENT;
        return since_vblank >= vblank_period ? 0 : static_cast<uint32_t>(vblank_period - since_vblank);
    }
    static void scheduled() {
        scheduled_at.push_back(psx_cycle_count);
        while (vblank_period && since_vblank >= vblank_period) {
            since_vblank -= vblank_period;
            vblanks += 1;
        }
    }
    static const PsxDeviceTable* table() {
        static PsxDeviceTable t = [] {
            PsxDeviceTable d{};
            d.timers_advance = timers_advance;
            d.timers_cycles_to_irq = timers_to_irq;
            d.interrupts_advance_cycles = vblank_advance;
            d.interrupts_cycles_to_vblank = to_vblank;
            d.interrupts_service_scheduled_events = scheduled;
            return d;
        }();
        return &t;
    }
};

inline void reset_clock() {
    psx_cycles_reset_for_boot();
    g_psx_gcs_recip_q16 = 0x10000;
    g_psx_gcs_frac = 0;
    g_psx_gcs_batch = 0;
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_psx_guest_time_frozen = 0;
    psx_modes_changed();  // as the switches' writers do: what the clock and the mode word kept is read again
}

// A flat 2 MiB guest RAM behind the CPU record's callbacks (addresses masked to RAM).
struct GuestRam {
    static inline std::vector<uint8_t> ram = std::vector<uint8_t>(2 * 1024 * 1024);
    static uint32_t off(uint32_t a) { return a & 0x1FFFFC & 0x1FFFFF; }
    static uint32_t rw(uint32_t a) {
        uint32_t v;
        std::memcpy(&v, &ram[a & 0x1FFFFC], 4);
        return v;
    }
    static void ww(uint32_t a, uint32_t v) { std::memcpy(&ram[a & 0x1FFFFC], &v, 4); }
    static uint32_t rh(uint32_t a) { return rw(a & ~3u) >> ((a & 2) * 8) & 0xFFFF; }
    static void wh(uint32_t a, uint32_t v) {
        uint16_t h = static_cast<uint16_t>(v);
        std::memcpy(&ram[a & 0x1FFFFE], &h, 2);
    }
    static uint32_t rb(uint32_t a) { return ram[a & 0x1FFFFF]; }
    static void wb(uint32_t a, uint32_t v) { ram[a & 0x1FFFFF] = static_cast<uint8_t>(v); }
    static void clear() { std::fill(ram.begin(), ram.end(), 0); }
    static void bind(CPUState* cpu) { psx_cpu_state_set_callbacks(cpu, rw, ww, rh, wh, rb, wb); }
};

}  // namespace core_test

#include <algorithm>

#include "core/bios/backend.h"
#include "core/generated/dispatch_loop.h"

namespace core_test {

// A BIOS backend over hand-written "generated" functions, for dispatch tests.
struct FakeBios {
    static inline std::vector<PsxBiosDispatchRecord> table;
    static inline PsxBiosLayout layout{};  // no kernel, no shell unless a test sets them

    static void dispatch(CPUState* c, uint32_t a) {
        psx_bios_dispatch_loop(c, a, 0, table.data(), static_cast<uint32_t>(table.size()), layout);
    }
    static void dispatch_call(CPUState* c, uint32_t a, uint32_t r) {
        psx_bios_dispatch_loop(c, a, r, table.data(), static_cast<uint32_t>(table.size()), layout);
    }
    static inline PsxBiosImage image = {0, 0, 0, 0, 0, PSX_BIOS_IMAGE_SIZE, 0, 0, "", "FAKEBIOS", 0};
    static inline PsxBiosBackend backend = {&image, dispatch, dispatch_call, nullptr, 0, nullptr, 0, 0};

    // key: physical address of the code.
    static void add(uint32_t key, PsxGuestFn fn) {
        table.push_back({key, 0, fn});
        std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.key < b.key; });
    }
    static void reset() {
        table.clear();
        layout = PsxBiosLayout{};
    }
    static void activate() { psx_bios_activate(&backend); }
};

// A record bound to GuestRam, fresh from reset, with a stack in RAM.
inline CPUState fresh_cpu() {
    CPUState cpu;
    psx_cpu_state_reset(&cpu);
    GuestRam::bind(&cpu);
    cpu.gpr[PSX_REG_SP] = 0x801FFF00u;
    return cpu;
}

}  // namespace core_test
