// Shared set-up for bus tests: a synthetic 512 KiB BIOS file whose word i holds 0xB1050000 + i, and a
// fresh memory_init over it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/cpu_state.h"
#include "core/bus/memory.h"

inline std::string bus_test_write_file(const std::string& name, size_t bytes) {
  const std::string path = std::string(::testing::TempDir()) + name + "_" + std::to_string(::getpid());
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i + 3 < bytes; i += 4) {
    const uint32_t w = 0xB1050000u + uint32_t(i / 4);
    data[i] = uint8_t(w);
    data[i + 1] = uint8_t(w >> 8);
    data[i + 2] = uint8_t(w >> 16);
    data[i + 3] = uint8_t(w >> 24);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  return path;
}

// PSX_MODE_STORE of the mode word a generated body would read with the bus's own store callbacks.
inline uint32_t bus_test_inline_store_bit() {
  CPUState cpu{};
  cpu.write_word = psx_write_word;
  cpu.write_half = psx_write_half;
  cpu.write_byte = psx_write_byte;
  g_psx_cyc_bb_defer += 1;  // inside a body
  const uint32_t m = psx_generated_modes(&cpu) & PSX_MODE_STORE;
  g_psx_cyc_bb_defer -= 1;
  return m;
}

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bios_path_ = bus_test_write_file("bios", PSX_BIOS_ROM_BYTES);
    psx_ram_reset_size_request();
    memory_init(bios_path_.c_str());
    memory_set_sr_ptr(&sr_);
    psx_write_word(0xFFFE0130u, 0);
  }
  void TearDown() override {
    memory_set_sr_ptr(nullptr);
    psx_ram_reset_size_request();
    std::remove(bios_path_.c_str());
  }
  uint32_t sr_ = 0;
  std::string bios_path_;
};
