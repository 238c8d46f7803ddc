// Fixture trees for pack tests: a fresh folder per test, files written by name.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"

namespace hd_fixture {

// Owns one folder under the system's temporary directory from construction to destruction;
// relative names passed to its methods are resolved against that folder.
class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenvar-hdtex-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so root_ can be taken from pattern only
        // after the call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root_ = pattern;
    }
    ~TempTree() {
        std::error_code ec;
        // Owner rights come back from the root downwards, because a folder must be readable before
        // the iterator can enter it and writable before its entries can be removed. The error_code
        // overloads keep filesystem errors from throwing out of the destructor.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        for (auto& p : std::filesystem::recursive_directory_iterator(root_, ec))
            std::filesystem::permissions(p.path(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would delete the same folder a second time, while the other object still uses it.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::filesystem::path path(const std::string& rel = "") const { return rel.empty() ? root_ : root_ / rel; }
    std::string str(const std::string& rel = "") const { return path(rel).string(); }
    void dir(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }
    void file(const std::string& rel, const std::string& text = "") const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        write_file((root_ / rel).string(), Bytes(text.begin(), text.end()));
    }
    void image(const std::string& rel, const Bytes& bytes) const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        write_file((root_ / rel).string(), bytes);
    }

private:
    std::filesystem::path root_;
};

// CRC-32 bit by bit from its definition (reflected 0xEDB88320, all-ones start, final inversion),
// each 16-bit word low byte first.
inline uint32_t reference_crc_words(const std::vector<uint16_t>& words) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint16_t w : words)
        for (uint8_t byte : {uint8_t(w & 0xFF), uint8_t(w >> 8)}) {
            crc ^= byte;
            // The subtraction turns the low bit into a mask: 1 gives all ones and applies the
            // polynomial, 0 gives zero and leaves a plain shift.
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    return ~crc;
}

}  // namespace hd_fixture
