// What the pack builder, its cache file and the reports share.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mod_system/resident/resident_pack.h"

namespace QuenvarV4::resident {

inline constexpr uint64_t kPackSizeLimit = 0x80000000ull;
inline constexpr uint32_t kDefaultMaxFileBytes = 737280000u;
using Digest = std::array<uint8_t, 32>;

struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};
// Process-wide, in the order the (title, format) pairs were first prepared.
std::vector<Record>& records();

Digest sha256_of(const uint8_t* data, size_t size);
std::string hex_of(const uint8_t* data, size_t size);
void index_lba(PSXResidentPack& pack);

Digest pack_key(const PSXResidentSpec& desc, const std::string& fingerprint);
// Throws "no cache directory" when neither variable gives a base.
std::filesystem::path cache_path(const PSXResidentSpec& desc, const Digest& key);
std::unique_ptr<PSXResidentPack> load_cached(const std::filesystem::path& path, const PSXResidentSpec& desc,
                                             const Digest& key);
void accept_cached(const std::filesystem::path& path, const std::string& format, uint32_t keep);
void store_cached(const std::filesystem::path& path, const PSXResidentPack& pack, const Digest& key,
                  const std::string& format, uint32_t keep);
void prune(const std::filesystem::path& path, const std::string& format, uint32_t keep);

}  // namespace QuenvarV4::resident
