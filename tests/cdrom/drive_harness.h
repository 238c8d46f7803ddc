// Drives the CD-ROM controller as the guest and the device service do: register writes and reads,
// guest time stepped to the controller's own deadlines, and the interrupt line watched in I_STAT.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/drive/internal.h"
#include "cdrom/disc/iso_interface.h"
#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/irq/interrupts.h"
#include "drive_ports.h"

namespace cdrom_test {

constexpr uint32_t kCdIrqBit = 1u << PSX_IRQ_CDROM;

struct Drive {
    explicit Drive(const char* image) {
        psx_cycles_reset_for_boot();
        interrupts_init();
        i_mask = kCdIrqBit;
        cdrom_set_speed(1);
        cdrom_init(nullptr);
        if (cdrom_core::iso_handle) iso_close(cdrom_core::iso_handle);
        cdrom_core::iso_handle = nullptr;
        cdrom_init(image);
        cdrom_core::audio_sink = &Drive::capture;
        cdrom_core::audio_reset = &Drive::reset_capture;
        frames().clear();
        resets() = 0;
    }
    ~Drive() {
        cdrom_core::audio_sink = nullptr;
        cdrom_core::audio_reset = nullptr;
    }

    static std::vector<int16_t>& frames() {
        static std::vector<int16_t> f;
        return f;
    }
    static int& resets() {
        static int r = 0;
        return r;
    }
    static void capture(const int16_t* f, int32_t n) { frames().insert(frames().end(), f, f + 2 * n); }
    static void reset_capture() {
        frames().clear();
        resets()++;
    }

    uint64_t now() const { return psx_cycle_count; }

    void write(uint32_t reg, uint32_t index, uint8_t v) { port_write(reg, index, v); }
    uint8_t read(uint32_t reg, uint32_t index) { return port_read(reg, index); }
    uint8_t status() { return uint8_t(cdrom_read(0x1F801800u)); }

    void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { port_command(cmd, params); }
    uint8_t flag() { return read(3, 1) & 7; }
    void ack() {
        write(3, 1, 0x1F);
        i_stat &= ~kCdIrqBit;
    }
    std::vector<uint8_t> response() {
        std::vector<uint8_t> r;
        while (status() & 0x20) r.push_back(uint8_t(cdrom_read(0x1F801801u)));
        return r;
    }

    // Steps guest time as the device service does, to each deadline of the controller, up to `cycles`.
    void step(uint64_t left) {
        uint32_t h = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (h == 0) h = 1;
        if (h > PSX_SERVICE_MAX_AHEAD) h = PSX_SERVICE_MAX_AHEAD;
        const uint32_t k = left < h ? uint32_t(left) : h;
        psx_cycle_count += k;
        cdrom_advance(k);
    }
    void run(uint64_t cycles) {
        const uint64_t end = now() + cycles;
        while (now() < end) step(end - now());
    }
    // Runs until the interrupt line rises (or `limit` cycles pass); returns the cycles it took.
    uint64_t run_to_irq(uint64_t limit = 200000000ull) {
        const uint64_t start = now();
        while (!(i_stat & kCdIrqBit) && now() - start < limit) step(limit - (now() - start));
        return now() - start;
    }
    // Runs to the next interrupt and returns its code and response, acknowledging it.
    std::pair<uint8_t, std::vector<uint8_t>> next_irq(uint64_t limit = 200000000ull) {
        run_to_irq(limit);
        if (!(i_stat & kCdIrqBit)) return {0, {}};
        const uint8_t f = flag();
        auto r = response();
        ack();
        return {f, r};
    }
};

}  // namespace cdrom_test
