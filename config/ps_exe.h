// PlayStation executables (PS-X EXE): header record, parsed image and the checks made on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quenvar {

// The 2,048-byte header exactly as stored at the start of the file (little-endian fields).
struct PS1ExeHeader {
    char magic[8];              // "PS-X EXE"
    uint8_t reserved_08[8];
    uint32_t entry_pc;          // 0x010
    uint32_t initial_gp;        // 0x014
    uint32_t load_address;      // 0x018
    uint32_t text_size;         // 0x01C
    uint32_t data_address;      // 0x020
    uint32_t data_size;         // 0x024
    uint32_t bss_address;       // 0x028
    uint32_t bss_size;          // 0x02C
    uint8_t reserved_30[8];
    uint32_t stack_base;        // 0x038
    uint32_t stack_offset;      // 0x03C
    uint8_t reserved_40[0x7E0 - 0x40];
    char guard_marker[8];       // 0x7E0: "QNVRGRD1" when guard_bytes is valid
    uint32_t guard_bytes;       // 0x7E8
    uint8_t reserved_7ec[0x800 - 0x7EC];
};
static_assert(sizeof(PS1ExeHeader) == 2048);
static_assert(offsetof(PS1ExeHeader, entry_pc) == 0x10);
static_assert(offsetof(PS1ExeHeader, load_address) == 0x18);
static_assert(offsetof(PS1ExeHeader, bss_address) == 0x28);
static_assert(offsetof(PS1ExeHeader, stack_base) == 0x38);
static_assert(offsetof(PS1ExeHeader, guard_marker) == 0x7E0);
static_assert(offsetof(PS1ExeHeader, guard_bytes) == 0x7E8);

inline constexpr size_t kExeHeaderSize = 2048;
inline constexpr size_t kExeMinFileSize = 2052;
inline constexpr uint32_t kExeRamWindow = 0x800000;
inline constexpr uint32_t kExeGuardMaxBytes = 4096;
inline constexpr uint32_t kExePageSize = 4096;

struct PS1Executable {
    PS1ExeHeader header{};
    std::vector<uint8_t> code;        // exactly header.text_size bytes
    uint32_t analysis_guard_bytes = 0;

    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& buffer, std::string& error);
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Guard byte count the header carries, or 0 when absent or unusable for this text size.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size);

// Applies the text size a game description declares; may truncate the image to a page boundary.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error);

}  // namespace Quenvar
