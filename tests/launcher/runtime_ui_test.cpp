// The in-game menu model: sections and folders from paths, the input state machine, value steps and
// the two-press confirm.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/menu/runtime_ui.h"

namespace {

// Records what the model reports back: stored values by key, the actions run, each opening (1) and
// closing (0), and the number of on_changed calls.
struct Values {
    std::map<std::string, int> v;
    std::vector<std::string> actions;
    std::vector<int> open_events;
    int changed = 0;
};

// The descriptor keeps the address of the values, so they have to outlive the model; destroying an
// open model still calls on_open_changed.
TessorRuntimeUiDesc desc_for(const TessorRuntimeUiItem* items, size_t n, Values& values) {
    TessorRuntimeUiDesc d{};
    d.items = items;
    d.item_count = n;
    d.user_data = &values;
    // A key that was never set reads as 0, because the map inserts it.
    d.get_value = [](void* u, const TessorRuntimeUiItem* it, int* out) {
        *out = static_cast<Values*>(u)->v[it->key];
        return 1;
    };
    d.set_value = [](void* u, const TessorRuntimeUiItem* it, int next, int) {
        static_cast<Values*>(u)->v[it->key] = next;
        return 1;
    };
    d.run_action = [](void* u, const TessorRuntimeUiItem* it) {
        static_cast<Values*>(u)->actions.push_back(it->key);
        return 1;
    };
    d.on_changed = [](void* u) { ++static_cast<Values*>(u)->changed; };
    d.on_open_changed = [](void* u, int open) { static_cast<Values*>(u)->open_events.push_back(open); };
    return d;
}

// Only pointers are stored, so the key and path strings must live as long as the items. With min
// and step left at 0 and max at 1, the default suits a toggle.
TessorRuntimeUiItem item(const char* key, const char* path, int kind = TESSOR_RUNTIME_UI_TOGGLE) {
    TessorRuntimeUiItem it{};
    it.key = key;
    it.section = path;
    it.label = key;
    it.kind = kind;
    it.max = 1;
    return it;
}

// The entry is null for a folder, and then its name is in the buffer; for an item the buffer is
// not read. The prefix keeps an item and a folder of the same name apart.
std::string entry_name(TessorRuntimeUi* ui, size_t i) {
    char name[64];
    const TessorRuntimeUiItem* it = tessor_runtime_ui_page_entry(ui, i, name, sizeof name);
    return it ? std::string("item:") + it->key : std::string("folder:") + name;
}

TEST(RuntimeUi, SectionsAndPagesFromPaths) {
    // Nine items give four sections, in order of first appearance. The item without a path and the
    // three with an empty path part all land in "Settings".
    const TessorRuntimeUiItem items[] = {item("g", "Graphics"),       item("ga", "Graphics/Advanced"), item("d", "Display"),
                                         item("deep", "Graphics/Advanced/Deep"), item("none", nullptr),
                                         item("bad1", "/x"), item("bad2", "x/"), item("bad3", "x//y"),
                                         item("g2", "Graphics2/Other")};
    Values values;
    const TessorRuntimeUiDesc d = desc_for(items, std::size(items), values);
    TessorRuntimeUi* ui = tessor_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->section_count, 4u);
    EXPECT_STREQ(ui->sections[0], "Graphics");
    EXPECT_STREQ(ui->sections[1], "Display");
    EXPECT_STREQ(ui->sections[2], "Settings");
    EXPECT_STREQ(ui->sections[3], "Graphics2");
    tessor_runtime_ui_enter_section(ui, 0);
    // Both paths below "Graphics/Advanced" collapse into one folder entry, and "Graphics2/Other"
    // is not taken for a part of "Graphics", as whole path parts are compared.
    ASSERT_EQ(tessor_runtime_ui_page_entry_count(ui), 2u);
    EXPECT_EQ(entry_name(ui, 0), "item:g");
    EXPECT_EQ(entry_name(ui, 1), "folder:Advanced");
    // The argument is the index of the page entry, not a count of folders: 1 is "Advanced", after
    // the item "g".
    ASSERT_EQ(tessor_runtime_ui_enter_folder(ui, 1), 1);
    char title[64];
    tessor_runtime_ui_page_title(ui, title, sizeof title);
    EXPECT_STREQ(title, "Graphics > Advanced");
    EXPECT_EQ(entry_name(ui, 0), "item:ga");
    EXPECT_EQ(entry_name(ui, 1), "folder:Deep");
    EXPECT_EQ(tessor_runtime_ui_leave_folder(ui), 1);
    EXPECT_EQ(ui->cursor, 1u) << "the cursor lands on the folder that was left";
    // Capacity 4 has to leave a valid empty string, overwriting the title from the earlier call.
    tessor_runtime_ui_page_title(ui, title, 4);
    EXPECT_STREQ(title, "") << "a capacity below 5 gives an empty title";
    tessor_runtime_ui_destroy(ui);
    EXPECT_EQ(tessor_runtime_ui_create(nullptr), nullptr);
}

