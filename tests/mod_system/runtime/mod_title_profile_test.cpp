// The title netplay profile's plan: the settings digest computed apart in the test from its text
// rule, offers that agree or differ, and the profile winning over every other netplay commit.
#include "common/checksum.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "netplay/config/title_profiles.h"
#include "runtime_fixture.h"

using namespace QuenvarV4;

namespace {

// Two plugins that do nothing are registered under the ids a netplay profile names, and a settings
// package with two options supplies the values the session must agree on. The tests plant an offer
// or leave it out, commit for netplay, and compare the committed plan's plugins, option values and
// fingerprint with what the profile calls for. Expected digests are built here from their text and
// hashed, so the runtime's own assembly of that text is what gets tested. The profile registry
// outlives a test, so it is reset before registering and again in TearDown.
void simulate() {}
// Registration runs while the program's globals are initialised; the results are kept so that
// SetUp can check them.
const bool sim_registered = mod_register_activation_plugin("title.sim", simulate);
const bool renderer_registered = mod_register_activation_plugin("title.wide", simulate);

// The hash routine is the runtime's own; what is independent here is the text handed to it.
std::string sha256_hex(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        // The high half comes first, so the byte 0x3A becomes "3a".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Options accept 0 to 9, which covers the values the tests use.
ModOption option(const std::string& id, const std::string& def) {
    ModOption o;
    o.feature = "rules";
    o.id = id;
    o.label = id;
    o.type = ModOptionType::integer;
    o.min = 0;
    o.max = 9;
    o.default_value = def;
    return o;
}

// Registers one profile with its settings package, with zeta set by the player to 7 over a default
// of 1.
class TitleProfileTest : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        ASSERT_TRUE(sim_registered && renderer_registered);
        ModPackage p;
        p.id = "title.settings";
        p.name = "Settings";
        p.version = "2.1.0";
        p.format_version = 3;
        ModFeature f;
        f.id = "rules";
        f.name = "Rules";
        p.features = {f};
        p.options = {option("zeta", "1"), option("alpha", "2")};  // declared out of byte order
        state().packages.catalog[p.id][p.version] = p;
        // The player's 7 differs from the default, so a plan or digest shows which of the two it
        // was built from.
        ASSERT_TRUE(state().packages.set_feature_option("title.settings", "rules", "zeta", "7", nullptr));
        profile = PSXModNetplayProfile{};
        profile.simulation_plugin = "title.sim";
        profile.version = "title-v3";
        profile.aspect_modes = 3;
        profile.renderer_plugin = "title.wide";
        profile.settings_package = "title.settings";
        profile.settings_feature = "rules";
        netplay_profiles_reset_for_test();
        // The registry is given the address of a fixture member; TearDown resets it while that
        // member still exists.
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    }
    void TearDown() override {
        mod_runtime_set_offer_for_tests(std::nullopt);
        netplay_profiles_reset_for_test();
        ModRuntimeTest::TearDown();
    }
    // The options come in byte order, alpha before zeta, and each line ends with a newline, the
    // last one included. A changed order or a missing final newline gives another digest.
    static std::string digest(const std::string& alpha, const std::string& zeta) {
        return sha256_hex("psx-trusted-settings-v1\ntitle.settings\n2.1.0\nrules\nalpha=" + alpha + "\nzeta=" + zeta + "\n");
    }
    static ModNetplayOffer offer(const std::string& list, const std::string& fp) {
        ModNetplayOffer o;
        o.agreed = true;
        o.plan_fingerprint = fp;
        o.offer_count = 1;
        o.entries = {{"title.settings", "2.1.0", list}};
        return o;
    }
    PSXModNetplayProfile profile{};
};

TEST_F(TitleProfileTest, WithoutAnOfferThePlayersValuesMakeTheDigestAndThePlan) {
    std::string error;
    // Every netplay commit goes to the profile, whatever the caller asked for.
    ASSERT_TRUE(mod_runtime_commit_netplay_view("", &error)) << error;
    const ModResolution& plan = state().committed;
    ASSERT_TRUE(plan.ok);
    // The fixture's next_plan has no plugins, so this one comes from the profile.
    ASSERT_EQ(plan.plugins.size(), 1u);  // 4:3 and no renderer option: no renderer
    EXPECT_EQ(plan.plugins[0].id, "title.sim");
    EXPECT_EQ(plan.selections.at("title.settings").features.at("rules").values.at("zeta"), "7");
    // 64 hex digits and the terminating zero.
    char identity[65] = {};
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_EQ(plan.fingerprint, identity);
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    std::string d;
    // An offer built by default names no package, so there is nothing to compute a digest from.
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(ModNetplayOffer(), d, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");
}

TEST_F(TitleProfileTest, AnOfferStartsFromTheDefaultsAndMustCarryTheSameDigest) {
    std::string d, error;
    // The offer's own fingerprint is empty here: this call computes the digest and leaves the
    // comparison to the commit.
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(offer("rules=alpha~5", ""), d, &error)) << error;
    EXPECT_EQ(d, digest("5", "1")) << "zeta takes its default, not the player's 7";
    // Naming the feature without options gives both defaults, alpha 2 and zeta 1.
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(offer("rules", ""), d, &error));
    EXPECT_EQ(d, digest("2", "1"));

    // The digest covers zeta at its default 1, because the player's 7 must not enter a session run
    // from an offer.
    mod_runtime_set_offer_for_tests(offer("rules=alpha~5", digest("5", "1")));
    ASSERT_TRUE(mod_runtime_commit_for_netplay("", &error)) << error;
    EXPECT_EQ(state().committed.selections.at("title.settings").features.at("rules").values.at("alpha"), "5");
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);  // 16:9 brings the renderer
    // The same offer is still planted, so the one difference from the previous commit's plugins is
    // the renderer.
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay("", &error)) << error;
    ASSERT_EQ(state().committed.plugins.size(), 2u);
    EXPECT_EQ(state().committed.plugins[1].id, "title.wide");

    // The cases change one thing each: a digest for alpha 6 against an offered 5, an extra
    // feature, a wrong feature, and a package version other than the installed 2.1.0.
    struct Case {
        ModNetplayOffer offer;
        const char* error;
    } cases[] = {
        {offer("rules=alpha~5", digest("6", "1")), "Title netplay settings fingerprint does not match the host offer"},
        {offer("rules,other", ""), "Title netplay profile accepts only its declared settings feature"},
        {offer("music", ""), "Title netplay profile accepts only its declared settings feature"},
        {[] {
             ModNetplayOffer o = offer("rules", "");
             o.entries[0].package_version = "2.0.0";
             return o;
         }(),
         "Title netplay profile accepts only its declared settings package"},
    };
    for (const Case& c : cases) {
        mod_runtime_set_offer_for_tests(c.offer);
        EXPECT_FALSE(mod_runtime_commit_for_netplay("", &error));
        EXPECT_EQ(error, c.error);
        // The commits above left a valid plan, so this also shows that a refusal drops the
        // previous plan and does not keep it.
        EXPECT_FALSE(state().committed.ok) << "a refused profile plan leaves the session vanilla";
    }
}

}  // namespace
