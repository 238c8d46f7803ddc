/*
 * Turns a flat list of items with slash-separated section paths into a menu of sections, folders
 * and rows, and moves, edits and confirms within it. Input enters through the key handler, which
 * moves the cursor or passes the row under it to the adjust function; that reads and writes values
 * through the callbacks in the descriptor, so no setting is stored here. The pages are not stored
 * either: each query walks the item list again with the current section and folder path as prefix.
 * A single status line, with its frame count, carries messages and also decides whether a pending
 * confirmation still counts.
 */
#include "launcher/menu/runtime_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Confirmation prompts use this longer count, and a second press counts only while status_frames
// is nonzero, so it also bounds the time to confirm.
constexpr uint32_t kStatusFrames = 180;
constexpr uint32_t kShortStatusFrames = 90;
// Bounds the writes to folder_cursor_stack, which takes one saved cursor per open folder.
constexpr int kMaxFolderDepth = 8;

// A null or empty section falls back to "Settings", so such items share one section.
const char* path_of(const TessorRuntimeUiItem& item) { return item.section && *item.section ? item.section : "Settings"; }

// Rejects empty path parts: "/Video", "Video/" and "Video//Sync" all fail. Items with such a path
// get no section and appear on no page. The length test comes first so that p[n - 1] is never read
// for an empty string.
bool valid_path(const char* p) {
    const size_t n = std::strlen(p);
    return n > 0 && p[0] != '/' && p[n - 1] != '/' && !std::strstr(p, "//");
}

void copy_text(char* out, size_t cap, const char* text) {
    if (!out || cap == 0) return;
    std::snprintf(out, cap, "%s", text ? text : "");
}

// Null or empty text gives zero frames, which also stops a pending confirmation from being
// accepted. Longer text is cut to the buffer.
void set_status_for(TessorRuntimeUi* ui, const char* text, uint32_t frames) {
    copy_text(ui->status_text, sizeof ui->status_text, text);
    ui->status_frames = ui->status_text[0] ? frames : 0;
    ui->status_fraction = 0.0f;
}

// The prefix that names the current page: the section, or the section, '/' and the folder path.
void page_prefix(const TessorRuntimeUi* ui, char (&prefix)[256]) {
    // An empty prefix means no valid section, and page_walk then reports an empty page.
    prefix[0] = '\0';
    if (ui->section >= ui->section_count) return;
    if (ui->folder_path[0])
        std::snprintf(prefix, sizeof prefix, "%s/%s", ui->sections[ui->section], ui->folder_path);
    else
        std::snprintf(prefix, sizeof prefix, "%s", ui->sections[ui->section]);
}

// A row of the current page. The name points into the item's own path string, so it stays usable
// when folder_path is rewritten, but it must be read with its length.
struct Entry {
    const TessorRuntimeUiItem* item = nullptr;  // null: a folder
    const char* name = nullptr;                 // folder name, not terminated
    size_t name_length = 0;
};

// Walks the current page; calls `visit(index, entry)` for each entry until it returns true. Returns the
// number of entries walked.
template <typename Visit>
size_t page_walk(const TessorRuntimeUi* ui, Visit&& visit) {
    char prefix[256];
    page_prefix(ui, prefix);
    if (!prefix[0]) return 0;
    const size_t plen = std::strlen(prefix);
    size_t count = 0;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const char* p = path_of(ui->desc.items[i]);
        // A match of plen characters is not enough on its own: with prefix "Video", the path
        // "Videos" passes here and is dropped below because the next character is neither the end
        // nor a slash.
        if (!valid_path(p) || std::strncmp(p, prefix, plen) != 0) continue;
        Entry e;
        // An exact match is an item lying directly on this page. A longer path contributes the
        // folder named by its next part: on page "Video", the path "Video/CRT/Mask" gives the
        // folder "CRT".
        if (p[plen] == '\0') {
            e.item = &ui->desc.items[i];
        } else if (p[plen] == '/' && p[plen + 1]) {
            e.name = p + plen + 1;
            const char* slash = std::strchr(e.name, '/');
            e.name_length = slash ? size_t(slash - e.name) : std::strlen(e.name);
            bool seen = false;
            // Looks back for an earlier item that already produced this folder, so a folder is
            // listed once, at the place of its first item. The test must match the one above, or
            // folders would repeat or vanish.
            for (size_t k = 0; k < i && !seen; ++k) {
                const char* q = path_of(ui->desc.items[k]);
                if (!valid_path(q) || std::strncmp(q, prefix, plen) != 0 || q[plen] != '/') continue;
                const char* qn = q + plen + 1;
                const char* qs = std::strchr(qn, '/');
                const size_t ql = qs ? size_t(qs - qn) : std::strlen(qn);
                seen = ql == e.name_length && std::memcmp(qn, e.name, ql) == 0;
            }
            if (seen) continue;
        } else {
            continue;
        }
        // Skipped items never reach this point, so indexes run without gaps and agree with the
        // cursor.
        if (visit(count, e)) return count + 1;
        ++count;
    }
    return count;
}

