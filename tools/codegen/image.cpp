#include "tools/codegen/image.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace QuenvarV4::codegen {

bool GuestImage::contains(uint32_t addr) const { return region_of(addr) != nullptr; }


bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& err) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = fmt::format("cannot open {}", path);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (f.bad()) {
        err = fmt::format("cannot read {}", path);
        return false;
    }
    return true;
}

static bool parse_u32(const std::string& s, uint32_t& v) {
    if (s.empty()) return false;
    size_t i = 0;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        i = 2;
        base = 16;
    }
    uint64_t acc = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        acc = acc * base + d;
        if (acc > 0xFFFFFFFFull) return false;
    }
    v = static_cast<uint32_t>(acc);
    return true;
}

static bool parse_hex_word(const std::string& s, uint32_t& v) {
    std::string t = s;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8) return false;
    return parse_u32("0x" + t, v);
}

bool parse_layout_text(const std::string& text, BiosLayout& layout, std::string& err) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
        std::istringstream ls(line);
        std::string key, value;
        if (!(ls >> key)) continue;
        if (!(ls >> value)) {
            err = fmt::format("image description line {}: '{}' has no value", n, key);
            return false;
        }
        if (key == "image_id") {
            layout.image_id = value;
            continue;
        }
        uint32_t v;
        if (!parse_u32(value, v)) {
            err = fmt::format("image description line {}: bad number '{}'", n, value);
            return false;
        }
        if (key == "kernel_ram_lo") layout.kernel_ram_lo = v;
        else if (key == "kernel_ram_hi") layout.kernel_ram_hi = v;
        else if (key == "kernel_rom_off") layout.kernel_rom_off = v;
        else if (key == "shell_ram") layout.shell_ram = v;
        else if (key == "shell_rom_off") layout.shell_rom_off = v;
        else if (key == "shell_size") layout.shell_size = v;
        else if (key == "deliver_event_ret") layout.deliver_event_ret = v;
        else {
            err = fmt::format("image description line {}: unknown key '{}'", n, key);
            return false;
        }
    }
    return true;
}

bool read_embedded_layout(const std::vector<uint8_t>& rom, BiosLayout& layout) {
    constexpr size_t off = 0x100;
    if (rom.size() < off + 32 || std::memcmp(rom.data() + off, "QNVRLAYT", 8) != 0) return false;
    const uint8_t* p = rom.data() + off + 8;
    layout.kernel_ram_lo = image_word(p);
    layout.kernel_ram_hi = image_word(p + 4);
    layout.kernel_rom_off = image_word(p + 8);
    layout.shell_ram = image_word(p + 12);
    layout.shell_rom_off = image_word(p + 16);
    layout.shell_size = image_word(p + 20);
    // Optional anchors after the TTY words: "ANCH", then the event handlers' return address.
    if (rom.size() >= off + 8 + 44 && std::memcmp(p + 36, "ANCH", 4) == 0) layout.deliver_event_ret = image_word(p + 40);
    return true;
}

static bool check_layout(const BiosLayout& l, std::string& err) {
    if (l.kernel_ram_hi != l.kernel_ram_lo) {
        if (l.kernel_ram_hi < l.kernel_ram_lo || l.kernel_ram_hi > kRamWindow) {
            err = fmt::format("kernel range 0x{:X}-0x{:X} is not inside RAM", l.kernel_ram_lo, l.kernel_ram_hi);
            return false;
        }
        if (uint64_t(l.kernel_rom_off) + (l.kernel_ram_hi - l.kernel_ram_lo) > kRomSize) {
            err = fmt::format("kernel copy at ROM offset 0x{:X} runs past the ROM", l.kernel_rom_off);
            return false;
        }
    }
    if (l.shell_size) {
        if (uint64_t(l.shell_ram) + l.shell_size > kRamWindow) {
            err = fmt::format("shell at 0x{:X} (0x{:X} bytes) is not inside RAM", l.shell_ram, l.shell_size);
            return false;
        }
        if (uint64_t(l.shell_rom_off) + l.shell_size > kRomSize) {
            err = fmt::format("shell copy at ROM offset 0x{:X} runs past the ROM", l.shell_rom_off);
            return false;
        }
        if (l.kernel_ram_hi > l.kernel_ram_lo && l.shell_ram < l.kernel_ram_hi &&
            l.kernel_ram_lo < l.shell_ram + l.shell_size) {
            err = "kernel and shell overlap in RAM";
            return false;
        }
    }
    return true;
}

std::optional<GuestImage> rom_from_bytes(std::vector<uint8_t> bytes, const std::string& desc_text, std::string& err) {
    if (bytes.size() != kRomSize) {
        err = fmt::format("ROM image must be exactly {} bytes, got {}", kRomSize, bytes.size());
        return std::nullopt;
    }
    GuestImage img;
    img.kind = GuestImage::Kind::Rom;
    read_embedded_layout(bytes, img.layout);
    if (!desc_text.empty() && !parse_layout_text(desc_text, img.layout, err)) return std::nullopt;
    if (!check_layout(img.layout, err)) return std::nullopt;
    img.bytes = std::move(bytes);
    const BiosLayout& l = img.layout;
    // RAM-resident copies first, so that an address resolves to the code that runs there.
    if (l.kernel_ram_hi > l.kernel_ram_lo)
        img.regions.push_back({l.kernel_ram_lo, l.kernel_ram_hi - l.kernel_ram_lo, l.kernel_rom_off});
    if (l.shell_size) img.regions.push_back({l.shell_ram, l.shell_size, l.shell_rom_off});
    img.regions.push_back({kRomPhys, kRomSize, 0});
    img.entries = {kRomReset, kRomExceptionVector};
    if (l.shell_size) img.entries.push_back(0x80000000u | l.shell_ram);
    return img;
}

