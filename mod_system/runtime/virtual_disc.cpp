// The virtual disc: committed disc writes and overlays patched into every sector read, data extents
// appended behind the image, and CD-DA tracks appended in a view of their own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cdrom/disc/iso_reader.h"
#include "cdrom/mod_disc_hooks.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"

namespace QuenvarV4 {

namespace {

// Patches sectors in place as they are read and serves sectors beyond the image from plugin
// resources. Index lookups pick the writes and overlays for one LBA, expected bytes are compared
// first, and a single mismatch stops all later patching through disc_guard_failed. Plugins add
// extents and audio tracks only while appending_open is set, and each new entry starts where the
// previous one ends. Those entries point into resource bytes instead of copying them. The
// mod_runtime functions then answer by LBA, and only once disc_patches_enabled is set.
const std::vector<uint64_t>* entry(const ModSectorIndex& index, uint32_t lba) {
    const auto it = index.find(lba);
    return it == index.end() ? nullptr : &it->second;
}

// One pass over a buffer in one byte space; false when a guard failed.
bool patch_pass(RuntimeMods& m, uint32_t lba, bool raw, uint8_t* buffer, uint64_t length) {
    const std::vector<uint64_t>* writes = entry(raw ? m.raw_write_index : m.user_write_index, lba);
    const std::vector<uint64_t>* overlays = entry(raw ? m.raw_overlay_index : m.user_overlay_index, lba);
    if (!writes && !overlays) return true;
    const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    // Addresses are linear within one byte space, so the sector length doubles as the scale: user
    // sector 16 with 2048-byte sectors covers bytes 32768 to 34815.
    const uint64_t start = uint64_t(lba) * length, end = start + length;
    const ModResolution& plan = m.committed;
    auto takes_part = [&](const ModResolution::Write& w) {
        // A write counts only when its whole expected range lies inside this sector, which keeps
        // the memcmp and memcpy below within the buffer.
        return w.target == target && w.address >= start && w.address + w.expected.size() <= end;
    };
    if (writes) {
        // Every guard is checked before any byte changes, so a mismatch leaves the buffer as this
        // pass found it. Merging this loop with the next would allow a half-applied sector.
        for (const uint64_t i : *writes) {
            const ModResolution::Write& w = plan.writes[i];
            if (!takes_part(w)) continue;
            if (std::memcmp(buffer + (w.address - start), w.expected.data(), w.expected.size()) != 0) {
                std::fprintf(stderr,
                             "quenvar: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                             "disabled)\n",
                             plan.fingerprint.c_str(), lba, size_t(w.address - start));
                // The flag is sticky: patch_committed_disc_sector tests it on entry, so after one
                // mismatch no further sector is patched.
                m.disc_guard_failed = true;
                return false;
            }
        }
        for (const uint64_t i : *writes) {
            const ModResolution::Write& w = plan.writes[i];
            if (!takes_part(w)) continue;
            // A write without fields replaces its range as a block. With fields, only the listed
            // pieces are copied, and the guarded bytes between them keep their disc content.
            if (w.fields.empty()) std::memcpy(buffer + (w.address - start), w.replace.data(), w.replace.size());
            for (const ModResolution::Write::Field& f : w.fields)
                std::memcpy(buffer + (w.address - start + f.offset), f.replace.data(), f.replace.size());
        }
    }
    // Overlays run after the writes, so they win where both touch the same byte, and they carry no
    // guard.
    if (overlays) {
        for (const uint64_t i : *overlays) {
            const ModResolution::Overlay& o = plan.overlays[i];
            // Unlike writes, an overlay may span sectors and is clipped to each. With 2048-byte
            // sectors, 2000 bytes at offset 34000 give sector 16 (32768 to 34816) its first 816
            // bytes at position 1232; sector 17 gets the remaining 1184, starting at payload byte
            // 816.
            const uint64_t lo = std::max(start, o.offset), hi = std::min(end, o.offset + o.payload.size());
            if (hi > lo) std::memcpy(buffer + (lo - start), o.payload.data() + (lo - o.offset), hi - lo);
        }
    }
    return true;
}

// Packs two decimal digits into one byte, so 59 becomes 0x59. The input must stay below 100 for
// each digit to fit its nibble.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

}  // namespace

