/*
 * Gives C callers one view of a disc: an ISOReader behind a void handle, with the mod runtime
 * consulted around it. A data read tries the mod extent first, falls back to the image, then lets
 * the runtime patch the buffer. The track and size queries count the extent as one more data track
 * after those of the image. The iso_cdda functions answer from the runtime's CD-DA table when it
 * has tracks and otherwise pass the call to their plain counterparts.
 */
#include "cdrom/disc/iso_interface.h"

#include "cdrom/disc/cd_sector.h"
#include "cdrom/disc/iso_reader.h"
#include "cdrom/mod_disc_hooks.h"

using PS1::ISOReader;

namespace {

ISOReader* reader_of(void* handle) { return static_cast<ISOReader*>(handle); }

// The extent runs from its start up to, but not including, the sector count the runtime reports
// for the stock size. A start of 0 means there is no extent.
bool in_mod_extent(uint32_t lba, uint32_t stock) {
    const uint32_t e = mod_runtime_disc_extent_start();
    return e != 0 && lba >= e && lba < mod_runtime_disc_sector_count(stock);
}

}  // namespace

extern "C" {

void* iso_open(const char* path) {
    if (!path) return nullptr;
    auto* r = new ISOReader();
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return r;
}

void iso_close(void* handle) { delete reader_of(handle); }

int iso_read_sector(void* handle, uint32_t lba, uint8_t* buffer, size_t length) {
    if (length < PS1::kUserDataBytes || !buffer || !handle) return 0;
    if (!mod_runtime_read_disc_extent(lba, 0, buffer, length) && !reader_of(handle)->ReadSector(lba, buffer)) return 0;
    // Patching comes last so that it applies to a sector from either source.
    mod_runtime_patch_disc_sector(lba, 0, buffer, PS1::kUserDataBytes);
    return 1;
}

// Also fails for a sector that the image stores without its raw bytes, and the buffer may have
// been written by then, so use it only after a 1.
int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* buffer, size_t length) {
    if (length < PS1::kRawSectorBytes || !buffer || !handle) return 0;
    if (!mod_runtime_read_disc_extent(lba, 1, buffer, length) && !reader_of(handle)->ReadRawSector(lba, buffer))
        return 0;
    mod_runtime_patch_disc_sector(lba, 1, buffer, PS1::kRawSectorBytes);
    return 1;
}

int iso_read_subq(void* handle, uint32_t lba, uint8_t* buffer, size_t length, int* valid) {
    if (!valid || !buffer || !handle || length < 12) return 0;
    ISOReader* r = reader_of(handle);
    const uint32_t e = mod_runtime_disc_extent_start();
    // The image has no track entry for the extent, so its Q record is built here: a data track
    // numbered one past the last image track, index 01, then the time since the extent began and
    // the absolute time.
    if (in_mod_extent(lba, r->GetSectorCount())) {
        buffer[0] = 0x41;
        buffer[1] = PS1::to_bcd(uint32_t(r->TrackCount() + 1) % 100);
        buffer[2] = 0x01;
        PS1::cd_msf_bcd(lba - e, buffer + 3);
        PS1::cd_msf_bcd(lba + PS1::kLeadInSectors, buffer + 6);
        buffer[9] = 0;
        const uint16_t crc = PS1::subq_crc(buffer, 10);
        buffer[10] = uint8_t(crc);
        buffer[11] = uint8_t(crc >> 8);
        *valid = 1;
        return 1;
    }
    bool ok = false;
    if (!r->ReadSubChannelQ(lba, buffer, &ok)) return 0;
    *valid = ok ? 1 : 0;
    return 1;
}

uint32_t iso_sector_count(void* handle) {
    if (!handle) return 0;
    return mod_runtime_disc_sector_count(reader_of(handle)->GetSectorCount());
}

int iso_track_count(void* handle) {
    if (!handle) return 1;
    return int(reader_of(handle)->TrackCount()) + (mod_runtime_disc_extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(void* handle, int track) {
    if (!handle) return 0;
    const uint32_t e = mod_runtime_disc_extent_start();
    // With two tracks in the image and an extent present, iso_track_count gives 3 and track 3
    // starts at e.
    if (e != 0 && track == int(reader_of(handle)->TrackCount()) + 1) return e;
    return reader_of(handle)->TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(void* handle, int track) {
    if (!handle) return 0;
    const uint32_t e = mod_runtime_disc_extent_start();
    // The appended track has no pregap, so this is the same LBA as its start.
    if (e != 0 && track == int(reader_of(handle)->TrackCount()) + 1) return e;
    return reader_of(handle)->TrackPregapLBA(track);
}

int iso_track_is_audio(void* handle, int track) {
    if (!handle) return 0;
    return reader_of(handle)->TrackIsAudio(track) ? 1 : 0;
}

int iso_cdda_track_count(void* handle) {
    const int m = mod_runtime_cdda_track_count();
    return m ? m : iso_track_count(handle);
}

uint32_t iso_cdda_track_start_lba(void* handle, int track) {
    return mod_runtime_cdda_track_count() ? mod_runtime_cdda_track_start(track) : iso_track_start_lba(handle, track);
}

uint32_t iso_cdda_track_pregap_lba(void* handle, int track) {
    return mod_runtime_cdda_track_count() ? mod_runtime_cdda_track_start(track) : iso_track_pregap_lba(handle, track);
}

int iso_cdda_track_is_audio(void* handle, int track) {
    const int m = mod_runtime_cdda_track_count();
    // In the runtime's table track 1 counts as data and the others as audio; numbers outside the
    // table give 0.
    if (m) return (track > 1 && track <= m) ? 1 : 0;
    return iso_track_is_audio(handle, track);
}

uint32_t iso_cdda_sector_count(void* handle) {
    // Entry 0 of the runtime's table serves as the end of the disc.
    return mod_runtime_cdda_track_count() ? mod_runtime_cdda_track_start(0) : iso_sector_count(handle);
}

int iso_read_cdda_sector(void* handle, uint32_t lba, uint8_t* buffer, size_t length) {
    if (!buffer || !handle || length < PS1::kRawSectorBytes) return 0;
    if (!mod_runtime_cdda_track_count()) return iso_read_raw_sector(handle, lba, buffer, length);
    uint32_t base = 0;
    const int r = mod_runtime_read_cdda_sector(lba, buffer, length, &base);
    if (r == 1) return 1;
    // A result of 2 redirects the read: the audio comes from LBA base of the image itself, without
    // the extent lookup or the patch step.
    if (r == 2) return reader_of(handle)->ReadRawSector(base, buffer) ? 1 : 0;
    return 0;
}

}  // extern "C"
