// The selection setters and their rules (requirements switched on, the cascade when one goes off,
// constraints refusing a change as a whole), cross-package requirements and version ranges.
#include <gtest/gtest.h>

#include <functional>

#include "config/testing_files.h"
#include "mod_system/packages/mod_package.h"
#include "mod_system/selection/mod_selection_rules.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// Helpers like this one build catalog entries in memory. The default stays off unless the caller
// asks, so a feature that reads as on was either switched on by a setter or declared on by
// default.
ModFeature feature(const std::string& id, bool default_enabled = false) {
    ModFeature f;
    f.id = id;
    f.name = "Feature " + id;
    f.default_enabled = default_enabled;
    return f;
}

// Option values are kept as text, so a default of 10 is stored as "10". The range is 0 to 100 for
// each of these options, which matters when a test wants a value refused for some reason other
// than its range.
ModOption integer_option(const std::string& feature, const std::string& id, int64_t def) {
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.label = "Label " + id;
    o.type = ModOptionType::integer;
    o.min = 0;
    o.max = 100;
    o.default_value = std::to_string(def);
    return o;
}

// No type is set here, so the option keeps the one ModOption starts with. The tests treat it as a
// boolean whose values are the lowercase texts true and false.
ModOption bool_option(const std::string& feature, const std::string& id) {
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.label = "Label " + id;
    o.default_value = "false";
    return o;
}

// Called with two names, it asks only that the required feature be on. With four it also asks that
// one option of that feature hold a given value. Both features belong to the same package; a
// dependency on another package goes into ModPackage::requirements instead.
ModConstraint needs(const std::string& feature, const std::string& required, const std::string& option = "",
                       const std::string& value = "") {
    ModConstraint c;
    c.feature = feature;
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required;
    c.requires_option = option;
    c.requires_value = value;
    return c;
}

// The list is taken by value and moved in, so a caller can pass a temporary or keep its own copy.
// Options, constraints, requirements and resources are left for the test to fill before the
// package goes to with().
ModPackage package(const std::string& id, const std::string& version, std::vector<ModFeature> features) {
    ModPackage p;
    p.id = id;
    p.name = id;
    p.version = version;
    p.features = std::move(features);
    return p;
}

// Fills the catalog by hand, keyed first by package id and then by version, so two packages with
// one id become two versions of the same entry. Selections are left alone, so a test begins with
// no player choices.
ModPackageManager with(std::vector<ModPackage> packages) {
    ModPackageManager m("/nonexistent-mods");
    for (ModPackage& p : packages) {
        // Both keys are copied out before p is moved from, because a moved-from package no longer
        // has strings one can rely on.
        const std::string id = p.id, v = p.version;
        m.catalog[id][v] = std::move(p);
    }
    return m;
}