std::optional<GuestImage> exe_from_bytes(std::vector<uint8_t> bytes, std::string& err) {
    if (bytes.size() <= kExeHeaderSize + 3) {
        err = fmt::format("EXE too small: {} bytes (minimum {} bytes)", bytes.size(), kExeHeaderSize + 4);
        return std::nullopt;
    }
    if (std::memcmp(bytes.data(), "PS-X EXE", 8) != 0) {
        err = "not a PS-X EXE (bad header magic)";
        return std::nullopt;
    }
    const uint32_t entry = image_word(&bytes[0x10]);
    const uint32_t load = image_word(&bytes[0x18]);
    const uint32_t size = image_word(&bytes[0x1C]);
    const uint32_t seg = load >> 29;
    if (!(seg == 0 || seg == 4 || seg == 5) || (load & 0x1F800000)) {
        err = fmt::format("EXE load address 0x{:08X} is not in main RAM", load);
        return std::nullopt;
    }
    if (size == 0 || size > kRamWindow || (load & 0x7FFFFF) + uint64_t(size) > kRamWindow) {
        err = fmt::format("EXE text size 0x{:X} at 0x{:08X} does not fit in main RAM", size, load);
        return std::nullopt;
    }
    if (bytes.size() != kExeHeaderSize + uint64_t(size)) {
        err = fmt::format("EXE size mismatch: header specifies {} bytes total (2048 + {}), got {}{}",
                          kExeHeaderSize + uint64_t(size), size, bytes.size(),
                          bytes.size() < kExeHeaderSize + uint64_t(size) ? " (truncated)" : "");
        return std::nullopt;
    }
    if ((entry & 3) || (entry & 0x1FFFFFFF) < (load & 0x1FFFFFFF) ||
        (entry & 0x1FFFFFFF) >= (load & 0x1FFFFFFF) + size) {
        err = fmt::format("EXE entry 0x{:08X} lies outside its text 0x{:08X}-0x{:08X}", entry, load, load + size);
        return std::nullopt;
    }
    GuestImage img;
    img.kind = GuestImage::Kind::Exe;
    img.bytes = std::move(bytes);
    img.exe_entry = entry;
    img.exe_load = load;
    img.exe_size = size;
    img.regions.push_back({load & 0x1FFFFFFF, size, kExeHeaderSize});
    img.entries = {canonical(entry)};
    return img;
}

std::optional<GuestImage> load_rom(const std::string& path, const std::string& desc_path, std::string& err) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, err)) return std::nullopt;
    std::string desc;
    if (!desc_path.empty()) {
        std::vector<uint8_t> d;
        if (!read_file(desc_path, d, err)) return std::nullopt;
        desc.assign(d.begin(), d.end());
        if (desc.empty()) desc = "\n";
    }
    return rom_from_bytes(std::move(bytes), desc, err);
}

std::optional<GuestImage> load_exe(const std::string& path, std::string& err) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, err)) return std::nullopt;
    std::optional<GuestImage> img = exe_from_bytes(std::move(bytes), err);
    if (img) {
        const size_t sep = path.find_last_of('/');
        img->source_name = sep == std::string::npos ? path : path.substr(sep + 1);
    }
    return img;
}

bool parse_seed_text(const std::string& text, std::vector<uint32_t>& out, std::string& err) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
        std::istringstream ls(line);
        std::string tok;
        while (ls >> tok) {
            if (tok.back() == ',') tok.pop_back();
            uint32_t v;
            if (!parse_hex_word(tok, v) || (v & 3)) {
                err = fmt::format("seed list line {}: '{}' is not a word-aligned hex address", n, tok);
                return false;
            }
            out.push_back(v);
        }
    }
    return true;
}

bool parse_symbol_text(const std::string& text, std::vector<uint32_t>& out, std::string& err) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::istringstream ls(line);
        std::string addr, type;
        if (!(ls >> addr)) continue;
        if (!(ls >> type)) continue;
        if (addr.size() == 1) continue;  // undefined symbols print no address: "U name"
        if (type.size() != 1) {
            err = fmt::format("symbol list line {}: expected 'ADDRESS TYPE NAME'", n);
            return false;
        }
        const char t = type[0];
        if (t != 'T' && t != 't' && t != 'W' && t != 'w') continue;
        // 64-bit tools print guest addresses sign-extended ("ffffffff80010000").
        if (addr.size() == 16 && (addr.compare(0, 8, "ffffffff") == 0 || addr.compare(0, 8, "00000000") == 0))
            addr = addr.substr(8);
        uint32_t v;
        if (!parse_hex_word(addr, v)) {
            err = fmt::format("symbol list line {}: bad address '{}'", n, addr);
            return false;
        }
        if ((v & 3) == 0) out.push_back(v);
    }
    return true;
}

}  // namespace QuenvarV4::codegen
