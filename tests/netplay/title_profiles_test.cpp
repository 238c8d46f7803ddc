// The title's netplay profile: registration rules, the session id and the content identity.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "netplay/config/title_profiles.h"

namespace {

// Registers title profiles and checks what is derived from them: feature limits, the display
// aspect, the session id and the content digest. The registry has one place for the whole process
// and keeps the caller's pointer, so profiles used across several calls are static and the fixture
// empties the registry around each test. base() gives a profile that is accepted as it stands, and
// tests alter just the fields they are about. Registration comes first, then the aspect choice or
// activation, then the derived values.
PSXModNetplayProfile base() {
    return PSXModNetplayProfile{"title", "1.0", 1, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr};
}

class TitleProfile : public ::testing::Test {
protected:
    void SetUp() override { netplay_profiles_reset_for_test(); }
    void TearDown() override { netplay_profiles_reset_for_test(); }
};

TEST_F(TitleProfile, RegistrationRules) {
    // These must outlive the table below, because the profiles store bare c_str() pointers into
    // them.
    const std::string v63(63, 'v'), v64(64, 'v');
    struct Case {
        const char* what;
        PSXModNetplayProfile p;
        int expected;
    };
    // Returns a changed copy of base(), so a refused row differs from an accepted profile only in
    // what its change sets.
    auto with = [](auto change) {
        PSXModNetplayProfile p = base();
        change(p);
        return p;
    };
    const Case cases[] = {
        {"base", base(), 1},
        {"no plugin", with([](auto& p) { p.simulation_plugin = ""; }), 0},
        {"version 63", with([&](auto& p) { p.version = v63.c_str(); }), 1},
        {"version 64", with([&](auto& p) { p.version = v64.c_str(); }), 0},
        {"aspect modes 8", with([](auto& p) { p.aspect_modes = 8; }), 0},
        {"package without feature", with([](auto& p) { p.settings_package = "pkg"; }), 0},
        {"option without renderer",
         with([](auto& p) {
             // Package, feature, option and value are all filled in, which leaves the missing
             // renderer plugin as the reason for refusal.
             p.settings_package = "pkg";
             p.settings_feature = "f";
             p.renderer_option = "o";
             p.renderer_option_value = "on";
         }),
         0},
    };
    for (const Case& c : cases) {
        // Without this reset, every row after the first accepted one would be refused as a second
        // profile.
        netplay_profiles_reset_for_test();
        EXPECT_EQ(psx_mod_register_netplay_profile(&c.p), c.expected) << c.what;
    }
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
}

TEST_F(TitleProfile, TheFirstRegistrationStays) {
    // Both have equal contents, yet b is refused while a may register again: the address decides,
    // not the fields.
    static const PSXModNetplayProfile a = base(), b = base();
    EXPECT_EQ(psx_mod_register_netplay_profile(&a), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&b), 0);
    EXPECT_EQ(psx_mod_register_netplay_profile(&a), 1);
    EXPECT_EQ(psx_mod_netplay_profile(), &a);
}

TEST_F(TitleProfile, DefaultAspectAndItsChoice) {
    static PSXModNetplayProfile p6 = base();
    // The field is a bit mask: 6 is binary 110, so aspects 1 and 2 are offered and 0 is not. The
    // lowest one offered is the default, hence 1 here and 2 for the mask 4 further down.
    p6.aspect_modes = 6;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p6), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1);
    // A refused choice returns 0 and leaves the current aspect as it was.
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    EXPECT_EQ(psx_mod_netplay_set_aspect(3), 0);
    netplay_profiles_reset_for_test();
    static PSXModNetplayProfile p4 = base();
    p4.aspect_modes = 4;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p4), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 2);
}

