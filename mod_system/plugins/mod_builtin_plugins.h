// The enhancement plugins compiled into the program, switched on by a package's [[plugin]] entry, and
// the internal-resolution request plugins may make.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
// 0, or 120 to 8192 lines: stored, 1; anything else: 0 and the request stays.
int psx_mod_set_internal_resolution(unsigned lines);
unsigned psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);
}

namespace QuenvarV4 {

// A count option: unreadable, empty, not wholly a number, zero or negative gives `fallback`, else its low 32 bits.
uint32_t builtin_count_option(bool read, const std::string& text, uint32_t fallback);

void builtin_fast_loading_activate();
void builtin_cd_speed_activate();
void builtin_pgxp_activate();
void builtin_bezel_activate();
void builtin_8mb_ram_activate();
void builtin_hd_textures_activate();

}  // namespace QuenvarV4
