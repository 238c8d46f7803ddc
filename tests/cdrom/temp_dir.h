// A scratch folder per test, removed afterwards, with small file helpers.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace cdrom_test {

class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("quenvar_cdrom_" + std::string(info ? info->test_suite_name() : "x") + "_" +
                 std::string(info ? info->name() : "y") + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file(name);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// `count` raw sectors whose bytes name their sector: byte 16..19 = the index, the rest a pattern.
inline std::vector<uint8_t> numbered_raw_sectors(uint32_t count, uint8_t tag = 0) {
    std::vector<uint8_t> v(size_t(count) * 2352);
    for (uint32_t s = 0; s < count; ++s) {
        uint8_t* p = &v[size_t(s) * 2352];
        for (int i = 0; i < 2352; ++i) p[i] = uint8_t(i * 3 + s + tag);
        p[0] = 0x00;  // keep the first 12 bytes away from the sync pattern unless a test wants it
        p[1] = 0x11;
        p[24] = uint8_t(s);
        p[25] = uint8_t(s >> 8);
        p[26] = tag;
    }
    return v;
}

}  // namespace cdrom_test
