// Session set-up of the bus: the main-RAM size switch that mods may request, zeroed memory and the
// BIOS ROM loaded from its file.
#include "core/bus/memory.h"
#include "core/bus/internal.h"
#include "core/hooks/bus_hooks.h"
#include "core/bus/io_decode.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int s_ram_8mb_requested = 0;
uint32_t s_bios_checksum = 0;
uint32_t s_bios_crc32 = 0;

// CRC-32 of the one retail ROM whose relocated kernel code the store filters know.
constexpr uint32_t kRelocatingImageCrc32 = 0x37157331u;
}  // namespace

bool bus_bios_is_known_relocating_image() { return s_bios_crc32 == kRelocatingImageCrc32; }

extern "C" {

int psx_mod_set_main_ram_8mb(int on) {
  s_ram_8mb_requested = on ? 1 : 0;
  return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

void psx_ram_apply_size_request(void) {
  g_psx_ram_size = s_ram_8mb_requested ? uint32_t(PSX_RAM_RESERVED_BYTES) : uint32_t(PSX_RAM_2MB);
  g_psx_ram_mask = g_psx_ram_size - 1;
}

uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }

void memory_init(const char* bios_path) {
  psx_ram_apply_size_request();
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_RESERVED_BYTES);
  std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_BYTES);
  io_decode_reset_registers();
  bus_nb::tracker_reset();

  FILE* f = bios_path ? std::fopen(bios_path, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path ? bios_path : "(null)");
    std::exit(1);
  }
  uint8_t* rom = bus_bios_rom();
  const size_t got = std::fread(rom, 1, PSX_BIOS_ROM_BYTES, f);
  std::fclose(f);
  if (got < size_t(PSX_BIOS_ROM_BYTES)) {
    std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got, int(PSX_BIOS_ROM_BYTES));
    std::exit(1);
  }
  uint32_t sum = 0;
  for (uint32_t i = 0; i < PSX_BIOS_ROM_BYTES; i += 4)
    sum += uint32_t(rom[i]) | uint32_t(rom[i + 1]) << 8 | uint32_t(rom[i + 2]) << 16 | uint32_t(rom[i + 3]) << 24;
  s_bios_checksum = sum;
  s_bios_crc32 = uint32_t(crc32(0L, rom, PSX_BIOS_ROM_BYTES));
}

}  // extern "C"
