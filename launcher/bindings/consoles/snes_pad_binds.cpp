/*
 * Describes the SNES pad to the shared gamepad profile store and lets a macro supply the wrappers
 * around it. Two small lookups stand beside that: one turns older button tokens into the store's
 * source names, the other turns a screen position into a store index. Neither keeps any state.
 */
#include "launcher/bindings/consoles/snes_pad_binds.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

const char* const kSnesPadKeyName[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// Pairs with the names above by position. The face buttons look swapped because pad names follow
// the Xbox layout: the right-hand button is "b" there and A on a SNES pad.
const char* const kSnesPadDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                        "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
constexpr const char* kSnesSeed =
    "; Vosklin input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n\n";
// The screen lists a, b, x, y, l, r, start, select after the directions, so its entry 4 is store
// entry 6, "a", and its entry 11 is store entry 4, "select".
constexpr int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

const PadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};

QUENVAR_PAD_BINDS_FACE(tui_snes_pad_binds, kSnesPadSpec, label)

const char* tui_snes_pad_binds_legacy_token(const char* token) {
    if (!token || !*token || std::strlen(token) >= 24) return nullptr;
    std::string t = token;
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    struct Pair {
        const char* token;
        const char* source;
    };
    // Tokens name pad buttons, not SNES ones, so "A" stays "a". The returned strings are literals;
    // the caller must not free them.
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

// A negative number passed in becomes a huge unsigned one and gives -1 too.
int tui_snes_pad_binds_index_from_ui(uint32_t i) { return i < 12 ? kUiToStore[i] : -1; }
