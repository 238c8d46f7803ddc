/*
 * Turns the options of the built-in enhancement packages into calls on the runtime's setters.
 * Static initialisers register one activation callback per plugin id, and a callback reads its
 * options only when it is invoked. Options arrive as text and pass through OptionText, is_true and
 * count, so a missing or malformed value becomes a default instead of an error. The
 * internal-resolution request is separate: one stored number that plugins set and other code reads
 * or resets.
 */
#include "mod_system/plugins/mod_builtin_plugins.h"

#include <cstdio>
#include <cstdlib>

#include "core/bus/memory.h"
#include "gte/pgxp.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/plugins/mod_runtime_setters.h"

namespace {

// 0 is the state before any request and after a reset, and is also accepted as a request.
unsigned s_requested_lines = 0;

// `read` tells a failed lookup from an option that is really empty. The buffer holds 32 bytes, so
// the `size` given to the two readers below must not exceed 32.
struct OptionText {
    bool read = false;
    char text[32] = {};
};

// The fixed enhancement packages' own values, whichever package switched the plugin on.
OptionText package_option(const char* package, const char* feature, const char* option, unsigned size) {
    OptionText o;
    // A null psx_mod_option_value counts as an option that could not be read.
    o.read = psx_mod_option_value && psx_mod_option_value(package, feature, option, o.text, size) != 0;
    // Clears whatever a failed lookup may have left, so `text` is empty whenever `read` is false.
    if (!o.read) o.text[0] = 0;
    return o;
}

// Takes no package or feature, unlike package_option: the lookup is for whichever plugin is
// current.
OptionText current_option(const char* option, unsigned size) {
    OptionText o;
    o.read = psx_mod_current_option_value && psx_mod_current_option_value(option, o.text, size) != 0;
    if (!o.read) o.text[0] = 0;
    return o;
}

// Only the exact text "true" counts; "True", "1" and an unread option are all false.
bool is_true(const OptionText& o) { return o.read && std::string(o.text) == "true"; }

uint32_t count(const OptionText& o, uint32_t fallback) { return QuenvarV4::builtin_count_option(o.read, o.text, fallback); }

}  // namespace

extern "C" int psx_mod_set_internal_resolution(unsigned lines) {
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    s_requested_lines = lines;
    return 1;
}
extern "C" unsigned psx_mod_internal_resolution_request(void) { return s_requested_lines; }
extern "C" void psx_mod_internal_resolution_reset(void) { s_requested_lines = 0; }

namespace QuenvarV4 {

uint32_t builtin_count_option(bool read, const std::string& text, uint32_t fallback) {
    if (!read || text.empty()) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // No digits, trailing characters and values below 1 all give the fallback, so "8x", "0" and
    // "-3" with a fallback of 4 each return 4.
    if (end == text.c_str() || *end != 0 || value <= 0) return fallback;
    return uint32_t(uint64_t(value));
}

void builtin_fast_loading_activate() {
    const char* pkg = "psx.enhancement.fast-loading";
    if (!psx_mod_set_load_acceleration) return;
    // "uncapped" wins over "multiplier", which is then not read; the setter gets 0 in its place.
    // Otherwise an unusable multiplier becomes 4.
    if (is_true(package_option(pkg, "fast-loading", "uncapped", 16))) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    psx_mod_set_load_acceleration(count(package_option(pkg, "fast-loading", "multiplier", 32), 4), 0);
}

void builtin_cd_speed_activate() {
    const char* pkg = "psx.enhancement.cd-speed";
    if (!psx_mod_set_disc_speed) return;
    // The two modes use different arguments: instant sends 0 and a budget (32 by default), normal
    // sends a multiplier (4 by default) and 0.
    if (is_true(package_option(pkg, "cd-speed", "instant", 16))) {
        psx_mod_set_disc_speed(0, count(package_option(pkg, "cd-speed", "instant_budget", 32), 32));
        return;
    }
    psx_mod_set_disc_speed(count(package_option(pkg, "cd-speed", "multiplier", 32), 4), 0);
}

void builtin_pgxp_activate() {
    const char* pkg = "psx.enhancement.pgxp";
    // The first argument is always 1; "cpu_mode" and "culling" count as off when they cannot be
    // read.
    pgxp_mod_request(1, is_true(package_option(pkg, "pgxp", "cpu_mode", 16)) ? 1 : 0,
                     is_true(package_option(pkg, "pgxp", "culling", 16)) ? 1 : 0);
}

void builtin_bezel_activate() {
    char path[1024] = {};
    if (psx_mod_current_resource_path && psx_mod_current_resource_path("artwork", path, sizeof path) != 0) {
        // `path` is a local buffer, so the pointer given to the setter is good only for the length
        // of this call.
        if (psx_mod_set_bezel_artwork) psx_mod_set_bezel_artwork(path);
        return;
    }
    std::printf("quenvar: bezel artwork enabled with no image selected\n");
}

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

void builtin_hd_textures_activate() {
    const OptionText replacements = current_option("replacements", 16);
    // The two defaults differ: replacements are on unless the option was read and is not "true",
    // while dumping is off unless it reads "true".
    const bool on = !replacements.read || is_true(replacements);
    const bool dump = is_true(current_option("dump", 16));
    if (psx_mod_set_hd_texture_pack) psx_mod_set_hd_texture_pack("pack", on ? 1 : 0, dump ? 1 : 0);
}

}  // namespace QuenvarV4

namespace {

// Before main, in this order; a refusal leaves the plugin unregistered and is not an error here.
[[maybe_unused]] const bool psx_register_builtin_speed_plugins =
    (psx_mod_register_activation_plugin("psx.fast-loading", QuenvarV4::builtin_fast_loading_activate),
     psx_mod_register_activation_plugin("psx.cd-speed", QuenvarV4::builtin_cd_speed_activate), true);
// The value itself is unused; initialising it is what makes the registration call.
[[maybe_unused]] const bool psx_register_builtin_pgxp_plugin =
    psx_mod_register_activation_plugin("psx.pgxp", QuenvarV4::builtin_pgxp_activate) != 0;
[[maybe_unused]] const bool psx_register_builtin_bezel_plugin =
    psx_mod_register_activation_plugin("psx.bezel", QuenvarV4::builtin_bezel_activate) != 0;
[[maybe_unused]] const bool psx_register_builtin_ram_plugins =
    psx_mod_register_activation_plugin("psx.8mb-ram", QuenvarV4::builtin_8mb_ram_activate) != 0;
[[maybe_unused]] const bool psx_register_builtin_hd_textures_plugin =
    psx_mod_register_activation_plugin("psx.hd-textures", QuenvarV4::builtin_hd_textures_activate) != 0;

}  // namespace
