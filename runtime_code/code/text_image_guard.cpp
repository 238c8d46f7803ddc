// Arming the text guard: the game's text as it was translated, read from the local executable or
// from the disc the game boots from.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/disc/disc_boot_exe.h"
#include "cdrom/disc/iso_reader.h"
#include "runtime_code/code/tracking.h"

namespace {

constexpr size_t kExeHeaderBytes = 2048;

// Both separators count on any host, so "game/MAIN.EXE" and "game\MAIN.EXE" both give "MAIN.EXE".
// A trailing separator gives an empty name, which skips the lookup by name on the disc.
std::string after_last_separator(const std::string& s) {
    const size_t p = s.find_last_of("/\\");
    return p == std::string::npos ? s : s.substr(p + 1);
}

// Registers everything after the header; false when there is nothing after it.
bool register_text(uint32_t load_address, const uint8_t* file, size_t size) {
    if (size <= kExeHeaderBytes) return false;
    const size_t text = size - kExeHeaderBytes;
    // The copy is not freed here: the tracker keeps this pointer as its reference, compares live
    // RAM with it and writes to it in dirty_ram_text_bless.
    uint8_t* image = new (std::nothrow) uint8_t[text];
    if (!image) return false;
    std::memcpy(image, file + kExeHeaderBytes, text);
    // The mask drops the segment bits, so a load address of 0x80010000 registers at RAM offset
    // 0x10000.
    dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, image, static_cast<uint32_t>(text));
    return true;
}

bool arm_from_local(const char* exe_path, uint32_t load_address) {
    if (!exe_path || !*exe_path) return false;
    std::FILE* f = std::fopen(exe_path, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    // An empty or header-only file fails here, which sends the caller on to the disc.
    if (!register_text(load_address, bytes.data(), bytes.size())) return false;
    std::printf("quenvar: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                load_address + static_cast<uint32_t>(bytes.size() - kExeHeaderBytes));
    return true;
}

bool arm_from_disc(const char* exe_path, uint32_t load_address, const char* disc_path) {
    if (!disc_path || !*disc_path) return false;
    std::vector<uint8_t> bytes;
    std::string name = after_last_separator(exe_path ? exe_path : "");
    {
        PS1::ISOReader iso;
        if (!iso.Open(disc_path)) return false;
        PS1::ISOFileEntry entry{};
        if (!name.empty() && iso.FindFile(name, &entry) && entry.size > kExeHeaderBytes) {
            bytes.resize(entry.size);
            // Trims the buffer to the count ReadFile returned; a count of zero leaves it empty and
            // leads to the boot executable below.
            bytes.resize(iso.ReadFile(name, bytes.data(), bytes.size()));
        }
    }
    if (bytes.empty()) {
        QuenvarV4::DiscBootExe boot;
        std::string ignored;
        if (!QuenvarV4::read_disc_boot_exe(disc_path, boot, ignored)) return false;
        // The message below then names the file whose bytes were registered, not the one asked
        // for.
        name = boot.name;
        bytes = std::move(boot.bytes);
    }
    if (!register_text(load_address, bytes.data(), bytes.size())) return false;
    std::printf("quenvar: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                load_address + static_cast<uint32_t>(bytes.size() - kExeHeaderBytes), name.c_str());
    return true;
}

}  // namespace

// The disc is tried only when the local file did not arm the guard. While no reference is
// registered, dirty_ram_text_native_ok_ranges_from answers 0 for every function, and
// dirty_ram_text_native_ok goes by dirty_ram_is_dirty alone.
extern "C" void arm_text_image_guard(const char* exe_path, uint32_t load_address, const char* disc_path) {
    if (arm_from_local(exe_path, load_address) || arm_from_disc(exe_path, load_address, disc_path)) return;
    std::printf("quenvar: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 "
                "native text dispatch will be conservative\n");
}