TEST(RuntimeUi, FoldersNestAtMostEightDeep) {
    // Builds "S/f0/f1" and so on to "f8", nine folders below the section. At 28 characters the
    // path is well inside the length limit, so only the depth can stop it.
    std::string path = "S";
    for (int i = 0; i < 9; ++i) path += "/f" + std::to_string(i);
    // 2 + 192 = 194 characters, past the limit of 191 with a single folder.
    const std::string long_path = "S/" + std::string(192, 'x');
    const TessorRuntimeUiItem items[] = {item("deep", path.c_str()), item("long", long_path.c_str())};
    Values values;
    const TessorRuntimeUiDesc d = desc_for(items, 2, values);
    TessorRuntimeUi* ui = tessor_runtime_ui_create(&d);
    tessor_runtime_ui_enter_section(ui, 0);
    // Entry 0 is "f0" and entry 1 the long folder. The refusal leaves the page where it was, so
    // the loop below starts from the section's top page.
    EXPECT_EQ(tessor_runtime_ui_enter_folder(ui, 1), 0) << "a path over 191 characters";
    // Each page holds just the next folder at index 0, so this goes from "f0" down to "f7"; "f8"
    // is then refused.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(tessor_runtime_ui_enter_folder(ui, 0), 1) << i;
    EXPECT_EQ(tessor_runtime_ui_enter_folder(ui, 0), 0) << "a ninth folder";
    tessor_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, InputStateMachineAndValueSteps) {
    const int32_t values_list[] = {0, 2, 5};
    TessorRuntimeUiItem items[] = {item("t", "A"), item("r", "A", TESSOR_RUNTIME_UI_RANGE),
                                   item("c", "A", TESSOR_RUNTIME_UI_CHOICE), item("n", "A", TESSOR_RUNTIME_UI_CHOICE)};
    // Step 0 and a start value at max cover two edges of a range.
    items[1].min = 0, items[1].max = 10, items[1].step = 0;
    items[2].choice_values = values_list, items[2].choice_count = 3;
    // No value list here, so the choices are the whole numbers from 1 to 3.
    items[3].min = 1, items[3].max = 3;
    Values v;
    v.v["r"] = 10;
    // Deliberately a value that is not in the list 0, 2, 5.
    v.v["c"] = 3;
    v.v["n"] = 3;
    const TessorRuntimeUiDesc d = desc_for(items, std::size(items), v);
    TessorRuntimeUi* ui = tessor_runtime_ui_create(&d);
    // The last two arguments are pressed and repeat; the result tells whether the menu consumed
    // the input. A closed menu lets everything through except a fresh press of the menu key.
    EXPECT_EQ(tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_DOWN, 1, 0), 0) << "closed: ignored";
    EXPECT_EQ(tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_MENU, 1, 1), 0) << "a repeat does not open";
    EXPECT_EQ(tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_MENU, 1, 0), 1);
    // An open menu also swallows releases, so the program behind it does not see half a key press.
    EXPECT_EQ(tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_MENU, 0, 0), 1) << "open: releases consumed";
    // In the section list, accept enters the selected section; the same key changes a toggle once
    // inside.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    ASSERT_EQ(ui->in_section, 1);
    // A held key keeps moving the cursor: up from row 0 of four gives 3, and down from there gives
    // 0 again.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_UP, 1, 1);
    EXPECT_EQ(ui->cursor, 3u) << "up from 0 wraps, also on repeat";
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_DOWN, 1, 1);
    EXPECT_EQ(ui->cursor, 0u);
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(v.v["t"], 1);
    // A held key would otherwise flip the toggle back and forth.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_RIGHT, 1, 1);
    EXPECT_EQ(v.v["t"], 1) << "a toggle ignores repeats";
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(v.v["t"], 0);
    EXPECT_STREQ(ui->status_text, "Saved");
    // Half the 180 frames that a confirm prompt gets.
    EXPECT_EQ(ui->status_frames, 90u);
    ui->cursor = 1;
    // Kept so that the check below sees whether on_changed was called, not just whether the value
    // stayed the same.
    const int changed = v.changed;
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(v.v["r"], 10);
    EXPECT_EQ(v.changed, changed) << "a range at max calls nothing";
    // Sent as a repeat: unlike a toggle, a range keeps moving while the key is held.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_LEFT, 1, 1);
    EXPECT_EQ(v.v["r"], 9) << "step 0 moves by 1";
    ui->cursor = 2;
    // An unlisted value is treated as if it stood at the first entry: right goes to index 1, which
    // is 2, and left wraps to the last, which is 5.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(v.v["c"], 2);
    // Puts the unlisted value back, since the step above stored 2.
    v.v["c"] = 3;
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_LEFT, 1, 0);
    EXPECT_EQ(v.v["c"], 5);
    ui->cursor = 3;
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(v.v["n"], 1) << "a choice without values wraps from max to min";
    // Back climbs one level at a time: from the page to the section list, and from there out of
    // the menu.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_BACK, 1, 0);
    EXPECT_EQ(ui->in_section, 0);
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_BACK, 1, 0);
    EXPECT_EQ(ui->open, 0);
    // One opening and one closing; the ignored repeat of the menu key reported nothing.
    EXPECT_EQ(v.open_events, (std::vector<int>{1, 0}));
    tessor_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, TwoPressConfirmAndStatus) {
    const TessorRuntimeUiItem items[] = {item("quit", "A", TESSOR_RUNTIME_UI_ACTION), item("t", "A")};
    Values v;
    const TessorRuntimeUiDesc d = desc_for(items, 2, v);
    TessorRuntimeUi* ui = tessor_runtime_ui_create(&d);
    // Returns 0 while it asks and 1 when the same item is confirmed with the prompt still up. A
    // null prompt gives the default text.
    EXPECT_EQ(tessor_runtime_ui_confirm(ui, &items[0], nullptr), 0);
    EXPECT_STREQ(ui->status_text, "Press again to confirm");
    EXPECT_EQ(ui->status_frames, 180u);
    EXPECT_EQ(tessor_runtime_ui_confirm(ui, &items[0], nullptr), 1);
    tessor_runtime_ui_confirm(ui, &items[0], "Sure?");
    // Ends the prompt without drawing 180 frames. The next call then has to ask again and not
    // count as the second press.
    ui->status_frames = 0;  // the prompt expired
    EXPECT_EQ(tessor_runtime_ui_confirm(ui, &items[0], "Sure?"), 0);
    // Longer text is cut to 47 characters. A status set from elsewhere replaces the prompt, so it
    // also drops the pending confirm.
    tessor_runtime_ui_set_status(ui, std::string(60, 's').c_str());
    EXPECT_EQ(std::string(ui->status_text), std::string(47, 's'));
    EXPECT_EQ(ui->confirm_pending, nullptr);
    // An empty text takes the status down at once.
    tessor_runtime_ui_set_status(ui, "");
    EXPECT_EQ(ui->status_frames, 0u);
    tessor_runtime_ui_open(ui);
    tessor_runtime_ui_confirm(ui, &items[0], "Sure?");
    tessor_runtime_ui_close(ui);
    EXPECT_STREQ(ui->status_text, "") << "closing with a pending confirm clears the status";
    // With no confirm pending, closing leaves the status in place; only a prompt is cleared, as it
    // could no longer be answered.
    tessor_runtime_ui_set_status(ui, "kept");
    tessor_runtime_ui_open(ui);
    tessor_runtime_ui_close(ui);
    EXPECT_STREQ(ui->status_text, "kept");
    // Both values are held to the range 0 to 1.
    tessor_runtime_ui_set_backdrop(ui, -1.0f, 2.0f);
    EXPECT_EQ(ui->backdrop_dim, 0.0f);
    EXPECT_EQ(ui->panel_opacity, 1.0f);
    // A toast without title and text is no toast; a title alone is enough, and the text may be
    // null.
    tessor_runtime_ui_set_toast(ui, "", "");
    EXPECT_EQ(tessor_runtime_ui_toast_visible(ui), 0);
    tessor_runtime_ui_set_toast(ui, "t", nullptr);
    EXPECT_EQ(tessor_runtime_ui_toast_visible(ui), 1);
    tessor_runtime_ui_destroy(ui);
}