TEST(Selection, RequirementsSwitchOnWithTheirOptionValue) {
    ModPackage p = package("p", "1.0.0", {feature("hud"), feature("core"), feature("extra")});
    p.options = {bool_option("core", "wide")};
    // A single call has to follow hud to core to extra and then stop, since extra points back at
    // core. The first link also carries a value, so core's wide has to leave its default of false.
    p.constraints = {needs("hud", "core", "wide", "true"), needs("core", "extra"), needs("extra", "core")};
    ModPackageManager m = with({p});
    std::string error;
    ASSERT_TRUE(m.set_feature_enabled("p", "hud", true, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("p", "hud"));
    EXPECT_TRUE(m.feature_enabled("p", "core"));
    EXPECT_TRUE(m.feature_enabled("p", "extra")) << "a requirement cycle ends and switches both on";
    // This looks at the stored selection itself, so the required value must have been written down
    // and not merely worked out while answering a query. The next line asks for the same value
    // through the getter.
    EXPECT_EQ(m.selections["p"].features["core"].values["wide"], "true");
    EXPECT_EQ(m.feature_option_value("p", "core", "wide"), "true");

    // Switching hud off leaves what its requirements switched on.
    ASSERT_TRUE(m.set_feature_enabled("p", "hud", false, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("p", "core"));
    // Changing the required value switches hud off again only if it were on; turn it on, then break it.
    ASSERT_TRUE(m.set_feature_enabled("p", "hud", true, &error));
    // The change is accepted although it breaks hud's requirement. With a feature requirement the
    // dependent feature gives way, whereas a broken ordering of integers refuses the change.
    ASSERT_TRUE(m.set_feature_option("p", "core", "wide", "false", &error)) << error;
    EXPECT_FALSE(m.feature_enabled("p", "hud")) << "its requires_option no longer holds";
    // The feature went off as a side effect, yet the off state is stored as an explicit choice.
    EXPECT_TRUE(m.selections["p"].features["hud"].enabled_set);
}

TEST(Selection, SwitchingOffARequiredFeatureCascades) {
    // All four start off by default, so what is on later comes from the two setter calls.
    ModPackage p = package("p", "1.0.0", {feature("base"), feature("a"), feature("b"), feature("c")});
    // a and b need base directly, c through b.
    p.constraints = {needs("a", "base"), needs("b", "base"), needs("c", "b")};
    ModPackageManager m = with({p});
    std::string error;
    ASSERT_TRUE(m.set_feature_enabled("p", "a", true, &error)) << error;
    // Only c is named, but its requirement brings in b, and b's brings in base.
    ASSERT_TRUE(m.set_feature_enabled("p", "c", true, &error)) << error;
    // An assertion rather than an expectation: if base or b were off already, the cascade below
    // would prove nothing.
    ASSERT_TRUE(m.feature_enabled("p", "base") && m.feature_enabled("p", "b"));
    ASSERT_TRUE(m.set_feature_enabled("p", "base", false, &error)) << error;
    // c never names base, so it can only go off through b. That makes the cascade transitive: base
    // takes a and b with it, and b takes c.
    for (const char* f : {"base", "a", "b", "c"}) {
        EXPECT_FALSE(m.feature_enabled("p", f)) << f;
        // The mark is expected on base, which the caller switched off, and equally on the three
        // that followed it.
        EXPECT_TRUE(m.selections["p"].features[f].enabled_set) << f;
    }
}

TEST(Selection, BrokenOrderedIntegerIsRefusedWhole) {
    ModPackage p = package("p", "1.0.0", {feature("f", true)});
    p.options = {integer_option("f", "lo", 10), integer_option("f", "hi", 20)};
    // The kind is left as ModConstraint starts it, and the refusal below shows that it acts as an
    // ordering. The ids are listed from smallest to largest, so the rule is lo <= hi.
    ModConstraint order;
    order.feature = "f";
    order.options = {"lo", "hi"};
    p.constraints = {order};
    ModPackageManager m = with({p});
    std::string error;
    // 15 lies between the old lo of 10 and the hi of 20, so this passes and gives the later
    // refusals a stored value to preserve that differs from the default.
    ASSERT_TRUE(m.set_feature_option("p", "f", "lo", "15", &error)) << error;
    // 30 is within the option's own range of 0 to 100. Only the comparison with hi, still at its
    // default of 20, can refuse it.
    EXPECT_FALSE(m.set_feature_option("p", "f", "lo", "30", &error));
    // The message locates the rule by package and feature id but names the options by their
    // labels.
    EXPECT_EQ(error, "p/f: Label lo must be less than or equal to Label hi");
    EXPECT_EQ(m.feature_option_value("p", "f", "lo"), "15") << "the stored value stays the old one";
    // The text starts with a valid digit, so a parser that stopped at the first bad character
    // would accept 3. The whole text has to be a number.
    EXPECT_FALSE(m.set_feature_option("p", "f", "lo", "3x", &error));
    EXPECT_EQ(error, "invalid feature option value");
    EXPECT_FALSE(m.set_feature_option("p", "f", "nope", "1", &error));
    EXPECT_EQ(error, "unknown feature option");
}

TEST(Selection, PackageSwitchVersionsAndDefaults) {
    ModPackage legacy = package("legacy", "1.0.0", {feature("legacy")});
    // The implicit flag lets the package be switched and configured as a whole. Without it the
    // package counts as feature-style and the package-level setters refuse it.
    legacy.features[0].implicit = true;
    legacy.options = {bool_option("legacy", "flag")};
    ModPackage styled = package("styled", "2.0.0", {feature("f", true)});
    ModPackage styled_old = package("styled", "1.0.0", {feature("f")});
    // The two styled packages share an id and land in one catalog entry, under 2.0.0 and 1.0.0.
    ModPackageManager m = with({legacy, styled, styled_old});
    std::string error;
    ASSERT_TRUE(m.set_enabled("legacy", true, &error)) << error;
    ASSERT_TRUE(m.set_option("legacy", "flag", "true", &error)) << error;
    // The package-level calls named no feature, yet their effect is read back through the implicit
    // feature, which here has the same id as the package.
    EXPECT_TRUE(m.feature_enabled("legacy", "legacy"));
    EXPECT_EQ(m.feature_option_value("legacy", "legacy", "flag"), "true");

    // No version and no feature state has been chosen for styled, so the answer comes from 2.0.0,
    // where f is on by default. In 1.0.0 it is off, which is why the same question gives false
    // after the selection below.
    EXPECT_TRUE(m.feature_enabled("styled", "f")) << "the newest version's default";
    ASSERT_TRUE(m.select_version("styled", "1.0.0", &error));
    EXPECT_FALSE(m.feature_enabled("styled", "f"));
    EXPECT_EQ(m.selected_package("styled")->version, "1.0.0");
}

TEST(Selection, EachRefusalGivesItsMessage) {
    ModPackage legacy = package("legacy", "1.0.0", {feature("legacy")});
    legacy.features[0].implicit = true;
    legacy.options = {bool_option("legacy", "flag")};
    ModPackageManager m = with({legacy, package("styled", "2.0.0", {feature("f")})});
    // Each call receives the error string to fill, and the lambdas share one manager by reference.
    // Some rows are near misses: 2.0.0-rc1 does not match the installed 2.0.0, and True is not
    // true. The implicit feature can be read by name, but switching it through the per-feature
    // setter reports it as unknown.
    struct Case {
        std::function<bool(std::string*)> call;
        const char* message;
    } cases[] = {
        {[&](std::string* e) { return m.set_enabled("missing", true, e); }, "package is not installed"},
        {[&](std::string* e) { return m.set_enabled("styled", true, e); }, "feature-style packages must be enabled per feature"},
        {[&](std::string* e) { return m.select_version("styled", "2.0.0-rc1", e); }, "package version is not installed"},
        {[&](std::string* e) { return m.set_option("missing", "x", "true", e); }, "package/version is not installed"},
        {[&](std::string* e) { return m.set_option("styled", "x", "true", e); }, "feature-style package options must name a feature"},
        {[&](std::string* e) { return m.set_option("legacy", "flag", "True", e); }, "invalid option value"},
        {[&](std::string* e) { return m.set_option("legacy", "other", "true", e); }, "unknown package option"},
        {[&](std::string* e) { return m.set_feature_enabled("legacy", "legacy", true, e); }, "unknown package feature"},
        {[&](std::string* e) { return m.set_feature_resource_path("styled", "f", "r", "/tmp", e); }, "unknown feature resource"},
    };
    for (const Case& c : cases) {
        // A fresh string for each row keeps a message left by an earlier refusal from satisfying
        // this one.
        std::string error;
        EXPECT_FALSE(c.call(&error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

TEST(Selection, ResourcePathsCheckTheirKind) {
    testing_files::ScratchDir dir;
    // The file really exists, so when it is offered for the folder resource only its kind can be
    // wrong.
    const fs::path file = dir.write("art.png", "png");
    ModPackage p = package("p", "1.0.0", {feature("f")});
    // Only the first gets the folder format and wants a directory. The other two leave the format
    // unset and want a file.
    ModResource folder, art, shared;
    folder.feature = art.feature = shared.feature = "f";
    folder.id = "pack";
    folder.format = "folder";
    art.id = "art";
    shared.id = "rom";
    // Naming a shared source changes where the path is stored: under the source's name, not under
    // the feature.
    shared.shared_source = "rom-source";
    p.resources = {folder, art, shared};
    ModPackageManager m = with({p});
    std::string error;
    EXPECT_FALSE(m.set_feature_resource_path("p", "f", "pack", file, &error));
    EXPECT_EQ(error, "selected resource path is not a directory");
    EXPECT_FALSE(m.set_feature_resource_path("p", "f", "art", dir.path(), &error));
    EXPECT_EQ(error, "selected resource path is not a file");
    // A path that does not exist gives the same message as a directory does, while an empty path
    // has a message of its own.
    EXPECT_FALSE(m.set_feature_resource_path("p", "f", "art", dir.path() / "gone.png", &error));
    EXPECT_EQ(error, "selected resource path is not a file");
    EXPECT_FALSE(m.set_feature_resource_path("p", "f", "art", "", &error));
    EXPECT_EQ(error, "resource path is empty");
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "pack", dir.path(), &error)) << error;
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "rom", file, &error)) << error;
    EXPECT_EQ(m.selections["p"].features["f"].resources["pack"], dir.path().string());
    // The shared path must not also appear under the feature, or the two records could drift
    // apart.
    EXPECT_EQ(m.selections["p"].features["f"].resources.count("rom"), 0u);
    EXPECT_EQ(m.shared_sources["rom-source"], file);
    EXPECT_FALSE(m.feature_enabled("p", "f")) << "binding a resource does not switch the feature";
}

TEST(Selection, DormantAfterTheLastVersionIsGone) {
    ModPackageManager m = with({package("a", "1.0.0", {feature("f")}), package("b", "1.0.0", {feature("f")})});
    std::string error;
    ASSERT_TRUE(m.set_feature_enabled("a", "f", true, &error));
    ASSERT_TRUE(m.set_feature_enabled("b", "f", true, &error));
    // Indexing creates a selection for an id that was never in the catalog. The other case is b,
    // whose catalog entry exists but holds no versions; a still has one and must not be listed.
    m.selections["gone"].enabled = true;
    m.catalog["b"].clear();  // an entry left without versions
    EXPECT_EQ(m.dormant_selections(), (std::vector<std::string>{"b", "gone"}));
}

TEST(EffectiveSelections, MissingPackageGivesOneDiagnostic) {
    ModPackage a = package("a", "1.0.0", {feature("f", true)});
    // The fields are the requiring feature, the package and feature it needs, the accepted version
    // range and a list of option conditions. The star accepts any version, so only the absent
    // package can fail.
    a.requirements = {{"f", "b", "x", "*", {}}};
    // c is installed and on but has no requirements, so it must add nothing to the reports.
    ModPackageManager m = with({a, package("c", "1.0.0", {feature("g", true)})});
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> errors;
    // The null argument means the caller does not want the list of implicitly enabled features.
    m.effective_selections(nullptr, &diagnostics, &errors);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].resource, "requirement:b/x");
    EXPECT_EQ(diagnostics[0].message, "a/f requires b/x, but package b is not in this build's mod catalog");
    EXPECT_EQ(diagnostics[0].package_id, "a");
    EXPECT_EQ(diagnostics[0].other_feature_id, "x");
    // The error list carries just the message text of each diagnostic, without its ids.
    EXPECT_EQ(errors, (std::vector<std::string>{diagnostics[0].message}));
}

