// A folder of its own for one test (removed again at its end), with whole-file writes and reads.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The folder's whole life is the object's: the constructor makes it, the destructor removes it.
class ScratchFolder {
public:
    // The process id keeps test processes running at once apart; within one process the tag must
    // differ, or two objects share one folder.
    explicit ScratchFolder(const std::string& tag)
        : dir_(std::filesystem::temp_directory_path() / ("quenvar-" + tag + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~ScratchFolder() {
        // Passing an error_code keeps a failed removal from throwing out of the destructor, which
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // A file that cannot be opened reads as an empty string.
    static std::string get(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path dir_;
};
