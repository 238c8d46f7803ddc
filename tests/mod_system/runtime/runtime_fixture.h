// A mod runtime initialised over an empty mods root in a scratch folder, with resolution replaced
// by a plan the test builds, and files for stock discs and patches.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "support/scratch_folder.h"

// Repeatable byte patterns and small file helpers supply the inputs for a fixture that starts the
// runtime and puts a resolver of its own in place. That resolver notes the disc fingerprint it is
// given and returns next_plan, so a test decides a commit's outcome by changing next_plan
// beforehand. Derived fixtures call the base SetUp first and the base TearDown last.
inline std::vector<uint8_t> patterned_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so bits 16 to 23 are used.
        b = uint8_t(x >> 16);
    }
    return bytes;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector.
inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The digest as the system's sha256sum prints it: an implementation apart from ours.
inline std::string sha256sum_of(const std::filesystem::path& path) {
    const std::string command = "sha256sum '" + path.string() + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    // The digest is the line's first 64 characters; the file name after it is dropped.
    return got ? std::string(line, 64) : std::string();
}

inline int run_command(const std::string& command) { return std::system(command.c_str()); }

class ModRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace QuenvarV4;
        std::filesystem::create_directories(root());
        // The executable has to exist before its path goes to the runtime.
        write_bytes(folder.dir() / "GAME.EXE", patterned_bytes(4096, 7));
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(root(), "DEMO", 0x80010000u, folder.dir() / "GAME.EXE", &error)) << error;
        // The resolver captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        mod_runtime_set_resolver_for_tests([this](const ModPackageManager&, const std::string&, const std::string&,
                                                  const std::string& disc_fp, bool) {
            resolved_disc_fps.push_back(disc_fp);
            return next_plan;
        });
    }
    void TearDown() override {
        QuenvarV4::mod_runtime_set_resolver_for_tests(nullptr);
        QuenvarV4::mod_runtime_set_netplay_active_for_tests(-1);
        // The environment belongs to the process and would carry over into the next test.
        unsetenv("QUENVAR_XDELTA3");
    }
    std::filesystem::path root() const { return folder.dir() / "mods"; }

    // Different digits make plans whose fingerprints differ.
    static QuenvarV4::ModResolution ok_plan(char fingerprint_digit = 'a') {
        QuenvarV4::ModResolution plan;
        plan.ok = true;
        plan.fingerprint = std::string(64, fingerprint_digit);
        return plan;
    }

    ScratchFolder folder{"modrt"};
    QuenvarV4::ModResolution next_plan = ok_plan();
    std::vector<std::string> resolved_disc_fps;
};