TEST(EffectiveSelections, RequirementChainSwitchesOnInTheResultOnly) {
    ModPackage a = package("a", "1.0.0", {feature("f")});
    // Both entries name the same feature, package and target. 1.4.0 satisfies ^1.0.0 but not
    // >=9.0.0, so evaluating the second would add a diagnostic and break the count below.
    a.requirements = {{"f", "b", "x", "^1.0.0", {}}, {"f", "b", "x", ">=9.0.0", {}}};
    ModPackage b = package("b", "1.4.0", {feature("x"), feature("y"), feature("z", true)});
    b.constraints = {needs("x", "y")};
    // z is on by default, so its requirement is active without a player's choice.
    b.requirements = {{"z", "a", "nothing", "*", {}}};  // a has no such feature: reported once
    ModPackageManager m = with({a, b});
    std::string error;
    ASSERT_TRUE(m.set_feature_enabled("a", "f", true, &error));
    const auto before = m.selections;
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    const auto result = m.effective_selections(&implicit, &diagnostics, nullptr);
    EXPECT_TRUE(result.at("b").features.at("x").enabled);
    // y comes on through b's own constraint on x. It is part of the result but not of the implicit
    // list, which holds only x.
    EXPECT_TRUE(result.at("b").features.at("y").enabled);
    ASSERT_EQ(implicit.size(), 1u) << "the second requirement of the same key is not evaluated";
    EXPECT_EQ(implicit[0].package_id, "b");
    EXPECT_EQ(implicit[0].feature_id, "x");
    EXPECT_EQ(implicit[0].required_by_package_id, "a");
    EXPECT_EQ(implicit[0].required_by_feature_id, "f");
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message, "b/z requires a/nothing, but a 1.0.0 has no feature nothing");
    EXPECT_EQ(m.selections.size(), before.size());
    // count is used because indexing the map would itself create the entry being checked for.
    EXPECT_EQ(m.selections.count("b"), 0u) << "stored selections are never changed";
    EXPECT_TRUE(m.feature_implicitly_enabled("b", "x"));
    EXPECT_FALSE(m.feature_implicitly_enabled("a", "f")) << "on by the player";
}

