// Netplay plans: the host's offer made the local selection (and every refusal putting the selection
// and the session fingerprint back), the vanilla reset, and the own-view plan with its feature keys.
#include "runtime_fixture.h"

using namespace QuenvarV4;

namespace {

// Packages are put straight into the manager's catalog, an offer is planted through a test hook,
// and a netplay commit turns it into a selection that the tests read back. The fixture's resolver
// returns a plan whose fingerprint is 64 times 'a', so an offer with that fingerprint agrees with
// this machine and one with 'b' does not. An offer has to be set before the commit that reads it.
// The last test goes the other way: it starts from a plan's plugins and writes, and checks which
// features may stay on in a player's own view.
ModPackage feature_package(const std::string& id, std::vector<std::string> features) {
    ModPackage p;
    p.id = id;
    p.name = id;
    p.version = "1.0.0";
    p.format_version = 3;
    ModTarget t;
    t.game_id = "*";
    p.targets = {t};
    for (const std::string& f : features) {
        ModFeature feature;
        feature.id = f;
        feature.name = f;
        p.features.push_back(feature);
    }
    ModOption scale;
    // The option belongs to the first feature, so the caller has to pass at least one.
    scale.feature = p.features[0].id;
    scale.id = "scale";
    scale.label = "Scale";
    scale.type = ModOptionType::integer;
    // The range 1 to 4 admits the offered value 2, and a default of 1 makes it visible whether
    // that value was applied or taken back.
    scale.min = 1;
    scale.max = 4;
    scale.default_value = "1";
    p.options = {scale};
    return p;
}

// A format 1 package has no features of its own to choose from: it is switched as a whole with
// set_enabled, and its state is read back through the implicit feature "legacy".
ModPackage legacy_package(const std::string& id) {
    ModPackage p;
    p.id = id;
    p.name = id;
    p.version = "1.0.0";
    p.format_version = 1;
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.name = id;
    legacy.implicit = true;
    p.features = {legacy};
    return p;
}

class NetplayPlansTest : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        ModPackageManager& m = state().packages;
        m.catalog["demo.hud"]["1.0.0"] = feature_package("demo.hud", {"hud", "music"});
        m.catalog["demo.old"]["1.0.0"] = legacy_package("demo.old");
        m.catalog["demo.local"]["1.0.0"] = feature_package("demo.local", {"cam"});
        // These two choices are the player's own selection. One is made by feature and the other
        // by package, so both kinds have to survive a netplay session or a refusal.
        ASSERT_TRUE(m.set_feature_enabled("demo.local", "cam", true, nullptr));
        ASSERT_TRUE(m.set_enabled("demo.old", true, nullptr));
    }
    void TearDown() override {
        // The offer and the fingerprint are held by the runtime and not by the fixture, so they
        // are cleared before the next test.
        mod_runtime_set_offer_for_tests(std::nullopt);
        mod_runtime_set_session_plan_fp("");
        ModRuntimeTest::TearDown();
    }
    // The default fingerprint equals the one in ok_plan(), so an offer is accepted unless a test
    // passes another.
    static ModNetplayOffer offer(std::vector<ModNetplayOfferEntry> entries, std::string fp = std::string(64, 'a')) {
        ModNetplayOffer o;
        o.agreed = true;
        o.plan_fingerprint = std::move(fp);
        // The count is taken before the entries are moved out of the parameter.
        o.offer_count = int32_t(entries.size());
        o.entries = std::move(entries);
        return o;
    }
    ModPackageManager& manager() { return state().packages; }
};

