// Until mod sessions exist there is never an active one: no extents, no CD-DA tracks, no patches.
#include "mod_system/mod_runtime_disc.h"

extern "C" {

uint32_t mod_runtime_disc_extent_start(void) { return 0; }

uint32_t mod_runtime_disc_sector_count(uint32_t stock_sectors) { return stock_sectors; }

int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, size_t) { return 0; }

void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, size_t) {}

int mod_runtime_cdda_track_count(void) { return 0; }

uint32_t mod_runtime_cdda_track_start(int) { return 0; }

int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, size_t, uint32_t*) { return 0; }

}