TEST(EffectiveSelections, VersionAndConditionReports) {
    ModPackage a = package("a", "1.0.0", {feature("f", true)});
    a.options = {bool_option("f", "want")};
    // The first requirement fails on its range, since 1.4.0 is below 2.0.0. The second applies
    // only while want is true, and its default is false.
    a.requirements = {{"f", "b", "x", "^2.0.0", {}}, {"f", "c", "x", "*", {{"want", "true"}}}};
    ModPackageManager m = with({a, package("b", "1.4.0", {feature("x")}), package("c", "1.0.0", {feature("x")})});
    std::vector<ModResolution::Diagnostic> diagnostics;
    const auto result = m.effective_selections(nullptr, &diagnostics, nullptr);
    ASSERT_EQ(diagnostics.size(), 1u) << "the requirement whose condition fails gives nothing";
    EXPECT_EQ(diagnostics[0].message, "a/f requires b/x, but b 1.4.0 does not satisfy ^2.0.0");
    EXPECT_EQ(result.count("c"), 0u);
}

TEST(VersionSatisfies, Table) {
    // A caret keeps the major number and sets a lower bound, so ^1.2.0 takes 1.4.0 but neither
    // 1.1.9 nor 2.0.0, and ^0.3.0 still takes 0.9.0. A pre-release ranks below its release:
    // 1.0.0-rc1 fails >=1.0.0. A plain version is not normalised, so 01.0.0 does not match 1.0.0.
    struct Case {
        const char* version;
        const char* requirement;
        bool satisfied;
    } cases[] = {
        {"1.4.0", "^1.2.0", true},   {"1.2.0", "^1.2.0", true},     {"2.0.0", "^1.2.0", false},
        {"1.1.9", "^1.2.0", false},  {"abc", "^1.2.0", false},      {"0.9.0", "^0.3.0", true},
        {"1.0.0", ">=1.0.0", true},  {"1.0.0-rc1", ">=1.0.0", false}, {"1.0.0", "<=1.0.0", true},
        {"1.0.1", ">1.0.0", true},   {"1.0.0", ">1.0.0", false},    {"0.9.9", "<1.0.0", true},
        {"7.0.0", "", true},         {"7.0.0", "*", true},          {"1.0.0", "1.0.0", true},
        {"1.0.0", "01.0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.requirement), c.satisfied) << c.version << " vs " << c.requirement;
}

}  // namespace
