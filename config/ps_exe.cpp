/*
 * Loads a PS-X EXE image from disk or memory, checks it, and can later shorten the part of it that
 * is analysed. The file path only checks size and reads bytes, then hands over to the buffer path,
 * which copies the header, validates it, matches the total size, copies the payload and validates
 * the whole. Failures come back as an empty optional or false with the reason in the error string.
 * That string can also hold a warning after success, so callers must go by the return value.
 */
#include "config/ps_exe.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

// Header fields are copied with memcpy and no byte swapping. On a big-endian host the stored bytes
// 00 00 01 80 would read as 0x00000180, not 0x80010000.
static_assert(std::endian::native == std::endian::little, "the header record is read in place");

namespace Quenvar {
namespace {

enum class Segment { kuseg, kseg0, kseg1, other };

// The top three bits select the segment: 0x80010000 >> 29 is 4, 0xA0010000 gives 5 and 0x00010000
// gives 0.
Segment segment_of(uint32_t addr) {
    switch (addr >> 29) {
        case 0: return Segment::kuseg;
        case 4: return Segment::kseg0;
        case 5: return Segment::kseg1;
        default: return Segment::other;
    }
}

const char* segment_name(uint32_t addr) {
    switch (segment_of(addr)) {
        case Segment::kuseg: return "KUSEG";
        case Segment::kseg0: return "KSEG0";
        case Segment::kseg1: return "KSEG1";
        default: return "other";
    }
}

// The mask requires bits 23 to 28 to be zero, which limits the offset in the segment to 8 MiB:
// 0x807FFFFF passes, 0x80800000 does not.
bool in_main_ram(uint32_t addr) {
    return segment_of(addr) != Segment::other && (addr & 0x1F800000u) == 0;
}

constexpr uint32_t physical(uint32_t addr) { return addr & 0x1FFFFFFFu; }

// Returns 0, meaning no guard, when the marker is absent or the count breaks a rule; a bad count
// is not an error. The count must be a multiple of 4 and leave at least one 4-byte word of text,
// so with 16 bytes of text a guard of 16 is refused.
uint32_t guard_rule(const PS1ExeHeader& header, uint32_t text_size) {
    if (std::memcmp(header.guard_marker, "QNVRGRD1", 8) != 0) return 0;
    uint32_t g = header.guard_bytes;
    if (g >= 1 && g <= kExeGuardMaxBytes && g % 4 == 0 && uint64_t(text_size) >= uint64_t(g) + 4) return g;
    return 0;
}

}  // namespace

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size) {
    return guard_rule(header, text_size);
}

// Stops at the first failed check, and the order matters: later range tests rely on the load
// address and size having passed.
bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
        // At most eight characters, ending at a zero byte as a C string would.
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'",
                            std::string(h.magic, strnlen(h.magic, 8)));
        return false;
    }
    if (!in_main_ram(h.load_address)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                            h.load_address);
        return false;
    }
    if (h.text_size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (h.text_size > kExeRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", h.text_size);
        return false;
    }
    // Adds in 64 bits from the offset within the segment. Load address 0x807FF000 with 0x2000
    // bytes gives 0x801000 and is refused; ending exactly at 0x800000 is allowed.
    if (uint64_t(h.load_address & 0x7FFFFFu) + h.text_size > kExeRamWindow) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", h.load_address,
                            uint32_t(h.load_address + h.text_size), (h.load_address & 0xE0000000u) | kExeRamWindow);
        return false;
    }
    if (!in_main_ram(h.entry_pc)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", h.entry_pc);
        return false;
    }
    // The range test below compares raw addresses, which only makes sense inside one segment.
    if (segment_of(h.entry_pc) != segment_of(h.load_address)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
                            "an image has one link segment",
                            h.entry_pc, segment_name(h.entry_pc), h.load_address, segment_name(h.load_address));
        return false;
    }
    uint64_t end = uint64_t(h.load_address) + h.text_size;
    // Only a warning: the text goes into the error string, yet the header is still accepted.
    if (h.entry_pc < h.load_address || h.entry_pc >= end) {
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
                            "This may indicate overlay-based loading.",
                            h.entry_pc, h.load_address, uint32_t(end));
    }
    return true;
}

