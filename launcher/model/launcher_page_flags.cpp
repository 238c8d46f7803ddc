// The confirmations the pages ask for before a setting takes effect.
#include "launcher/model/launcher_model.h"

extern "C" {

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults; }

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->skip_confirm_pending = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_pending = 0;
}

}  // extern "C"
