// A scratch folder that is also the working directory while it lives (the launcher reads and
// writes its sidecar files there), and small file helpers.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/model/launcher_files.h"

namespace launcher_test {

class ScratchCwd {
public:
    ScratchCwd() {
        char tmpl[] = "/tmp/quenvar-launcher-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~ScratchCwd() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& data) const {
        const std::string p = file(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_, old_;
};

}  // namespace launcher_test
