/*
 * Turns words and numbers from configuration text into checked values, and locates the folder a
 * configuration file belongs to. The readers keep no state between calls, so they can run in any
 * order. Input that does not fit ends in an exception, in the caller's default mode, or in a false
 * or 0 result that leaves the out parameters as they were. Where case is ignored, the text goes
 * through ascii_lower first, so the words compared against are written in lower case.
 */
#include "config/value_readers.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <system_error>

// Keys have to be in lower case, because psx_ir_parse lowers the input before comparing. The
// values 1 and -1 lie outside the 2..8640 it accepts as digits, so a typed number cannot produce
// them.
extern "C" const PsxIrPreset k_psx_ir_presets[8] = {
    {"native", "Native", 1},   {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},        {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
};

extern "C" int psx_ir_parse(const char* text, int* out) {
    if (!text || !*text || !out) return 0;
    std::string lowered = QuenvarV4::ascii_lower(text);
    for (const PsxIrPreset& preset : k_psx_ir_presets) {
        if (lowered == preset.key) {
            *out = preset.value;
            return 1;
        }
    }
    int value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Checked inside the loop, so value is at most 8640 before the next multiplication and a
        // long row of digits cannot overflow int.
        if (value > 8640) return 0;
    }
    if (p == text || *p != '\0' || value < 2) return 0;
    *out = value;
    return 1;
}

namespace QuenvarV4 {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

uint64_t parse_hex(const std::string& text, const std::string& key) {
    try {
        return std::stoull(text, nullptr, 16);
    } catch (const std::exception& e) {
        throw std::runtime_error(
            fmt::format("config field '{}': expected hex string, got '{}' ({})", key, text, e.what()));
    }
}

std::string derive_out_stem(const std::string& name) {
    // The length test keeps size() - 4 from wrapping. ".bin" alone gives an empty stem.
    if (name.size() >= 4) {
        std::string suffix = ascii_lower(std::string_view(name).substr(name.size() - 4));
        if (suffix == ".bin" || suffix == ".exe") return name.substr(0, name.size() - 4);
    }
    return name;
}

int pad_mode_from_string(const std::string& text, int default_mode) {
    std::string t = ascii_lower(text);
    if (t == "analog") return kPadModeAnalog;
    if (t == "digital") return kPadModeDigital;
    if (t == "hybrid") {
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
            "game.toml value. Use \"analog\" or \"digital\" here.");
    }
    return default_mode;
}

int pad_mode_from_settings_string(const std::string& text, int default_mode) {
    std::string t = ascii_lower(text);
    if (t == "analog" || t == "hybrid") return kPadModeAnalog;
    if (t == "digital") return kPadModeDigital;
    return default_mode;
}

const char* pad_mode_to_string(int mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

namespace {

bool entry_exists(const std::filesystem::path& p) {
    std::error_code ec;
    auto st = std::filesystem::status(p, ec);
    if (ec) return false;
    return st.type() != std::filesystem::file_type::not_found && st.type() != std::filesystem::file_type::none &&
           st.type() != std::filesystem::file_type::unknown;
}

}  // namespace

std::filesystem::path find_project_root(const std::filesystem::path& config_file) {
    namespace fs = std::filesystem;
    fs::path absolute = config_file;
    // A bare "game.toml" has an empty parent path, which would end the climb below at once; made
    // absolute, it starts from the working directory.
    if (!absolute.has_root_directory()) {
        std::error_code ec;
        fs::path made = fs::absolute(config_file, ec);
        if (!ec) absolute = made;
    }
    const fs::path start = absolute.parent_path();
    // This marker counts in the starting folder alone and comes before the climb, so such a folder
    // is its own root even inside a larger source tree.
    if (entry_exists(start / "licenses" / "quenvar-LICENSE")) return start;
    fs::path dir = start;
    for (int examined = 0; examined < kProjectRootSearchDepth; ++examined) {
        for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
            if (entry_exists(dir / marker)) return dir;
        }
        fs::path parent = dir.parent_path();
        // The parent of the root directory is the root itself.
        if (parent == dir) break;
        dir = parent;
    }
    return start;
}

double toml_number(const toml::value& table, const std::string& key) {
    const toml::value& v = toml::find(table, key);
    if (v.is_integer()) return double(v.as_integer());
    return v.as_floating();
}

bool parse_aspect_ratio(const std::string& text, int& width, int& height) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    auto to_int = [](const std::string& part, int& out) {
        try {
            size_t used = 0;
            out = std::stoi(part, &used, 10);
            return used == part.size();
        } catch (const std::exception&) {
            return false;
        }
    };
    int w = 0, h = 0;
    if (!to_int(text.substr(0, colon), w) || !to_int(text.substr(colon + 1), h)) return false;
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    // Cross-multiplied to stay in integers: 4:3 compares 12 with 12 and 32:9 compares 288 with
    // 288, so both limits pass, while 5:4 gives 15 < 16 and is refused.
    if (3 * w < 4 * h || 9 * w > 32 * h) return false;
    width = w;
    height = h;
    return true;
}

bool video_fmv_filter_parse(const std::string& text, int& out) {
    static const char* const names[] = {"nearest", "bilinear", "sharp", "bicubic"};
    for (int i = 0; i < 4; ++i) {
        if (text == names[i]) {
            out = i;
            return true;
        }
    }
    return false;
}

}  // namespace QuenvarV4
