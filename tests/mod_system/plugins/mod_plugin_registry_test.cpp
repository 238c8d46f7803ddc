// The plugin registry's id rule, its duplicate and address rules, and the C registration entry points.
#include <gtest/gtest.h>

#include <map>

#include "mod_system/plugins/mod_plugin_registry.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// Registers callbacks of every kind under good and bad ids and checks which ones the registry
// takes. The two void callbacks leave different numbers in g_ran, so invoking an id and reading
// g_ran tells which of two competing registrations was kept. The entry and filter stubs do
// nothing, because hooks are registered and looked up here but never called. Registrations outlive
// a test, so each test clears the registry at its start, which also covers an earlier test that
// stopped halfway, and again at its end.
int g_ran = 0;
void first() { g_ran = 1; }
void second() { g_ran = 2; }
void entry(CPUState*, uint32_t) {}
int filter(CPUState*, uint32_t) { return 0; }

std::string id_of_96() {
    // Holds each character an id may contain: the lowercase letters, the digits and the three
    // marks. These are 39 characters; the loop pads them to 95 and the final digit makes 96, the
    // longest length accepted.
    std::string id = "a-_.0123456789bcdefghijklmnopqrstuvwxyz";
    while (id.size() < 95) id += "z";
    return id + "9";
}

TEST(PluginRegistry, IdRuleForEveryRegistration) {
    mod_clear_plugins_for_tests();
    // 97 characters is one past the limit. The dot is refused only at either end, since "a.b" is
    // accepted below. The last id is UTF-8 text, whose bytes above 0x7F are outside the allowed
    // set.
    const std::string refused[] = {"", std::string(97, 'a'), "Caps", "a/b", "a b", ".ab", "ab.", "\xc3\xa9t\xc3\xa9"};
    for (const std::string& id : refused) {
        SCOPED_TRACE(id);
        // The next test registers the function address 0x80010000 and the guest address 0x8F000000
        // with success under good ids, so the refusals here come from the id.
        EXPECT_FALSE(mod_register_activation_plugin(id, first));
        EXPECT_FALSE(mod_register_vblank_plugin(id, first));
        EXPECT_FALSE(mod_register_savestate_plugin(id, first));
        EXPECT_FALSE(mod_register_function_entry_plugin(id, 0x80010000, entry));
        EXPECT_FALSE(mod_register_function_filter_plugin(id, 0x80010000, filter));
        EXPECT_FALSE(mod_register_guest_function_plugin(id, 0x8F000000, entry));
        EXPECT_FALSE(mod_register_instruction_plugin(id, 0x80010000, 0, entry));
        EXPECT_FALSE(mod_register_media_preparer(id, [](auto&, auto&, auto&) { return true; }, nullptr));
        EXPECT_FALSE(mod_register_builtin_resolver(id, [](auto&, auto&, auto&, auto&, auto&) { return true; }));
        // A refusal by any of the nine calls must leave no trace, or the id would now count as
        // registered.
        EXPECT_FALSE(mod_plugin_registered(id));
    }
    EXPECT_TRUE(mod_register_activation_plugin(id_of_96(), first));
    EXPECT_TRUE(mod_register_activation_plugin("a.b", first));
    EXPECT_FALSE(mod_register_activation_plugin("null.callback", nullptr));
    EXPECT_FALSE(mod_plugin_registered("null.callback"));
    mod_clear_plugins_for_tests();
}

