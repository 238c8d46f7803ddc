// The six built-ins against recording stand-ins for the mod runtime's setters, the internal-resolution
// request, and the plugin audit over manifests on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "config/testing_files.h"
#include "core/bus/memory.h"
#include "gte/pgxp.h"
#include "mod_system/plugins/mod_builtin_plugins.h"
#include "mod_system/plugins/mod_plugin_audit.h"
#include "mod_system/plugins/mod_plugin_registry.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

// Recording stand-ins for the mod runtime: option values per "package/feature/option" (the invoked
// plugin's own under "current/option"), resource paths, and every setter call.
namespace {
// These three are shared by the whole test binary, so a test that reads them must fill or clear
// them first.
std::map<std::string, std::string> g_values;
std::map<std::string, std::string> g_resources;
std::vector<std::string> g_calls;

// Copies the value for a key and returns 1, or returns 0 with an empty text in the buffer. An
// absent key, an empty value and a value that does not fit all count as no value. The size
// includes the terminator: "true" needs 5 bytes. It must be at least 1, because the first byte is
// written before any check.
int give(const std::map<std::string, std::string>& from, const std::string& key, char* buffer, unsigned size) {
    buffer[0] = 0;
    const auto it = from.find(key);
    if (it == from.end() || it->second.empty() || it->second.size() + 1 > size) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 1;
}
}  // namespace

extern "C" int psx_mod_option_value(const char* p, const char* f, const char* o, char* buffer, unsigned size) {
    return give(g_values, std::string(p) + "/" + f + "/" + o, buffer, size);
}
extern "C" int psx_mod_current_option_value(const char* o, char* buffer, unsigned size) {
    return give(g_values, std::string("current/") + o, buffer, size);
}
extern "C" int psx_mod_current_resource_path(const char* r, char* buffer, unsigned size) {
    return give(g_resources, r, buffer, size);
}
extern "C" int psx_mod_set_load_acceleration(unsigned m, unsigned r) {
    // The call is recorded before it is judged, so a refused request still appears in the list.
    // The 2000 case below relies on that.
    g_calls.push_back("load " + std::to_string(m) + " " + std::to_string(r));
    return m <= 1024;
}
extern "C" int psx_mod_set_disc_speed(unsigned d, unsigned b) {
    g_calls.push_back("disc " + std::to_string(d) + " " + std::to_string(b));
    return 1;
}
extern "C" int psx_mod_set_bezel_artwork(const char* path) {
    g_calls.push_back(std::string("bezel ") + path);
    return 1;
}
extern "C" int psx_mod_set_hd_texture_pack(const char* r, int replacements, int dump) {
    g_calls.push_back(std::string("hd ") + r + " " + std::to_string(replacements) + " " + std::to_string(dump));
    return 1;
}

