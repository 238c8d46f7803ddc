/*
 * Finds the program a disc starts with: it opens the image through ISOReader, takes the BOOT path
 * out of SYSTEM.CNF and loads the file named there whole. The parsing works on a plain string and
 * needs no disc. Each step relies on the one before, and the first failure ends the read with its
 * own message.
 */
#include "cdrom/disc/disc_boot_exe.h"

#include <cctype>

#include <fmt/format.h>

#include "cdrom/disc/iso_reader.h"

namespace QuenvarV4 {

namespace {

// SYSTEM.CNF is a few short lines; the console reads one sector of it.
constexpr size_t kSystemCnfMax = 2048;
// Larger than main RAM plus the header: no executable the console can load.
constexpr uint32_t kBootExeMax = 8u * 1024 * 1024 + 2048;

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// `prefix` must be given in lower case, since only the characters of `s` are folded; a string
// shorter than the prefix does not match.
bool starts_with_ci(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::string system_cnf_boot_path(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (!starts_with_ci(line, "boot")) continue;
        std::string rest = trim(line.substr(4));
        // Wanting '=' right after the key drops longer keys: "BOOT2 = X" leaves "2 = X" and is
        // skipped.
        if (rest.empty() || rest[0] != '=') continue;
        rest = trim(rest.substr(1));
        if (starts_with_ci(rest, "cdrom:")) rest = rest.substr(6);
        while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
        // The version suffix and anything after the path (some discs pass an argument).
        const size_t cut = rest.find_first_of("; \t");
        if (cut != std::string::npos) rest.resize(cut);
        // The first BOOT line with '=' decides, even when nothing is left of its path.
        return rest;
    }
    return {};
}

bool read_disc_boot_exe(const std::string& disc_path, DiscBootExe& out, std::string& error) {
    PS1::ISOReader iso;
    if (!iso.Open(disc_path)) {
        error = fmt::format("{}: cannot open the disc image", disc_path);
        return false;
    }
    PS1::ISOFileEntry cnf_entry{};
    if (!iso.FindFile("SYSTEM.CNF", &cnf_entry) || cnf_entry.is_dir) {
        error = fmt::format("{}: the disc has no SYSTEM.CNF", disc_path);
        return false;
    }
    std::string cnf(std::min<size_t>(cnf_entry.size, kSystemCnfMax), '\0');
    // Shrinking to the count really read keeps the zero fill of a short read out of the parsed
    // text.
    cnf.resize(iso.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t*>(cnf.data()), cnf.size()));
    const std::string boot = system_cnf_boot_path(cnf);
    if (boot.empty()) {
        error = fmt::format("{}: SYSTEM.CNF has no BOOT line naming a file", disc_path);
        return false;
    }
    PS1::ISOFileEntry entry{};
    // The path has lost its ";1" by now, which suits FindFile: directory names are stored without
    // their version too.
    if (!iso.FindFile(boot, &entry) || entry.is_dir) {
        error = fmt::format("{}: SYSTEM.CNF's BOOT names {}, which is not on the disc", disc_path, boot);
        return false;
    }
    // The size comes from the disc's directory, so it is bounded before it sets the length of the
    // buffer.
    if (entry.size > kBootExeMax) {
        error = fmt::format("{}: the boot file {} is {} bytes, more than main RAM holds", disc_path, boot, entry.size);
        return false;
    }
    out.name = boot;
    out.bytes.assign(entry.size, 0);
    if (iso.ReadFile(boot, out.bytes.data(), out.bytes.size()) != out.bytes.size()) {
        error = fmt::format("{}: cannot read the boot file {}", disc_path, boot);
        return false;
    }
    return true;
}

}  // namespace QuenvarV4