TEST(PluginRegistry, DuplicatesAndAddressRules) {
    mod_clear_plugins_for_tests();
    EXPECT_TRUE(mod_register_activation_plugin("p", first));
    EXPECT_FALSE(mod_register_activation_plugin("p", second)) << "the first stays";
    // Uniqueness is counted per kind: "p" is taken for activation but still free for VBlank.
    EXPECT_TRUE(mod_register_vblank_plugin("p", second));
    mod_invoke_activation_plugin("p");
    EXPECT_EQ(g_ran, 1);
    mod_invoke_vblank_plugin("unknown");  // nothing happens

    EXPECT_TRUE(mod_register_function_entry_plugin("hooks", 0x80010000, entry));
    // Both addresses masked with 0x1FFFFFFF give 0x00010000. Entry hooks and filters of one id
    // share one set of addresses, while another id may hook the same place, as the next line
    // shows.
    EXPECT_FALSE(mod_register_function_filter_plugin("hooks", 0xA0010000, filter)) << "same low 29 bits";
    EXPECT_TRUE(mod_register_function_filter_plugin("other", 0xA0010000, filter));
    EXPECT_FALSE(mod_register_function_entry_plugin("hooks", 0, entry));
    EXPECT_EQ(mod_function_entry_hooks("other")[0].address, 0xA0010000u) << "entry hooks keep the address given";

    EXPECT_TRUE(mod_register_guest_function_plugin("rep", 0x8F000000, entry));
    // Guest functions keep the masked address, unlike entry hooks: 0x8F000000 becomes 0x0F000000.
    // 0xAF000000 masks to the same value, and here the clash counts across ids, so "rep2" is
    // refused.
    EXPECT_EQ(mod_guest_functions("rep")[0].address, 0x0F000000u);
    EXPECT_FALSE(mod_register_guest_function_plugin("rep2", 0xAF000000, entry)) << "same physical address";
    EXPECT_FALSE(mod_register_guest_function_plugin("rep2", 0x80010000, entry)) << "outside the window";
    EXPECT_FALSE(mod_register_guest_function_plugin("rep2", 0x8F000002, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("rep2", 0xCF000000, entry));

    // The highest word accepted: it masks to 0x007FFFFC, the last one below 8 MiB. 0x80800000 is
    // the next word and is refused, as is an address that is not a multiple of 4.
    EXPECT_TRUE(mod_register_instruction_plugin("ins", 0x807FFFFC, 0x1234, entry));
    EXPECT_EQ(mod_instruction_hooks("ins")[0].address, 0x007FFFFCu);
    EXPECT_FALSE(mod_register_instruction_plugin("ins", 0xA07FFFFC, 0, entry)) << "hooked already";
    EXPECT_FALSE(mod_register_instruction_plugin("ins2", 0x80800000, 0, entry));
    EXPECT_FALSE(mod_register_instruction_plugin("ins2", 0x80010002, 0, entry));

    EXPECT_TRUE(mod_register_savestate_plugin("only.save", first));
    EXPECT_TRUE(mod_plugin_registered("only.save"));
    EXPECT_TRUE(mod_plugin_registered("ins"));
    // The ids come back sorted, not in the order of registration, which began with "p".
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"hooks", "other", "p", "rep"}))
        << "savestate-only and instruction-only records are not listed";

    EXPECT_TRUE(mod_register_media_preparer("prep", [](auto&, auto&, auto&) { return true; }, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("prep", [](auto&, auto&, auto&) { return false; }, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("prep2", nullptr, nullptr));
    ASSERT_NE(mod_find_media_preparer("prep"), nullptr);
    std::map<std::string, fs::path> outputs;
    std::string message;
    // The kept preparer returns true and the refused one false, so the result tells them apart.
    EXPECT_TRUE(mod_find_media_preparer("prep")->prepare(ModPrepareContext{}, outputs, message)) << "the first stays";
    mod_clear_plugins_for_tests();
}

TEST(PluginRegistry, CEntryPoints) {
    mod_clear_plugins_for_tests();
    // The C functions answer with 1 or 0 and take a null id as a plain refusal.
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_savestate_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("", first), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("c.plugin", first), 1);
    EXPECT_EQ(psx_mod_register_vblank_plugin("c.plugin", second), 0);
    EXPECT_EQ(psx_mod_register_activation_plugin("c.plugin", second), 1);
    EXPECT_EQ(psx_mod_register_savestate_plugin("c.plugin", second), 1);
    // Cleared so that a 1 left by an earlier test cannot pass for a call made here.
    g_ran = 0;
    mod_invoke_vblank_plugin("c.plugin");
    EXPECT_EQ(g_ran, 1) << "the first VBlank callback is the one that runs";
    mod_invoke_savestate_plugin("c.plugin");
    EXPECT_EQ(g_ran, 2);
    mod_clear_plugins_for_tests();
}

}  // namespace
