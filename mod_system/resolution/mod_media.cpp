/*
 * Brings a donor file into memory in one canonical byte form and hands it out only when its
 * SHA-256 equals the declared one. load_mod_media picks a loader by format name, hashes what the
 * loader returns and publishes the bytes last. Failures travel as exceptions up to its single
 * catch, which turns them into false and a text. read_disc_sector, which the disc loader runs on
 * each sector, throws straight to its caller instead. The only shared state is an atomic load
 * counter.
 */
#include "mod_system/resolution/mod_media.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "cdrom/disc/iso_reader.h"
#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {

constexpr size_t kRawSectorBytes = 2352;
constexpr size_t kUserBytes = 2048;
constexpr uint32_t kVolumeDescriptorLba = 16;

std::atomic<uint64_t> g_media_loads{0};

struct MediaFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Exactly `size` bytes, and none after them: a file that grew since its size was taken is refused.
std::vector<uint8_t> read_exact(const fs::path& path, uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MediaFailure("cannot read complete donor file");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    if (uint64_t(in.gcount()) != size) throw MediaFailure("cannot read complete donor file");
    // One more byte is asked for after the expected ones; getting it means the file is longer than
    // declared.
    char extra = 0;
    if (in.read(&extra, 1) && in.gcount() == 1) throw MediaFailure("cannot read complete donor file");
    return bytes;
}

void require_file_size(const fs::path& path, uint64_t size) {
    if (fs::file_size(path) != size) throw MediaFailure("donor file size does not match");
}

// The result is big-endian whichever of the three dump orders the file has, so one declared
// SHA-256 covers them all.
std::vector<uint8_t> load_n64_rom(const fs::path& path, uint64_t size) {
    require_file_size(path, size);
    // The multiple of 4 keeps the swap loops below inside the buffer, as they touch up to rom[i +
    // 3].
    if (size < 64 || size > kModN64RomMaxBytes || size % 4 != 0) throw MediaFailure("invalid N64 ROM size");
    std::vector<uint8_t> rom = read_exact(path, size);
    static const uint8_t big[4] = {0x80, 0x37, 0x12, 0x40};
    static const uint8_t swapped[4] = {0x37, 0x80, 0x40, 0x12};
    static const uint8_t little[4] = {0x40, 0x12, 0x37, 0x80};
    if (std::memcmp(rom.data(), big, 4) == 0) return rom;
    // Swapping each pair turns 37 80 40 12 into 80 37 12 40.
    if (std::memcmp(rom.data(), swapped, 4) == 0) {
        for (size_t i = 0; i < rom.size(); i += 2) std::swap(rom[i], rom[i + 1]);
        return rom;
    }
    if (std::memcmp(rom.data(), little, 4) == 0) {
        // Reversing each group of four turns 40 12 37 80 into 80 37 12 40.
        for (size_t i = 0; i < rom.size(); i += 4) {
            std::swap(rom[i], rom[i + 3]);
            std::swap(rom[i + 1], rom[i + 2]);
        }
        return rom;
    }
    throw MediaFailure("unrecognized N64 ROM byte order");
}

uint32_t le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
uint32_t be32(const uint8_t* b) { return uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24; }

std::vector<uint8_t> load_psx_disc(const fs::path& path, uint64_t size) {
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) throw MediaFailure("cannot open donor disc");
    uint8_t pvd[kUserBytes];
    read_disc_sector(reader, kVolumeDescriptorLba, pvd);
    // Bytes 128 to 131 hold the logical block size in both byte orders: 00 08 and 08 00 both read
    // as 0x0800, or 2048.
    const bool iso2048 = pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0 && pvd[6] == 1 && pvd[128] == 0x00 &&
                         pvd[129] == 0x08 && pvd[130] == 0x08 && pvd[131] == 0x00;
    if (!iso2048) throw MediaFailure("donor disc is not a 2048-byte ISO9660 volume");
    const uint32_t volume = le32(pvd + 80);
    // The data track ends where the pregap of track 2 begins, or at the end of a disc with a
    // single track.
    const uint64_t track_length = reader.TrackCount() < 2 ? reader.GetSectorCount() : reader.TrackPregapLBA(2);
    // At least 17 sectors are needed because the descriptor itself sits in sector 16. A track of
    // 1000 sectors must be declared as 2048000 bytes.
    const bool fits = !reader.TrackIsAudio(1) && reader.TrackStartLBA(1) == 0 && volume == be32(pvd + 84) &&
                      volume >= track_length && track_length >= 17 && track_length * kUserBytes == size;
    if (!fits) throw MediaFailure("donor data-track size does not match");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (uint32_t lba = 0; lba < track_length; ++lba) read_disc_sector(reader, lba, bytes.data() + size_t(lba) * kUserBytes);
    return bytes;
}

}  // namespace

void read_disc_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* buffer) {
    uint8_t raw[kRawSectorBytes] = {};
    if (reader.ReadRawSector(lba, raw)) {
        // Byte 15 of a raw sector is its mode. User data follows the 16-byte header in mode 1, and
        // an 8-byte subheader more in mode 2.
        const uint8_t mode = raw[15];
        if (mode != 1 && mode != 2) throw std::runtime_error("donor volume contains a non-data sector");
        std::memcpy(buffer, raw + (mode == 1 ? 16 : 24), kUserBytes);
        return;
    }
    if (!reader.ReadSector(lba, buffer)) throw std::runtime_error("cannot read donor volume sector");
}

bool load_mod_media(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha256,
                    ModMediaBytes& out, std::string* error) {
    out.reset();
    if (error) error->clear();
    try {
        // The size limit is checked before a loader allocates that many bytes.
        if (size < 1 || size > kModMediaMaxBytes || !valid_sha256_text(sha256))
            throw MediaFailure("invalid donor size or SHA-256");
        std::vector<uint8_t> bytes;
        if (format == "file") {
            require_file_size(path, size);
            bytes = read_exact(path, size);
        } else if (format == "n64-rom") {
            bytes = load_n64_rom(path, size);
        } else if (format == "psx-disc") {
            bytes = load_psx_disc(path, size);
        } else {
            throw MediaFailure("unsupported donor media format");
        }
        // Counted before the digest is compared, so a donor that is read but then refused counts
        // too.
        g_media_loads.fetch_add(1, std::memory_order_relaxed);
        if (sha256_text(bytes.data(), bytes.size()) != sha256) throw MediaFailure("donor SHA-256 does not match");
        out = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

uint64_t mod_media_load_count() { return g_media_loads.load(std::memory_order_relaxed); }

}  // namespace QuenvarV4
