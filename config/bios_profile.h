// A BIOS profile: a TOML file describing one console BIOS image for the code-generation side (where the
// image is, its identity, its address model, call vectors, install slots and exported entry points).
// It describes an image, never preferences: runtime settings are refused in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuenvarV4 {

struct BiosVectorTable {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo = 0, rom_hi = 0, ram_lo = 0, runtime_base = 0;
    bool dispatch_ram = false;  // "ram" true, "rom" false
    bool kernel_bless = false;
};

struct BiosInstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 16;
    uint8_t resume = 0;  // 0 "jalr", 1 "fallthrough", 2 "none"
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom;
    uint32_t load_address = 0, entry_pc = 0, text_size = 0;
    std::string image_sha256;
    bool redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> vectors;
    std::vector<BiosAlias> aliases;
    std::vector<BiosAddrCopy> copies;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;
    uint32_t deliver_event_ret = 0;
};

// Reads and checks a BIOS profile; throws std::runtime_error with the message of the first fault.
BiosProfile load_bios_config(const std::filesystem::path& path);

// The profile's image path as given when that file exists, else a file in its folder (or its bios/
// subfolder) of the same BIOS model. The host defines it with the rest of BIOS discovery
// (host/session/media/bios_resolve.cpp).
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace QuenvarV4
