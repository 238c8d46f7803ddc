/*
 * Builds a settings menu by filtering a constant table against the caller's selection mask and
 * passing the resulting item array to tessor_runtime_ui_create. Table order fixes menu order, and
 * the caller's extra items come last. Some upper limits and the view-mode choices are worked out
 * from the descriptor at run time. The arrays live on the C heap: until the model exists the
 * function frees them itself, afterwards the model's fields hold them.
 */
#include "launcher/menu/runtime_ui_standard.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Where a row's upper limit comes from: Fixed takes the row's own max, the other three take a
// descriptor field and fall back to a built-in limit when that is below 1.
enum class Max { Fixed, WindowScale, ResolutionScale, StateSlot };

struct CatalogueEntry {
    // A shift count into the selection mask, not a mask. It need not be unique: 19 brings in two
    // rows, and the item count in the create function has to allow for that.
    int bit;
    const char* key;
    const char* section;
    const char* label;
    const char* help;
    int32_t kind;
    int32_t min, max, step;
    Max max_from;
    // Null for view mode too, although it is a choice, because its labels are built per call.
    const char* const* choices;
    size_t choice_count;
    const char* prompt;
};

constexpr int32_t kToggle = TESSOR_RUNTIME_UI_TOGGLE, kRange = TESSOR_RUNTIME_UI_RANGE,
                  kChoice = TESSOR_RUNTIME_UI_CHOICE, kAction = TESSOR_RUNTIME_UI_ACTION;

// choice_count and max are written by hand in the table, so a label added here needs both raised
// in its row: three labels go with a range of 0 to 2.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureChoices[] = {"Nearest", "Linear"};
const char* const kFmvChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
// Indexed by mode number; used where the caller gives no label of its own.
const char* const kViewModeDefaults[] = {"Native", "16:9 fixed", "Adaptive"};

// In menu order, which is not bit order.
const CatalogueEntry kCatalogue[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", kChoice, 0, 2, 1,
     Max::Fixed, kFullscreenChoices, 3, nullptr},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", kRange, 1, 8, 1,
     Max::WindowScale, nullptr, 0, nullptr},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", kChoice, 0, 2,
     1, Max::Fixed, nullptr, 0, nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", kToggle, 0, 1, 1,
     Max::Fixed, nullptr, 0, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", kRange, 0, 100, 10,
     Max::Fixed, nullptr, 0, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", kRange, 0, 100, 10,
     Max::Fixed, nullptr, 0, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
     kToggle, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr},
    {5, "graphics.linear_filter", "Graphics", "Smooth pixels (blurry)",
     "Off: sharp, crisp pixels. On: a softened, blurred picture.", kToggle, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", kChoice, 0, 1,
     1, Max::Fixed, kTextureChoices, 2, nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", kChoice, 0,
     3, 1, Max::Fixed, kFmvChoices, 4, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", kRange,
     1, 8, 1, Max::ResolutionScale, nullptr, 0, nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     kToggle, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", kToggle, 0, 1, 1,
     Max::Fixed, nullptr, 0, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", kToggle, 0, 1, 1, Max::Fixed, nullptr,
     0, nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kRange, 0, 100, 5, Max::Fixed, nullptr, 0,
     nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", kAction, 0, 0, 0,
     Max::Fixed, nullptr, 0, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", kRange, 1, 10, 1,
     Max::StateSlot, nullptr, 0, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", kAction, 0, 0, 0, Max::Fixed, nullptr,
     0, nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", kAction, 0, 0, 0, Max::Fixed,
     nullptr, 0, nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", kToggle, 0, 1, 1,
     Max::Fixed, nullptr, 0, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", kAction, 0, 0, 0, Max::Fixed, nullptr,
     0, nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", "Close the game, open the launcher. Press twice.",
     kAction, 0, 0, 0, Max::Fixed, nullptr, 0, "Press again for the launcher"},
    {18, "system.quit", "System", "Close game", "Closes the game window. Press twice to confirm.", kAction, 0, 0, 0,
     Max::Fixed, nullptr, 0, "Press again to quit"},
};

// Zero and negative values count as unset: limit_or(0, 8) is 8, while limit_or(12, 8) is 12, as
// there is no upper cap.
int32_t limit_or(int32_t value, int32_t fallback) { return value < 1 ? fallback : value; }

// Copies with malloc because prompts are released with std::free, which a string literal must
// never reach. Gives null when memory runs out; s itself must not be null.
char* dup_text(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out) std::memcpy(out, s, n);
    return out;
}

}  // namespace

