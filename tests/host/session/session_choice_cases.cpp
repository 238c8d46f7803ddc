// Which BIOS image and which disc image a session takes: the sources in their order, the fall-back to
// the build's own BIOS, and the messages when nothing can be taken. Backends cannot be unregistered:
// the setup-host case needs an empty registry and comes first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "core/bios/backend.h"
#include "disc_fixture.h"
#include "host/present/paths/state.h"
#include "host/session/media/bios_resolve.h"
#include "host/session/session_choice.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * seed + (i >> 8));
    return v;
}

const std::vector<uint8_t> kOwnImage = pattern(4096, 3);
const std::vector<uint8_t> kRetailImage = pattern(524288, 5);

PsxBiosImage s_own_image{};
PsxBiosBackend s_own{};
PsxBiosImage s_retail_image{};
PsxBiosBackend s_retail{};

void register_backend(PsxBiosImage& image, PsxBiosBackend& backend, const std::vector<uint8_t>& bytes, const char* id,
                      int bundled) {
    image.size = uint32_t(bytes.size());
    image.crc32 = crc32_compute(bytes.data(), bytes.size());
    image.image_id = id;
    image.bundled = bundled;
    backend.image = &image;
    ASSERT_TRUE(psx_bios_register(&backend));
}

// Registering again is harmless, so each case registers what it needs and also runs on its own.
void register_own() { register_backend(s_own_image, s_own, kOwnImage, "OWNBIOS", 1); }
void register_retail() { register_backend(s_retail_image, s_retail, kRetailImage, "RETAIL", 0); }

// A runtime folder with the program's name in it, the build's own image beside it and a few others.
class Runtime {
public:
    Runtime() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("quenvar_choice_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        write(kBundledBiosRelativePath, kOwnImage);
        write("retail.bin", kRetailImage);
        write("cached.bin", kRetailImage);
        write("small.bin", std::vector<uint8_t>(1000, 0x55));
        state.argv0 = (root_ / "quenvar").string();
        state.runtime_dir = root_;
    }
    ~Runtime() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write_text(const std::string& rel, const std::string& text) const {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << text;
    }
    fs::path path(const std::string& rel) const { return root_ / rel; }
    void explicit_bios(const std::string& rel) {
        state.launch.bios_image = path(rel).string();
        state.launch.bios_explicit = true;
    }
    // The BIOS the session picks, and what it told the player.
    std::string choose(std::string* told) {
        psx_bios_deactivate();
        ::testing::internal::CaptureStderr();
        const std::string bios = choose_session_bios(state);
        *told = ::testing::internal::GetCapturedStderr();
        return bios;
    }
    // The files a module build needs beside the program; with them retail images can be prepared here.
    void add_module_toolchain() const {
        for (const char* f : {"overlay_toolchain/python/bin/python3", "overlay_toolchain/bios_module_build.py",
                              "overlay_toolchain/quenvar-bios"})
            write_text(f, "#");
        write_text("overlay_toolchain/compiler.txt", path("overlay_toolchain/quenvar-bios").string() + "\n");
    }

    StartupState state;

private:
    fs::path root_;
};

class SessionBios : public ::testing::Test {
protected:
    void SetUp() override { g_headless = true; }  // no message boxes
};

TEST_F(SessionBios, SetupHostStopsEvenWithAValidPath) {
    ASSERT_EQ(psx_bios_registry_seeded_count(), 0);
    Runtime r;
    r.explicit_bios(kBundledBiosRelativePath);
    std::string told;
    EXPECT_EQ(r.choose(&told), "");
    EXPECT_EQ(told.rfind("Setup host \xE2\x80\x94 finish Generate & rebuild: This executable is the first-run setup host", 0), 0u)
        << told;
    EXPECT_NE(told.find("\nquenvar: no BIOS selected; exiting.\n"), std::string::npos) << told;
}

TEST_F(SessionBios, OnlyTheOwnImageWithoutRetailBackendsOrModules) {
    register_own();
    Runtime r;
    r.explicit_bios("small.bin");
    r.write_text("bios.cfg", r.path("cached.bin").string() + "\n");
    std::string told;
    // The explicit image and the cached choice are not even read: nothing could run them.
    EXPECT_EQ(r.choose(&told), r.path(kBundledBiosRelativePath).string());
    EXPECT_EQ(told, "");
    EXPECT_EQ(psx_bios_active, &s_own);

    // The own image is missing: the player is told where it belongs.
    fs::remove(r.path(kBundledBiosRelativePath));
    EXPECT_EQ(r.choose(&told), "");
    EXPECT_EQ(told, std::string("Bundled BIOS Missing: This build ships its own BIOS (OWNBIOS), but the bundled image is "
                                "missing or does not match.\n\nExpected next to the executable:\n") +
                        kBundledBiosRelativePath + "\n\nReinstall or rebuild.\nquenvar: no BIOS selected; exiting.\n");
    // Present but with other bytes: the same.
    r.write(kBundledBiosRelativePath, kRetailImage);
    EXPECT_EQ(r.choose(&told), "");
    EXPECT_NE(told.find("Bundled BIOS Missing: "), std::string::npos) << told;
}

