// What the disc C interface asks of the mod runtime: appended disc extents, mod CD-DA tracks and
// sector patches. mod_system/ defines them; without an active mod session they report nothing.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t stock_sectors);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buffer, size_t length);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, size_t length);
int mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int track);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buffer, size_t length, uint32_t* base_lba);

}
