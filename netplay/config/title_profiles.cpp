/*
 * Holds the title's netplay profile and derives from it the permissions, the session id and the
 * content identity that peers compare. Registration comes first: until then activation, aspect
 * choice and a non-empty options identity are refused, and the identities pass through without any
 * profile data. The profile is kept by pointer, so it must outlive its use here. The state is
 * plain file-level data without a lock.
 */
#include "netplay/config/title_profiles.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/checksum.h"

namespace {

const PSXModNetplayProfile* s_profile = nullptr;
int s_aspect = 0;
int s_active = 0;
char s_options_identity[65] = "";

// Names this identity and its version; every build that must agree feeds the same 30 characters.
constexpr char kContentDomain[] = "quenvar.netplay.content.ident1";
static_assert(sizeof kContentDomain == 31);

bool filled(const char* t) { return t && *t; }

// Reads exactly n characters without looking for a terminator, so callers measure the length
// first.
bool all_hex(const char* t, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    return true;
}

// Picks the lowest offered index: modes 6 gives 1, modes 4 gives 2, and no modes gives 0.
int default_aspect(uint32_t modes) {
    if (modes == 0 || (modes & 1u)) return 0;
    return (modes & 2u) ? 1 : 2;
}

bool valid(const PSXModNetplayProfile& p) {
    if (!filled(p.simulation_plugin) || !filled(p.version) || std::strlen(p.version) > 63) return false;
    if (p.aspect_modes > 7) return false;
    if (p.renderer_plugin && !*p.renderer_plugin) return false;
    // The negations turn pointers into booleans, so this refuses a package without a feature and
    // the reverse.
    if (!p.settings_package != !p.settings_feature) return false;
    if (p.settings_package && (!*p.settings_package || !*p.settings_feature)) return false;
    if (!p.renderer_option != !p.renderer_option_value) return false;
    if (p.renderer_option &&
        (!*p.renderer_option || !*p.renderer_option_value || !p.renderer_plugin || !p.settings_package))
        return false;
    return true;
}

// The terminator is hashed too, which keeps neighbouring fields apart: "ab" then "c" differs from
// "a" then "bc". Null hashes like an empty string.
void feed_text(PsxSha256Context& ctx, const char* t) {
    const char* s = t ? t : "";
    psx_sha256_update(&ctx, s, std::strlen(s) + 1);
}

}  // namespace

void netplay_profiles_reset_for_test() {
    s_profile = nullptr;
    s_aspect = 0;
    s_active = 0;
    s_options_identity[0] = '\0';
}

extern "C" {

int psx_mod_register_netplay_profile(const PSXModNetplayProfile* p) {
    if (!p || !valid(*p)) return 0;
    // The first profile stays; registering the same pointer again succeeds, another one is
    // refused.
    if (s_profile) return s_profile == p ? 1 : 0;
    s_profile = p;
    s_aspect = default_aspect(p->aspect_modes);
    return 1;
}

const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return s_profile; }

const char* psx_mod_netplay_version(const char* fallback) { return s_profile ? s_profile->version : fallback; }

int psx_mod_netplay_rollback_supported(void) { return !s_profile || s_profile->rollback ? 1 : 0; }

int psx_mod_netplay_savestates_supported(void) { return !s_active || s_profile->savestates ? 1 : 0; }

int psx_mod_netplay_set_active(int on) {
    // Active implies a profile, which is why the savestate and digest queries can use s_profile
    // after testing s_active alone.
    s_active = s_profile && on ? 1 : 0;
    return s_active;
}

int psx_mod_netplay_is_active(void) { return s_active; }

uint32_t psx_mod_netplay_session_id(uint32_t id) {
    if (!s_profile) return id;
    uint32_t h = 0x811C9DC5u;
    for (const char* c = s_profile->version; *c; ++c) h = (h ^ uint8_t(*c)) * 16777619u;
    if (s_profile->aspect_modes) h = (h ^ uint32_t(s_aspect)) * 16777619u;
    // XOR keeps different ids different under the same version and aspect.
    return id ^ h;
}

int psx_mod_netplay_set_options_identity(const char* hex) {
    if (!hex) return 0;
    // An empty string clears the identity even without a profile.
    if (!*hex) {
        s_options_identity[0] = '\0';
        return 1;
    }
    if (std::strlen(hex) != 64 || !s_profile || !s_profile->settings_package || !all_hex(hex, 64)) return 0;
    for (int i = 0; i < 64; ++i) s_options_identity[i] = char(std::tolower(static_cast<unsigned char>(hex[i])));
    s_options_identity[64] = '\0';
    return 1;
}

// The buffer at out needs 65 bytes. Lowering the case first makes equal hashes in different case
// give one identity.
int psx_mod_netplay_content_identity(const char* base_hex, char* out) {
    const char* base = base_hex ? base_hex : "";
    const size_t n = std::strlen(base);
    if (!out || (n != 0 && n != 64) || !all_hex(base, n)) return 0;
    char lowered[65];
    for (size_t i = 0; i < n; ++i) lowered[i] = char(std::tolower(static_cast<unsigned char>(base[i])));
    lowered[n] = '\0';
    if (!s_profile) {
        std::memcpy(out, lowered, n + 1);
        return 1;
    }
    const PSXModNetplayProfile& p = *s_profile;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    feed_text(ctx, kContentDomain);
    feed_text(ctx, lowered);
    feed_text(ctx, p.simulation_plugin);
    feed_text(ctx, p.version);
    const uint8_t modes = uint8_t(p.aspect_modes);
    // The order and the 0 or 1 form of these bytes are part of the hash, so changing either
    // separates builds that should match.
    const uint8_t flags[6] = {modes,
                              uint8_t(modes ? s_aspect : 0),
                              uint8_t(p.rollback != 0),
                              uint8_t(p.savestates != 0),
                              uint8_t(p.uniform_boot != 0),
                              uint8_t(p.texture_banks != 0)};
    psx_sha256_update(&ctx, flags, sizeof flags);
    feed_text(ctx, s_aspect ? p.renderer_plugin : "");
    if (p.settings_package) {
        feed_text(ctx, p.settings_package);
        feed_text(ctx, p.settings_feature);
        feed_text(ctx, s_options_identity);
        feed_text(ctx, p.renderer_plugin);
        feed_text(ctx, p.renderer_option);
        feed_text(ctx, p.renderer_option_value);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    // Each call's terminator is overwritten by the next pair; the last lands at out[64].
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return 1;
}

int psx_mod_netplay_set_aspect(uint32_t index) {
    // Testing the index first keeps the shift in range. Modes 5 accepts 0 and 2 but refuses 1,
    // leaving the aspect unchanged.
    if (index >= 3 || !s_profile || !(s_profile->aspect_modes & (1u << index))) return 0;
    s_aspect = int(index);
    return 1;
}

int psx_mod_netplay_aspect(void) { return s_aspect; }

int psx_mod_netplay_has_state_digest(void) { return s_active && s_profile->state_digest ? 1 : 0; }

// A digest may itself be 0, so only psx_mod_netplay_has_state_digest tells whether one exists.
uint32_t psx_mod_netplay_state_digest(void) { return psx_mod_netplay_has_state_digest() ? s_profile->state_digest() : 0; }

int psx_mod_netplay_requires_texture_banks(void) { return s_profile && s_profile->texture_banks ? 1 : 0; }

int psx_mod_netplay_renderer_allowed(int renderer) {
    // Only a profile with texture_banks set restricts the choice, and then to renderer 1.
    return !s_profile || renderer == 1 || s_profile->texture_banks == 0 ? 1 : 0;
}

}  // extern "C"