// FNV-1a 32 over the version, folded with the aspect when the title offers a choice.
TEST_F(TitleProfile, SessionIdFoldsTheVersionAndAspect) {
    EXPECT_EQ(psx_mod_netplay_session_id(1), 1u) << "no profile: unchanged";
    static PSXModNetplayProfile p = base();
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_session_id(1), 0xEB421BF3u);
    netplay_profiles_reset_for_test();
    static PSXModNetplayProfile wide = base();
    wide.aspect_modes = 3;
    ASSERT_EQ(psx_mod_register_netplay_profile(&wide), 1);
    // Chosen before the id is asked for, since the aspect goes into it. Mask 3 offers aspects 0
    // and 1, so there is a choice to fold in.
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    EXPECT_EQ(psx_mod_netplay_session_id(1), 0x4C11FF88u);
}

TEST_F(TitleProfile, WithoutAProfileEverythingIsAllowed) {
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 0);
    // There is no profile to activate, so the call reports 0.
    EXPECT_EQ(psx_mod_netplay_set_active(1), 0);
    char out[65];
    const std::string upper = std::string(32, 'A') + std::string(32, '0');
    // With no profile the 64 digits pass through, merely lowered in case; out needs 65 bytes for
    // them and the terminator.
    ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
    EXPECT_EQ(std::string(out), std::string(32, 'a') + std::string(32, '0'));
    EXPECT_STREQ(psx_mod_netplay_version("fallback"), "fallback");
}

TEST_F(TitleProfile, ActiveProfileGovernsSaveStatesAndDigest) {
    static PSXModNetplayProfile p = base();
    p.savestates = 0;
    p.texture_banks = 1;
    p.state_digest = [] { return 0xABCDu; };
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Registering alone does not apply the profile's limits or call its digest; both take effect
    // from set_active on.
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "not active yet";
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0u);
    EXPECT_EQ(psx_mod_netplay_set_active(1), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0xABCDu);
    // With texture banks required, renderer 0 is now refused, although it is allowed when no
    // profile is registered.
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
}

// The identity is SHA-256 over the texts with their NULs and six flag bytes, in the documented order
// (the 30-character domain text is this program's own).
std::string digest_hex(const std::string& bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    char hex[65];
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands in
    // hex[64].
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

TEST_F(TitleProfile, ContentIdentityIsTheDocumentedDigest) {
    static PSXModNetplayProfile p = base();
    p.aspect_modes = 3;
    p.renderer_plugin = "wide";
    p.settings_package = "pkg";
    p.settings_feature = "feat";
    p.renderer_option = "opt";
    p.renderer_option_value = "on";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    const std::string options(64, 'e');
    // Given in upper case but expected as lower-case "e" in the bytes below, so the setter or the
    // digest must lower it.
    ASSERT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'E').c_str()), 1);
    char out[65];
    // One digit short, a letter outside the hex range, and a null output are each refused with 0.
    EXPECT_EQ(psx_mod_netplay_content_identity(std::string(63, 'a').c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity((std::string(63, 'a') + "g").c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);

    std::string bytes;
    // The NUL after each text keeps field borders distinct; without it "ab", "c" and "a", "bc"
    // would give the same bytes and the same identity.
    auto text = [&](const std::string& t) { bytes += t, bytes.push_back('\0'); };
    text("quenvar.netplay.content.ident1");
    text(std::string(64, 'c'));
    text("title");
    text("1.0");
    // The explicit length 6 is needed because the literal contains NULs; without it the string
    // would end after four bytes.
    bytes += std::string("\x03\x01\x01\x01\x00\x00", 6);
    text("wide");
    for (const char* t : {"pkg", "feat"}) text(t);
    text(options);
    // "wide" goes in a second time here, ahead of the renderer option and its value.
    for (const char* t : {"wide", "opt", "on"}) text(t);
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'C').c_str(), out), 1);
    EXPECT_EQ(std::string(out), digest_hex(bytes));
    char lower[65];
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'c').c_str(), lower), 1);
    EXPECT_STREQ(out, lower) << "upper and lower case name one base";
    EXPECT_EQ(psx_mod_netplay_set_options_identity("xyz"), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(nullptr), 0);
}

}  // namespace
