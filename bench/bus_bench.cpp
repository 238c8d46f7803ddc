// Memory bus and load timing throughput: RAM word reads and stores through the bus callbacks and the
// timed RAM load fast path, each against a plain host copy of the same bytes. Prints accesses per
// second and the ratio of each to an out-of-line host read (lower is better; the budgets say what
// one access may cost in generated code).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/bus/memory.h"

namespace {

constexpr double kBusReadBudget = 8.0;   // a bus RAM read may cost this many plain reads
constexpr double kTimedLoadBudget = 6.0;
constexpr double kBusWriteBudget = 12.0;  // stores carry the code-change notes
constexpr uint64_t kIterations = 50'000'000;

template <typename Body>
double per_second(Body body) {
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const auto t1 = std::chrono::steady_clock::now();
  return double(kIterations) / std::chrono::duration<double>(t1 - t0).count();
}

volatile uint32_t g_sink;

// The baseline: one out-of-line host call that reads a RAM word, the least a bus access can cost.
__attribute__((noinline)) uint32_t plain_read(const uint8_t* ram, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, ram + offset, 4);
  return v;
}

}  // namespace

int main() {
  const std::string bios = "/tmp/quenvar_bus_bench_bios_" + std::to_string(getpid());
  std::vector<uint8_t> rom(PSX_BIOS_ROM_BYTES, 0);
  FILE* f = std::fopen(bios.c_str(), "wb");
  if (!f) return 1;
  std::fwrite(rom.data(), 1, rom.size(), f);
  std::fclose(f);
  memory_init(bios.c_str());
  std::remove(bios.c_str());

  uint8_t* ram = memory_get_ram_ptr();
  const double plain = per_second([&] {
    uint32_t acc = 0;
    for (uint64_t i = 0; i < kIterations; i++) acc += plain_read(ram, uint32_t(i * 4) & 0x1FFFFCu);
    g_sink = acc;
  });
  const double bus_read = per_second([&] {
    uint32_t acc = 0;
    for (uint64_t i = 0; i < kIterations; i++) acc += psx_read_word(0x80000000u + ((i * 4) & 0x1FFFFCu));
    g_sink = acc;
  });
  const double bus_write = per_second([&] {
    for (uint64_t i = 0; i < kIterations; i++) psx_write_word(0x80000000u + ((i * 4) & 0x1FFFFCu), uint32_t(i));
  });
  CPUState cpu;
  psx_cpu_state_reset(&cpu);
  psx_cycles_reset_for_boot();
  g_psx_cyc_bb_defer = 1;  // as inside a generated body: charges only batch
  const double timed = per_second([&] {
    uint32_t acc = 0;
    for (uint64_t i = 0; i < kIterations; i++) {
      acc += psx_cyc_load_word(&cpu, 0x80000000u + ((i * 4) & 0x1FFFFCu), 2, 0x10);
      if ((i & 31) == 31) psx_cyc_batch_flush();
    }
    g_sink = acc;
  });
  g_psx_cyc_bb_defer = 0;

  std::printf("bus: plain host calls     %.1f M/s\n", plain / 1e6);
  std::printf("bus: psx_read_word RAM    %.1f M/s  cost ratio %.2f (budget %.1f)\n", bus_read / 1e6,
              plain / bus_read, kBusReadBudget);
  std::printf("bus: psx_write_word RAM   %.1f M/s  cost ratio %.2f (budget %.1f)\n", bus_write / 1e6,
              plain / bus_write, kBusWriteBudget);
  std::printf("bus: psx_cyc_load_word    %.1f M/s  cost ratio %.2f (budget %.1f)\n", timed / 1e6, plain / timed,
              kTimedLoadBudget);
  std::printf("bus: budget ratios read %.2f, write %.2f, timed load %.2f (at or below 1.00 meets the budget)\n",
              (plain / bus_read) / kBusReadBudget, (plain / bus_write) / kBusWriteBudget,
              (plain / timed) / kTimedLoadBudget);
  return 0;
}
