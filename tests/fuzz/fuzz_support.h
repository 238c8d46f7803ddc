// Shared by the fuzz targets: the bytes of one run as a file in a private scratch folder, because the
// readers under test take paths (the player's files) rather than buffers; and the end of a run that
// found a fault.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzz_support {

// A run that found a fault: which target, what it found, then the abort that keeps its input.
[[noreturn]] inline void fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// A folder for this process, made on first use, emptied by the caller as needed and removed when the
// process ends.
inline const std::filesystem::path& scratch() {
    struct Folder {
        std::filesystem::path path;
        Folder() : path(std::filesystem::temp_directory_path() / ("quenvar_fuzz_" + std::to_string(::getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder dir;
    return dir.path;
}

inline std::string write_file(const std::string& name, const uint8_t* data, size_t size) {
    const std::filesystem::path p = scratch() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return p.string();
}

// A whole file in one read (byte-wise stream reads would be most of a run's time).
inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::vector<uint8_t> out;
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return out;
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    out.resize(ec ? 0 : size_t(size));
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    return out;
}

inline std::string write_file(const std::string& name, const std::string& text) {
    return write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace fuzz_support
