// A genisoimage disc mounted through a committed plan, with helpers to prepare packs from it and to
// read the counters; digests come from Python's hashlib, apart from our SHA-256.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../runtime/runtime_fixture.h"
#include "mod_system/mod_runtime_debug.h"
#include "mod_system/resident/resident_pack.h"
#include "mod_system/runtime/mod_counters.h"

// Builds a small real disc for each test and gives the tests ways to look at results from outside
// the code under test. ResidentTest writes a file tree, turns it into an image, commits that image
// and points HOME into the scratch folder, after which spec_of() describes the files to prepare.
// shell_output() returns what a command prints to standard output, or an empty string if it cannot
// be started; it drops the exit status, so callers must judge the text.
inline std::string shell_output(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// hashlib's digest of a file's bytes padded with zeros to whole 2048-byte sectors.
inline std::string stored_sha256(const std::filesystem::path& file) {
    // In Python -len(d)%2048 is never negative, so it is the padding itself: 1144 for 5000 bytes,
    // which makes 6144, and 0 for 2048.
    const std::string out = shell_output("python3 -c \"import hashlib,sys; d=open(sys.argv[1],'rb').read(); "
                                         "print(hashlib.sha256(d+bytes(-len(d)%2048)).hexdigest())\" '" +
                                         file.string() + "'");
    // Drops the newline after the 64 hex digits. If Python fails the result is shorter, which a
    // caller can test for.
    return out.substr(0, 64);
}

// A counter that is not listed reads as 0, so taking the difference of two calls works even before
// its first use.
inline uint64_t mod_counter(const char* name) {
    const char* names[QuenvarV4::kModCounterCapacity] = {};
    uint64_t counts[QuenvarV4::kModCounterCapacity] = {}, stamps[QuenvarV4::kModCounterCapacity] = {}, overflow = 0;
    const int n = QuenvarV4::mod_counters_snapshot(names, counts, stamps, QuenvarV4::kModCounterCapacity, &overflow);
    // Bounded by the capacity as well as by n, so the arrays are not overrun whatever count comes
    // back.
    for (int i = 0; i < n && i < QuenvarV4::kModCounterCapacity; ++i)
        if (std::strcmp(names[i], name) == 0) return counts[i];
    return 0;
}

inline std::string resident_status() {
    std::vector<char> buffer(1 << 20);
    return psx_resident_status_json(buffer.data(), uint32_t(buffer.size())) ? std::string(buffer.data()) : "<too large>";
}

class ResidentTest : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        if (!std::filesystem::exists("/usr/bin/genisoimage") || !std::filesystem::exists("/usr/bin/isoinfo"))
            GTEST_SKIP() << "no genisoimage";
        tree = folder.dir() / "tree";
        std::filesystem::create_directories(tree / "SUB");
        write_bytes(tree / "A.DAT", patterned_bytes(5000, 1));
        write_bytes(tree / "B.DAT", patterned_bytes(5000, 1));  // same bytes as A
        write_bytes(tree / "C.DAT", patterned_bytes(2048, 2));
        write_bytes(tree / "SUB" / "D.DAT", patterned_bytes(100, 3));
        iso = folder.dir() / "game.iso";
        ASSERT_EQ(run_command("genisoimage -quiet -o '" + iso.string() + "' '" + tree.string() + "'"), 0);
        home = folder.dir() / "home";
        std::filesystem::create_directories(home);
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
        // Either variable would move the cache away from the scratch home, so both are cleared.
        unsetenv("XDG_CACHE_HOME");
        unsetenv("PSX_RESIDENT_CACHE");
        next_plan = ok_plan();
        std::string error;
        ASSERT_TRUE(QuenvarV4::mod_runtime_commit(iso, &error, true)) << error;
    }
    void TearDown() override {
        setenv("HOME", saved_home.c_str(), 1);
        unsetenv("XDG_CACHE_HOME");
        ModRuntimeTest::TearDown();
    }
    // The file list is copied into the fixture because the spec holds only a pointer to it. The
    // next call replaces that list, so an earlier spec must not be used after it. Title, format,
    // paths and digests stay the caller's and must live until the pack is prepared. Fields not set
    // here are zero: not strict, nothing derived.
    PSXResidentSpec spec_of(const char* title, const char* format, const std::vector<PSXResidentFileSpec>& files) {
        specs = files;
        PSXResidentSpec desc{};
        desc.struct_size = sizeof(PSXResidentSpec);
        desc.title = title;
        desc.format = format;
        desc.files = specs.data();
        desc.file_count = uint32_t(specs.size());
        return desc;
    }
    std::filesystem::path tree, iso, home;
    std::string saved_home;
    std::vector<PSXResidentFileSpec> specs;
};
