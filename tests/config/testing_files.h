// Scratch folders and small file helpers for the configuration tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/ps_exe.h"

namespace testing_files {

// A fresh folder under the system temp folder, removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("quenvar-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::filesystem::path& rel, const std::string& text) const {
        std::filesystem::path p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::filesystem::path write_bytes(const std::filesystem::path& rel, const std::vector<uint8_t>& bytes) const {
        std::filesystem::path p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    std::string read(const std::filesystem::path& rel) const {
        std::ifstream in(path_ / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};

// A PS-X EXE image: a valid header and text_size bytes of code (filled with fill).
inline std::vector<uint8_t> make_exe(uint32_t load, uint32_t entry, uint32_t text_size, uint8_t fill = 0x11,
                                     uint32_t stack_base = 0x801FFF00) {
    Quenvar::PS1ExeHeader h{};
    std::memcpy(h.magic, "PS-X EXE", 8);
    h.load_address = load;
    h.entry_pc = entry;
    h.text_size = text_size;
    h.stack_base = stack_base;
    std::vector<uint8_t> out(sizeof(h) + text_size, fill);
    std::memcpy(out.data(), &h, sizeof(h));
    return out;
}

inline toml::value toml_doc(const std::string& text) {
    std::istringstream in(text);
    return toml::parse(in, "test.toml");
}

}  // namespace testing_files