// Actions with a prompt need a second press while the prompt shows; "Saved" in between cancels.
TEST(RuntimeUi, ActionPromptsGateTheirActions) {
    const TessorRuntimeUiItem items[] = {item("quit", "A", TESSOR_RUNTIME_UI_ACTION), item("t", "A"),
                                         item("name", "A", TESSOR_RUNTIME_UI_TEXT)};
    Values v;
    const TessorRuntimeUiDesc d = desc_for(items, 3, v);
    TessorRuntimeUi* ui = tessor_runtime_ui_create(&d);
    // One slot per item, zeroed so that only the first gets a prompt. Array and string are heap
    // allocated and handed to the model; the test does not free them.
    ui->confirm_prompts = static_cast<char**>(std::calloc(3, sizeof(char*)));
    ui->confirm_prompts[0] = strdup("Press again to quit");
    tessor_runtime_ui_open(ui);
    tessor_runtime_ui_enter_section(ui, 0);
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_TRUE(v.actions.empty());
    EXPECT_STREQ(ui->status_text, "Press again to quit");
    // The confirmed action runs, and "Done" takes the place of the prompt.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(v.actions, std::vector<std::string>{"quit"});
    EXPECT_STREQ(ui->status_text, "Done");
    // A confirm is used up once its action has run, so this press only asks again.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);  // prompt again
    ui->cursor = 1;
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);  // "Saved" cancels
    ui->cursor = 0;
    // The toggle's "Saved" replaced the prompt, so this press counts as a first one and the list
    // of actions still holds a single entry.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(v.actions.size(), 1u);
    ui->cursor = 2;
    // The descriptor sets no get_text, yet accept on a text item has to start editing.
    tessor_runtime_ui_handle_input(ui, TESSOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(tessor_runtime_ui_wants_text_input(ui), 1) << "editing starts without get_text";
    tessor_runtime_ui_destroy(ui);
    // Reads the log after the model is gone, which works because the values belong to the test.
    EXPECT_EQ(v.open_events.back(), 0) << "destroying an open model reports the close";
}

}  // namespace
