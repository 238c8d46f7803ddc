// Death-test helpers: fatal paths write "psx_crash.txt" in the current directory and exit with 1.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace core_test {

// Runs each test in its own empty folder so crash reports never mix.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::GTEST_FLAG(death_test_style) = "fast";
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("quenvar_core_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
        std::filesystem::remove("psx_crash.txt");
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static std::string crash_text() {
        std::ifstream f("psx_crash.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    std::filesystem::path old_, dir_;
};

}  // namespace core_test
