// Guest images the translator reads: a raw 512 KiB BIOS ROM (with the kernel and shell regions it
// copies into RAM) or a PS-X EXE, plus the entry points that seed function discovery.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QuenvarV4::codegen {

constexpr uint32_t kRomSize = 512 * 1024;
constexpr uint32_t kRomPhys = 0x1FC00000;
constexpr uint32_t kRomReset = 0xBFC00000;
constexpr uint32_t kRomExceptionVector = 0xBFC00180;
constexpr uint32_t kExeHeaderSize = 2048;
constexpr uint32_t kRamWindow = 0x800000;

// Layout of a BIOS image: where its RAM-resident parts run and where their copies lie in the ROM.
struct BiosLayout {
    uint32_t kernel_ram_lo = 0;   // physical, first byte of the kernel in RAM (0 = no kernel region)
    uint32_t kernel_ram_hi = 0;   // physical, end (exclusive)
    uint32_t kernel_rom_off = 0;  // offset of the kernel's copy in the ROM
    uint32_t shell_ram = 0;       // physical address the shell runs at (0 = none)
    uint32_t shell_rom_off = 0;
    uint32_t shell_size = 0;
    uint32_t deliver_event_ret = 0;
    std::string image_id = "QUENVARBIOS";
    bool module = false;  // a run-time BIOS module (not the program's built-in image)
};

// A stretch of the image that is code at a physical run address.
struct CodeRegion {
    uint32_t phys = 0;
    uint32_t size = 0;
    uint32_t file_off = 0;
};

struct GuestImage {
    enum class Kind { Rom, Exe } kind = Kind::Exe;
    std::vector<uint8_t> bytes;   // whole file
    std::vector<CodeRegion> regions;
    std::vector<uint32_t> entries;
    BiosLayout layout;            // ROM only
    uint32_t exe_entry = 0, exe_load = 0, exe_size = 0;  // EXE only
    std::string source_name;      // file name of the image (no folder), as the program reports it

    // Reads the word that runs at guest address `addr` (any segment); false outside the image.
    bool read_word(uint32_t addr, uint32_t& out) const;
    bool contains(uint32_t addr) const;
    const CodeRegion* region_of(uint32_t addr) const;
    // Canonical form of a code address (see canonical()), with the ROM copies of the kernel and the
    // shell folded onto the RAM addresses where that code runs.
    uint32_t canon(uint32_t addr) const;
};

// Inline: translation reads and folds every word many times.
inline const CodeRegion* GuestImage::region_of(uint32_t addr) const {
    const uint32_t p = addr & 0x1FFFFFFF;
    for (const CodeRegion& r : regions)
        if (p >= r.phys && p - r.phys < r.size) return &r;
    return nullptr;
}

// The little-endian word at `b`, as the image holds its code.
inline uint32_t image_word(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline bool GuestImage::read_word(uint32_t addr, uint32_t& out) const {
    const CodeRegion* r = region_of(addr);
    if (!r) return false;
    const uint32_t off = r->file_off + ((addr & 0x1FFFFFFF) - r->phys);
    if ((addr & 3) || uint64_t(off) + 4 > bytes.size() || (addr & 0x1FFFFFFF) - r->phys + 4 > r->size) return false;
    out = image_word(bytes.data() + off);
    return true;
}

// Canonical form of a code address: KSEG0 for RAM, KSEG1 for everything else.
inline uint32_t canonical(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFF;
    return p < kRamWindow ? (0x80000000u | p) : (0xA0000000u | p);
}

inline uint32_t GuestImage::canon(uint32_t addr) const {
    const uint32_t p = addr & 0x1FFFFFFF;
    if (kind == Kind::Rom && p >= kRomPhys && p < kRomPhys + kRomSize) {
        const uint32_t off = p - kRomPhys;
        const BiosLayout& l = layout;
        if (l.kernel_ram_hi > l.kernel_ram_lo && off >= l.kernel_rom_off &&
            off - l.kernel_rom_off < l.kernel_ram_hi - l.kernel_ram_lo)
            return 0x80000000u | (l.kernel_ram_lo + off - l.kernel_rom_off);
        if (l.shell_size && off >= l.shell_rom_off && off - l.shell_rom_off < l.shell_size)
            return 0x80000000u | (l.shell_ram + off - l.shell_rom_off);
    }
    return canonical(addr);
}

// Loaders return nothing and fill `err` with a one-line reason on bad input.
std::optional<GuestImage> load_rom(const std::string& path, const std::string& desc_path, std::string& err);
std::optional<GuestImage> load_exe(const std::string& path, std::string& err);
std::optional<GuestImage> rom_from_bytes(std::vector<uint8_t> bytes, const std::string& desc_text, std::string& err);
std::optional<GuestImage> exe_from_bytes(std::vector<uint8_t> bytes, std::string& err);

// "key value" lines; '#' starts a comment. Returns false with a message on unknown keys or bad values.
bool parse_layout_text(const std::string& text, BiosLayout& layout, std::string& err);
// A layout record inside the ROM ("QNVRLAYT" at offset 0x100 followed by six words, optionally the TTY
// words and "ANCH" with the event return anchor); false when absent.
bool read_embedded_layout(const std::vector<uint8_t>& rom, BiosLayout& layout);

// Seed list: one address per line. Symbol list: `nm` output, text symbols only.
bool parse_seed_text(const std::string& text, std::vector<uint32_t>& out, std::string& err);
bool parse_symbol_text(const std::string& text, std::vector<uint32_t>& out, std::string& err);

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& err);

}  // namespace QuenvarV4::codegen
