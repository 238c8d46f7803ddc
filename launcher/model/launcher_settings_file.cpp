/*
 * Copies launcher settings between a TessorLauncherCSettings struct and an INI file, for games
 * whose console label launcher_settings_supported accepts. One table, kSettings, ties a section
 * and key to a field's byte offset, size, kind and range, and both directions walk it. Loading
 * turns text into fields through parse_value; saving compares two copies of the struct and sends
 * the differing fields through value_text to launcher_ini_kv_write. Rows whose gate the game
 * closes are neither read nor written. No error is reported: a bad value leaves the field or the
 * file entry as it was.
 */
#include "launcher/model/launcher_settings_file.h"

#include "launcher/bindings/ini_files.h"

#include <strings.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/model/launcher_files.h"

using namespace QuenvarV4;

namespace {

enum Kind { kInt = 0, kBool = 1, kText = 2, kOutput = 3, kVsync = 4, kAspect = 5 };
enum Gate { kNone, kMsu1, kShader, kDisplayAspect, kFrameBlend, kVsyncGate, kRenderer, kRunAhead, kRewind };

// One stored setting. Offset and size locate the field in the struct; for text, size is also the
// buffer length. The bounds min and max are inclusive, and text rows ignore them.
struct Row {
    const char* section;
    const char* key;
    size_t offset;
    size_t size;
    Gate gate;
    Kind kind;
    int min, max;
};

// Both macros expand to two initialisers, offset then size, so those members must stay in this
// order in Row. For E(pad_guid, 1) the offset is the array's start plus the size of one whole
// element.
#define F(field) offsetof(TessorLauncherCSettings, field), sizeof(TessorLauncherCSettings::field)
#define E(field, i) offsetof(TessorLauncherCSettings, field) + (i) * sizeof(TessorLauncherCSettings::field[0]), sizeof(TessorLauncherCSettings::field[0])

// A row that is not kText must name an int field, since int_at reads and writes an int at its
// offset. For the named-value kinds, min and max matter only when saving, where they keep
// value_text inside its tables.
const Row kSettings[] = {
    {"Graphics", "WindowScale", F(window_scale), kNone, kInt, 1, 8},
    {"Graphics", "Fullscreen", F(fullscreen), kNone, kInt, 0, 2},
    {"Graphics", "IgnoreAspectRatio", F(ignore_aspect_ratio), kNone, kBool, 0, 1},
    {"Graphics", "LinearFiltering", F(linear_filtering), kNone, kBool, 0, 1},
    {"Graphics", "OutputMethod", F(output_method), kNone, kOutput, 0, 2},
    {"Graphics", "Shader", F(shader_path), kShader, kText, 0, 0},
    {"Graphics", "DisplayAspect", F(display_aspect), kDisplayAspect, kAspect, 0, 2},
    {"Graphics", "FrameBlend", F(frame_blend), kFrameBlend, kBool, 0, 1},
    {"Graphics", "VSync", F(vsync), kVsyncGate, kVsync, 1, 3},
    {"Graphics", "Renderer", F(renderer), kRenderer, kText, 0, 0},
    {"Sound", "EnableAudio", F(enable_audio), kNone, kBool, 0, 1},
    {"Sound", "AudioFreq", F(audio_freq), kNone, kInt, 8000, 96000},
    {"Sound", "Volume", F(volume), kNone, kInt, 0, 100},
    {"Sound", "Msu1Enabled", F(msu1_enabled), kMsu1, kBool, 0, 1},
    {"Sound", "Msu1Dir", F(msu1_dir), kMsu1, kText, 0, 0},
    {"General", "SkipLauncher", F(skip_launcher), kNone, kBool, 0, 1},
    {"General", "RunAhead", F(run_ahead), kRunAhead, kInt, 0, 4},
    {"Rewind", "Enabled", F(rewind_enabled), kRewind, kBool, 0, 1},
    {"Rewind", "Depth", F(rewind_depth), kRewind, kInt, 1, 600},
    {"Rewind", "Interval", F(rewind_interval), kRewind, kInt, 1, 60},
    {"Controller", "SourceP1", E(source, 0), kNone, kInt, 0, 2},
    {"Controller", "SourceP2", E(source, 1), kNone, kInt, 0, 2},
    {"GamepadMap", "Deadzone", E(deadzone, 0), kNone, kInt, 0, 100},
    {"GamepadMap", "DeadzoneP2", E(deadzone, 1), kNone, kInt, 0, 100},
    {"Controller", "GuidP1", E(pad_guid, 0), kNone, kText, 0, 0},
    {"Controller", "GuidP2", E(pad_guid, 1), kNone, kText, 0, 0},
};

#undef F
#undef E

// info must not be null; load and save check that before they call this.
bool gate_open(Gate g, const TessorLauncherCGameInfo* info) {
    switch (g) {
        case kNone: return true;
        case kMsu1: return info->msu1_supported;
        case kShader: return info->shader_supported;
        case kDisplayAspect: return info->display_aspect_supported;
        case kFrameBlend: return info->frame_blend_supported;
        case kVsyncGate: return info->vsync_supported;
        case kRenderer: return info->renderer_supported;
        case kRunAhead: return info->run_ahead_supported;
        case kRewind: return info->rewind_supported;
    }
    return false;
}

// Also strips carriage returns, which can reach this point because the file is opened in binary
// mode. Text made only of blanks gives an empty string.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

bool eq(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

const char* file_of(const TessorLauncherCGameInfo* info) {
    return info->config_ini_path && info->config_ini_path[0] ? info->config_ini_path : "config.ini";
}

int* int_at(TessorLauncherCSettings* s, const Row& r) { return reinterpret_cast<int*>(reinterpret_cast<char*>(s) + r.offset); }
const int* int_at(const TessorLauncherCSettings* s, const Row& r) {
    return reinterpret_cast<const int*>(reinterpret_cast<const char*>(s) + r.offset);
}
char* text_at(TessorLauncherCSettings* s, const Row& r) { return reinterpret_cast<char*>(s) + r.offset; }
const char* text_at(const TessorLauncherCSettings* s, const Row& r) { return reinterpret_cast<const char*>(s) + r.offset; }

// Accepts only a whole decimal number from lo to hi and leaves out alone otherwise. With bounds 0
// and 100, "70" gives 70, while "70x" stops at the x and "300" is out of range.
bool parse_int(const std::string& v, int lo, int hi, int* out) {
    if (v.empty()) return false;
    // strtol sets errno on overflow but does not clear it, so an older error would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (errno || end == v.c_str() || *end || n < lo || n > hi) return false;
    *out = int(n);
    return true;
}

// Turns the file's spelling into the number held in the struct, ignoring case for names. Several
// spellings can mean the same number, and value_text writes just one of them back.
bool parse_value(const Row& r, const std::string& v, int* out) {
    switch (r.kind) {
        case kOutput:
            if (eq(v, "SDL")) return *out = 0, true;
            if (eq(v, "SDL-Software")) return *out = 1, true;
            if (eq(v, "OpenGL")) return *out = 2, true;
            return false;
        case kVsync:
            if (eq(v, "1") || eq(v, "true")) return *out = 1, true;
            // The struct keeps off as 2, so a 0 in the file becomes 2 here, and value_text turns 2
            // back into "0".
            if (eq(v, "0") || eq(v, "false")) return *out = 2, true;
            if (eq(v, "adaptive")) return *out = 3, true;
            return false;
        case kAspect:
            if (eq(v, "4:3") || eq(v, "CRT") || eq(v, "0")) return *out = 0, true;
            if (eq(v, "8:7") || eq(v, "SquarePixels") || eq(v, "1")) return *out = 1, true;
            if (eq(v, "1:1") || eq(v, "SquareFrame") || eq(v, "2")) return *out = 2, true;
            return false;
        case kBool:
            if (eq(v, "true")) return *out = 1, true;
            if (eq(v, "false")) return *out = 0, true;
            return parse_int(v, 0, 1, out);
        default:
            return parse_int(v, r.min, r.max, out);
    }
}

// v must already be within the row's range, because the output and aspect kinds use it directly as
// an array index.
std::string value_text(const Row& r, int v) {
    static const char* const kOutputs[] = {"SDL", "SDL-Software", "OpenGL"};
    static const char* const kAspects[] = {"4:3", "8:7", "1:1"};
    switch (r.kind) {
        case kOutput: return kOutputs[v];
        case kVsync: return v == 1 ? "1" : v == 2 ? "0" : "adaptive";
        case kAspect: return kAspects[v];
        case kBool: return v ? "1" : "0";
        default: return std::to_string(v);
    }
}


}  // namespace

extern "C" {

int launcher_settings_supported(const TessorLauncherCGameInfo* info) {
    return info && info->console_label && strcasecmp(info->console_label, "SUPER NINTENDO") == 0;
}

// Fill settings with defaults first: a missing file, an absent key or a rejected value leaves the
// field as it was. If a key occurs twice, the later accepted line wins.
void launcher_settings_load(TessorLauncherCSettings* settings, const TessorLauncherCGameInfo* info) {
    if (!settings || !launcher_settings_supported(info)) return;
    FILE* f = std::fopen(file_of(info), "rb");
    if (!f) return;
    std::string section;
    std::string raw;
    for (;;) {
        // A line of up to 2,047 bytes (NUL bytes included); a longer one is skipped whole.
        bool too_long = false;
        if (!launcher_read_line(f, raw, 2047, &too_long)) break;
        if (too_long && !std::feof(f)) continue;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[Sound]" the bracket is at 6, so five characters from position 1 give "Sound".
            // A header with no closing bracket empties the section, and the keys under it are
            // ignored up to the next header.
            section = close == std::string::npos ? std::string() : trim(line.substr(1, close - 1));
            if (section.size() > 63) section.resize(63);
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them.
        const size_t eqpos = line.find('=');
        if (eqpos == std::string::npos || section.empty()) continue;
        const std::string key = trim(line.substr(0, eqpos));
        std::string value = trim(line.substr(eqpos + 1));
        for (const Row& r : kSettings) {
            if (!eq(section, r.section) || !eq(key, r.key) || !gate_open(r.gate, info)) continue;
            if (r.kind == kText) {
                // The size test leaves room for the terminator, and a longer text is dropped
                // rather than cut. Text keeps # and ; because they can be part of a path.
                if (value.size() < r.size) std::memcpy(text_at(settings, r), value.c_str(), value.size() + 1);
            } else {
                // Numbers and named values may carry a trailing comment: "48000 ; Hz" is parsed as
                // "48000".
                const size_t cut = value.find_first_of("#;");
                const std::string v = trim(cut == std::string::npos ? value : value.substr(0, cut));
                int parsed;
                if (parse_value(r, v, &parsed)) *int_at(settings, r) = parsed;
            }
            break;
        }
    }
    std::fclose(f);
}

// before should be the settings as they last matched the file, since a field equal in both copies
// is not written.
void launcher_settings_save(const TessorLauncherCSettings* now, const TessorLauncherCSettings* before,
                            const TessorLauncherCGameInfo* info) {
    if (!now || !before || !launcher_settings_supported(info)) return;
    const char* path = file_of(info);
    for (const Row& r : kSettings) {
        if (!gate_open(r.gate, info)) continue;
        if (r.kind == kText) {
            const char* a = text_at(now, r);
            const char* b = text_at(before, r);
            // memchr proves that both texts end inside their fields before strcmp runs over them.
            // A text with a line break is skipped because it would spill into a further line of
            // the INI file.
            if (!memchr(a, 0, r.size) || !memchr(b, 0, r.size) || std::strcmp(a, b) == 0 || std::strpbrk(a, "\r\n")) continue;
            launcher_ini_kv_write(path, r.section, r.key, a);
        } else {
            const int v = *int_at(now, r);
            // An out-of-range number is not written, so the file keeps its earlier entry.
            if (v == *int_at(before, r) || v < r.min || v > r.max) continue;
            launcher_ini_kv_write(path, r.section, r.key, value_text(r, v).c_str());
        }
    }
    // These two entries are derived from source and are not in kSettings, so load does not read
    // them back. Going from 1 to 2 writes SourceP1 as 2 and EnableGamepad1 as true.
    if (now->source[0] != before->source[0])
        launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad1", now->source[0] == 2 ? "true" : "false");
    if (now->source[1] != before->source[1])
        launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad2", now->source[1] == 2 ? "true" : "false");
}

}  // extern "C"