namespace {

// The third argument is the fallback, used when nothing was read or the text gives no positive
// number. Leading blanks and a plus sign are accepted, unlike in canonical integers. No upper
// limit applies, so 2000 passes through. 4294967297 is 2^32 + 1, and cutting it to 32 bits leaves
// 1.
TEST(BuiltinPlugins, CountRule) {
    struct Case {
        bool read;
        const char* text;
        uint32_t expected;
    } cases[] = {
        {true, "16", 16},  {true, "4x", 4},   {true, "0", 4},   {true, "-3", 4},
        {false, "16", 4},  {true, "", 4},     {true, " 7", 7},  {true, "+9", 9},
        {true, "2000", 2000}, {true, "4294967297", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(builtin_count_option(c.read, c.text, 4), c.expected) << c.text;
}

TEST(BuiltinPlugins, ActivationsReadThePlanAndCallTheirSetters) {
    // The six register before main; activating through the registry runs each.
    const std::vector<std::string> builtins = {"psx.8mb-ram", "psx.bezel", "psx.cd-speed", "psx.fast-loading",
                                               "psx.hd-textures", "psx.pgxp"};
    for (const std::string& id : builtins) ASSERT_TRUE(mod_plugin_registered(id)) << id;
    // Each row sets up the stored options and resources and names the one setter call expected. A
    // value filed under another package is not used. Uncapped loading sends multiplier 0. Instant
    // disc speed sends 0 with a budget of 32 unless the option gives another, and only the exact
    // text "true" turns it on, so "TRUE" falls back to the multiplier.
    struct Case {
        const char* plugin;
        std::map<std::string, std::string> values;
        std::map<std::string, std::string> resources;
        std::string call;  // empty: none
    } cases[] = {
        {"psx.fast-loading", {}, {}, "load 4 0"},
        {"psx.fast-loading", {{"psx.enhancement.fast-loading/fast-loading/multiplier", "16"}}, {}, "load 16 0"},
        {"psx.fast-loading", {{"psx.enhancement.fast-loading/fast-loading/multiplier", "4x"}}, {}, "load 4 0"},
        {"psx.fast-loading", {{"psx.enhancement.fast-loading/fast-loading/multiplier", "2000"}}, {}, "load 2000 0"},
        {"psx.fast-loading", {{"psx.enhancement.fast-loading/fast-loading/uncapped", "true"}}, {}, "load 0 0"},
        {"psx.fast-loading", {{"other.pkg/fast-loading/multiplier", "16"}}, {}, "load 4 0"},
        {"psx.cd-speed", {}, {}, "disc 4 0"},
        {"psx.cd-speed", {{"psx.enhancement.cd-speed/cd-speed/instant", "true"}}, {}, "disc 0 32"},
        {"psx.cd-speed",
         {{"psx.enhancement.cd-speed/cd-speed/instant", "true"}, {"psx.enhancement.cd-speed/cd-speed/instant_budget", "64"}},
         {},
         "disc 0 64"},
        {"psx.cd-speed",
         {{"psx.enhancement.cd-speed/cd-speed/instant", "TRUE"}, {"psx.enhancement.cd-speed/cd-speed/multiplier", "8"}},
         {},
         "disc 8 0"},
        {"psx.bezel", {}, {{"artwork", "/art/frame.png"}}, "bezel /art/frame.png"},
        {"psx.bezel", {}, {}, ""},
        {"psx.hd-textures", {}, {}, "hd pack 1 0"},
        {"psx.hd-textures", {{"current/replacements", "false"}, {"current/dump", "true"}}, {}, "hd pack 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        // Whole maps are assigned, so no option or resource of the previous row can leak into this
        // one.
        g_values = c.values;
        g_resources = c.resources;
        g_calls.clear();
        mod_invoke_activation_plugin(c.plugin);
        // The bezel plugin makes no call at all without an artwork path. In the other branch the
        // complete list is compared, so a second or repeated call would fail as well.
        if (c.call.empty()) EXPECT_TRUE(g_calls.empty());
        else EXPECT_EQ(g_calls, (std::vector<std::string>{c.call}));
    }

    // This plugin is checked through the real PGXP request state and not through g_calls. Culling
    // has no stored value here and must come out as 0, which the start value of -1 tells apart
    // from never being written.
    g_values = {{"psx.enhancement.pgxp/pgxp/cpu_mode", "true"}};
    mod_invoke_activation_plugin("psx.pgxp");
    int cpu = -1, culling = -1;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &culling), 1);
    EXPECT_EQ(cpu, 1);
    EXPECT_EQ(culling, 0);
    // The request outlives the test, so it is set back to zeros for whatever runs next in the
    // process.
    pgxp_mod_request(0, 0, 0);

    // The RAM size changes in two steps: the plugin only files a request, and applying it makes
    // the size active. Resetting first makes sure that the request applied comes from the plugin.
    psx_ram_reset_size_request();
    mod_invoke_activation_plugin("psx.8mb-ram");
    psx_ram_apply_size_request();
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    // Reset and apply run again in that order, so that the 8 MB request does not stay in force for
    // later tests.
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
}

TEST(BuiltinPlugins, InternalResolutionRequest) {
    psx_mod_internal_resolution_reset();
    struct Case {
        unsigned lines;
        int result;
        unsigned request;
    } cases[] = {{480, 1, 480}, {119, 0, 480}, {8193, 0, 480}, {120, 1, 120}, {8192, 1, 8192}, {0, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_set_internal_resolution(c.lines), c.result) << c.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), c.request) << c.lines;
    }
    // The table ends with a request of 0, so a non-zero one is needed before the reset can be seen
    // to do anything.
    psx_mod_set_internal_resolution(960);
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
}

