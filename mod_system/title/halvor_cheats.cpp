// The title's cheats, run once per guest VBlank over the game's data in RAM, the mission skip, the
// environment switches, and the load-time registration.
#include <cstdio>
#include <cstdlib>

#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/title/halvor_title.h"
#include "spu/spu.h"

extern "C" {
// The mod runtime's guest memory services; while they are absent the cheats see no game.
uint8_t psx_mod_read_byte(uint32_t addr) __attribute__((weak));
uint16_t psx_mod_read_half(uint32_t addr) __attribute__((weak));
uint32_t psx_mod_read_word(uint32_t addr) __attribute__((weak));
void psx_mod_write_byte(uint32_t addr, uint8_t value) __attribute__((weak));
void psx_mod_write_half(uint32_t addr, uint16_t value) __attribute__((weak));
void psx_mod_write_word(uint32_t addr, uint32_t value) __attribute__((weak));
}

namespace {

int runtime_game_started() {
    return psx_mod_read_byte && psx_mod_read_half && psx_mod_read_word && psx_mod_write_byte && psx_mod_write_half &&
                   psx_mod_write_word
               ? psx_mod_game_started()
               : 0;
}

const hvnr::GuestAccess kRuntimeAccess = {runtime_game_started, psx_mod_read_byte,  psx_mod_read_half, psx_mod_read_word,
                                          psx_mod_write_byte,   psx_mod_write_half, psx_mod_write_word};
const hvnr::GuestAccess* s_guest = &kRuntimeAccess;

uint16_t s_weapons[hvnr::kWeaponCount];
uint8_t s_lives = 0;
bool s_seen = false;
bool s_skip_pending = false;

// An unsigned number in C notation (0x hexadecimal, leading 0 octal); false for anything else.
bool env_number(const char* name, unsigned long& out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return false;
    char* end = nullptr;
    out = std::strtoul(text, &end, 0);
    if (end == text) {
        std::fprintf(stderr, "quenvar: %s ignored: \"%s\" is not a number\n", name, text);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

void cheats_vblank(void) {
    const hvnr::GuestAccess& g = *s_guest;
    if (!g.game_started()) {
        s_seen = false;
        return;
    }
    for (int i = 0; i < hvnr::kWeaponCount; ++i) {
        const uint32_t addr = hvnr::kWeaponCounts + 2u * uint32_t(i);
        uint16_t v = g.read_half(addr);
        // Exactly one fewer than at the last VBlank: a missile was fired.
        if (g_hvnr.cheat_missiles && s_seen && v != 0xFFFF && s_weapons[i] != 0xFFFF && uint32_t(v) + 1 == s_weapons[i]) {
            g.write_half(addr, s_weapons[i]);
            v = s_weapons[i];
        }
        s_weapons[i] = v;
    }
    uint8_t lives = g.read_byte(hvnr::kLives);
    if ((g_hvnr.cheat_lives || s_skip_pending) && s_seen && uint32_t(lives) + 1 == s_lives) {
        g.write_byte(hvnr::kLives, s_lives);
        lives = s_lives;
        s_skip_pending = false;
    }
    if (g_hvnr.start_mission >= 2 && g.read_word(hvnr::kMission) == 1)
        g.write_word(hvnr::kMission, uint32_t(g_hvnr.start_mission));
    s_lives = lives;
    s_seen = true;
}

int HvnrSkipMission(void) {
    const hvnr::GuestAccess& g = *s_guest;
    if (!g.game_started()) return 0;
    const uint32_t m = g.read_word(hvnr::kMission);
    if (m < 1 || m > 31) return 0;
    g.write_word(hvnr::kMission, m + 1);
    s_skip_pending = true;  // the next VBlank gives back the life the abort costs
    return 1;
}

void hvnr_register_cheats(void) { psx_title_set_vblank_hook(cheats_vblank); }

void hvnr_env_switches(void) {
    unsigned long v = 0;
    if (env_number("HVNR_MUTE", v)) {
        g_hvnr.mute_music = (v & 1) != 0;
        g_hvnr.mute_sfx = (v & 2) != 0;
        g_spu_host_mute = uint32_t(v & 3);
    }
    if (env_number("HVNR_CHEATS", v)) {
        g_hvnr.cheat_missiles = (v & 1) != 0;
        g_hvnr.cheat_lives = (v & 2) != 0;
    }
    if (const char* start = std::getenv("HVNR_START"); start && *start)
        g_hvnr.start_mission = int32_t(std::strtol(start, nullptr, 10));
}

}  // extern "C"

namespace hvnr {

void set_guest_access_for_tests(const GuestAccess* access) { s_guest = access ? access : &kRuntimeAccess; }

void reset_for_tests() {
    reset_settings_for_tests();
    for (uint16_t& w : s_weapons) w = 0;
    s_lives = 0;
    s_seen = false;
    s_skip_pending = false;
}

}  // namespace hvnr

namespace {

// Registered after the program's other load-time work, in this order; the file read that follows
// at the first launcher call overrides the environment for the keys it holds.
__attribute__((constructor(65535))) void hvnr_load_time() {
    hvnr_register_launcher();
    hvnr_register_cheats();
    hvnr_env_switches();
}

}  // namespace
