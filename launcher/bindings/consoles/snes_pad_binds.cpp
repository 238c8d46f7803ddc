#include "launcher/bindings/consoles/snes_pad_binds.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

const char* const kSnesPadKeyName[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
const char* const kSnesPadDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                        "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
constexpr const char* kSnesSeed =
    "; Vosklin input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n\n";
constexpr int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

const PadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};

void tui_snes_pad_binds_init(const char* path) { tui_pad_binds_init(&kSnesPadSpec, path); }
void tui_snes_pad_binds_label(const char* path, const char* guid, int button, char* out, int size) {
    tui_pad_binds_label(&kSnesPadSpec, path, guid, button, out, size);
}
void tui_snes_pad_binds_set(const char* path, const char* guid, int button, int kind, int index, int direction) {
    tui_pad_binds_set(&kSnesPadSpec, path, guid, button, kind, index, direction);
}
void tui_snes_pad_binds_reset(const char* path, const char* guid) { tui_pad_binds_reset(&kSnesPadSpec, path, guid); }
void tui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    tui_pad_binds_remember(&kSnesPadSpec, path, guid, name, deadzone);
}
void tui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone) {
    tui_pad_binds_save_profile(&kSnesPadSpec, path, guid, name, name_custom, deadzone);
}
void tui_snes_pad_binds_rename(const char* path, const char* guid, const char* name) {
    tui_pad_binds_rename(&kSnesPadSpec, path, guid, name);
}
void tui_snes_pad_binds_delete(const char* path, const char* guid) { tui_pad_binds_delete(&kSnesPadSpec, path, guid); }
int tui_snes_pad_binds_known_count(const char* path) { return tui_pad_binds_known_count(&kSnesPadSpec, path); }
int tui_snes_pad_binds_known_at(const char* path, int i, char* guid_out, int guid_size, char* name_out, int name_size) {
    return tui_pad_binds_known_at(&kSnesPadSpec, path, i, guid_out, guid_size, name_out, name_size);
}
void tui_snes_pad_binds_name(const char* path, const char* guid, char* out, int size) {
    tui_pad_binds_name(&kSnesPadSpec, path, guid, out, size);
}
int tui_snes_pad_binds_name_is_custom(const char* path, const char* guid) {
    return tui_pad_binds_name_is_custom(&kSnesPadSpec, path, guid);
}
int tui_snes_pad_binds_deadzone(const char* path, const char* guid) { return tui_pad_binds_deadzone(&kSnesPadSpec, path, guid); }

const char* tui_snes_pad_binds_legacy_token(const char* token) {
    if (!token || !*token || std::strlen(token) >= 24) return nullptr;
    std::string t = token;
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    struct Pair {
        const char* token;
        const char* source;
    };
    static const Pair kLegacyToken[] = {
        {"dpadup", "dpup"}, {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
        {"a", "a"},         {"b", "b"},             {"x", "x"},             {"y", "y"},
        {"back", "back"},   {"start", "start"},     {"guide", "guide"},     {"l1", "leftshoulder"},
        {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
        {"r2", "righttrigger"}, {"l3", "leftstick"},  {"r3", "rightstick"}};
    for (const Pair& p : kLegacyToken)
        if (t == p.token) return p.source;
    return nullptr;
}

int tui_snes_pad_binds_index_from_ui(uint32_t i) { return i < 12 ? kUiToStore[i] : -1; }
