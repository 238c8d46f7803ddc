// A fresh SPU on a guest clock the test moves by hand, with helpers for registers, SPU RAM uploads
// through the transfer port, voice set-up and reading back what was rendered.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_shadow.h"

namespace spu_test {

constexpr uint32_t kBase = 0x1F801C00u;
constexpr uint16_t kAdsr1Fast = 0x00FF;  // attack rate 0 (full in three frames), slow decay, top sustain
constexpr uint16_t kAdsr2Hold = 0x1FC0;  // sustain rate 0x7F increasing: the level holds
constexpr uint8_t kLoopSelf = 0x07;      // loop start + end + repeat: the block plays forever
constexpr uint8_t kEndStop = 0x01;

inline void w(uint32_t off, uint16_t v) { spu_write(kBase + off, v); }
inline uint16_t r(uint32_t off) { return uint16_t(spu_read(kBase + off)); }

inline void upload(uint32_t addr, const std::vector<uint8_t>& bytes) {
  w(0x1A6, uint16_t(addr / 8));
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) w(0x1A8, uint16_t(bytes[i] | bytes[i + 1] << 8));
}

// One 16-byte ADPCM block whose fourteen data bytes all hold `data`.
inline std::vector<uint8_t> block(uint8_t header, uint8_t flags, uint8_t data) {
  std::vector<uint8_t> b(16, data);
  b[0] = header;
  b[1] = flags;
  return b;
}

inline void voice(uint32_t v, uint32_t start, uint16_t pitch = 0x1000, uint16_t adsr1 = kAdsr1Fast,
                  uint16_t adsr2 = kAdsr2Hold, uint16_t vol = 0x3FFF) {
  const uint32_t o = v * 16;
  w(o + 0, vol);
  w(o + 2, vol);
  w(o + 4, pitch);
  w(o + 6, uint16_t(start / 8));
  w(o + 8, adsr1);
  w(o + 0xA, adsr2);
}

inline void key_on(uint32_t mask) {
  w(0x188, uint16_t(mask));
  w(0x18A, uint16_t(mask >> 16));
}

inline void frames(uint64_t n) {
  psx_cycle_count += n * SPU_CYCLES_PER_SAMPLE;
  spu_catch_up();
}

inline std::vector<int16_t> pop_all() {
  std::vector<int16_t> out(2 * size_t(spu_output_available()));
  spu_output_pop(out.data(), spu_output_available());
  return out;
}

// Voice 1's enveloped sample of capture frame i (the first 512 frames after a reset).
inline int16_t voice1_capture(uint32_t i) {
  const uint8_t* ram = spu_get_ram_ptr();
  return int16_t(ram[0x800 + 2 * i] | ram[0x801 + 2 * i] << 8);
}

inline uint16_t env_level(uint32_t v) { return r(v * 16 + 0xC); }

inline std::vector<SpuEvent> events() {
  std::vector<SpuEvent> ev(static_cast<size_t>(spu_event_total()));
  ev.resize(spu_event_get(ev.data(), uint32_t(ev.size())));
  return ev;
}

struct Fixture : ::testing::Test {
  void SetUp() override {
    psx_cycle_count = 0;
    g_psx_cyc_batch = 0;
    g_spu_host_mute = 0;
    spu_shadow_set_enabled(0);
    spu_set_output_gate(nullptr);
    spu_init();
    spu_catch_up();  // the SPU clock starts at cycle 0
    audio_trace_init();
    i_stat = 0;
  }
};

}  // namespace spu_test