// Returns null for a null descriptor, an empty request, a failed allocation or a failed model
// creation. `ok` carries a failure past the remaining steps to the single cleanup block.
extern "C" TessorRuntimeUi* tessor_runtime_ui_create_standard(const TessorRuntimeUiStandardDesc* desc) {
    if (!desc) return nullptr;
    const uint64_t sel = desc->selection;
    const bool look = sel & TESSOR_STD_MENU_LOOK;
    const size_t extra = desc->extra_items ? desc->extra_count : 0;
    // popcount sees bit 19 once though it fills two items, hence the extra one: bits 0 and 19 give
    // 2 + 1 = 3. The sum is an upper bound, since bits without a table row count too; `written` is
    // the true number.
    const size_t count = size_t(std::popcount(sel)) + (look ? 1 : 0) + desc->extra_count;
    if (count == 0) return nullptr;

    auto* items = static_cast<TessorRuntimeUiItem*>(std::calloc(count, sizeof(TessorRuntimeUiItem)));
    char** prompts = nullptr;
    const char** view_labels = nullptr;
    int32_t* view_values = nullptr;
    size_t view_count = 0;
    bool ok = items != nullptr;
    // As long as items, so that a prompt shares its item's index; calloc leaves the slots of items
    // without a prompt null.
    if (ok && (sel & (TESSOR_STD_RETURN_TO_LAUNCHER | TESSOR_STD_QUIT))) {
        prompts = static_cast<char**>(std::calloc(count, sizeof(char*)));
        ok = prompts != nullptr;
    }
    if (ok && (sel & TESSOR_STD_VIEW_MODE)) {
        // With view_modes 4 the labels are Native and Adaptive and the values 0 and 2. A label's
        // position is then not its mode number, which is why the item also gets choice_values.
        view_count = 1 + ((desc->view_modes >> 1) & 1) + ((desc->view_modes >> 2) & 1);
        view_labels = static_cast<const char**>(std::calloc(view_count, sizeof(const char*)));
        view_values = static_cast<int32_t*>(std::calloc(view_count, sizeof(int32_t)));
        ok = view_labels && view_values;
        size_t n = 0;
        for (int mode = 0; ok && mode < 3; ++mode) {
            if (mode > 0 && !((desc->view_modes >> mode) & 1)) continue;
            view_labels[n] = desc->view_mode_labels[mode] ? desc->view_mode_labels[mode] : kViewModeDefaults[mode];
            view_values[n++] = mode;
        }
    }

    size_t written = 0;
    for (const CatalogueEntry& e : kCatalogue) {
        if (!ok) break;
        if (!((sel >> e.bit) & 1)) continue;
        TessorRuntimeUiItem& it = items[written];
        it = TessorRuntimeUiItem{};
        it.key = e.key;
        it.section = e.section;
        it.label = e.label;
        it.help = e.help;
        it.kind = e.kind;
        it.min = e.min;
        it.step = e.step;
        switch (e.max_from) {
        case Max::Fixed: it.max = e.max; break;
        case Max::WindowScale: it.max = limit_or(desc->window_scale_max, 8); break;
        case Max::ResolutionScale: it.max = limit_or(desc->resolution_scale_max, 8); break;
        case Max::StateSlot: it.max = limit_or(desc->state_slot_max, 10); break;
        }
        if (e.bit == 2) {
            it.choices = view_labels;
            it.choice_count = view_count;
            it.choice_values = view_values;
        } else {
            it.choices = e.choices;
            it.choice_count = e.choice_count;
        }
        if (e.prompt && prompts) ok = (prompts[written] = dup_text(e.prompt)) != nullptr;
        ++written;
    }
    for (size_t i = 0; ok && i < extra; ++i) items[written++] = desc->extra_items[i];

    TessorRuntimeUi* ui = nullptr;
    if (ok) {
        TessorRuntimeUiDesc d = desc->base;
        d.items = items;
        d.item_count = written;
        ui = tessor_runtime_ui_create(&d);
    }
    if (!ui) {
        // Runs over the full count: slots that were not filled are still null, which free accepts.
        if (prompts)
            for (size_t i = 0; i < count; ++i) std::free(prompts[i]);
        std::free(prompts);
        std::free(items);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    // Ownership passes only after creation has succeeded, so the cleanup above never frees an
    // array the returned model holds.
    ui->owned_items = items;
    ui->owned_view_labels = view_labels;
    ui->owned_view_values = view_values;
    ui->confirm_prompts = prompts;
    return ui;
}
