// The gamepad button map, "input.ini" and the SDL mapping database.
#include "host/input/input_config.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/input/input_keybinds.h"
#include "host/session/startup/runtime_dir.h"
#include "sio/sio.h"

namespace QuenvarV4 {

namespace {

struct EntryDefault {
    const char* name;
    uint16_t mask;
    uint16_t stick_dpad;
    const char* sources;
};

constexpr EntryDefault kEntries[kMapEntries] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string lowered(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

struct NamedButton {
    const char* name;
    int32_t button;
};
constexpr NamedButton kButtonNames[] = {
    {"a", 0},          {"b", 1},          {"x", 2},          {"y", 3},          {"back", 4},        {"view", 4},
    {"select", 4},     {"guide", 5},      {"start", 6},      {"menu", 6},       {"leftstick", 7},   {"rightstick", 8},
    {"leftshoulder", 9}, {"lb", 9},       {"l1", 9},         {"rightshoulder", 10}, {"rb", 10},    {"r1", 10},
    {"dpup", 11},      {"dpadup", 11},    {"dpdown", 12},    {"dpaddown", 12},  {"dpleft", 13},    {"dpadleft", 13},
    {"dpright", 14},   {"dpadright", 14},
};

struct NamedAxis {
    const char* name;
    int32_t axis;
    int32_t kind;  // 0: the token's own direction decides
};
constexpr NamedAxis kAxisNames[] = {
    {"leftx", 0, 0},  {"lefty", 1, 0},  {"rightx", 2, 0}, {"righty", 3, 0},
    {"lsright", 0, kSourceAxisPositive}, {"lsleft", 0, kSourceAxisNegative},
    {"lsdown", 1, kSourceAxisPositive},  {"lsup", 1, kSourceAxisNegative},
    {"rsright", 2, kSourceAxisPositive}, {"rsleft", 2, kSourceAxisNegative},
    {"rsdown", 3, kSourceAxisPositive},  {"rsup", 3, kSourceAxisNegative},
};

void add_token(std::vector<PadSource>& out, std::string token) {
    if (token.empty() || token == "none" || token == "disabled") return;
    char dir = 0;
    if (token.size() >= 2 && (token.back() == '+' || token.back() == '-')) {
        const unsigned char before = (unsigned char)token[token.size() - 2];
        if (std::isalnum(before) || before == '_') {
            dir = token.back();
            token.pop_back();
        }
    }
    for (const NamedButton& b : kButtonNames)
        if (token == b.name) {
            out.push_back({kSourceButton, b.button});
            return;
        }
    if (token == "lefttrigger" || token == "lt" || token == "l2" || token == "righttrigger" || token == "rt" ||
        token == "r2") {
        const int32_t axis = (token[0] == 'l') ? 4 : 5;
        out.push_back({dir == '-' ? kSourceAxisNegative : kSourceAxisPositive, axis});
        return;
    }
    for (const NamedAxis& a : kAxisNames)
        if (token == a.name) {
            if (a.kind) out.push_back({a.kind, a.axis});
            else if (dir) out.push_back({dir == '-' ? kSourceAxisNegative : kSourceAxisPositive, a.axis});
            return;
        }
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(token.c_str());
    if (b != SDL_CONTROLLER_BUTTON_INVALID) {
        out.push_back({kSourceButton, (int32_t)b});
        return;
    }
    const SDL_GameControllerAxis ax = SDL_GameControllerGetAxisFromString(token.c_str());
    if (ax != SDL_CONTROLLER_AXIS_INVALID)
        out.push_back({dir == '-' ? kSourceAxisNegative : kSourceAxisPositive, (int32_t)ax});
}

void reset_to_defaults(ControllerMap& map) {
    map = default_controller_map();
}

// The leading integer of a text (0 without one), clamped to a dead zone's range.
int32_t clamped_deadzone(const std::string& v) {
    const long long n = std::strtoll(v.c_str(), nullptr, 10);
    return (int32_t)std::clamp<long long>(n, 0, 32767);
}

}  // namespace

ControllerMap controller_map = default_controller_map();
std::map<std::string, ControllerMap> controller_maps_by_guid;
int32_t controller_deadzone = 3277;
int32_t controller_anti_deadzone = 0;
PlayerInput g_players[1];

ControllerMap default_controller_map() {
    ControllerMap map;
    map.reserve(kMapEntries);
    for (const EntryDefault& e : kEntries) map.push_back({e.mask, e.name, parse_source_list(e.sources), e.stick_dpad});
    return map;
}

std::vector<PadSource> parse_source_list(const std::string& text) {
    std::vector<PadSource> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        add_token(out, lowered(trimmed(text.substr(start, comma - start))));
        start = comma + 1;
    }
    return out;
}

void apply_sources_to_map(ControllerMap& map, const std::string& name, const std::string& text) {
    for (PsxButtonMap& e : map)
        if (name == e.name) {
            e.sources = parse_source_list(text);
            return;
        }
}

const ControllerMap& controller_map_for(const PlayerInput& player) {
    if (!player.guid[0]) return controller_map;
    const auto it = controller_maps_by_guid.find(player.guid);
    return it != controller_maps_by_guid.end() ? it->second : controller_map;
}

const std::string& default_input_ini_text() {
    static const std::string text = [] {
        std::string t =
            "; Quenvar input mapping. PSX buttons are active when any listed source is pressed.\n"
            "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
            "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
            "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
            "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
            "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
            "\n"
            "[controller]\n"
            "enabled = true\n"
            "device = 0\n"
            "deadzone = 3277\n"
            "\n"
            "[mapping]\n";
        for (const EntryDefault& e : kEntries) t += std::string(e.name) + " = " + e.sources + "\n";
        t += "\n";
        return t;
    }();
    return text;
}

void load_input_config(const char* argv0) {
    namespace fs = std::filesystem;
    reset_to_defaults(controller_map);
    controller_maps_by_guid.clear();
    const fs::path path = exe_dir_from_argv(argv0) / "input.ini";
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) {
        if (std::ofstream out{path, std::ios::binary}) out << default_input_ini_text();
        psx_keybinds_init(argv0);
        return;
    }
    std::ifstream in{path, std::ios::binary};
    if (!in) {
        psx_keybinds_init(argv0);
        return;
    }
    bool enabled = true;
    std::string section;
    ControllerMap* target = nullptr;  // the per-pad map of a [mapping.<guid>] section
    std::string line;
    while (std::getline(in, line)) {
        const size_t cut = line.find_first_of("#;");
        if (cut != std::string::npos) line.resize(cut);
        line = trimmed(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lowered(trimmed(line.substr(1, line.size() - 2)));
            target = nullptr;
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                const std::string guid = section.substr(8);
                auto it = controller_maps_by_guid.find(guid);
                if (it == controller_maps_by_guid.end()) it = controller_maps_by_guid.emplace(guid, controller_map).first;
                target = &it->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lowered(trimmed(line.substr(0, eq)));
        const std::string value = trimmed(line.substr(eq + 1));
        if (section == "controller") {
            const std::string v = lowered(value);
            if (key == "enabled") {
                if (v == "1" || v == "on" || v == "yes" || v == "true") enabled = true;
                else if (v == "0" || v == "no" || v == "off" || v == "false") enabled = false;
            } else if (key == "deadzone") {
                controller_deadzone = clamped_deadzone(value);
            }
        } else if (section == "mapping") {
            apply_sources_to_map(controller_map, key, value);
        } else if (target) {
            apply_sources_to_map(*target, key, value);
        }
    }
    if (!enabled) {
        for (PsxButtonMap& e : controller_map) e.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (PsxButtonMap& e : map) e.sources.clear();
    }
    psx_keybinds_init(argv0);
}

void load_controller_db(const char* argv0) {
    namespace fs = std::filesystem;
    const fs::path dir = exe_dir_from_argv(argv0);
    for (const fs::path& p : {dir / "assets" / "gamecontrollerdb.txt", dir / "gamecontrollerdb.txt"}) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        const int n = SDL_GameControllerAddMappingsFromFile(p.string().c_str());
        std::fprintf(stderr, "quenvar: controller database %s: %d mappings\n", p.string().c_str(), n);
    }
}