TEST_F(SessionBios, ModuleSupportMakesAnExplicitImageACandidate) {
    register_own();
    Runtime r;
    r.add_module_toolchain();
    r.explicit_bios("small.bin");
    std::string told;
    // The explicit image is checked (and refused: no known model has this size) before the own image is used.
    EXPECT_EQ(r.choose(&told), r.path(kBundledBiosRelativePath).string());
    EXPECT_NE(told.find("BIOS Mismatch: That BIOS (1000 bytes, CRC32 "), std::string::npos) << told;
    EXPECT_NE(told.find("This build accepts: SCPH-1001 (512 KB, built on first use)"), std::string::npos) << told;
    EXPECT_EQ(psx_bios_active, &s_own);
}

TEST_F(SessionBios, SourcesInOrderWithARetailBackend) {
    register_own();
    register_retail();
    struct Case {
        const char* name;
        const char* explicit_rel;  // null: none given
        const char* cached_rel;    // null: no bios.cfg
        bool own_allowed;
        const char* expect_rel;  // null: no BIOS
        const char* told;        // a text the player is told, or null for nothing at all
    };
    const Case cases[] = {
        {"explicit wins over bios.cfg", "retail.bin", "small.bin", true, "retail.bin", nullptr},
        {"bios.cfg when nothing explicit", nullptr, "cached.bin", true, "cached.bin", nullptr},
        {"a missing cached file is no candidate", nullptr, "gone.bin", true, kBundledBiosRelativePath, nullptr},
        {"a refused explicit image falls back to the own one", "small.bin", "cached.bin", true, kBundledBiosRelativePath,
         "BIOS Mismatch: That BIOS (1000 bytes"},
        {"refused and no own image on offer", "small.bin", nullptr, false, nullptr,
         "BIOS Mismatch: That BIOS (1000 bytes"},
        {"nothing given and no own image on offer", nullptr, nullptr, false, nullptr,
         "Demo \xE2\x80\x94 PlayStation BIOS needed: Demo requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation "
         "BIOS\n\nIn the next window, select your PlayStation BIOS dump. This build requires the exact image it was compiled "
         "from: RETAIL (512 KB). Usually named SCPH1001.BIN and exactly 512 KB."},
        {"the prompt names the option", nullptr, nullptr, false, nullptr,
         "quenvar: headless \xE2\x80\x94 cannot prompt for 'Demo \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (RETAIL (512 "
         "KB))'.\n  Supply it on the command line:  --bios <path>"},
    };
    for (const Case& c : cases) {
        Runtime r;
        r.state.values.game_name = "Demo";
        r.state.openbios_allowed = c.own_allowed;
        if (c.explicit_rel) r.explicit_bios(c.explicit_rel);
        if (c.cached_rel) r.write_text("bios.cfg", std::string(c.cached_rel) + "\n");
        std::string told;
        const std::string got = r.choose(&told);
        EXPECT_EQ(got, c.expect_rel ? r.path(c.expect_rel).string() : "") << c.name << "\n" << told;
        if (c.told) {
            EXPECT_NE(told.find(c.told), std::string::npos) << c.name << "\n" << told;
        } else {
            EXPECT_EQ(told, "") << c.name;
        }
        if (!c.expect_rel) {
            EXPECT_NE(told.find("quenvar: no BIOS selected; exiting.\n"), std::string::npos) << c.name;
        }
        EXPECT_EQ(psx_bios_active != nullptr, c.expect_rel != nullptr) << c.name;
    }
}

