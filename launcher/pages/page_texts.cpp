/*
 * Turns stored values into the short texts and sizes that the panels draw, and draws nothing
 * itself. The functions keep no state between calls: results go back as strings or pointers, or
 * into a caller's buffer. SDL supplies the names of gamepad buttons and axes, and the label
 * functions shorten them or join them into chords.
 */
#include "launcher/pages/page_texts.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

void memcard_usage_text(uint32_t mask, char* out, size_t size) {
    std::snprintf(out, size, "%d / 15", __builtin_popcount(mask & 0x7FFFu));
}

void memcard_layout(float available, int slots, float gap, int* columns, float* card_width) {
    const float w = std::min(available, 300.0f);
    // One gap is added to the width because n cards need only n - 1 gaps: 620 wide with a gap of
    // 10 gives 630 / 310, so two cards of 300.
    int c = w > 0 ? int((gap + available) / (gap + w)) : 1;
    c = std::max(1, std::min(c, slots));
    *columns = c;
    *card_width = w;
}

std::string shader_label(const char* path) {
    std::string s = path ? path : "";
    if (const size_t slash = s.find_last_of("/\\"); slash != std::string::npos) s.erase(0, slash + 1);
    // Folders are cut first, so a dot in a folder name is not taken for the extension. A leading
    // dot stays, or ".crt" would end up empty.
    if (const size_t dot = s.rfind('.'); dot != std::string::npos && dot > 0) s.erase(dot);
    for (char& c : s)
        if (c == '-' || c == '_') c = ' ';
    return s;
}

const char* settings_pad_button_label(int b) {
    const char* s = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(b));
    if (!s || !s[0]) return "button";
    static const struct {
        const char *from, *to;
    } kShort[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& k : kShort)
        if (std::strcmp(s, k.from) == 0) return k.to;
    return s;
}

void settings_pad_label(int code, char* out, size_t size) {
    if (!out || !size) return;
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        const char* a = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis((code - 100) / 2));
        // Odd codes are the positive direction: 103 gives axis (103 - 100) / 2 = 1 and '+', so
        // "lefty+".
        std::snprintf(text, sizeof text, "%s%c", a && a[0] ? a : "axis", code % 2 ? '+' : '-');
    } else if (code >= 1000) {
        // Bit i stands for SDL button i: 1003 leaves mask 3, buttons 0 and 1, so "a + b".
        const uint32_t mask = uint32_t(code - 1000);
        size_t n = 0;
        for (int i = 0; i < 32; ++i) {
            if (!(mask & (1u << i))) continue;
            const int w = std::snprintf(text + n, sizeof text - n, "%s%s", n ? " + " : "", settings_pad_button_label(i));
            if (w < 0 || size_t(w) >= sizeof text - n) break;
            n += size_t(w);
        }
        if (!n) std::snprintf(text, sizeof text, "(unbound)");
    }
    std::snprintf(out, size, "%s", text);
}

const char* const kPsxPadButtons[24] = {
    "Up",         "Down",         "Left",         "Right",         "Triangle",   "Circle",       "Cross",        "Square",
    "L1",         "L2",           "R1",           "R2",            "L3",         "R3",           "Start",        "Select",
    "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

std::string also_bound_to(const char* const (*names)[2], int count, int button, int slot, const char* const* labels) {
    const char* mine = names[button][slot];
    if (!mine || !mine[0] || std::strcmp(mine, "None") == 0) return "";
    std::string out;
    for (int j = 0; j < count; ++j) {
        bool holds = false;
        // Only the asking slot is skipped, so a key held in both slots of one button lists that
        // button itself.
        for (int s = 0; s < 2; ++s)
            if (!(j == button && s == slot) && names[j][s] && std::strcmp(names[j][s], mine) == 0) holds = true;
        if (!holds) continue;
        const std::string add = (out.empty() ? "" : ", ") + std::string(labels[j]);
        // Stops before a label that would not fit whole, so no name is cut.
        if (out.size() + add.size() > 159) break;
        out += add;
    }
    return out;
}

std::string bios_selection_line(const char* path, bool play) {
    const std::string word = play ? "Current selection:" : "Selected:";
    return path && path[0] ? word : word + " Quenvar BIOS";
}
