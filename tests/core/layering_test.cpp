// The execution core is the ground floor: it declares the hooks it calls in its own headers and never
// includes a header of the folders built on top of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(Layering, CoreIncludesNoHeaderOfTheFoldersAboveIt) {
    const std::regex upper(
        R"re(^\s*#\s*include\s*[<"](debug|host|launcher|mod_system|netplay|runtime_code|savestate|hd_textures|render_gl)/)re");
    std::vector<std::string> offenders;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(QUENVAR_SOURCE_DIR) / "core")) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            if (std::regex_search(line, upper)) {
                offenders.push_back(entry.path().filename().string() + ":" + std::to_string(n) + ": " + line);
            }
        }
    }
    ASSERT_GT(files, 0u) << "core/ sources not found under " << QUENVAR_SOURCE_DIR;
    std::string report;
    for (const auto& o : offenders) report += o + "\n";
    EXPECT_TRUE(offenders.empty()) << "core/ includes headers of higher folders; declare a hook instead:\n"
                                   << report;
}
