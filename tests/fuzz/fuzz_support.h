// Shared by the fuzz targets: the bytes of one run as a file in a private scratch folder, because the
// readers under test take paths (the player's files) rather than buffers.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_support {

// A folder for this process, made on first use and emptied by the caller as needed.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / ("quenvar_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

inline std::string write_file(const std::string& name, const uint8_t* data, size_t size) {
    const std::filesystem::path p = scratch() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return p.string();
}

inline std::string write_file(const std::string& name, const std::string& text) {
    return write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace fuzz_support
