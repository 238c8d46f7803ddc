// The disc as the CD-ROM controller sees it: a handle over a disc image reader with the mod
// runtime's appended extents, CD-DA tracks and sector patches applied. 1 is success, 0 failure.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

void* iso_open(const char* path);
void iso_close(void* handle);
int iso_read_sector(void* handle, uint32_t lba, uint8_t* buffer, size_t length);
int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* buffer, size_t length);
int iso_read_subq(void* handle, uint32_t lba, uint8_t* buffer, size_t length, int* valid);

uint32_t iso_sector_count(void* handle);
int iso_track_count(void* handle);
uint32_t iso_track_start_lba(void* handle, int track);
uint32_t iso_track_pregap_lba(void* handle, int track);
int iso_track_is_audio(void* handle, int track);

int iso_cdda_track_count(void* handle);
uint32_t iso_cdda_track_start_lba(void* handle, int track);
uint32_t iso_cdda_track_pregap_lba(void* handle, int track);
int iso_cdda_track_is_audio(void* handle, int track);
uint32_t iso_cdda_sector_count(void* handle);
int iso_read_cdda_sector(void* handle, uint32_t lba, uint8_t* buffer, size_t length);

}
