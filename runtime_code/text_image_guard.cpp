// Arming the text guard: the game's text as it was translated, read from the local executable or
// from the disc the game boots from.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"
#include "runtime_code/code_tracking.h"

namespace {

constexpr size_t kExeHeaderBytes = 2048;
constexpr size_t kSystemCnfMax = 2047;
constexpr size_t kBootNameMax = 64;

// For example "games\BOOT.EXE" gives "BOOT.EXE"; a path that ends in a separator gives an empty
// name.
std::string after_last_separator(const std::string& s) {
    const size_t p = s.find_last_of("/\\");
    return p == std::string::npos ? s : s.substr(p + 1);
}

// Registers everything after the header; false when there is nothing after it.
bool register_text(uint32_t load_address, const uint8_t* file, size_t size) {
    if (size <= kExeHeaderBytes) return false;
    const size_t text = size - kExeHeaderBytes;
    // The caller's buffer is gone soon after this returns, so a heap copy is registered. Nothing
    // here frees it once it has been handed over.
    uint8_t* image = new (std::nothrow) uint8_t[text];
    if (!image) return false;
    std::memcpy(image, file + kExeHeaderBytes, text);
    // The mask strips the segment bits to leave a physical address: 0x80010000 becomes 0x00010000.
    dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, image, static_cast<uint32_t>(text));
    return true;
}

// Every false return lets the caller go on to try the disc.
bool arm_from_local(const char* exe_path, uint32_t load_address) {
    if (!exe_path || !*exe_path) return false;
    std::FILE* f = std::fopen(exe_path, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (!register_text(load_address, bytes.data(), bytes.size())) return false;
    std::printf("quenvar: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                load_address + static_cast<uint32_t>(bytes.size() - kExeHeaderBytes));
    return true;
}

// The boot file that SYSTEM.CNF names after "cdrom:", without its folder; empty when none.
std::string boot_name_from_system_cnf(PS1::ISOReader& iso) {
    std::vector<uint8_t> cnf(kSystemCnfMax + 1, 0);
    const size_t n = iso.ReadFile("SYSTEM.CNF", cnf.data(), kSystemCnfMax);
    // The clamp keeps the string inside the buffer even if the returned count exceeds the space
    // offered.
    const std::string text(reinterpret_cast<const char*>(cnf.data()), std::min(n, kSystemCnfMax));
    // The search runs on a lower-case copy of equal length, so a position found there is valid in
    // the original text, from which the name is taken with its case kept.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t p = lower.find("cdrom:");
    if (p == std::string::npos) return {};
    // Steps over the six characters of "cdrom:" and then any slashes. From "BOOT =
    // cdrom:\GAME.EXE;1" the result is "GAME.EXE", since the semicolon before the version number
    // ends the name.
    p += 6;
    while (p < text.size() && (text[p] == '\\' || text[p] == '/')) ++p;
    std::string name;
    for (; p < text.size() && name.size() <= kBootNameMax; ++p) {
        const char c = text[p];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        name += c;
    }
    return after_last_separator(name);
}

bool arm_from_disc(const char* exe_path, uint32_t load_address, const char* disc_path) {
    if (!disc_path || !*disc_path) return false;
    PS1::ISOReader iso;
    if (!iso.Open(disc_path)) return false;
    PS1::ISOFileEntry entry{};
    // The executable's own file name is tried first; SYSTEM.CNF is read only when that name is
    // empty or not on the disc.
    std::string name = after_last_separator(exe_path ? exe_path : "");
    if (name.empty() || !iso.FindFile(name, &entry)) {
        name = boot_name_from_system_cnf(iso);
        if (name.empty() || !iso.FindFile(name, &entry)) return false;
    }
    if (entry.size <= kExeHeaderBytes) return false;
    std::vector<uint8_t> bytes(entry.size);
    const size_t got = iso.ReadFile(name, bytes.data(), bytes.size());
    // The count actually read is used, not the directory's size, so a short read does not register
    // the zero-filled rest of the buffer as text.
    if (!register_text(load_address, bytes.data(), got)) return false;
    std::printf("quenvar: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                load_address + static_cast<uint32_t>(got - kExeHeaderBytes), name.c_str());
    return true;
}

}  // namespace

// The local file wins: the disc is not opened once the first call succeeds. When both fail,
// nothing is registered and only the warning is printed.
extern "C" void arm_text_image_guard(const char* exe_path, uint32_t load_address, const char* disc_path) {
    if (arm_from_local(exe_path, load_address) || arm_from_disc(exe_path, load_address, disc_path)) return;
    std::printf("quenvar: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 "
                "native text dispatch will be conservative\n");
}
