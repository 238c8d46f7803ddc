// The demo's own title plugin: the in-game menu's rows for our demo (the widescreen choice among
// them) and the launcher's aspect row. Built into the program only when it carries the demo's code.
#pragma once

#include "launcher/model/launcher_interface.h"

struct TessorRuntimeUiItem;

extern "C" {

// The launcher hook: the title's menu rows and callbacks, and the aspect row of the settings page.
void demo_title_launcher_info(TessorLauncherCGameInfo* info);
void demo_title_register(void);

}  // extern "C"

namespace demo_title {

// The menu rows' callbacks, as the in-game menu calls them (1 handled, 0 not).
int get_value(const TessorRuntimeUiItem* item, int* out);
int set_value(const TessorRuntimeUiItem* item, int value);
int run_action(const TessorRuntimeUiItem* item);
// The state slot the menu shows, 1..10, back to 1 (tests).
void reset_for_tests();

}  // namespace demo_title
