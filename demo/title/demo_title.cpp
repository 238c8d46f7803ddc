// The demo's title plugin, written against the plugin services as any title's is: its rows join the
// in-game menu (which a one-disc game only gets with rows of its own), its widescreen choice goes
// through the mod services' fixed display aspect, and the launcher offers the aspect on its settings
// page. It keeps the mod pages: the demo's mods reach it through the virtual disc.
#include "demo_title.h"

#include <cstring>

#include "host/present/osd/osd.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "launcher/menu/runtime_ui.h"
#include "mod_system/services/presentation_setters.h"
#include "mod_system/services/title_hooks.h"
#include "render_gl/gl_renderer.h"
#include "savestate/slots/slots.h"

namespace {

int s_slot = 1;
int s_integer_scale = 0;

const char* const kAspects[2] = {"4:3", "16:9"};

const TessorRuntimeUiItem kMenuRows[1] = {
    {"demo.widescreen", "Display", "Widescreen",
     "16:9 shows more of the scene at the sides; 4:3 is the console's own picture.",
     TESSOR_RUNTIME_UI_CHOICE, 0, 1, 1, kAspects, 2, nullptr},
};

bool is(const TessorRuntimeUiItem* item, const char* key) { return item && item->key && std::strcmp(item->key, key) == 0; }

bool wide_now() { return 9 * g_video_aspect_num == 16 * g_video_aspect_den; }

int ops_get(void*, const TessorRuntimeUiItem* item, int* out) { return out ? demo_title::get_value(item, out) : 0; }
int ops_set(void*, const TessorRuntimeUiItem* item, int value) { return demo_title::set_value(item, value); }
int ops_action(void*, const TessorRuntimeUiItem* item) { return demo_title::run_action(item); }
int ops_enabled(void*, const TessorRuntimeUiItem*) { return 1; }

const TessorLauncherCTitleOps kOps = {nullptr, ops_get, ops_set, ops_action, ops_enabled, nullptr, nullptr,
                                      {nullptr, nullptr}};

}  // namespace

namespace demo_title {

int get_value(const TessorRuntimeUiItem* item, int* out) {
    if (is(item, "demo.widescreen")) *out = wide_now() ? 1 : 0;
    else if (is(item, "graphics.integer_scale")) *out = s_integer_scale;
    else if (is(item, "audio.volume")) *out = host_volume_get();
    else if (is(item, "system.state_slot")) *out = s_slot;
    else return 0;
    return 1;
}

int set_value(const TessorRuntimeUiItem* item, int value) {
    if (is(item, "demo.widescreen")) {
        const bool wide = value == 1;
        if (!psx_mod_set_fixed_display_aspect(wide ? 16 : 4, wide ? 9 : 3)) return 0;
        present_apply_display_aspect(1);
    } else if (is(item, "graphics.integer_scale")) {
        s_integer_scale = value != 0;
        gl_renderer_set_integer_scale(s_integer_scale);
    } else if (is(item, "audio.volume")) {
        host_volume_set(value);
    } else if (is(item, "system.state_slot")) {
        s_slot = value < 1 ? 1 : value > 10 ? 10 : value;
    } else {
        return 0;
    }
    return 1;
}

int run_action(const TessorRuntimeUiItem* item) {
    if (is(item, "system.save_state")) return savestate_request_save(s_slot - 1);
    if (is(item, "system.load_state")) return savestate_request_load(s_slot - 1);
    if (is(item, "system.reset")) {
        psx_title_request_reset();
        return 1;
    }
    return 0;
}

void reset_for_tests() {
    s_slot = 1;
    s_integer_scale = 0;
}

}  // namespace demo_title

extern "C" {

void demo_title_launcher_info(TessorLauncherCGameInfo* info) {
    if (!info) return;
    info->menu_hint_items = kMenuRows;
    info->menu_hint_count = 1;
    info->title_item_ops = &kOps;
    // The settings page's aspect row: 4:3 or 16:9.
    info->display_aspect_supported = 1;
    info->aspect_mask |= 2;
}

void demo_title_register(void) { psx_title_set_launcher_hook(demo_title_launcher_info); }

}  // extern "C"

namespace {

// After the program's other load-time work, as a title plugin registers.
__attribute__((constructor(65535))) void demo_title_load_time() { demo_title_register(); }

}  // namespace