// Repeats the header check, so it also holds for an object changed after parsing. BSS may start at
// or after the end of the code, or overlap its tail where the payload is zero.
bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    if (code.size() != header.text_size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", header.text_size,
                            code.size());
        return false;
    }
    if (header.bss_size == 0) return true;
    // Segment bits are dropped, so a KSEG1 BSS address compares correctly with a KSEG0 load
    // address.
    uint64_t text_start = physical(header.load_address);
    uint64_t text_end = text_start + header.text_size;
    uint64_t bss_start = physical(header.bss_address);
    uint64_t bss_end = bss_start + header.bss_size;
    if (bss_start >= text_end) return true;
    if (bss_start < text_start) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss_start,
                            bss_end, text_start, text_end);
        return false;
    }
    // In bounds, because BSS starts before the end of the text and the payload size was matched
    // above. With code at 0x80010000, size 0x1000 and BSS at 0x80010F00, the scan starts at 0xF00.
    size_t from = size_t(bss_start - text_start);
    bool all_zero = std::all_of(code.begin() + from, code.end(), [](uint8_t b) { return b == 0; });
    if (!all_zero) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                            bss_start, bss_end, text_start, text_end);
        return false;
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& buffer, std::string& error) {
    if (buffer.size() < kExeMinFileSize) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", buffer.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(&exe.header, buffer.data(), kExeHeaderSize);
    if (!validate_header(exe.header, error)) return std::nullopt;
    uint64_t expected = uint64_t(kExeHeaderSize) + exe.header.text_size;
    // The match is exact, so trailing bytes are refused as well as missing ones: a text size of
    // 0x800 needs a 4096-byte buffer.
    if (buffer.size() != expected) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected,
                            exe.header.text_size, buffer.size());
        return std::nullopt;
    }
    exe.code.assign(buffer.begin() + kExeHeaderSize, buffer.end());
    exe.analysis_guard_bytes = guard_rule(exe.header, exe.header.text_size);
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    // Opening at the end makes tellg() give the file size; each read must first seek back to 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    std::streamoff size = in.tellg();
    // tellg() returns -1 on failure, which must be caught before the size is cast to unsigned.
    if (size < 0) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (size < std::streamoff(kExeMinFileSize)) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
        return std::nullopt;
    }
    // Larger than header + 8 MiB cannot be valid; refuse before allocating for it.
    if (uint64_t(size) > kExeHeaderSize + uint64_t(kExeRamWindow)) {
        // Reads just the header, so a bad one gets its own specific message. A valid header cannot
        // describe a file this large, so the size mismatch is certain.
        std::vector<uint8_t> head(kExeHeaderSize);
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()))) {
            error = "Failed to read file";
            return std::nullopt;
        }
        PS1ExeHeader h;
        std::memcpy(&h, head.data(), kExeHeaderSize);
        if (!validate_header(h, error)) return std::nullopt;
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            uint64_t(kExeHeaderSize) + h.text_size, h.text_size, size);
        return std::nullopt;
    }
    in.seekg(0);
    std::vector<uint8_t> buffer(size_t(size), 0);
    if (!in.read(reinterpret_cast<char*>(buffer.data()), size)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(buffer, error);
}

// Accepts the header's own size, that size rounded up to a page, or a smaller page-aligned size;
// only the last changes the executable. All checks come before the first write, so a failure
// leaves it as it was.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t size, std::string& error) {
    PS1ExeHeader& h = exe.header;
    if (size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", size);
        return false;
    }
    if (uint64_t(physical(h.load_address)) + size > kExeRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", size);
        return false;
    }
    // The entry point must lie in bytes that are both requested and present. An image accepted
    // with the entry point warning fails here.
    uint64_t covered_end = uint64_t(h.load_address) + std::min(size, h.text_size);
    if (h.entry_pc < h.load_address || h.entry_pc >= covered_end) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", size, h.entry_pc);
        return false;
    }
    if (size > h.text_size) {
        // With 4 KiB pages, a text size of 0x1800 rounds to 0x2000, and only that larger value is
        // accepted. Header and payload stay at 0x1800.
        uint64_t page_rounded = (uint64_t(h.text_size) + kExePageSize - 1) & ~uint64_t(kExePageSize - 1);
        if (size == page_rounded) return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
                            "page-rounded reservation",
                            size, h.text_size);
        return false;
    }
    if (size == h.text_size) return true;
    if (size % kExePageSize != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", size);
        return false;
    }
    // Guarantees that the resize below only cuts; a shorter payload could otherwise be padded with
    // zeros.
    if (exe.code.size() != h.text_size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.code.size(),
                            h.text_size);
        return false;
    }
    // Header and payload shrink together, since validate() demands equal sizes. The guard count
    // was worked out for the full text, so it is cleared.
    h.text_size = size;
    exe.code.resize(size);
    exe.analysis_guard_bytes = 0;
    return true;
}

}  // namespace Quenvar