void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* buffer, size_t length) {
    RuntimeMods& m = state();
    if (!m.initialized || length == 0 || !buffer || m.disc_guard_failed) return;
    // Decided before the raw pass, because that pass may rewrite the header bytes tested here.
    // Byte 15 is the sector mode and bit 0x20 of byte 18 marks Form 2, so only Mode 2 Form 1
    // sectors qualify; 2072 is the 24 header bytes plus 2048 user bytes.
    const bool user_pass = raw && length >= 2072 && buffer[15] == 2 && (buffer[18] & 0x20) == 0;
    if (!patch_pass(m, lba, raw != 0, buffer, raw ? kRawSectorSize : kUserSectorSize)) return;
    // A raw read must also show patches addressed in user space. The user data starts after sync,
    // header and sub-header, hence the 24, and its guards see the bytes the raw pass has already
    // changed.
    if (user_pass && !m.disc_guard_failed) patch_pass(m, lba, false, buffer + 24, kUserSectorSize);
}

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

void mod_runtime_enable_disc_patches(void) { state().disc_patches_enabled = true; }

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, size_t length) {
    if (state().disc_patches_enabled) patch_committed_disc_sector(lba, raw, buffer, length);
}

int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** out_data, size_t* out_size) {
    // The outputs are cleared before any check, so a caller that ignores the result still sees
    // null and zero.
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!resource_id || !*resource_id || !out_data || !out_size) return 0;
    const RuntimeMods& m = state();
    if (!plan_active() || !m.current_plugin) return 0;
    for (const ModResolution::Resource& r : m.committed.resources)
        if (r.package_id == m.current_plugin->package_id && r.feature_id == m.current_plugin->feature_id &&
            r.id == resource_id && r.data) {
            *out_data = r.data->data();
            *out_size = r.data->size();
            return 1;
        }
    return 0;
}

int psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count, uint32_t* out_first_lba) {
    if (out_first_lba) *out_first_lba = 0;
    RuntimeMods& m = state();
    if (!out_first_lba || sector_count == 0 || !m.appending_open) return 0;
    try {
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!psx_mod_current_resource_bytes(resource_id, &data, &size)) return 0;
        // Testing offset first keeps size - offset from wrapping, and the 64-bit product keeps a
        // large sector_count from overflowing into a small, accepted size.
        if (offset > size || uint64_t(sector_count) * kModStoredSectorSize > size - offset) return 0;
        uint32_t first = 0, image_sectors = 0;
        if (m.extents.empty()) {
            const std::filesystem::path image = effective_disc_image();
            if (image.empty()) return 0;
            auto reader = std::make_unique<PS1::ISOReader>();
            // A sector count of zero has to be refused, since an appended_base_lba of zero means
            // "nothing appended" to the read functions. Images that already have 99 tracks, the
            // highest CD track number, are refused too.
            if (!reader->Open(image.string()) || reader->TrackCount() >= 99 || reader->GetSectorCount() == 0) return 0;
            first = image_sectors = reader->GetSectorCount();
        } else {
            // Later extents continue directly after the last one, so the image is opened only for
            // the first and the list stays sorted and free of gaps.
            first = m.extents.back().first_lba + m.extents.back().sector_count;
        }
        if (uint64_t(first) + sector_count > kModMaxDiscEnd) return 0;
        const uint8_t* stored = data + offset;
        for (uint32_t i = 0; i < sector_count; ++i) {
            const uint8_t* s = stored + uint64_t(i) * kModStoredSectorSize;
            // A Mode 2 sector stores its four sub-header bytes twice. Requiring equal copies
            // rejects data that is not laid out as sub-header plus payload, before anything is
            // recorded.
            if (std::memcmp(s, s + 4, 4) != 0) return 0;
        }
        // Only the pointer is stored, so the resource bytes must outlive the extent list.
        m.extents.push_back({first, sector_count, stored});
        // A size of one means the first extent was just added, the only case in which
        // image_sectors was filled in.
        if (m.extents.size() == 1) m.appended_base_lba = image_sectors;
        *out_first_lba = first;
        return 1;
    } catch (...) {
        return 0;
    }
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* out, size_t length) {
    const RuntimeMods& m = state();
    if (!out || length < (raw ? kRawSectorSize : kUserSectorSize) || !m.disc_patches_enabled || m.extents.empty() ||
        m.appended_base_lba == 0)
        return 0;
    for (const RuntimeMods::DiscExtent& e : m.extents) {
        // The lower bound is tested first so that the unsigned subtraction cannot wrap.
        if (lba < e.first_lba || lba - e.first_lba >= e.sector_count) continue;
        const uint8_t* stored = e.data + uint64_t(lba - e.first_lba) * kModStoredSectorSize;
        if (raw) {
            // Stored sectors begin at the sub-header, so a raw read has to rebuild the 12 sync
            // bytes and the 4 header bytes in front of them.
            static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
            std::memcpy(out, sync, sizeof sync);
            // Header times count from 150 sectors (two seconds) before LBA 0, at 75 sectors a
            // second. LBA 333000 gives 333150, which is 74:02:00, stored as 0x74, 0x02, 0x00.
            const uint32_t n = lba + 150;
            out[12] = bcd(n / 4500);
            out[13] = bcd((n / 75) % 60);
            out[14] = bcd(n % 75);
            out[15] = 2;
            std::memcpy(out + 16, stored, kModStoredSectorSize);
        } else {
            // User reads skip the eight sub-header bytes.
            std::memcpy(out, stored + 8, kUserSectorSize);
        }
        return 1;
    }
    return 0;
}

uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods& m = state();
    return m.disc_patches_enabled && !m.extents.empty() ? m.appended_base_lba : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t stock_sectors) {
    const RuntimeMods& m = state();
    if (!m.disc_patches_enabled || m.extents.empty() || m.appended_base_lba == 0) return stock_sectors;
    // The last extent has the highest end because extents are appended in order; the maximum keeps
    // the disc from ever reporting fewer sectors than the stock count.
    return std::max(stock_sectors, m.extents.back().first_lba + m.extents.back().sector_count);
}