// An image named on the command line is the one the session takes, or none: one line names it and
// why, and neither bios.cfg nor the build's own image stands in for it. Named in settings.toml, a
// refused image is only reported and the own one is taken.
TEST_F(SessionBios, ACommandLineImageIsUsedOrTheRunEnds) {
    register_own();
    register_retail();
    struct Case {
        const char* name;
        const char* rel;
        bool module_support;
        const char* expect_rel;  // null: no BIOS
        std::string told;        // exactly what the player is told
    };
    const Case cases[] = {
        {"a retail image with its backend", "retail.bin", false, "retail.bin", ""},
        {"the build's own image", kBundledBiosRelativePath, false, kBundledBiosRelativePath, ""},
        {"a size no image has", "small.bin", false, nullptr,
         "no BIOS image this build runs has its size (1000 bytes); this build accepts: RETAIL (512 KB)"},
        {"a size no image has, with modules", "small.bin", true, nullptr,
         "no BIOS image this build runs has its size (1000 bytes); this build accepts: RETAIL (512 KB), SCPH-1001 (512 KB, "
         "built on first use)"},
        {"not there", "gone.bin", false, nullptr, "no such file"},
        {"a folder", "folder", false, nullptr, "it is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        Runtime r;
        r.write_text("bios.cfg", r.path("cached.bin").string() + "\n");
        r.write_text("folder/x", "");
        if (c.module_support) r.add_module_toolchain();
        r.explicit_bios(c.rel);
        r.state.launch.bios_from_command_line = true;
        std::string told;
        const std::string got = r.choose(&told);
        EXPECT_EQ(got, c.expect_rel ? r.path(c.expect_rel).string() : "") << c.name << "\n" << told;
        const std::string want = c.told.empty() ? "" : "quenvar: --bios " + r.path(c.rel).string() + ": " + c.told;
        if (c.module_support) {
            EXPECT_EQ(told.rfind(want, 0), 0u) << c.name << "\n" << told;
            EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        } else {
            EXPECT_EQ(told, want.empty() ? "" : want + "\n") << c.name;
        }
        EXPECT_EQ(psx_bios_active != nullptr, c.expect_rel != nullptr) << c.name;
    }
    // From settings.toml the same refused image is reported in its box and the own image is taken.
    Runtime r;
    r.explicit_bios("small.bin");
    r.add_module_toolchain();
    std::string told;
    EXPECT_EQ(r.choose(&told), r.path(kBundledBiosRelativePath).string());
    EXPECT_NE(told.find("BIOS Mismatch: That BIOS (1000 bytes"), std::string::npos) << told;
}

TEST(SessionDisc, SourcesInOrder) {
    g_headless = true;
    cdrom_test::TempDir discs;
    const std::string cue = cdrom_test::write_sample_disc(discs, "Game", 0);
    const std::string cue_abs = fs::absolute(cue).lexically_normal().string();
    struct Case {
        const char* name;
        bool game;            // --game given
        const char* disc;     // --disc, or null
        const char* chosen;   // the chosen disc path, or null
        bool cached;          // a "disc.cfg" naming the good image
        bool runs;            // the run goes on
        bool mounted;         // the good image is taken
    };
    const std::string missing = discs.file("missing.cue");
    const Case cases[] = {
        {"nothing asked for: no disc, the cache is not consulted", false, nullptr, nullptr, true, true, false},
        {"--disc given as a track file", false, "Game.bin", nullptr, false, true, true},
        {"an invalid --disc stops the search", true, "missing.cue", "Game.cue", true, false, false},
        {"the chosen disc", true, nullptr, "Game.cue", false, true, true},
        {"an invalid chosen disc falls back to disc.cfg", true, nullptr, "missing.cue", true, true, true},
        {"--game and no disc anywhere", true, nullptr, nullptr, false, false, false},
        {"no --game: no disc is fine", false, nullptr, "missing.cue", false, true, false},
    };
    for (const Case& c : cases) {
        Runtime r;
        if (c.game) r.state.launch.game_path = "game.toml";
        if (c.disc) r.state.launch.disc_arg = discs.file(c.disc);
        if (c.chosen) r.state.values.chosen_disc = discs.file(c.chosen);
        if (c.cached) r.write_text("disc.cfg", cue + "\n");
        r.state.values.game_name = "Demo";
        std::string disc = "stale";
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(choose_session_disc(r.state, disc), c.runs) << c.name;
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(disc, c.mounted ? cue_abs : "") << c.name << "\n" << told;
        if (!c.runs && c.disc) {
            // The image asked for cannot be used: one line names it and why, and nothing else is tried.
            EXPECT_EQ(told, "quenvar: --disc " + discs.file(c.disc) + ": no such file\n") << c.name;
        } else if (!c.runs) {
            EXPECT_NE(told.find("quenvar: no disc image selected; exiting.\n"), std::string::npos) << c.name;
        }
    }
}

}  // namespace