TEST_F(NetplayPlansTest, TheOfferBecomesTheSelectionAndEndingNetplayGivesTheOldOneBack) {
    // Commas separate features, "=" starts a feature's options, "~" joins an option to its value
    // and "+" ends it. This list switches on hud with scale 2, and music with no options.
    mod_runtime_set_offer_for_tests(offer({{"demo.hud", "1.0.0", "hud=scale~2+,music"}}));
    std::string error;
    ASSERT_TRUE(mod_runtime_commit_for_netplay("", &error)) << error;
    EXPECT_TRUE(manager().feature_enabled("demo.hud", "hud"));
    EXPECT_TRUE(manager().feature_enabled("demo.hud", "music"));
    EXPECT_EQ(manager().feature_option_value("demo.hud", "hud", "scale"), "2");
    EXPECT_FALSE(manager().feature_enabled("demo.local", "cam")) << "not offered: switched off";
    EXPECT_FALSE(manager().feature_enabled("demo.old", "legacy"));
    // During the session the fingerprint is the one from the offer; ending netplay empties it
    // again.
    EXPECT_EQ(mod_runtime_session_plan_fp(), std::string(64, 'a'));
    mod_runtime_end_netplay();
    EXPECT_TRUE(manager().feature_enabled("demo.local", "cam"));
    EXPECT_TRUE(manager().feature_enabled("demo.old", "legacy"));
    EXPECT_FALSE(manager().feature_enabled("demo.hud", "hud"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}

TEST_F(NetplayPlansTest, EveryRefusalRestoresTheSelectionAndTheFingerprint) {
    // An empty error means that some message is required but its wording is not compared. In
    // "hud,,music" the middle name is empty, so the expected message ends in a space. In the case
    // of differing plans, the offer has 'b' digits against the fixture's 'a' digits, and the
    // message shows a shortened form of both.
    struct Case {
        const char* name;
        ModNetplayOffer offer;
        std::string error;
    } cases[] = {
        {"empty token", offer({{"demo.hud", "", "hud,,music"}}), "demo.hud: unknown netplay feature "},
        {"unknown feature", offer({{"demo.hud", "", "hud,radar"}}), "demo.hud: unknown netplay feature radar"},
        {"malformed option", offer({{"demo.hud", "", "hud=+scale~2"}}), "demo.hud/hud: malformed option in netplay mod plan"},
        {"missing package", offer({{"demo.none", "", ""}}), "demo.none is not installed"},
        {"missing version", offer({{"demo.hud", "9.9.9", ""}}), ""},
        {"host plan differs", offer({{"demo.hud", "", "hud"}}, std::string(64, 'b')),
         "this machine resolves the session's mods differently from the host (host bbbbbbbbbbbbbbbb, here "
         "aaaaaaaaaaaaaaaa)"},
        {"no fingerprint", offer({{"demo.hud", "", "hud"}}, ""), "Netplay mod plan is missing its fingerprint."},
    };
    for (Case& c : cases) {
        // Set again in each round, so neither the host's fingerprint nor an emptied one can pass
        // for the restored value.
        mod_runtime_set_session_plan_fp("before");
        mod_runtime_set_offer_for_tests(c.offer);
        std::string error;
        EXPECT_FALSE(mod_runtime_commit_for_netplay("", &error)) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(mod_runtime_session_plan_fp(), "before") << c.name;
        EXPECT_TRUE(manager().feature_enabled("demo.local", "cam")) << c.name;
        EXPECT_TRUE(manager().feature_enabled("demo.old", "legacy")) << c.name;
        // hud is named in several of these offers before the refusal comes, so it must be switched
        // off again along with its option value.
        EXPECT_FALSE(manager().feature_enabled("demo.hud", "hud")) << c.name;
        EXPECT_EQ(manager().feature_option_value("demo.hud", "hud", "scale"), "1") << c.name;
    }
}

TEST_F(NetplayPlansTest, AnOfferCountAboveTwelveIsReadAsTwelveAndZeroRunsVanilla) {
    ModNetplayOffer o = offer({{"demo.hud", "", "hud"}});
    // The count claims 40 entries over a list of one, and the commit must still apply the entry
    // that exists.
    o.offer_count = 40;
    mod_runtime_set_offer_for_tests(o);
    std::string error;
    ASSERT_TRUE(mod_runtime_commit_for_netplay("", &error)) << error;
    EXPECT_TRUE(manager().feature_enabled("demo.hud", "hud"));
    mod_runtime_end_netplay();
    // The entry for hud stays in the list, but the count decides: zero means a vanilla session,
    // which needs no fingerprint, whereas an offer with entries is refused without one.
    o.offer_count = 0;
    o.plan_fingerprint.clear();
    mod_runtime_set_offer_for_tests(o);
    mod_runtime_set_session_plan_fp("stale");
    // The capture covers the commit alone, so the comparison also shows that nothing else is
    // printed.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_for_netplay("", &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quenvar: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}

// The two flags exclude each other: input wins over scoped, and with both false the plugin is
// unscoped.
ModResolution::Plugin plugin(const std::string& package, const std::string& feature, bool scoped, bool input = false) {
    ModResolution::Plugin p{package + "." + feature, package, feature};
    p.netplay_local_view = scoped && !input;
    p.netplay_input = input;
    return p;
}

TEST_F(NetplayPlansTest, OwnViewKeepsOnlyFeaturesBuiltFromScopedPluginsAndSwitchesLegacyPackagesOff) {
    ModResolution plan = ok_plan();
    // Worked through: a/view and c/pad have scoped plugins alone and stay. a/mixed drops out
    // through its one unscoped plugin, b/cam through the write added below, and d/x through a
    // derived disc that names its package but no feature.
    plan.plugins = {plugin("a", "view", true), plugin("a", "mixed", true), plugin("a", "mixed", false),
                    plugin("b", "cam", true), plugin("c", "pad", true, true), plugin("d", "x", true)};
    ModResolution::Write w;
    w.package_id = "b";
    w.feature_id = "cam";
    plan.writes = {w};
    ModResolution::DerivedDisc d;
    d.package_id = "d";
    plan.derived_discs = {d};
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), (std::vector<std::string>{"a/view", "c/pad"}));

    // The commit forces off every feature not in the list, and the whole-package mod too.
    ModResolution player = ok_plan();
    player.plugins = {plugin("demo.local", "cam", true, true)};
    std::map<std::string, ModSelection> seen;
    // The commit resolves a changed copy of the selection, which the manager does not show, so
    // this resolver keeps what it was handed.
    mod_runtime_set_resolver_for_tests([&](const ModPackageManager& m, const std::string&, const std::string&,
                                           const std::string&, bool) {
        seen = m.selections;
        return player;
    });
    // A preset text shows that success clears the error.
    std::string error = "untouched";
    ASSERT_TRUE(mod_runtime_commit_netplay_view("", &error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(seen["demo.local"].features["cam"].enabled);
    EXPECT_FALSE(seen["demo.old"].enabled);
    // enabled_set with enabled false is an explicit "off", which differs from a feature about
    // which nothing was chosen.
    EXPECT_TRUE(seen["demo.hud"].features["hud"].enabled_set);
    EXPECT_FALSE(seen["demo.hud"].features["hud"].enabled);
    EXPECT_TRUE(manager().feature_enabled("demo.old", "legacy")) << "the player's selection is unchanged";
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    // The player's plan holds an input plugin, so the input state is on as well as the view.
    EXPECT_TRUE(mod_runtime_netplay_input_active());
    mod_runtime_clear_for_netplay(nullptr);
    EXPECT_FALSE(mod_runtime_netplay_view_active());
}

}  // namespace