int psx_mod_append_cdda_tracks(const PSXModCddaTrack* tracks, uint32_t count, uint32_t* out_first_lba,
                               uint32_t* out_sector_count) {
    // The upper limit on count must hold before the fills below, which write count entries to both
    // output arrays.
    if (count == 0 || count > kModMaxCddaTracks || !out_first_lba || !out_sector_count) return 0;
    std::fill(out_first_lba, out_first_lba + count, 0u);
    std::fill(out_sector_count, out_sector_count + count, 0u);
    RuntimeMods& m = state();
    if (!tracks || !m.appending_open || m.cdda_tracks.size() + count > kModMaxCddaTracks) return 0;
    const size_t before = m.cdda_tracks.size();
    auto append = [&](uint32_t i, uint32_t sectors, uint32_t source_lba, const uint8_t* data) {
        // Audio tracks have their own LBA range starting at 150, unrelated to the image's sectors:
        // a first track of 300 sectors puts the second at 450.
        const uint32_t first = m.cdda_tracks.empty() ? 150 : m.cdda_tracks.back().first_lba + m.cdda_tracks.back().sector_count;
        if (m.cdda_tracks.size() >= kModMaxCddaTracks || uint64_t(first) + sectors > kModMaxDiscEnd) return false;
        // A null data pointer marks a track played from the disc, with source_lba giving its place
        // there; resource tracks pass zero for source_lba.
        m.cdda_tracks.push_back({first, sectors, source_lba, data});
        out_first_lba[i] = first;
        out_sector_count[i] = sectors;
        return true;
    };
    bool ok = true;
    try {
        for (uint32_t i = 0; ok && i < count; ++i) {
            const PSXModCddaTrack& t = tracks[i];
            if (t.resource_id) {
                const uint8_t* data = nullptr;
                size_t size = 0;
                // A resource track must name no disc track and give an explicit length. The order
                // matters: the lookup fills size, and the offset test protects the subtraction
                // after it.
                ok = t.disc_track == 0 && t.sector_count != 0 && psx_mod_current_resource_bytes(t.resource_id, &data, &size) &&
                     t.offset <= size && uint64_t(t.sector_count) * kRawSectorSize <= size - t.offset &&
                     append(i, t.sector_count, 0, data + t.offset);
                continue;
            }
            // A disc track takes its length from the image, so a caller-supplied offset or sector
            // count is refused instead of ignored.
            ok = t.offset == 0 && t.sector_count == 0 && t.disc_track != 0;
            if (!ok) break;
            auto reader = std::make_unique<PS1::ISOReader>();
            const std::filesystem::path image = effective_disc_image();
            const int n = int(t.disc_track);
            ok = !image.empty() && reader->Open(image.string()) && size_t(n) <= reader->TrackCount() && reader->TrackIsAudio(n);
            if (!ok) break;
            const uint32_t start = reader->TrackStartLBA(n);
            // The track ends where the next one's pregap begins, which leaves that pregap out; the
            // last track runs to the end of the image.
            const uint32_t end = size_t(n) < reader->TrackCount() ? reader->TrackPregapLBA(n + 1) : reader->GetSectorCount();
            ok = end > start && append(i, end - start, start, nullptr);
        }
    } catch (...) {
        ok = false;
    }
    if (ok) return 1;
    // The call is all or nothing: if the third track fails, the two already appended are dropped
    // and their reported positions are zeroed again.
    m.cdda_tracks.resize(before);
    std::fill(out_first_lba, out_first_lba + count, 0u);
    std::fill(out_sector_count, out_sector_count + count, 0u);
    return 0;
}

int mod_runtime_cdda_track_count(void) {
    const RuntimeMods& m = state();
    // Track 1 is counted but has no entry in the list, so two appended tracks give a count of 3
    // and are numbered 2 and 3.
    return m.disc_patches_enabled && !m.cdda_tracks.empty() ? int(1 + m.cdda_tracks.size()) : 0;
}

uint32_t mod_runtime_cdda_track_start(int track) {
    const RuntimeMods& m = state();
    if (!m.disc_patches_enabled || m.cdda_tracks.empty()) return 0;
    // Track 0 asks for the end of the last audio track, the first LBA after all of them.
    if (track == 0) return m.cdda_tracks.back().first_lba + m.cdda_tracks.back().sector_count;
    if (track >= 2 && size_t(track) <= 1 + m.cdda_tracks.size()) return m.cdda_tracks[size_t(track) - 2].first_lba;
    return 0;
}

int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* out, size_t length, uint32_t* out_source_lba) {
    const RuntimeMods& m = state();
    if (!out || !out_source_lba || length < kRawSectorSize || !m.disc_patches_enabled) return 0;
    for (const RuntimeMods::AudioTrack& t : m.cdda_tracks) {
        if (lba < t.first_lba || lba - t.first_lba >= t.sector_count) continue;
        if (t.data) {
            std::memcpy(out, t.data + uint64_t(lba - t.first_lba) * kRawSectorSize, kRawSectorSize);
            return 1;
        }
        *out_source_lba = lba - t.first_lba + t.source_lba;
        return 2;
    }
    return 0;
}

}  // extern "C"
