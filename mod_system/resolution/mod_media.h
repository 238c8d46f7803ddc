// Donor media: bytes a package takes from a file, disc or cartridge image the player owns. The file
// is brought into one canonical form and accepted only with the declared size and SHA-256.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace QuenvarV4 {

inline constexpr uint64_t kModMediaMaxBytes = 0x20000000;  // 512 MiB
inline constexpr uint64_t kModN64RomMaxBytes = 0x4000000;  // 64 MiB

using ModMediaBytes = std::shared_ptr<const std::vector<uint8_t>>;

// "file": the bytes as they are; "psx-disc": the 2048-byte user data of the first data track;
// "n64-rom": the cartridge in big-endian order. `out` is null unless the result is true; `error`
// (optional) gets the reason. Never throws.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& sha256, ModMediaBytes& out, std::string* error);

// The 2048 user-data bytes of one sector; throws std::runtime_error with the reason.
void read_disc_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* buffer);

// How many times load_mod_media has read a donor in this process (each read also hashes it).
uint64_t mod_media_load_count();

}  // namespace QuenvarV4