void set_player_device(PlayerInput& player, const std::string& device, int32_t mode) {
    player.mode = mode;
    player.guid[0] = 0;
    const std::string text = trimmed(device);
    const std::string low = lowered(text);
    if (low.empty() || low == "none") {
        player.device_kind = kDeviceNone;
    } else if (low == "keyboard") {
        player.device_kind = kDeviceKeyboard;
    } else if (low == "auto" || low == "gamepad" || low == "controller") {
        player.device_kind = kDeviceGamepad;
    } else {
        player.device_kind = kDeviceGamepad;
        std::snprintf(player.guid, sizeof player.guid, "%s", text.c_str());
    }
}

int32_t effective_player_mode_for_sio(const PlayerInput& player, int port) {
    (void)port;
    if (sio_pad_on_multitap() && !sio_get_multitap_analog()) return 2;
    return player.mode;
}

}  // namespace QuenvarV4

extern "C" int psx_controller_name_is_wheel(const char* name) {
    if (!name || !name[0]) return 0;
    std::string low = name;
    for (char& c : low) c = (char)std::tolower((unsigned char)c);
    static const char* const tokens[] = {"wheel", "g29",  "g920", "g923", "g27",       "g25",          "driving force", "t150",
                                         "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza"};
    for (const char* t : tokens)
        if (low.find(t) != std::string::npos) return 1;
    return 0;
}
