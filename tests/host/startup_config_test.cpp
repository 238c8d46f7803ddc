// The player-settings pass: values that reach the runtime and values that are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gte/gte.h"
#include "host/present_state.h"
#include "host/startup_config.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

TEST(PlayerSettings, ProjectionScaleReachesTheGteOnlyWhenSane) {
    ::unsetenv("PSX_GTE_FOV_SCALE");  // the environment would win over the file
    g_headless = true;
    const fs::path dir = fs::temp_directory_path() / ("quenvar_settings_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* value;
        int num, den;  // the scale the GTE holds afterwards
        bool refused;
    };
    const Case cases[] = {
        {"1.5", 1500, 1000, false}, {"8", 8000, 1000, false}, {"9", 1, 1, true}, {"0", 1, 1, true}, {"-2", 1, 1, true},
    };
    for (const Case& c : cases) {
        gte_set_fov_scale(1, 1);
        std::ofstream(dir / "settings.toml") << "[video]\nfov_scale = " << c.value << "\n";
        StartupState st;
        st.runtime_dir = dir;
        st.argv0 = (dir / "quenvar").string();
        st.settings_path = dir / "settings.toml";
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(apply_player_settings(st), 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        int num = 0, den = 0;
        gte_get_fov_scale(&num, &den);
        EXPECT_EQ(num, c.num) << c.value;
        EXPECT_EQ(den, c.den) << c.value;
        EXPECT_EQ(err.find("quenvar: settings.toml [video] fov_scale ") != std::string::npos, c.refused) << c.value << err;
    }
    fs::remove_all(dir);
}

}  // namespace