// Leaves out untouched when the index is past the end of the page.
bool find_entry(const TessorRuntimeUi* ui, size_t index, Entry& out) {
    bool found = false;
    page_walk(ui, [&](size_t i, const Entry& e) {
        if (i != index) return false;
        out = e;
        found = true;
        return true;
    });
    return found;
}

// Leaves ui->section alone, so the list still highlights the section just left.
void to_section_list(TessorRuntimeUi* ui) {
    ui->in_section = 0;
    ui->cursor = 0;
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
}

bool same_key(const TessorRuntimeUiItem* a, const TessorRuntimeUiItem* b) {
    // Compares keys and not addresses, so two items with the same key count as the same one; a
    // null key equals an empty one.
    return std::strcmp(a->key ? a->key : "", b->key ? b->key : "") == 0;
}

void saved(TessorRuntimeUi* ui) {
    set_status_for(ui, "Saved", kShortStatusFrames);
    // The "Saved" text has replaced any prompt on the status line, so a confirmation waiting
    // behind it must be dropped too.
    ui->confirm_pending = nullptr;
    if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user_data);
}

const char* prompt_for(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item) {
    // confirm_prompts runs parallel to desc.items, so only an item inside that array has an index
    // to look up. Others get no prompt.
    if (!ui->confirm_prompts || item < ui->desc.items || item >= ui->desc.items + ui->desc.item_count) return nullptr;
    return ui->confirm_prompts[item - ui->desc.items];
}

}  // namespace

