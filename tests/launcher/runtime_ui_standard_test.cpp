// The standard settings menu: which catalogue entries a selection gives, in menu order, their limits,
// the view-mode list and the two confirm prompts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/menu/runtime_ui_standard.h"

namespace {

// Stands in for the program's settings. Reading a key that is absent from the map inserts it as 0,
// so every setting starts at 0.
struct Values {
    std::map<std::string, int> v;
    std::vector<std::string> actions;
};

// The values may be null in tests that only look at the built items, but the callbacks dereference
// the pointer, so a test that sends input must pass a real one.
TessorRuntimeUiStandardDesc desc_for(uint64_t selection, Values* values) {
    TessorRuntimeUiStandardDesc d{};
    d.selection = selection;
    d.base.user_data = values;
    d.base.get_value = [](void* u, const TessorRuntimeUiItem* it, int* out) {
        *out = static_cast<Values*>(u)->v[it->key];
        return 1;
    };
    d.base.set_value = [](void* u, const TessorRuntimeUiItem* it, int next, int) {
        static_cast<Values*>(u)->v[it->key] = next;
        return 1;
    };
    d.base.run_action = [](void* u, const TessorRuntimeUiItem* it) {
        static_cast<Values*>(u)->actions.push_back(it->key);
        return 1;
    };
    return d;
}

// Reads the model's final item list, catalogue entries and extra items alike, in display order.
std::vector<std::string> keys(const TessorRuntimeUi* ui) {
    std::vector<std::string> out;
    for (size_t i = 0; i < ui->desc.item_count; ++i) out.push_back(ui->desc.items[i].key);
    return out;
}

// Returns a pointer into the model's items, or null. Callers here use it unchecked, so the key has
// to belong to the selection.
const TessorRuntimeUiItem* find(const TessorRuntimeUi* ui, const std::string& key) {
    for (size_t i = 0; i < ui->desc.item_count; ++i)
        if (key == ui->desc.items[i].key) return &ui->desc.items[i];
    return nullptr;
}

// Opens the section holding `key` and puts the cursor on it.
void point_at(TessorRuntimeUi* ui, const std::string& key) {
    tessor_runtime_ui_open(ui);
    for (size_t s = 0; s < ui->section_count; ++s) {
        // Looks at the top page of each section only; an item inside a folder would not be found.
        tessor_runtime_ui_enter_section(ui, s);
        for (size_t i = 0; i < tessor_runtime_ui_page_entry_count(ui); ++i) {
            // The result is null for a folder entry, hence the test of it before its key is read.
            // The null buffer means that the folder's name is not wanted.
            const TessorRuntimeUiItem* it = tessor_runtime_ui_page_entry(ui, i, nullptr, 0);
            if (it && key == it->key) {
                ui->cursor = i;
                return;
            }
        }
    }
    // FAIL() returns from this helper alone, which is why it has to be void; the calling test
    // carries on after the failure is recorded.
    FAIL() << key << " is on no page";
}

TEST(StandardMenu, SelectionsGiveTheirItemsInMenuOrder) {
    // One bit can bring in several items: TESSOR_STD_MENU_LOOK gives both the dim and the opacity
    // entry, and they stay together when other bits are added.
    struct Case {
        uint64_t selection;
        std::vector<std::string> keys;
    } cases[] = {
        {TESSOR_STD_MENU_LOOK, {"display.menu_dim", "display.menu_opacity"}},
        // Bit order is not menu order: the FMV filter (bit 16) comes before the resolution scale (bit 7),
        // the state slot (bit 21) before saving (bit 13), pausing (bit 20) before the reset (bit 15).
        {TESSOR_STD_RESOLUTION_SCALE | TESSOR_STD_FMV_FILTER | TESSOR_STD_TEXTURE_FILTER,
         {"graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale"}},
        {TESSOR_STD_RESET | TESSOR_STD_PAUSE_IN_MENU | TESSOR_STD_SAVE_STATE | TESSOR_STD_STATE_SLOT | TESSOR_STD_RESUME,
         {"system.resume", "system.state_slot", "system.save_state", "system.pause_in_menu", "system.reset"}},
        {TESSOR_STD_MENU_LOOK | TESSOR_STD_WIDESCREEN_HUD | TESSOR_STD_INTEGER_SCALE,
         {"display.widescreen_hud", "display.menu_dim", "display.menu_opacity", "graphics.integer_scale"}},
    };
    for (const Case& c : cases) {
        Values v;
        const TessorRuntimeUiStandardDesc d = desc_for(c.selection, &v);
        TessorRuntimeUi* ui = tessor_runtime_ui_create_standard(&d);
        ASSERT_NE(ui, nullptr);
        // Comparing whole lists catches a missing, an extra and a misplaced item at once.
        EXPECT_EQ(keys(ui), c.keys);
        tessor_runtime_ui_destroy(ui);
    }
    // No callback is needed to read the sections, so no values are passed. Both items of this
    // selection share one section.
    const TessorRuntimeUiStandardDesc look = desc_for(TESSOR_STD_MENU_LOOK, nullptr);
    TessorRuntimeUi* ui = tessor_runtime_ui_create_standard(&look);
    ASSERT_EQ(ui->section_count, 1u);
    EXPECT_STREQ(ui->sections[0], "Display");
    tessor_runtime_ui_destroy(ui);
}

// Creation answers null instead of an empty menu, so a caller has to check the result before using
// it.
TEST(StandardMenu, NothingToShowGivesNoModel) {
    EXPECT_EQ(tessor_runtime_ui_create_standard(nullptr), nullptr);
    const TessorRuntimeUiStandardDesc none = desc_for(0, nullptr);
    EXPECT_EQ(tessor_runtime_ui_create_standard(&none), nullptr);
    // Sets every bit from 22 up and none below, so no catalogue entry is selected.
    const TessorRuntimeUiStandardDesc high = desc_for(~0ull << 22, nullptr);
    EXPECT_EQ(tessor_runtime_ui_create_standard(&high), nullptr) << "bits 22..63 select nothing";
}

TEST(StandardMenu, LimitsBelowOneMeanTheDefaults) {
    struct Case {
        int32_t window_max, resolution_max, slot_max;
        // Zero and negative limits fall back to 8, 8 and 10. A limit of 1 is kept, as is a
        // resolution limit of 16, so the default is not an upper bound.
        int32_t want_window, want_resolution, want_slot;
    } cases[] = {{0, 0, -3, 8, 8, 10}, {3, 16, 4, 3, 16, 4}, {-1, 1, 1, 8, 1, 1}};
    for (const Case& c : cases) {
        TessorRuntimeUiStandardDesc d =
            desc_for(TESSOR_STD_WINDOW_SCALE | TESSOR_STD_RESOLUTION_SCALE | TESSOR_STD_STATE_SLOT, nullptr);
        d.window_scale_max = c.window_max;
        d.resolution_scale_max = c.resolution_max;
        d.state_slot_max = c.slot_max;
        TessorRuntimeUi* ui = tessor_runtime_ui_create_standard(&d);
        ASSERT_NE(ui, nullptr);
        // The lower end is 1 whatever limit is given.
        EXPECT_EQ(find(ui, "display.window_scale")->min, 1);
        EXPECT_EQ(find(ui, "display.window_scale")->max, c.want_window);
        EXPECT_EQ(find(ui, "graphics.resolution_scale")->max, c.want_resolution);
        EXPECT_EQ(find(ui, "system.state_slot")->min, 1);
        EXPECT_EQ(find(ui, "system.state_slot")->max, c.want_slot);
        tessor_runtime_ui_destroy(ui);
    }
}

TEST(StandardMenu, ViewModesOfferedStepAndWrap) {
    Values v;
    TessorRuntimeUiStandardDesc d = desc_for(TESSOR_STD_VIEW_MODE, &v);
    // The mask holds one bit per mode value: 4 is bit 2, so mode 2 is offered. Native, mode 0, is
    // in the list although its bit is not set.
    d.view_modes = 4;  // adaptive only, besides native
    // Labels are indexed by mode value, not by place in the list: label 2 turns up as choices[1]
    // because mode 1 is not offered.
    d.view_mode_labels[2] = "Live";
    TessorRuntimeUi* ui = tessor_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    const TessorRuntimeUiItem* mode = find(ui, "display.view_mode");
    ASSERT_EQ(mode->choice_count, 2u);
    EXPECT_STREQ(mode->choices[0], "Native");
    EXPECT_STREQ(mode->choices[1], "Live");
    // What gets stored is the mode value 2, not the list position 1.
    EXPECT_EQ(mode->choice_values[1], 2);
    point_at(ui, "display.view_mode");
    // The setting starts at 0, so the first step goes from Native to 2, and the second wraps from
    // the end of the list back to 0.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(v.v["display.view_mode"], 2);
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(v.v["display.view_mode"], 0);
    tessor_runtime_ui_destroy(ui);

    TessorRuntimeUiStandardDesc all = desc_for(TESSOR_STD_VIEW_MODE, nullptr);
    // Bits 1 and 2, so both modes join native. With no labels given, the built-in names appear.
    all.view_modes = 6;
    ui = tessor_runtime_ui_create_standard(&all);
    // The earlier pointer led into the model destroyed above, so the item has to be looked up
    // again.
    mode = find(ui, "display.view_mode");
    ASSERT_EQ(mode->choice_count, 3u);
    EXPECT_STREQ(mode->choices[1], "16:9 fixed");
    EXPECT_STREQ(mode->choices[2], "Adaptive");
    tessor_runtime_ui_destroy(ui);
}

TEST(StandardMenu, OnlyLeavingTheGameAsksForASecondPress) {
    Values v;
    // A local that outlives the model, since the test destroys the model before returning.
    TessorRuntimeUiItem extra{};
    extra.key = "title.reset_everything";
    extra.section = "System";
    extra.label = "Reset all";
    extra.kind = TESSOR_RUNTIME_UI_ACTION;
    TessorRuntimeUiStandardDesc d = desc_for(TESSOR_STD_QUIT | TESSOR_STD_RETURN_TO_LAUNCHER | TESSOR_STD_RESUME, &v);
    d.extra_items = &extra;
    d.extra_count = 1;
    TessorRuntimeUi* ui = tessor_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->confirm_prompts, nullptr);
    // Extra items follow the catalogue entries. The order in which the selection bits were
    // combined has no effect.
    EXPECT_EQ(keys(ui), (std::vector<std::string>{"system.resume", "system.return_to_launcher", "system.quit",
                                                  "title.reset_everything"}));
    // The prompts run parallel to the items, one slot for each; a null slot means that the action
    // runs on the first press.
    EXPECT_EQ(ui->confirm_prompts[0], nullptr);
    EXPECT_STREQ(ui->confirm_prompts[1], "Press again for the launcher");
    EXPECT_STREQ(ui->confirm_prompts[2], "Press again to quit");
    EXPECT_EQ(ui->confirm_prompts[3], nullptr);

    point_at(ui, "system.quit");
    // The first press shows the prompt and runs nothing; only the second, while the prompt is
    // still showing, reaches run_action.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_TRUE(v.actions.empty());
    EXPECT_STREQ(ui->status_text, "Press again to quit");
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(v.actions, std::vector<std::string>{"system.quit"});
    // Moves to an item in the same section whose prompt slot is null, so a single press is enough.
    point_at(ui, "title.reset_everything");
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(v.actions.back(), "title.reset_everything") << "an extra item runs at once";
    tessor_runtime_ui_destroy(ui);

    // When no item needs a prompt the whole array is null, so code that reads it has to test the
    // array before indexing a slot.
    const TessorRuntimeUiStandardDesc plain = desc_for(TESSOR_STD_RESUME, nullptr);
    ui = tessor_runtime_ui_create_standard(&plain);
    EXPECT_EQ(ui->confirm_prompts, nullptr);
    tessor_runtime_ui_destroy(ui);
}

}  // namespace