// ---- audit ----

std::string manifest(const std::string& id, const std::vector<std::string>& plugins) {
    // A small valid manifest with a single feature f that every listed plugin refers to. Each
    // [[plugin]] header opens a new entry, so a caller can append further ones to the returned
    // text.
    std::string text = "format_version = 6\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"P\"\n"
                       "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
    for (const std::string& p : plugins) text += "[[plugin]]\nfeature = \"f\"\nid = \"" + p + "\"\n";
    return text;
}

TEST(PluginAudit, DeclaredUndeclaredAndErrors) {
    testing_files::ScratchDir dir, elsewhere;
    // "title.absent" is not registered, yet it must be listed as declared. psx.pgxp is declared
    // here and in the next manifest but appears once in the result.
    dir.write("a/manifest.toml", manifest("a", {"psx.pgxp", "psx.bezel", "title.absent"}));
    dir.write("deep/x/y/z/manifest.toml", manifest("z", {"psx.pgxp", "psx.cd-speed"}));
    // The file name is matched by case, so this manifest is passed over and psx.8mb-ram stays
    // undeclared.
    dir.write("b/MANIFEST.toml", manifest("b", {"psx.8mb-ram"}));
    // The appended entry names an unknown feature, which rejects the manifest as a whole. Its
    // valid psx.hd-textures entry therefore does not count as declared.
    dir.write("bad/manifest.toml", manifest("bad", {"psx.hd-textures"}) + "[[plugin]]\nfeature = \"zz\"\nid = \"q\"\n");
    elsewhere.write("linked/manifest.toml", manifest("l", {"psx.fast-loading"}));
    elsewhere.write("file.toml", manifest("f", {"psx.fast-loading"}));
    // Both linked manifests declare psx.fast-loading, so the declared list cannot show which was
    // read. The count of 3 shows that the folder link was not entered.
    fs::create_directory_symlink(elsewhere.path() / "linked", dir.path() / "linked-folder");
    fs::create_directories(dir.path() / "viafile");
    fs::create_symlink(elsewhere.path() / "file.toml", dir.path() / "viafile/manifest.toml");

    // The second folder does not exist. It adds an error of its own and does not spoil the results
    // of the first.
    const ModPluginAudit audit = mod_audit_registered_plugins({dir.path(), dir.path() / "missing"});
    EXPECT_EQ(audit.manifests, 3u) << "a, z and the linked file; not the linked folder";
    EXPECT_EQ(audit.declared,
              (std::vector<std::string>{"psx.bezel", "psx.cd-speed", "psx.fast-loading", "psx.pgxp", "title.absent"}));
    EXPECT_EQ(audit.undeclared, (std::vector<std::string>{"psx.8mb-ram", "psx.hd-textures"}));
    ASSERT_EQ(audit.errors.size(), 2u);
    const std::string bad = (dir.path() / "bad/manifest.toml").string();
    EXPECT_EQ(audit.errors[0], bad + ": plugin references unknown feature") << "the path once";
    EXPECT_EQ(audit.errors[1], (dir.path() / "missing").string() + ": not a directory");

    const ModPluginAudit none = mod_audit_registered_plugins({});
    EXPECT_EQ(none.manifests, 0u);
    EXPECT_TRUE(none.errors.empty());
    // With no folders given, every registered plugin is undeclared. The number covers the whole
    // registry of this binary, so registering another plugin in it changes the count.
    EXPECT_EQ(none.undeclared.size(), 6u);
}

TEST(PluginAudit, ADanglingLinkEndsTheWalkOfItsFolder) {
    testing_files::ScratchDir dir;
    dir.write("a/manifest.toml", manifest("a", {"psx.pgxp"}));
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    const ModPluginAudit audit = mod_audit_registered_plugins({dir.path()});
    ASSERT_EQ(audit.errors.size(), 1u);
    // The error starts with the walked folder, not the link, and only that prefix is compared
    // because the rest is not fixed here. Directory order is unspecified, so the test makes no
    // claim on whether the manifest in a was read before the walk ended.
    EXPECT_EQ(audit.errors[0].rfind(dir.path().string() + ": ", 0), 0u) << audit.errors[0];
}

}  // namespace