extern "C" {

// Returns null for a missing or empty item list, or if the model or its section table cannot be
// allocated. The descriptor is copied shallowly: the items and their strings must stay alive as
// long as the model uses them.
TessorRuntimeUi* tessor_runtime_ui_create(const TessorRuntimeUiDesc* desc) {
    if (!desc || !desc->items || desc->item_count == 0) return nullptr;
    auto* ui = static_cast<TessorRuntimeUi*>(std::calloc(1, sizeof(TessorRuntimeUi)));
    if (!ui) return nullptr;
    ui->desc = *desc;
    ui->backdrop_dim = 150.0f / 255.0f;
    ui->panel_opacity = 1.0f;
    // Each item can add at most one section, so item_count slots are enough.
    ui->sections = static_cast<char**>(std::calloc(desc->item_count, sizeof(char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    // Collects the distinct first path parts in item order: "Video/CRT", "Audio" and "Video" give
    // the sections "Video" and "Audio".
    for (size_t i = 0; i < desc->item_count; ++i) {
        const char* p = path_of(desc->items[i]);
        if (!valid_path(p)) continue;
        const char* slash = std::strchr(p, '/');
        const size_t n = slash ? size_t(slash - p) : std::strlen(p);
        bool seen = false;
        for (size_t s = 0; s < ui->section_count && !seen; ++s)
            seen = std::strlen(ui->sections[s]) == n && std::memcmp(ui->sections[s], p, n) == 0;
        if (seen) continue;
        char* name = static_cast<char*>(std::malloc(n + 1));
        if (!name) continue;
        std::memcpy(name, p, n);
        name[n] = '\0';
        ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void tessor_runtime_ui_destroy(TessorRuntimeUi* ui) {
    if (!ui) return;
    // An open menu reports its closing before anything is freed, so the callback still runs
    // against intact data.
    if (ui->open && ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, 0);
    for (size_t s = 0; s < ui->section_count; ++s) std::free(ui->sections[s]);
    std::free(ui->sections);
    if (ui->confirm_prompts) {
        // Must run before owned_items is released and with item_count unchanged, as that count is
        // the length of the prompt array.
        for (size_t i = 0; i < ui->desc.item_count; ++i) std::free(ui->confirm_prompts[i]);
        std::free(ui->confirm_prompts);
    }
    // The owned pointers go to free, so whatever is stored in them must come from malloc or
    // calloc; null is fine.
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui);
}

int tessor_runtime_ui_is_open(const TessorRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

void tessor_runtime_ui_open(TessorRuntimeUi* ui) {
    if (!ui) return;
    // Runs even when the menu is already open, which returns it to the section list without a
    // second callback.
    to_section_list(ui);
    if (!ui->open) {
        ui->open = 1;
        if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, 1);
    }
}

void tessor_runtime_ui_close(TessorRuntimeUi* ui) {
    if (!ui) return;
    // Text entry and a pending confirmation are cancelled before the open test, so they are
    // cleared even on a closed menu.
    ui->text_active = 0;
    if (ui->confirm_pending) {
        ui->confirm_pending = nullptr;
        ui->status_frames = 0;
        ui->status_fraction = 0.0f;
        ui->status_text[0] = '\0';
    }
    if (!ui->open) return;
    ui->folder_depth = 0;
    ui->folder_path[0] = '\0';
    ui->open = 0;
    ui->in_section = 0;
    // Called last, when the state already reads as closed.
    if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, 0);
}

void tessor_runtime_ui_enter_section(TessorRuntimeUi* ui, size_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->cursor = 0;
    ui->in_section = 1;
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
}

void tessor_runtime_ui_leave_section(TessorRuntimeUi* ui) {
    if (ui) to_section_list(ui);
}

size_t tessor_runtime_ui_section_item_count(const TessorRuntimeUi* ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t n = 0;
    // Counts exact path matches, so items inside folders are left out; page_entry_count is the one
    // that includes folders.
    for (size_t i = 0; i < ui->desc.item_count; ++i) n += std::strcmp(path_of(ui->desc.items[i]), ui->sections[section]) == 0;
    return n;
}

const TessorRuntimeUiItem* tessor_runtime_ui_section_item(const TessorRuntimeUi* ui, size_t section, size_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; ++i)
        if (std::strcmp(path_of(ui->desc.items[i]), ui->sections[section]) == 0 && n-- == 0) return &ui->desc.items[i];
    return nullptr;
}

size_t tessor_runtime_ui_page_entry_count(const TessorRuntimeUi* ui) {
    return ui ? page_walk(ui, [](size_t, const Entry&) { return false; }) : 0;
}

const TessorRuntimeUiItem* tessor_runtime_ui_page_entry(const TessorRuntimeUi* ui, size_t index, char* name,
                                                        size_t capacity) {
    // Clearing the name first lets callers tell the results apart: a null return with a name is a
    // folder, a null return with an empty name is an index past the end.
    if (name && capacity) name[0] = '\0';
    Entry e;
    if (!ui || !find_entry(ui, index, e)) return nullptr;
    if (e.item) return e.item;
    if (name && capacity) {
        const size_t n = std::min(e.name_length, capacity - 1);
        std::memcpy(name, e.name, n);
        name[n] = '\0';
    }
    return nullptr;
}

void tessor_runtime_ui_page_title(const TessorRuntimeUi* ui, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return;
    buffer[0] = '\0';
    if (!ui) return;
    char prefix[256];
    page_prefix(ui, prefix);
    size_t w = 0;
    // The margin of four leaves room for the three-character separator and the terminator at every
    // step. "Video/CRT" becomes "Video > CRT"; a long title is cut short.
    for (const char* c = prefix; *c && w + 4 < capacity; ++c) {
        if (*c == '/') {
            std::memcpy(buffer + w, " > ", 3);
            w += 3;
        } else {
            buffer[w++] = *c;
        }
    }
    buffer[w] = '\0';
}

int tessor_runtime_ui_enter_folder(TessorRuntimeUi* ui, size_t entry) {
    // The depth test guards the cursor stack. Every check comes before the first change, so a
    // refused call leaves the page as it was.
    if (!ui || ui->folder_depth >= kMaxFolderDepth) return 0;
    Entry e;
    if (!find_entry(ui, entry, e) || e.item) return 0;
    const size_t cur = std::strlen(ui->folder_path);
    // Length of the path after adding the folder, with a slash unless it is the first: "CRT" plus
    // "Mask" gives 3 + 1 + 4 = 8.
    const size_t grown = cur + (cur ? 1 : 0) + e.name_length;
    if (grown > 191) return 0;
    // Saves the row of the folder so that leaving it puts the cursor back there.
    ui->folder_cursor_stack[ui->folder_depth++] = entry;
    if (cur) ui->folder_path[cur] = '/';
    std::memcpy(ui->folder_path + cur + (cur ? 1 : 0), e.name, e.name_length);
    ui->folder_path[grown] = '\0';
    ui->cursor = 0;
    return 1;
}

int tessor_runtime_ui_leave_folder(TessorRuntimeUi* ui) {
    // Returning 0 at the top page of a section tells the Back key to go to the section list
    // instead.
    if (!ui || !ui->folder_path[0]) return 0;
    char* slash = std::strrchr(ui->folder_path, '/');
    if (slash) *slash = '\0';
    else ui->folder_path[0] = '\0';
    ui->cursor = ui->folder_depth > 0 ? ui->folder_cursor_stack[--ui->folder_depth] : 0;
    return 1;
}

int tessor_runtime_ui_item_enabled(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item) {
    if (!ui || !item) return 0;
    // Without an is_enabled callback every item counts as enabled.
    return !ui->desc.is_enabled || ui->desc.is_enabled(ui->desc.user_data, item) ? 1 : 0;
}

int tessor_runtime_ui_current_value(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, int* out) {
    if (!ui || !item || !out || !ui->desc.get_value) return 0;
    return ui->desc.get_value(ui->desc.user_data, item, out) ? 1 : 0;
}

void tessor_runtime_ui_current_text(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, char* buffer,
                                    size_t capacity) {
    if (!buffer || capacity == 0) return;
    buffer[0] = '\0';
    if (!ui || !item || !ui->desc.get_text) return;
    if (!ui->desc.get_text(ui->desc.user_data, item, buffer, capacity)) buffer[0] = '\0';
    // Terminates the text even if the callback filled the whole buffer.
    buffer[capacity - 1] = '\0';
}

// Acts on the row under the cursor. activate marks an Accept press: folders, text and actions need
// it and ignore repeats, while values also react to left and right. A negative direction steps
// back, any other steps forward.
void tessor_runtime_ui_adjust_current(TessorRuntimeUi* ui, int direction, int activate, int repeat) {
    if (!ui) return;
    Entry e;
    if (!find_entry(ui, ui->cursor, e)) return;
    if (!e.item) {
        if (activate && !repeat && e.name_length) tessor_runtime_ui_enter_folder(ui, ui->cursor);
        return;
    }
    const TessorRuntimeUiItem* item = e.item;
    const TessorRuntimeUiDesc& d = ui->desc;
    if (d.is_enabled && !d.is_enabled(d.user_data, item)) return;
    if (item->kind == TESSOR_RUNTIME_UI_TEXT) {
        if (!activate || repeat) return;
        // Editing starts from the current text, or from an empty buffer if there is no callback or
        // it fails.
        ui->text_buffer[0] = '\0';
        if (d.get_text) {
            if (!d.get_text(d.user_data, item, ui->text_buffer, sizeof ui->text_buffer)) ui->text_buffer[0] = '\0';
            ui->text_buffer[sizeof ui->text_buffer - 1] = '\0';
        }
        ui->text_active = 1;
        return;
    }
    if (item->kind == TESSOR_RUNTIME_UI_ACTION) {
        if (!activate || repeat || !d.run_action) return;
        if (const char* prompt = prompt_for(ui, item)) {
            // The second press on the same key runs the action while the prompt still has frames
            // left. After that, or on another item, the press only shows the prompt again.
            if (ui->confirm_pending && ui->status_frames && same_key(ui->confirm_pending, item)) {
                ui->confirm_pending = nullptr;
            } else {
                set_status_for(ui, prompt, kStatusFrames);
                ui->confirm_pending = item;
                return;
            }
        }
        if (d.run_action(d.user_data, item)) {
            set_status_for(ui, "Done", kShortStatusFrames);
            ui->confirm_pending = nullptr;
        }
        return;
    }
    int v = 0;
    if (!d.set_value || !d.get_value || !d.get_value(d.user_data, item, &v)) return;
    int next = v;
    if (item->kind == TESSOR_RUNTIME_UI_TOGGLE) {
        // Holding the key must not flip the value back and forth.
        if (repeat) return;
        next = v == 0 ? 1 : 0;
    } else if (item->kind == TESSOR_RUNTIME_UI_CHOICE) {
        const long n = item->choice_count ? long(item->choice_count) : long(item->max) - long(item->min) + 1;
        if (n < 1) return;
        const long s = direction < 0 ? -1 : 1;
        if (item->choice_values) {
            // A current value missing from the list counts as position 0, so a step forward gives
            // the second choice and a step back the last.
            long i = 0;
            for (long k = 0; k < n; ++k)
                if (item->choice_values[k] == v) {
                    i = k;
                    break;
                }
            // Adding n keeps the sum from going negative on a step back. With values 1, 2, 4 and
            // current 4, a step forward gives (2 + 3 + 1) % 3 = 0, so 1.
            next = item->choice_values[(i + n + s) % n];
        } else {
            // The same wrap over a plain range: with min 1, n 4 and value 4, a step forward gives
            // 1 + (1 + 4 + 4 - 1) % 4 = 1.
            next = int(item->min + (s + v + n - item->min) % n);
        }
    } else {
        const int st = item->step >= 2 ? item->step : 1;
        next = direction < 0 ? v - st : v + st;
        // Numbers stop at their limits and do not wrap: 10 plus step 5 with max 12 gives 12.
        next = std::min(std::max(next, item->min), item->max);
    }
    // At a limit, or with a single choice, nothing is written and no "Saved" appears.
    if (next == v) return;
    if (d.set_value(d.user_data, item, next, v)) saved(ui);
}

// Two-step confirmation for callers with their own actions: the first call shows the prompt and
// returns 0, a second for the same key while the prompt has frames left returns 1.
int tessor_runtime_ui_confirm(TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, const char* prompt) {
    if (!ui || !item) return 0;
    if (ui->confirm_pending && ui->status_frames && same_key(ui->confirm_pending, item)) {
        ui->confirm_pending = nullptr;
        return 1;
    }
    set_status_for(ui, prompt ? prompt : "Press again to confirm", kStatusFrames);
    ui->confirm_pending = item;
    return 0;
}

int tessor_runtime_ui_commit_text(TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, const char* text) {
    // Nothing is reported as saved if set_text is absent or refuses the text.
    if (!ui || !item || !text || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user_data, item, text)) return 0;
    saved(ui);
    return 1;
}

int tessor_runtime_ui_wants_text_input(const TessorRuntimeUi* ui) { return ui && ui->open && ui->text_active ? 1 : 0; }

void tessor_runtime_ui_set_status(TessorRuntimeUi* ui, const char* text) {
    if (!ui) return;
    set_status_for(ui, text, kStatusFrames);
    // The new message hides any prompt, so the next press must ask again.
    ui->confirm_pending = nullptr;
}

void tessor_runtime_ui_set_toast(TessorRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    // Null clears a part; the toast counts as visible until both parts are empty.
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int tessor_runtime_ui_toast_visible(const TessorRuntimeUi* ui) { return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0; }

void tessor_runtime_ui_set_backdrop(TessorRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    ui->backdrop_dim = std::clamp(dim, 0.0f, 1.0f);
    ui->panel_opacity = std::clamp(opacity, 0.0f, 1.0f);
}

// Returns 1 when the menu has consumed the input. Closed, it takes only a fresh Menu press; open,
// it takes everything, releases and unknown codes included, so they are not passed on.
int tessor_runtime_ui_handle_input(TessorRuntimeUi* ui, int code, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (code != TESSOR_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
        tessor_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;
    switch (code) {
    case TESSOR_RUNTIME_UI_INPUT_MENU:
        if (!repeat) tessor_runtime_ui_close(ui);
        break;
    case TESSOR_RUNTIME_UI_INPUT_BACK:
        if (repeat) break;
        if (!ui->in_section) tessor_runtime_ui_close(ui);
        else if (!tessor_runtime_ui_leave_folder(ui)) to_section_list(ui);
        break;
    case TESSOR_RUNTIME_UI_INPUT_UP:
    case TESSOR_RUNTIME_UI_INPUT_DOWN: {
        // The same code moves the row cursor inside a section and the highlighted section outside
        // it.
        size_t& index = ui->in_section ? ui->cursor : ui->section;
        const size_t n = ui->in_section ? tessor_runtime_ui_page_entry_count(ui) : ui->section_count;
        if (n == 0) index = 0;
        else if (code == TESSOR_RUNTIME_UI_INPUT_UP) index = index == 0 || index >= n ? n - 1 : index - 1;
        else index = index + 1 >= n ? 0 : index + 1;
        break;
    }
    case TESSOR_RUNTIME_UI_INPUT_LEFT:
    case TESSOR_RUNTIME_UI_INPUT_RIGHT:
        if (ui->in_section) tessor_runtime_ui_adjust_current(ui, code == TESSOR_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    case TESSOR_RUNTIME_UI_INPUT_ACCEPT:
        if (ui->in_section) tessor_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->section < ui->section_count) tessor_runtime_ui_enter_section(ui, ui->section);
        break;
    default: break;
    }
    return 1;
}

}  // extern "C"
